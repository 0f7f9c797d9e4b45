/*
 * Appends bits one at a time to a vector of 32-bit words, every writing method going through Bit.
 * The running count gives both the word and the mask within it, so a word is added just when the
 * count is a multiple of 32. Text and Finish only read, so writing may go on after either.
 */
#include "testing/bit_writer.h"

namespace nbx_test {

void BitWriter::Bit(u32 bit) {
    if (count_ % 32 == 0)
        words_.push_back(0);
    if (bit)
        words_.back() |= 0x80000000u >> (count_ % 32);
    ++count_;
}

void BitWriter::Put(u32 value, u32 n) {
    for (u32 i = n; i-- > 0;)
        Bit((value >> i) & 1);
}

void BitWriter::PutBits(u32 bits, u32 n) {
    for (u32 i = 0; i < n; ++i)
        Bit((bits >> (31 - i)) & 1);
}

void BitWriter::PutText(std::string_view bits) {
    for (char c : bits)
        Bit(c == '1');
}

void BitWriter::Gamma(u32 v) {
    if (v == 1) {
        Bit(0);
        return;
    }
    // Needs a nonzero v, or the search finds no top bit. For v = 5, k is 2 and the bits sent are
    // 1, 0 1, 1 0.
    int k = 31;
    while (!(v >> k))
        --k;
    Bit(1);
    for (int i = k - 1; i >= 0; --i) {
        Bit((v >> i) & 1);
        Bit(i > 0 ? 1 : 0);
    }
}

std::string BitWriter::Text() const {
    std::string text;
    text.reserve(count_);
    for (std::size_t i = 0; i < count_; ++i)
        text += (words_[i / 32] >> (31 - i % 32)) & 1 ? '1' : '0';
    return text;
}

std::vector<u8> BitWriter::Finish() const {
    std::vector<u8> out;
    out.reserve(words_.size() * 4);
    for (u32 w : words_) {
        out.push_back(static_cast<u8>(w >> 24));
        out.push_back(static_cast<u8>(w >> 16));
        out.push_back(static_cast<u8>(w >> 8));
        out.push_back(static_cast<u8>(w));
    }
    return out;
}

std::vector<u8> PackBits(std::string_view bits) {
    BitWriter writer;
    writer.PutText(bits);
    return writer.Finish();
}

}  // namespace nbx_test
