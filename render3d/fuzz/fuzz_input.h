// The render fuzz targets' reader: bytes, little-endian words and floats
// taken from the input front to back; past the end every read gives zeros.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/types.h"

namespace render3d_fuzz {

class Input {
public:
    Input(const uint8_t* data, size_t size) : data(data), size(size) {}
    bool More() const { return at < size; }
    u8 Byte() { return at < size ? data[at++] : 0; }
    u32 Word() {
        u32 w = 0;
        for (int i = 0; i < 4; ++i)
            w |= u32{Byte()} << (8 * i);
        return w;
    }
    float Float() {
        const u32 w = Word();
        float f;
        std::memcpy(&f, &w, 4);
        return f;
    }
    // Mostly a small number in quarters, now and then raw bits (NaN,
    // infinities, huge values).
    float Number() {
        const u8 b = Byte();
        return b < 0xF0 ? static_cast<float>(static_cast<i8>(b)) / 4 : Float();
    }
    std::vector<float> Floats(u64 n) {
        std::vector<float> out(n);
        for (float& f : out)
            f = Number();
        return out;
    }

private:
    const uint8_t* data;
    size_t size;
    size_t at = 0;
};

}  // namespace render3d_fuzz
