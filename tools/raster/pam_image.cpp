/*
 * Turns the bytes of a PAM file into 32-bit pixels and back. ReadPam takes the header apart word
 * by word through HeaderReader, whose one position moves forward through the caller's bytes; once
 * ENDHDR and its newline are taken, that position is where the samples start. The checks run in an
 * order where each protects the next step, and the caller's picture is written only after the last
 * of them has passed. WritePam goes the other way, from pixels to a header and packed samples.
 */
#include "tools/raster/pam_image.h"

#include <cctype>
#include <string_view>

namespace raster_tool {

namespace {

// The header's tokens up to ENDHDR, comments skipped.
class HeaderReader {
public:
    explicit HeaderReader(const std::vector<u8>& bytes) : bytes_(bytes) {}
    // Skips white space and whole # comments, then collects characters up to the next white space
    // or to 64 of them; the rest of a longer word comes back as the next token. False means that
    // the bytes ran out. The white space after the word is left unread, which is what lets EndLine
    // see the newline after ENDHDR.
    bool Token(std::string& out) {
        out.clear();
        while (pos_ < bytes_.size()) {
            const u8 c = bytes_[pos_];
            if (c == '#') {
                while (pos_ < bytes_.size() && bytes_[pos_] != '\n')
                    ++pos_;
            } else if (std::isspace(c)) {
                ++pos_;
            } else {
                break;
            }
        }
        while (pos_ < bytes_.size() && !std::isspace(bytes_[pos_]) && out.size() < 64)
            out.push_back(static_cast<char>(bytes_[pos_++]));
        return !out.empty();
    }
    // After ENDHDR: the single newline that ends the header line.
    bool EndLine() {
        if (pos_ < bytes_.size() && bytes_[pos_] == '\n') {
            ++pos_;
            return true;
        }
        return false;
    }
    std::size_t Position() const { return pos_; }

private:
    // A reference, so the bytes have to outlive the reader.
    const std::vector<u8>& bytes_;
    std::size_t pos_ = 0;
};

// Takes one to nine decimal digits and no sign. The largest value is 999999999, so the product of
// two such numbers still fits in 64 bits.
bool Number(const std::string& text, i64& out) {
    if (text.empty() || text.size() > 9)
        return false;
    out = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        out = out * 10 + (c - '0');
    }
    return true;
}

}  // namespace

bool ReadPam(const std::vector<u8>& bytes, PamPicture& out, std::string& error) {
    HeaderReader header(bytes);
    std::string token;
    if (!header.Token(token) || token != "P7") {
        error = "not a PAM file (no P7)";
        return false;
    }
    // An entry that the header leaves out stays -1 and fails the size or format check below; one
    // given twice keeps its last value.
    i64 width = -1, height = -1, depth = -1, maxval = -1;
    std::string tuple;
    for (;;) {
        if (!header.Token(token)) {
            error = "the header has no ENDHDR";
            return false;
        }
        if (token == "ENDHDR")
            break;
        std::string value;
        if (!header.Token(value)) {
            error = "the header ends after " + token;
            return false;
        }
        i64* field = token == "WIDTH"    ? &width
                     : token == "HEIGHT" ? &height
                     : token == "DEPTH"  ? &depth
                     : token == "MAXVAL" ? &maxval
                                         : nullptr;
        if (token == "TUPLTYPE") {
            tuple = value;
        } else if (field == nullptr || !Number(value, *field)) {
            error = "bad header entry " + token;
            return false;
        }
    }
    if (!header.EndLine()) {
        error = "ENDHDR is not followed by a newline";
        return false;
    }
    // The limit counts pixels, not sides: 8192 x 8192 is exactly 2^26 and passes, 8193 x 8192 does
    // not.
    if (width < 1 || height < 1 || width * height > kPamMostPixels) {
        error = "bad picture size";
        return false;
    }
    if (maxval != 255 || (depth != 1 && depth != 3 && depth != 4)) {
        error = "only 8-bit grey, RGB and RGB_ALPHA pictures";
        return false;
    }
    // The position never passes the end of the bytes, so the subtraction below cannot wrap around.
    const std::size_t start = header.Position();
    const std::size_t need = static_cast<std::size_t>(width * height * depth);
    if (bytes.size() - start < need) {
        error = "the picture's samples are cut short";
        return false;
    }
    out.width = static_cast<i32>(width);
    out.height = static_cast<i32>(height);
    out.alpha = depth == 4;
    out.pixels.assign(static_cast<std::size_t>(width * height), 0);
    const u8* p = bytes.data() + start;
    for (u32& pixel : out.pixels) {
        // A grey sample serves as all three colours. The samples 10 20 30 of an RGB file become
        // 0xFF102030.
        const u32 r = p[0], g = depth == 1 ? p[0] : p[1], b = depth == 1 ? p[0] : p[2];
        const u32 a = depth == 4 ? p[3] : 255;
        pixel = b | g << 8 | r << 16 | a << 24;
        p += depth;
    }
    return true;
}

std::vector<u8> WritePam(const PamPicture& picture) {
    // Only 3 or 4 channels are written, so a grey picture that was read comes back as RGB with
    // equal samples.
    const int depth = picture.alpha ? 4 : 3;
    const std::string header = "P7\nWIDTH " + std::to_string(picture.width) + "\nHEIGHT " +
                               std::to_string(picture.height) + "\nDEPTH " + std::to_string(depth) +
                               "\nMAXVAL 255\nTUPLTYPE " + (picture.alpha ? "RGB_ALPHA" : "RGB") +
                               "\nENDHDR\n";
    std::vector<u8> out(header.begin(), header.end());
    for (u32 pixel : picture.pixels) {
        out.push_back(static_cast<u8>(pixel >> 16));
        out.push_back(static_cast<u8>(pixel >> 8));
        out.push_back(static_cast<u8>(pixel));
        if (picture.alpha)
            out.push_back(static_cast<u8>(pixel >> 24));
    }
    return out;
}

}  // namespace raster_tool
