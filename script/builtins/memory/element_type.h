// Element types of raw memory: the numeric cells that typed pointers,
// cell references and structure fields read and write, little-endian.
#pragma once

#include "base/types.h"
#include "script/core/real_rounding.h"

namespace Pellion {

enum PLElementType : u32 {
    kElementUint8 = 0,
    kElementInt8 = 1,
    kElementUint16 = 2,
    kElementInt16 = 3,
    kElementUint32 = 4,
    kElementInt32 = 5,
    kElementInt64 = 6,
    kElementFloat32 = 7,
    kElementFloat64 = 8,
    kElementObject = 9,  // a structure; its size is the structure's
    kElementTypeCount = 10,
};

// Bytes of one element; 4 for structures (a placeholder).
u32 ElementSize(u32 type);
// "uint8" .. "float64", "<object>".
const char16_t* ElementTypeName(u32 type);
inline bool IsIntegerElement(u32 type) {
    return type < kElementFloat32;
}
inline bool IsRealElement(u32 type) {
    return type == kElementFloat32 || type == kElementFloat64;
}

// Cells of types 0 to 8 at `cell` (which holds ElementSize(type) bytes).
// Integer cells read sign- or zero-extended; real cells as doubles.
i64 ReadIntegerCell(const u8* cell, u32 type);
double ReadRealCell(const u8* cell, u32 type);
// Integer cells keep the low bytes; real cells take the converted value.
void WriteIntegerCell(u8* cell, u32 type, i64 value);
// Integer cells take the value rounded to 64 bits, then its low bytes.
void WriteRealCell(u8* cell, u32 type, double value);

}  // namespace Pellion
