// The raster fuzz targets' reader: little-endian words taken from the
// input, zero-padded past its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace raster_fuzz {

class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint32_t Word() {
        std::uint32_t w = 0;
        const std::size_t n = size_ - pos_ < 4 ? size_ - pos_ : 4;
        std::memcpy(&w, data_ + pos_, n);
        pos_ += n;
        return w;
    }
    float Float() {
        const std::uint32_t w = Word();
        float f;
        std::memcpy(&f, &w, 4);
        return f;
    }
    std::size_t Left() const { return size_ - pos_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

}  // namespace raster_fuzz
