// Shared pieces of the encoding converters (base/encoding*.cpp).
#pragma once

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <vector>

#include "base/encoding/jis_tables.h"
#include "base/types.h"

namespace nbx::encoding {

// The unit written for a character that has no mapping.
inline constexpr char16_t kUnmapped = u'?';
inline constexpr char16_t kReplacement = 0xFFFD;

// The length of a source in units; a negative length measures up to the
// terminator, a null source is empty.
inline std::size_t SourceLength(const char* source, int length) {
    if (!source) {
        return 0;
    }
    return length < 0 ? std::strlen(source) : static_cast<std::size_t>(length);
}
inline std::size_t SourceLength(const char16_t* source, int length) {
    if (!source) {
        return 0;
    }
    if (length >= 0) {
        return static_cast<std::size_t>(length);
    }
    std::size_t n = 0;
    while (source[n] != 0) {
        ++n;
    }
    return n;
}

// The room of a destination: its capacity, or without one (counting) as much
// as an int result can report.
inline std::size_t Room(const void* destination, int capacity) {
    if (!destination) {
        return INT_MAX;
    }
    return capacity > 0 ? static_cast<std::size_t>(capacity) : 0;
}

// Runs a converter, written as a pair of forms (writing and counting only),
// on a source of `length` units (negative: up to the terminator): the
// writing form when there is a destination, the counting form otherwise.
// The result is the units written, or needed.
template <class Unit, class Out>
using ConverterForm = std::size_t (*)(const Unit*, std::size_t, Out*, std::size_t);

template <class Source, class Unit, class Out>
int RunConverter(ConverterForm<Unit, Out> writing, ConverterForm<Unit, Out> counting,
                 const Source* source, int length, Out* destination, int capacity) {
    const std::size_t n = SourceLength(source, length);
    const std::size_t room = Room(destination, capacity);
    const auto* units = reinterpret_cast<const Unit*>(source);
    return static_cast<int>(destination ? writing(units, n, destination, room)
                                        : counting(units, n, nullptr, room));
}

// The UTF-16 character of a single-byte JIS code (below 0x100), 0 when none.
inline char16_t SingleByteToUnicode(unsigned code) {
    return nbx::jis::kJisToUnicodePages[nbx::jis::kJisToUnicodeIndex[0]][code & 0xFF];
}

// The UTF-16 character of a JIS code read from a pair of bytes, or "?" when
// the code has none. A pair never stands for a single-byte code.
inline char16_t PairToUnicode(unsigned code) {
    if (code < 0x100 || code > 0xFFFF) {
        return kUnmapped;
    }
    char16_t character = nbx::jis::JisToUnicodeEntry(static_cast<u16>(code));
    return character ? character : kUnmapped;
}

// The destination at offset o; a counting pass (null destination) keeps the
// null pointer rather than offsetting it.
template <bool kWrite, class Unit>
inline Unit* At(Unit* destination, std::size_t o) {
    if constexpr (kWrite) {
        return destination + o;
    } else {
        return destination;
    }
}

// Copies the ASCII bytes at the start of source (at most n) as units and
// returns how many; 8 bytes are tested at once.
template <bool kWrite, class Unit>
inline std::size_t CopyAsciiRun(const unsigned char* source, std::size_t n, Unit* destination) {
    std::size_t k = 0;
    while (k + 8 <= n) {
        u64 word;
        std::memcpy(&word, source + k, 8);
        if (word & 0x8080808080808080ull) {
            break;
        }
        if constexpr (kWrite) {
            for (int j = 0; j < 8; ++j) {
                destination[k + j] = static_cast<Unit>(source[k + j]);
            }
        }
        k += 8;
    }
    while (k < n && source[k] < 0x80) {
        if constexpr (kWrite) {
            destination[k] = static_cast<Unit>(source[k]);
        }
        ++k;
    }
    return k;
}

// Copies the units below 0x80 at the start of source (at most n) as bytes.
template <bool kWrite>
inline std::size_t CopyAsciiUnits(const char16_t* source, std::size_t n, char* destination) {
    std::size_t k = 0;
    while (k + 4 <= n) {
        u64 word;
        std::memcpy(&word, source + k, 8);
        if (word & 0xFF80FF80FF80FF80ull) {
            break;
        }
        if constexpr (kWrite) {
            for (int j = 0; j < 4; ++j) {
                destination[k + j] = static_cast<char>(source[k + j]);
            }
        }
        k += 4;
    }
    while (k < n && source[k] < 0x80) {
        if constexpr (kWrite) {
            destination[k] = static_cast<char>(source[k]);
        }
        ++k;
    }
    return k;
}

// Tables derived from the JIS tables on first use (thread-safe).
struct FastTables {
    // Shift_JIS pair -> UTF-16 (0 none): [slot of the lead byte][trail byte];
    // slot 0, the slot of every byte that leads no mapped pair, is empty.
    u8 leadSlot[256];
    u16 shiftJisPairs[64][256];
    // Two-byte JIS code -> UTF-16 (0 none): [row - 0x21][cell - 0x21] for
    // rows 0x21-0x7F.
    u16 jisRows[95][94];
    // UTF-16 -> Shift_JIS code (a pair when 0x100 or more, 0 none), in pages
    // chosen by kUnicodeToJisIndex.
    std::vector<u16> shiftJisPages;

    u16 UnicodeToShiftJis(char16_t c) const {
        return shiftJisPages[nbx::jis::kUnicodeToJisIndex[c >> 8] * 256u + (c & 0xFF)];
    }
};
const FastTables& GetFastTables();

}  // namespace nbx::encoding
