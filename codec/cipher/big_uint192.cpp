/*
 * Does fixed-size multi-word arithmetic by schoolbook methods and builds modular power, modular
 * inverse and Miller-Rabin tests on it. Multiplication adds up shifted word products, and DivMod
 * subtracts shifted copies of the divisor. PowMod and IsPrime reduce after each multiplication, so
 * operands stay below the modulus. Signed values are the same words read as two's complement. The
 * 64-bit functions follow the same methods on native integers.
 */
#include "codec/cipher/big_uint192.h"

namespace TAVIK {

// Keep the order ascending: the tests accept a number at the first base that is not below it. They
// stop at the 0, which must stay last.
const u32 kPrimeTestBases[21] = {2,  3,  5,  7,  11, 13, 17, 19, 23, 29, 31,
                                 37, 41, 43, 47, 53, 59, 61, 67, 71, 0};

bool BigUInt192::IsZero() const {
    for (u32 word : w)
        if (word)
            return false;
    return true;
}

bool BigUInt192::operator==(const BigUInt192& other) const {
    // Compare gives an index, not an ordering; only its -1 means equal.
    return Compare(*this, other) < 0;
}

bool BigUInt192::EqualsSmall(const BigUInt192& x, u32 v) {
    if (x.w[0] != v)
        return false;
    for (int i = 1; i < kWords; ++i)
        if (x.w[i])
            return false;
    return true;
}

int BigUInt192::Compare(const BigUInt192& x, const BigUInt192& y) {
    for (int i = kWords - 1; i >= 0; --i)
        if (x.w[i] != y.w[i])
            return i;
    return -1;
}

bool BigUInt192::IsGreater(const BigUInt192& x, const BigUInt192& y) {
    BigUInt192 difference = x;
    return Subtract(difference, y) == 0 && !difference.IsZero();
}

u32 BigUInt192::Subtract(BigUInt192& x, const BigUInt192& y) {
    u32 borrow = 0;
    for (int i = 0; i < kWords; ++i) {
        // A difference below zero wraps and sets the top bit: 0 - 1 stores 0xFFFFFFFF and borrows
        // 1.
        const u64 d = u64{x.w[i]} - y.w[i] - borrow;
        x.w[i] = static_cast<u32>(d);
        borrow = static_cast<u32>(d >> 63);
    }
    return borrow;
}

u32 BigUInt192::Add(BigUInt192& x, const BigUInt192& y) {
    u64 carry = 0;
    for (int i = 0; i < kWords; ++i) {
        carry += u64{x.w[i]} + y.w[i];
        x.w[i] = static_cast<u32>(carry);
        carry >>= 32;
    }
    return static_cast<u32>(carry);
}

BigUInt192 BigUInt192::Decrement(const BigUInt192& x) {
    BigUInt192 r = x;
    Subtract(r, FromU64(1));
    return r;
}

BigUInt192 BigUInt192::MultiplyWord(const BigUInt192& x, u32 word, int shift) {
    BigUInt192 r;
    u64 carry = 0;
    for (int i = 0; i + shift < kWords; ++i) {
        // Cannot overflow: the carry is below 2^32, and (2^32 - 1)^2 + (2^32 - 1) is still less
        // than 2^64.
        carry += u64{x.w[i]} * word;
        r.w[i + shift] = static_cast<u32>(carry);
        carry >>= 32;
    }
    return r;
}

// Truncation keeps this right for two's-complement factors too, which ModInverse needs for its
// negative coefficients.
BigUInt192 BigUInt192::Multiply(const BigUInt192& x, const BigUInt192& y) {
    BigUInt192 r;
    for (int i = 0; i < kWords; ++i)
        if (y.w[i])
            Add(r, MultiplyWord(x, y.w[i], i));
    return r;
}

int BigUInt192::BitLength() const {
    // The word test also guards __builtin_clz, which is undefined for 0. With w[1] = 1 on top the
    // result is 32 + 32 - 31 = 33.
    for (int i = kWords - 1; i >= 0; --i)
        if (w[i])
            return i * 32 + 32 - __builtin_clz(w[i]);
    return 0;
}

BigUInt192 BigUInt192::ShiftLeft(const BigUInt192& x, int bits) {
    BigUInt192 r;
    const int words = bits / 32;
    const int rest = bits % 32;
    for (int i = kWords - 1; i >= words; --i) {
        u32 v = x.w[i - words] << rest;
        // With rest = 0 the right shift would be by 32, which is undefined for a 32-bit word.
        if (rest && i - words - 1 >= 0)
            v |= x.w[i - words - 1] >> (32 - rest);
        r.w[i] = v;
    }
    return r;
}

// Binary long division. For 13 by 3 the shift starts at 4 - 2 = 2: 12 is taken from 13 and sets
// quotient bit 2, then 6 and 3 exceed the remaining 1, so the quotient is 4 and the remainder 1.
BigUInt192 BigUInt192::DivMod(BigUInt192& x, const BigUInt192& y) {
    BigUInt192 quotient;
    const int ybits = y.BitLength();
    if (ybits == 0)
        return quotient;
    // The divisor goes up as far as it stays at or below x (never past the
    // top bit), then comes back down one bit at a time.
    int shift = x.BitLength() - ybits;
    if (shift < 0)
        return quotient;
    BigUInt192 part = ShiftLeft(y, shift);
    for (; shift >= 0; --shift) {
        if (!IsGreater(part, x)) {
            Subtract(x, part);
            quotient.w[shift / 32] |= 1u << (shift % 32);
        }
        // Halves part in place; going upwards, w[i + 1] is still unshifted when its low bit moves
        // down.
        for (int i = 0; i < kWords; ++i)
            part.w[i] = (part.w[i] >> 1) | (i + 1 < kWords ? part.w[i + 1] << 31 : 0);
    }
    return quotient;
}

BigUInt192 BigUInt192::Negate(const BigUInt192& x) {
    BigUInt192 r;
    Subtract(r, x);
    return r;
}

// Divides the magnitudes and puts the signs back: -7 by 2 gives quotient -3 and leaves -1 in x.
BigUInt192 BigUInt192::DivModSigned(BigUInt192& x, const BigUInt192& y) {
    const bool xNegative = x.IsNegative();
    const bool yNegative = y.IsNegative();
    BigUInt192 magnitude = xNegative ? Negate(x) : x;
    const BigUInt192 divisor = yNegative ? Negate(y) : y;
    BigUInt192 quotient = DivMod(magnitude, divisor);
    x = xNegative ? Negate(magnitude) : magnitude;
    return xNegative != yNegative ? Negate(quotient) : quotient;
}

// Square and multiply from the lowest exponent bit; at step i base holds b^(2^i) mod n. For 3^5
// mod 7, bit 0 gives 3, bit 2 multiplies by 4, and 12 mod 7 = 5.
BigUInt192 BigUInt192::PowMod(const BigUInt192& b, const BigUInt192& e, const BigUInt192& n) {
    BigUInt192 result;
    if (n.IsZero())
        return result;
    // The exponent is used as it is: reducing it modulo n would change the
    // value whenever e >= n.
    BigUInt192 base = b;
    DivMod(base, n);
    result = FromU64(1);
    DivMod(result, n);  // n = 1 gives 0
    const int bits = e.BitLength();
    for (int i = 0; i < bits; ++i) {
        if (e.TestBit(i)) {
            result = Multiply(result, base);
            DivMod(result, n);
        }
        if (i + 1 < bits) {
            base = Multiply(base, base);
            DivMod(base, n);
        }
    }
    return result;
}

// In every round oldR equals a * oldS modulo m, so once oldR ends at 1, oldS is the inverse. For a
// = 3 and m = 7 it ends at -2, and adding m gives 5: 3 * 5 = 15 = 1 mod 7.
BigUInt192 BigUInt192::ModInverse(const BigUInt192& a, const BigUInt192& m) {
    BigUInt192 none;
    if (m.BitLength() < 2)
        return none;
    // Extended Euclid on two's-complement values; the coefficients stay
    // within +-m, so nothing overflows.
    BigUInt192 oldR = a, r = m;
    DivMod(oldR, m);
    BigUInt192 oldS = FromU64(1), s;
    while (!r.IsZero()) {
        BigUInt192 remainder = oldR;
        const BigUInt192 q = DivModSigned(remainder, r);
        oldR = r;
        r = remainder;
        BigUInt192 nextS = oldS;
        Subtract(nextS, Multiply(q, s));
        oldS = s;
        s = nextS;
    }
    if (!EqualsSmall(oldR, 1))
        return none;
    if (oldS.IsNegative())
        Add(oldS, m);
    return oldS;
}

// With x - 1 = d * 2^s, a base passes if a^d is 1 or x - 1, or if one of at most s - 1 squarings
// reaches x - 1. For x = 13, d = 3 and s = 2: 2^3 = 8, and 64 mod 13 = 12 passes.
bool BigUInt192::IsPrime(const BigUInt192& x) {
    if (EqualsSmall(x, 2))
        return true;
    if (x.BitLength() < 2 || !(x.w[0] & 1))
        return false;
    const BigUInt192 xMinus1 = Decrement(x);
    BigUInt192 d = xMinus1;
    int s = 0;
    // Ends because x is odd and above 2 here, so x - 1 has a set bit; s is at least 1.
    while (!d.TestBit(s))
        ++s;
    // d = (x - 1) >> s
    {
        BigUInt192 shifted;
        for (int bit = s; bit < kWords * 32; ++bit)
            if (d.TestBit(bit))
                shifted.w[(bit - s) / 32] |= 1u << ((bit - s) % 32);
        d = shifted;
    }
    for (const u32* base = kPrimeTestBases; *base; ++base) {
        const BigUInt192 a = FromU64(*base);
        if (!IsGreater(x, a))
            return true;  // every base below x passed
        BigUInt192 y = PowMod(a, d, x);
        if (EqualsSmall(y, 1) || y == xMinus1)
            continue;
        bool witness = true;
        for (int i = 1; i < s; ++i) {
            y = Multiply(y, y);
            DivMod(y, x);
            if (y == xMinus1) {
                witness = false;
                break;
            }
        }
        if (witness)
            return false;
    }
    return true;
}

// ---- 64-bit forms ----

namespace {

u64 MulMod64(u64 a, u64 b, u64 m) {
    __extension__ using u128 = unsigned __int128;
    // The product needs up to 128 bits; the remainder is below m and fits 64 again. m must not be
    // 0.
    return static_cast<u64>(static_cast<u128>(a) * b % m);
}

}  // namespace

u64 PowMod64(u64 b, u64 e, u64 m) {
    if (m == 0)
        return 0;
    u64 result = 1 % m;
    b %= m;
    while (e) {
        if (e & 1)
            result = MulMod64(result, b, m);
        e >>= 1;
        if (e)
            b = MulMod64(b, b, m);
    }
    return result;
}

// The first twelve primes as bases are known to decide every 64-bit value, so the answer is exact.
bool IsPrime64(u64 x) {
    if (x == 2)
        return true;
    if (x < 2 || !(x & 1))
        return false;
    u64 d = x - 1;
    int s = 0;
    while (!(d & 1)) {
        d >>= 1;
        ++s;
    }
    for (const u32* base = kPrimeTestBases; *base; ++base) {
        if (*base >= x)
            return true;
        u64 y = PowMod64(*base, d, x);
        if (y == 1 || y == x - 1)
            continue;
        bool witness = true;
        for (int i = 1; i < s; ++i) {
            y = MulMod64(y, y, x);
            if (y == x - 1) {
                witness = false;
                break;
            }
        }
        if (witness)
            return false;
    }
    return true;
}

// The coefficient can be negative; for odd a its low 32 bits are the inverse. a = 3 gives
// -1431655765, and three times that is 1 - 2^32.
ExtendedGcdResult ExtendedGcd64(u64 a) {
    // Only a modulo 2^32 matters against 2^32; remainders then stay within
    // 2^32 and the coefficients within +-2^32.
    i64 oldR = static_cast<i64>(a & 0xFFFFFFFFu), r = i64{1} << 32;
    i64 oldS = 1, s = 0;
    while (r != 0) {
        const i64 q = oldR / r;
        const i64 nextR = oldR - q * r;
        oldR = r;
        r = nextR;
        const i64 nextS = oldS - q * s;
        oldS = s;
        s = nextS;
    }
    return {static_cast<u64>(oldR), oldS};
}

}  // namespace TAVIK
