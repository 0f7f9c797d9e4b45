// Groups 0xE2 and 0xE3: packed integers on the lanes of a 64-bit register
// (lane 0 least significant): bytes, words and dwords, wrapping or
// saturating, shifts, compares, multiplies, unpacks and narrowing packs.
#include <array>
#include <cstring>
#include <limits>
#include <type_traits>

#include "vm/processor/groups.h"

namespace ULCZerova2Processor {

namespace {

// The lane count follows from the type: eight bytes, four words or two dwords.
template <class T>
using LaneArray = std::array<T, 8 / sizeof(T)>;

// Lane 0 is the least significant one because the bytes are copied in little-endian order; Pack
// reverses the copy.
template <class T>
LaneArray<T> Lanes(u64 v) {
    LaneArray<T> lanes;
    std::memcpy(lanes.data(), &v, 8);
    return lanes;
}

template <class T>
u64 Pack(const LaneArray<T>& lanes) {
    u64 v;
    std::memcpy(&v, lanes.data(), 8);
    return v;
}

// The lane types used here have limits that convert to i64 unchanged, so both comparisons are
// signed. For u8, 300 gives 255 and -5 gives 0. A u64 lane type would make the comparisons
// unsigned and break this.
template <class T>
T Clamp(i64 v) {
    if (v < std::numeric_limits<T>::min())
        return std::numeric_limits<T>::min();
    if (v > std::numeric_limits<T>::max())
        return std::numeric_limits<T>::max();
    return static_cast<T>(v);
}

// D = D op S lane by lane, each lane read as T.
template <class T, T (*Op)(T, T)>
void Lanewise(u64* d, const u64* s) {
    // Both operands are copied, so D and S may be the same register.
    LaneArray<T> a = Lanes<T>(*d);
    const LaneArray<T> b = Lanes<T>(*s);
    for (std::size_t i = 0; i < a.size(); ++i)
        a[i] = Op(a[i], b[i]);
    *d = Pack(a);
}

// Bytes and words are added as int and the cast drops the carry: 250 + 10 = 260 becomes 4 as u8.
// The table uses unsigned types only, which also serve signed lanes since the wrapped bits are
// equal; an i32 instantiation could overflow, which is undefined.
template <class T>
T AddWrap(T a, T b) {
    return static_cast<T>(a + b);
}
template <class T>
T SubWrap(T a, T b) {
    return static_cast<T>(a - b);
}
// Widening to i64 keeps the exact sum until Clamp sees it: 100 + 100 gives 127 as i8 and 200 as
// u8.
template <class T>
T AddSat(T a, T b) {
    return Clamp<T>(i64{a} + i64{b});
}
// The exact difference may be negative even for unsigned lanes: 5 - 10 is -5, which Clamp turns
// into 0 for u8.
template <class T>
T SubSat(T a, T b) {
    return Clamp<T>(i64{a} - i64{b});
}

// Built in the unsigned type and cast back, so for a signed lane the value is -1.
template <class T>
constexpr T kAllOnes = static_cast<T>(~std::make_unsigned_t<T>{0});
template <class T>
T CmpNe(T a, T b) {
    return a != b ? kAllOnes<T> : T{0};
}
template <class T>
T CmpEq(T a, T b) {
    return a == b ? kAllOnes<T> : T{0};
}
// The ordering depends on the signedness of T. The table uses signed lanes, so byte 0xFF is -1 and
// less than 0.
template <class T>
T CmpLt(T a, T b) {
    return a < b ? kAllOnes<T> : T{0};
}
template <class T>
T CmpLe(T a, T b) {
    return a <= b ? kAllOnes<T> : T{0};
}
template <class T>
T CmpGt(T a, T b) {
    return a > b ? kAllOnes<T> : T{0};
}
template <class T>
T CmpGe(T a, T b) {
    return a >= b ? kAllOnes<T> : T{0};
}

// The u32 operand keeps the product unsigned; two u16 values would promote to int, and 0xFFFF *
// 0xFFFF overflows it. The low half is the same for signed and unsigned words, so one routine
// serves both.
u16 MulLow(u16 a, u16 b) {
    return static_cast<u16>(u32{a} * b);
}
// The right shift keeps the sign and rounds down: -1 * 1 has the high half 0xFFFF, not 0.
i16 MulHighSigned(i16 a, i16 b) {
    return static_cast<i16>((i32{a} * i32{b}) >> 16);
}
u16 MulHighUnsigned(u16 a, u16 b) {
    return static_cast<u16>((u32{a} * u32{b}) >> 16);
}

// Multiplies signed words and adds neighbouring products: words (1, 2) and (3, 4) give 3 + 8 = 11
// in one dword. The sum is formed in i64 because four words of -32768 give 2^31, too large for
// i32; the cast stores it as 0x80000000.
void MultiplyAdd(u64* d, const u64* s) {
    const LaneArray<i16> a = Lanes<i16>(*d);
    const LaneArray<i16> b = Lanes<i16>(*s);
    LaneArray<u32> out;
    for (int i = 0; i < 2; ++i)
        out[static_cast<std::size_t>(i)] =
            static_cast<u32>(i64{a[2 * i]} * b[2 * i] + i64{a[2 * i + 1]} * b[2 * i + 1]);
    *d = Pack(out);
}

// Shift counts: the whole source register, masked to the lane width.
template <class T, int Direction>  // 0 right logical, 1 right arithmetic, 2 left
u64 ShiftLanes(u64 value, u32 count) {
    // The count must be below the lane width; both callers mask it. Direction, not T, decides how
    // the top bits fill: a u16 lane 0x8000 shifted right by 4 gives 0x0800 when logical and 0xF800
    // when arithmetic.
    LaneArray<T> lanes = Lanes<T>(value);
    for (T& lane : lanes) {
        if constexpr (Direction == 0)
            lane = static_cast<T>(static_cast<std::make_unsigned_t<T>>(lane) >> count);
        else if constexpr (Direction == 1)
            lane = static_cast<T>(static_cast<std::make_signed_t<T>>(lane) >> count);
        else
            lane = static_cast<T>(static_cast<std::make_unsigned_t<T>>(lane) << count);
    }
    return Pack(lanes);
}

// The mask makes counts wrap instead of clearing the lane: for words, 16 shifts by 0 and 17 by 1.
// It needs a lane width that is a power of two. One count applies to all lanes.
template <class T, int Direction>
void ShiftByRegister(u64* d, const u64* s) {
    *d = ShiftLanes<T, Direction>(*d, static_cast<u32>(*s & (sizeof(T) * 8 - 1)));
}

// Shifts S and stores into D, whereas the register form shifts D in place and takes its count from
// S.
template <class T, int Direction>
void ShiftByImmediate(u64* d, const u64* s, u8 imm) {
    *d = ShiftLanes<T, Direction>(*s, imm & (sizeof(T) * 8 - 1));
}

// Each two-bit field of the immediate names the source word for one result word, lowest field
// first: 0x1B reverses the four words and 0xE4 leaves them in order.
void ShuffleWords(u64* d, const u64* s, u8 imm) {
    const LaneArray<u16> in = Lanes<u16>(*s);
    LaneArray<u16> out;
    for (int i = 0; i < 4; ++i)
        out[static_cast<std::size_t>(i)] = in[(imm >> (2 * i)) & 3];
    *d = Pack(out);
}

// Interleaves the lower halves only, D's lane before S's; the upper halves are dropped. For
// dwords, D = 1 and S = 2 give 0x0000000200000001.
template <class T>
void Unpack(u64* d, const u64* s) {
    const LaneArray<T> a = Lanes<T>(*d);
    const LaneArray<T> b = Lanes<T>(*s);
    LaneArray<T> out;
    for (std::size_t i = 0; i < out.size() / 2; ++i) {
        out[2 * i] = a[i];
        out[2 * i + 1] = b[i];
    }
    *d = Pack(out);
}

// Narrowing pack: D's lanes, then S's, each saturated to Narrow.
template <class Wide, class Narrow>
void PackSaturate(u64* d, const u64* s) {
    // Narrow must be half the size of Wide, so that both inputs exactly fill the result. For words
    // to u8, 300 becomes 255 and -5 becomes 0.
    const LaneArray<Wide> a = Lanes<Wide>(*d);
    const LaneArray<Wide> b = Lanes<Wide>(*s);
    LaneArray<Narrow> out;
    for (std::size_t i = 0; i < a.size(); ++i) {
        out[i] = Clamp<Narrow>(a[i]);
        out[a.size() + i] = Clamp<Narrow>(b[i]);
    }
    *d = Pack(out);
}

// Each subtraction sits 0x10 above the matching addition. The arithmetic shifts also name unsigned
// types, since ShiftLanes casts to signed itself.
std::array<GroupRoutine, 256> MakeE2() {
    std::array<GroupRoutine, 256> t{};
    t[0x00] = Lanewise<u8, AddSat<u8>>;
    t[0x01] = Lanewise<i8, AddSat<i8>>;
    t[0x02] = Lanewise<u8, AddWrap<u8>>;
    t[0x03] = Lanewise<u16, AddSat<u16>>;
    t[0x04] = Lanewise<i16, AddSat<i16>>;
    t[0x05] = Lanewise<u16, AddWrap<u16>>;
    t[0x06] = Lanewise<u32, AddWrap<u32>>;
    t[0x10] = Lanewise<u8, SubSat<u8>>;
    t[0x11] = Lanewise<i8, SubSat<i8>>;
    t[0x12] = Lanewise<u8, SubWrap<u8>>;
    t[0x13] = Lanewise<u16, SubSat<u16>>;
    t[0x14] = Lanewise<i16, SubSat<i16>>;
    t[0x15] = Lanewise<u16, SubWrap<u16>>;
    t[0x16] = Lanewise<u32, SubWrap<u32>>;
    t[0x20] = ShiftByRegister<u16, 0>;
    t[0x21] = ShiftByRegister<u32, 0>;
    t[0x28] = ShiftByRegister<u16, 1>;
    t[0x29] = ShiftByRegister<u32, 1>;
    t[0x30] = ShiftByRegister<u16, 2>;
    t[0x31] = ShiftByRegister<u32, 2>;
    t[0x40] = Lanewise<i8, CmpNe<i8>>;
    t[0x41] = Lanewise<i16, CmpNe<i16>>;
    t[0x42] = Lanewise<i32, CmpNe<i32>>;
    t[0x48] = Lanewise<i8, CmpEq<i8>>;
    t[0x49] = Lanewise<i16, CmpEq<i16>>;
    t[0x4A] = Lanewise<i32, CmpEq<i32>>;
    t[0x50] = Lanewise<i8, CmpLt<i8>>;
    t[0x51] = Lanewise<i16, CmpLt<i16>>;
    t[0x52] = Lanewise<i32, CmpLt<i32>>;
    t[0x58] = Lanewise<i8, CmpLe<i8>>;
    t[0x59] = Lanewise<i16, CmpLe<i16>>;
    t[0x5A] = Lanewise<i32, CmpLe<i32>>;
    t[0x60] = Lanewise<i8, CmpGt<i8>>;
    t[0x61] = Lanewise<i16, CmpGt<i16>>;
    t[0x62] = Lanewise<i32, CmpGt<i32>>;
    t[0x68] = Lanewise<i8, CmpGe<i8>>;
    t[0x69] = Lanewise<i16, CmpGe<i16>>;
    t[0x6A] = Lanewise<i32, CmpGe<i32>>;
    t[0x80] = Lanewise<u16, MulLow>;
    t[0x81] = Lanewise<i16, MulHighSigned>;
    t[0x82] = Lanewise<u16, MulHighUnsigned>;
    t[0x83] = MultiplyAdd;
    t[0x90] = Unpack<u8>;
    t[0x91] = Unpack<u16>;
    t[0x92] = Unpack<u32>;
    t[0xA0] = PackSaturate<i16, i8>;
    t[0xA1] = PackSaturate<i16, u8>;
    t[0xA2] = PackSaturate<i32, i16>;
    return t;
}

// The shift codes are those of group 0xE2 less 0x20, with the same lane types and directions.
std::array<GroupImmediateRoutine, 256> MakeE3() {
    std::array<GroupImmediateRoutine, 256> t{};
    t[0x00] = ShiftByImmediate<u16, 0>;
    t[0x01] = ShiftByImmediate<u32, 0>;
    t[0x08] = ShiftByImmediate<u16, 1>;
    t[0x09] = ShiftByImmediate<u32, 1>;
    t[0x10] = ShiftByImmediate<u16, 2>;
    t[0x11] = ShiftByImmediate<u32, 2>;
    t[0x20] = ShuffleWords;
    return t;
}

}  // namespace

const GroupRoutine* GroupE2Routines() {
    // The table is filled on the first call and kept for later ones, so callers may hold on to the
    // pointer.
    static const std::array<GroupRoutine, 256> table = MakeE2();
    return table.data();
}

const GroupImmediateRoutine* GroupE3Routines() {
    static const std::array<GroupImmediateRoutine, 256> table = MakeE3();
    return table.data();
}

}  // namespace ULCZerova2Processor
