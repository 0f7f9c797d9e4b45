// Lookup tables derived from the JIS tables on first use, for the hot loops
// of the Shift_JIS and EUC-JP converters: one load per character instead of
// the row and cell arithmetic and the two-level walk.
#include "base/encoding/encoding_internal.h"

int nbxJISToShiftJIS(u16 code);

namespace nbx::encoding {

namespace {

FastTables BuildFastTables() {
    FastTables t{};
    // Two-byte JIS codes by row and cell.
    for (unsigned row = 0x21; row <= 0x7F; ++row) {
        for (unsigned cell = 0x21; cell <= 0x7E; ++cell) {
            t.jisRows[row - 0x21][cell - 0x21] =
                nbx::jis::JisToUnicodeEntry(static_cast<u16>(row << 8 | cell));
        }
    }
    // Shift_JIS pairs: the lead bytes that give rows 0x21-0x7F and every
    // trail byte, through the JIS code of the pair.
    unsigned slots = 0;
    for (unsigned row = 0x21; row <= 0x7F; ++row) {
        for (unsigned cell = 0x21; cell <= 0x7E; ++cell) {
            char16_t character = t.jisRows[row - 0x21][cell - 0x21];
            if (!character) {
                continue;
            }
            int pair = nbxJISToShiftJIS(static_cast<u16>(row << 8 | cell));
            unsigned lead = static_cast<unsigned>(pair) >> 8;
            if (t.leadSlot[lead] == 0) {
                t.leadSlot[lead] = static_cast<u8>(++slots);
            }
            t.shiftJisPairs[t.leadSlot[lead]][pair & 0xFF] = character;
        }
    }
    // UTF-16 to Shift_JIS, page by page beside the UTF-16 to JIS table.
    unsigned pages = 0;
    for (unsigned high = 0; high < 256; ++high) {
        pages = std::max<unsigned>(pages, nbx::jis::kUnicodeToJisIndex[high] + 1u);
    }
    t.shiftJisPages.assign(static_cast<std::size_t>(pages) * 256, 0);
    for (unsigned page = 1; page < pages; ++page) {
        for (unsigned low = 0; low < 256; ++low) {
            u16 code = nbx::jis::kUnicodeToJisPages[page][low];
            t.shiftJisPages[page * 256 + low] =
                code >= 0x100 ? static_cast<u16>(nbxJISToShiftJIS(code)) : code;
        }
    }
    return t;
}

}  // namespace

const FastTables& GetFastTables() {
    static const FastTables tables = BuildFastTables();
    return tables;
}

}  // namespace nbx::encoding
