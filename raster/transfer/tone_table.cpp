// Tone tables: brightness, contrast and offset curves of 256 entries.
#include <algorithm>

#include "raster/e3d_device.h"

// Level 0 writes the identity for every type but 1; an unknown type with another level returns 1
// and leaves the table untouched.
extern "C" i32 e3dMakeToneTable(u8* table, i32 level, u32 type) {
    if (level == 0 && type != 1) {
        for (int i = 0; i < 256; ++i)
            table[i] = static_cast<u8>(i);
        return 0;
    }
    switch (type) {
        case 0:
            if (level > 0) {
                // Level 128 maps 0 to 127 and 255 to 254; 256 and above make every entry 255.
                const i32 v = std::min(level, 256);
                for (int i = 0; i < 256; ++i)
                    table[i] = static_cast<u8>(((v - 1) * 256 + i * (256 - v)) >> 8);
            } else {
                // Level -64 keeps 192/256, so 255 becomes 191; -256 and below give 0 throughout.
                const i32 keep = std::max(256 + std::max(level, -256), 0);
                for (int i = 0; i < 256; ++i)
                    table[i] = static_cast<u8>((i * keep) >> 8);
            }
            return 0;
        case 1: {
            const i32 v = std::clamp(level, -256, 256);
            // For v = 256 the entries are 255 - i, for 0 all are 127, and for -256 they are the
            // identity, the added 1 bringing the centre to 0.
            const i32 centre = (v >> 1) + 127 + (v < 0 ? 1 : 0);
            for (int i = 0; i < 256; ++i)
                table[i] = static_cast<u8>(((centre * 256 - i * v) >> 8) & 0xFF);
            return 0;
        }
        case 2:
            for (int i = 0; i < 256; ++i)
                table[i] = static_cast<u8>(std::clamp<i64>(i64{i} + level, 0, 255));
            return 0;
        default:
            return 1;
    }
}
