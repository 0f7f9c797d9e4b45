// Builds the bytes of scene objects' stored forms for tests: little-endian
// words and floats, names as a count of UTF-16 units and the units.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "base/types.h"

namespace nbx_test {

struct StreamWriter {
    std::vector<u8> bytes;
    StreamWriter& Word(u32 v) {
        u8 b[4];
        nbxStoreLE32(b, v);
        bytes.insert(bytes.end(), b, b + 4);
        return *this;
    }
    StreamWriter& F32(float v) {
        u8 b[4];
        nbxStoreLEF32(b, v);
        bytes.insert(bytes.end(), b, b + 4);
        return *this;
    }
    StreamWriter& F64(double v) {
        u8 b[8];
        nbxStoreLEF64(b, v);
        bytes.insert(bytes.end(), b, b + 8);
        return *this;
    }
    StreamWriter& Name(const std::u16string& name) {
        Word(static_cast<u32>(name.size()));
        for (char16_t c : name) {
            bytes.push_back(static_cast<u8>(c));
            bytes.push_back(static_cast<u8>(c >> 8));
        }
        return *this;
    }
    StreamWriter& Names(std::initializer_list<std::u16string> names) {
        Word(static_cast<u32>(names.size()));
        for (const auto& n : names)
            Name(n);
        return *this;
    }
    StreamWriter& Data(u32 count, u8 fill) {
        bytes.insert(bytes.end(), count, fill);
        return *this;
    }
};

}  // namespace nbx_test
