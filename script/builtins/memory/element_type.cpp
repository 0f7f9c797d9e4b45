// Element types: sizes, names and the cell conversions.
#include "script/builtins/memory/element_type.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace Pellion {

namespace {

// Converts between raw bytes and script numbers, picking the cell's layout from its element type
// at run time. Load and Store copy through memcpy, so a cell may sit at an unaligned address.
// Integers travel as i64 and reals as double; the real readers and writers hand integer types on
// to the integer ones. Nothing here checks bounds, so callers must pass a cell with
// ElementSize(type) bytes behind it.
template <typename T>
T Load(const u8* cell) {
    T value;
    std::memcpy(&value, cell, sizeof value);
    return value;
}

template <typename T>
void Store(u8* cell, T value) {
    std::memcpy(cell, &value, sizeof value);
}

}  // namespace

u32 ElementSize(u32 type) {
    static const u32 kSize[kElementTypeCount] = {1, 1, 2, 2, 4, 4, 8, 4, 8, 4};
    // A type past the table gives 0, so callers that divide by the size must test it first.
    return type < kElementTypeCount ? kSize[type] : 0;
}

const char16_t* ElementTypeName(u32 type) {
    static const char16_t* const kName[kElementTypeCount] = {
        u"uint8", u"int8",  u"uint16",  u"int16",   u"uint32",
        u"int32", u"int64", u"float32", u"float64", u"<object>"};
    return type < kElementTypeCount ? kName[type] : u"<object>";
}

i64 ReadIntegerCell(const u8* cell, u32 type) {
    switch (type) {
        case kElementUint8:
            return Load<u8>(cell);
        case kElementInt8:
            return Load<i8>(cell);
        case kElementUint16:
            return Load<u16>(cell);
        case kElementInt16:
            return Load<i16>(cell);
        case kElementUint32:
            return Load<u32>(cell);
        case kElementInt32:
            return Load<i32>(cell);
        case kElementInt64:
            return Load<i64>(cell);
        case kElementFloat32:
            // Real cells are rounded here, a float32 to the 32-bit range and a float64 to the
            // 64-bit one.
            return RoundToInt32(Load<float>(cell));
        case kElementFloat64:
            return RoundToInt64(Load<double>(cell));
        default:
            return 0;
    }
}

double ReadRealCell(const u8* cell, u32 type) {
    switch (type) {
        case kElementFloat32:
            return Load<float>(cell);
        case kElementFloat64:
            return Load<double>(cell);
        default:
            // An int64 beyond 2^53 may lose low bits: 9007199254740993 becomes 9007199254740992.
            return static_cast<double>(ReadIntegerCell(cell, type));
    }
}

void WriteIntegerCell(u8* cell, u32 type, i64 value) {
    switch (type) {
        case kElementUint8:
        case kElementInt8:
            // Signed and unsigned types share a branch because their low bytes are the same: 300
            // stores 44, and -1 stores 0xFF.
            Store(cell, static_cast<u8>(value));
            break;
        case kElementUint16:
        case kElementInt16:
            Store(cell, static_cast<u16>(value));
            break;
        case kElementUint32:
        case kElementInt32:
            Store(cell, static_cast<u32>(value));
            break;
        case kElementInt64:
            Store(cell, value);
            break;
        case kElementFloat32:
            Store(cell, static_cast<float>(value));
            break;
        case kElementFloat64:
            Store(cell, static_cast<double>(value));
            break;
        default:
            break;
    }
}

void WriteRealCell(u8* cell, u32 type, double value) {
    switch (type) {
        case kElementFloat32:
            Store(cell, static_cast<float>(value));
            break;
        case kElementFloat64:
            Store(cell, value);
            break;
        default:
            // The value is rounded before it is cut, so 300.0 into a uint8 cell becomes 300 and
            // then 44.
            WriteIntegerCell(cell, type, RoundToInt64(value));
            break;
    }
}

}  // namespace Pellion
