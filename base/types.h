// Fixed-width names and the base layer's result code.
#pragma once

#include <cstddef>
#include <cstdint>

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using i8 = std::int8_t;
using i16 = std::int16_t;
using i32 = std::int32_t;
using i64 = std::int64_t;

// The error convention of the whole project.
//
// A function that can fail says so in its result, and the result is never
// dropped unseen: every such function is declared [[nodiscard]]. Code of the
// project's own returns NBXError (below). Where a class's published form
// fixes another result (a bool that is false on failure, a count that falls
// short, a null pointer, a text that names the fault), that form stays and is
// marked the same way. A caller either handles the result or drops it with
// NBX_IGNORE_STATUS and the reason nothing is lost by that.
//
// NBXError: 0 success, small fixed codes for failures, and any value of
// 0x10000 or more is the address of a NUL-terminated message text. It is
// pointer-sized so that such an address is never truncated.
using NBXError = std::intptr_t;

// Drops the status of call on purpose; reason, a string literal, says why
// the outcome does not matter there (it is checked to be one and then
// compiled away).
#define NBX_IGNORE_STATUS(call, reason) \
    (static_cast<void>(sizeof(reason "")), static_cast<void>(call))

inline constexpr NBXError NBX_SUCCESS = 0;
inline constexpr NBXError NBX_FAILURE = 1;
inline constexpr NBXError NBX_ABORTED = 2;
inline constexpr NBXError NBX_INVALID_PARAMETER = 3;
inline constexpr NBXError NBX_TIMEOUT = 4;
inline constexpr NBXError NBX_PENDING = 5;
inline constexpr NBXError NBX_CONTINUING = 6;
inline constexpr NBXError NBX_UNSUPPORTED = -1;

// A failure reported in the operation's own words.
[[nodiscard]] inline NBXError nbxErrorFromText(const char* text) {
    return reinterpret_cast<NBXError>(text);
}

// True when the code is the address of a message text rather than a fixed code.
inline bool nbxErrorIsText(NBXError error) {
    return static_cast<std::uintptr_t>(error) >= 0x10000u && error != NBX_UNSUPPORTED;
}
