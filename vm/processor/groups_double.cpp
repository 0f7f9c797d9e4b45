// Group 0xE1: double-precision functions.
#include <array>
#include <bit>
#include <cmath>

#include "base/double_functions.h"
#include "vm/processor/conversions.h"
#include "vm/processor/double_arithmetic.h"
#include "vm/processor/groups.h"

namespace ULCZerova2Processor {

namespace {

inline double D(u64 bits) {
    return std::bit_cast<double>(bits);
}
inline u64 Bits(double value) {
    return std::bit_cast<u64>(value);
}

// The function is a template argument, so each table entry gets its own plain routine of the
// GroupRoutine type.
template <double (*F)(double)>
void Unary(u64* d, const u64* s) {
    *d = Bits(F(D(*s)));
}

// Clearing bit 63 works on the bits alone, so a NaN keeps its payload and is not quieted.
void AbsDouble(u64* d, const u64* s) {
    *d = *s & ~(u64{1} << 63);
}
// Uses the shared bit rule instead of Unary, so NaN and negative inputs give fixed bits.
void SquareRoot(u64* d, const u64* s) {
    *d = SqrtDoubleBits(*s);
}
// D holds the base and S the exponent: D = 2, S = 3 leaves 8 in D.
void Pow(u64* d, const u64* s) {
    *d = Bits(std::pow(D(*d), D(*s)));
}
void Atan2(u64* d, const u64* s) {
    *d = Bits(std::atan2(D(*d), D(*s)));
}
// D receives a 64-bit integer, not the bits of a double.
void Round(u64* d, const u64* s) {
    *d = static_cast<u64>(RoundToI64(D(*s)));
}
void Floor(u64* d, const u64* s) {
    *d = static_cast<u64>(FloorToI64(D(*s)));
}

std::array<GroupRoutine, 256> Make() {
    // Value initialization leaves unassigned entries null, which marks an illegal sub-code.
    std::array<GroupRoutine, 256> t{};
    t[0x00] = AbsDouble;
    t[0x01] = Unary<nbx::DoubleFunctions::Log>;
    t[0x02] = Pow;
    t[0x03] = SquareRoot;
    t[0x04] = Unary<nbx::DoubleFunctions::Sin>;
    t[0x05] = Unary<nbx::DoubleFunctions::Cos>;
    t[0x06] = Unary<nbx::DoubleFunctions::Tan>;
    t[0x07] = Unary<nbx::DoubleFunctions::Asin>;
    t[0x08] = Unary<nbx::DoubleFunctions::Acos>;
    t[0x09] = Atan2;
    t[0x0A] = Round;
    t[0x0B] = Floor;
    return t;
}

}  // namespace

const GroupRoutine* GroupE1Routines() {
    static const std::array<GroupRoutine, 256> table = Make();
    return table.data();
}

}  // namespace ULCZerova2Processor
