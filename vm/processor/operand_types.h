// The operand types of the memory instructions (3-bit code): 0 "64",
// 1 "int32", 2 "int16", 3 "int8" (sign-extended when read), 4 "float" (a
// 32-bit float in memory, a double in the register), 5 "uint32",
// 6 "uint16", 7 "uint8" (zero-extended).
#pragma once

#include <bit>
#include <cstring>

#include "base/types.h"

namespace ULCZerova2Processor {

inline constexpr u32 kTypeSize[8] = {8, 4, 2, 1, 4, 4, 2, 1};
inline constexpr const char* kTypeName[8] = {"64",    "int32",  "int16",  "int8",
                                             "float", "uint32", "uint16", "uint8"};

// The register value of a type-t operand at p (size kTypeSize[t]).
inline u64 LoadOperand(const unsigned char* p, u32 t) {
    switch (t & 7) {
        case 0: {
            u64 v;
            std::memcpy(&v, p, 8);
            return v;
        }
        case 1: {
            i32 v;
            std::memcpy(&v, p, 4);
            return static_cast<u64>(static_cast<i64>(v));
        }
        case 2: {
            i16 v;
            std::memcpy(&v, p, 2);
            return static_cast<u64>(static_cast<i64>(v));
        }
        case 3:
            return static_cast<u64>(static_cast<i64>(static_cast<i8>(*p)));
        case 4: {
            float f;
            std::memcpy(&f, p, 4);
            return std::bit_cast<u64>(static_cast<double>(f));
        }
        case 5: {
            u32 v;
            std::memcpy(&v, p, 4);
            return v;
        }
        case 6: {
            u16 v;
            std::memcpy(&v, p, 2);
            return v;
        }
        default:
            return *p;
    }
}

// Stores the low bytes of a register as a type-t operand (type 4: the
// register's double as a float).
inline void StoreOperand(unsigned char* p, u32 t, u64 value) {
    switch (t & 7) {
        case 0:
            std::memcpy(p, &value, 8);
            return;
        case 1:
        case 5: {
            const u32 v = static_cast<u32>(value);
            std::memcpy(p, &v, 4);
            return;
        }
        case 2:
        case 6: {
            const u16 v = static_cast<u16>(value);
            std::memcpy(p, &v, 2);
            return;
        }
        case 4: {
            const float f = static_cast<float>(std::bit_cast<double>(value));
            std::memcpy(p, &f, 4);
            return;
        }
        default:
            *p = static_cast<unsigned char>(value);
            return;
    }
}

}  // namespace ULCZerova2Processor
