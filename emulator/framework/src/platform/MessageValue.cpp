// Values cut for messages.
#include "koremu/MessageValue.h"

namespace koremu {

std::string MessageValue(const std::string& value) {
  constexpr std::size_t kShown = 80;
  // Characters, not bytes: a UTF-8 sequence is never cut.
  std::size_t characters = 0, cut = value.size();
  for (std::size_t i = 0; i < value.size(); ++i) {
    if ((static_cast<unsigned char>(value[i]) & 0xC0) == 0x80) continue;
    if (characters == kShown) cut = i;
    ++characters;
  }
  if (characters <= kShown) return value;
  return value.substr(0, cut) + "...(" + std::to_string(characters) + " characters)";
}

}  // namespace koremu
