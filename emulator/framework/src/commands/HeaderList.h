// The host's header list: headers entering and leaving it, and what the host's views show of one.
#pragma once

#include "koremu/Headers.h"

#include <functional>

class KORCommandHeader;

namespace koremu::core {

void EnterHeader(KORCommandHeader* header);
void LeaveHeader(const KORCommandHeader* header);  // from a header's destructor
// Takes every header satisfying `match` out of the list and releases the list's reference; with
// `force`, also destroys those that someone else still holds (their code is going away).
void DestroyHeadersIf(const std::function<bool(const KORCommandHeader*)>& match, bool force);
void ResetHeaders();

HeaderView DescribeHeader(const KORCommandHeader* header);

}  // namespace koremu::core
