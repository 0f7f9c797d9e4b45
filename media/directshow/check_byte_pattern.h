// The check-byte patterns of the system's stream media types: a pattern set
// is text of comma-separated quadruples "offset,count,mask,value" (mask and
// value as count bytes in hexadecimal digit pairs; an empty mask means all
// FF), and matches a header when every quadruple does. The source filter
// offers each stream subtype whose key holds a matching set.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/types.h"

namespace ZerovaGL::directshow {

// Bytes of a stream's start that patterns are matched against.
inline constexpr std::size_t kPatternHeaderBytes = 256;

// True when the set holds at least one quadruple and every quadruple
// matches `header` (kPatternHeaderBytes bytes), read left to right; a count
// of 0, a missing comma or number, or a bad digit fails the set. Blanks
// (characters up to 32) between items are skipped.
bool MatchesCheckBytes(std::u16string_view patternSet, const u8* header);

// True when the value name is the one a subtype key holds besides its
// pattern sets ("Source Filter", in any letter case).
bool IsSourceFilterValueName(std::u16string_view name);

}  // namespace ZerovaGL::directshow
