// The engine's text makers: messages for Windows and own error codes, human-readable sizes
// and the texts of refusals, each in the language of the moment it is made.
#pragma once

#include <cstdint>

#include "engine/base/language.h"
#include "engine/base/records.h"

namespace vorn {

Text error_message(std::uint32_t code);
Text format_size(std::uint64_t bytes);
Text refusal_text(const Refusal& refusal);

// The system's own message for a code (FORMAT_MESSAGE_FROM_SYSTEM, language chosen by the
// system), without trailing spaces, line breaks and full stops; empty when it has none.
Text system_message(std::uint32_t code);

// A failing HRESULT of facility Win32 (upper 16 bits 0x8007) reduced to its Win32 code; any
// other value unchanged.
constexpr std::uint32_t reduce_hresult(std::int32_t hr) {
  const auto bits = static_cast<std::uint32_t>(hr);
  return (bits >> 16) == 0x8007 ? (bits & 0xFFFF) : bits;
}

}  // namespace vorn
