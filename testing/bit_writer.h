// Bits written most significant first and packed into big-endian 32-bit
// words, the order in which the codecs' bit streams read them; with the
// gamma code of the variable-length codes. Tests compare written bits as
// text ('0' and '1').
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/types.h"

namespace nbx_test {

class BitWriter {
public:
    void Bit(u32 bit);
    // The low n bits of value.
    void Put(u32 value, u32 n);
    // The top n bits of bits (the range coder's sink form).
    void PutBits(u32 bits, u32 n);
    // Bits given as text: '0' and '1'.
    void PutText(std::string_view bits);
    // v >= 1 in [2^k, 2^(k+1)): a 1 bit, then for each of the k bits below
    // the top one a data bit and a continuation bit (1, or 0 after the last);
    // 1 alone is a single 0 bit.
    void Gamma(u32 v);

    std::size_t BitCount() const { return count_; }
    // The bits so far as text.
    std::string Text() const;
    // The bits so far, the last word padded with zeros.
    std::vector<u8> Finish() const;

private:
    std::vector<u32> words_;
    std::size_t count_ = 0;
};

// Bits given as text, packed as BitWriter packs them.
std::vector<u8> PackBits(std::string_view bits);

}  // namespace nbx_test
