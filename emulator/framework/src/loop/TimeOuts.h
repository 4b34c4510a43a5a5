// The loop's time-outs, as the application object and the module unloading reach them.
#pragma once

#include "KORApplication.h"

#include <cstdint>
#include <functional>

class KORCommand;

namespace koremu::core {

void AddTimeOut(int delay, KORCommand* command, void* clientData, KORTimeOutCallback callback);
void RemoveTimeOut(int delay, KORCommand* command);
void DropTimeOuts(const KORCommand* command);
// Drops the time-outs whose command or callback address satisfies `match`.
void DropTimeOutsIf(const std::function<bool(const KORCommand*, std::uintptr_t callback)>& match);

}  // namespace koremu::core
