// Fixed-size 192-bit unsigned integers for the RSA-based stream, and the
// 64-bit helpers (primality, modular power, extended Euclid) that the
// password ciphers use. Nothing allocates.
//
// The modular operations are exact while the modulus stays below 2^96, so
// that every product of two reduced values fits in 192 bits; the RSA code
// uses 96-bit moduli only.
#pragma once

#include "base/types.h"

namespace TAVIK {

struct BigUInt192 {
    static constexpr int kWords = 6;
    u32 w[kWords] = {};  // least significant word first

    static BigUInt192 FromU64(u64 v) {
        BigUInt192 x;
        x.w[0] = static_cast<u32>(v);
        x.w[1] = static_cast<u32>(v >> 32);
        return x;
    }
    bool IsZero() const;
    bool IsNegative() const { return (w[kWords - 1] & 0x80000000u) != 0; }
    bool operator==(const BigUInt192& other) const;

    // ---- the operations of the RSA code ----
    // x equals the 32-bit value v.
    static bool EqualsSmall(const BigUInt192& x, u32 v);
    // -1 when x equals y; else the index of the most significant word in
    // which they differ.
    static int Compare(const BigUInt192& x, const BigUInt192& y);
    // x > y.
    static bool IsGreater(const BigUInt192& x, const BigUInt192& y);
    // x -= y (modulo 2^192); returns the borrow (1 when y was greater).
    static u32 Subtract(BigUInt192& x, const BigUInt192& y);
    // x += y (modulo 2^192); returns the carry.
    static u32 Add(BigUInt192& x, const BigUInt192& y);
    static BigUInt192 Decrement(const BigUInt192& x);
    // x * w placed `shift` words up (the lower words zero), truncated.
    static BigUInt192 MultiplyWord(const BigUInt192& x, u32 w, int shift);
    // x * y truncated to 192 bits.
    static BigUInt192 Multiply(const BigUInt192& x, const BigUInt192& y);
    // x becomes x mod y; returns the quotient. A zero divisor leaves x as
    // it is and gives a zero quotient.
    static BigUInt192 DivMod(BigUInt192& x, const BigUInt192& y);
    // 0 - x (two's complement).
    static BigUInt192 Negate(const BigUInt192& x);
    // Truncating division of two's-complement values: the quotient is
    // negative when the signs differ, the remainder takes x's sign.
    static BigUInt192 DivModSigned(BigUInt192& x, const BigUInt192& y);
    // b^e mod n (0 for n = 0).
    static BigUInt192 PowMod(const BigUInt192& b, const BigUInt192& e, const BigUInt192& n);
    // a^-1 mod m, or 0 when a and m have a common divisor (or m < 2).
    static BigUInt192 ModInverse(const BigUInt192& a, const BigUInt192& m);
    // Miller-Rabin with the first twenty primes as bases.
    static bool IsPrime(const BigUInt192& x);

    // ---- helpers ----
    int BitLength() const;
    bool TestBit(int bit) const { return (w[bit >> 5] >> (bit & 31)) & 1; }
    static BigUInt192 ShiftLeft(const BigUInt192& x, int bits);
};

// The first twenty primes, zero-terminated: the Miller-Rabin bases.
extern const u32 kPrimeTestBases[21];

// b^e mod m with exact products (0 for m = 0).
u64 PowMod64(u64 b, u64 e, u64 m);
// Miller-Rabin on a 64-bit value with the bases above.
bool IsPrime64(u64 x);

struct ExtendedGcdResult {
    u64 gcd;
    i64 coefficient;  // c with a * c = gcd modulo 2^32
};
// The extended Euclidean algorithm of a against 2^32: for odd a the gcd is
// 1 and the coefficient is the inverse of a modulo 2^32.
ExtendedGcdResult ExtendedGcd64(u64 a);

}  // namespace TAVIK
