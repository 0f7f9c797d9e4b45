// Loads fuzzed bytes into a text stream in every encoding (and detected),
// then walks the text with the token, line and number readers. Checks that
// the position never passes the length and that every reader moves on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/file/file_object.h"
#include "base/string/stream_wide_string.h"

namespace {

// A read-only file over the fuzzed bytes.
class BytesFile final : public NBXFileObject {
public:
    BytesFile(const std::uint8_t* data, u32 size, bool reportLength)
        : data_(data), size_(size), reportLength_(reportLength) {}
    NBXFileObject* Duplicate() override { return nullptr; }
    u32 Read(void* buffer, u32 bytes) override {
        const u32 n = bytes < size_ - position_ ? bytes : size_ - position_;
        if (n)
            std::memcpy(buffer, data_ + position_, n);
        position_ += n;
        return n;
    }
    u32 Write(const void*, u32) override { return 0; }
    u32 GetLength() override { return reportLength_ ? size_ : 0; }
    u32 Seek(i32, u32) override { return position_; }
    u32 GetPosition() override { return position_; }

private:
    const std::uint8_t* data_;
    u32 size_;
    u32 position_ = 0;
    bool reportLength_;
};

void Check(bool condition) {
    if (!condition)
        std::abort();
}

void Walk(EStreamWideString& s) {
    const u32 length = s.GetLength();
    EWideString out;
    while (!s.IsEnd()) {
        const u32 before = s.GetPosition();
        int kind = 0;
        s.ReadToken(out, &kind);
        Check(s.GetPosition() <= length);
        Check(s.IsEnd() || s.GetPosition() > before);
    }
    s.SetPosition(0);
    while (s.SkipLine() == 0)
        Check(s.GetPosition() <= length);
    for (u32 at = 0; at < length; at += 1 + at / 4) {
        s.SetPosition(at);
        const int radix = s.GetNumberRadix();
        Check(s.GetPosition() == at);
        Check(radix == -1 || radix == 0 || radix == 2 || radix == 8 || radix == 10 || radix == 16);
        s.ReadInteger(0);
        Check(s.GetPosition() <= length);
        s.SetPosition(at);
        s.ReadReal(radix < 0 ? 16 : radix);
        Check(s.GetPosition() <= length);
        s.SetPosition(at);
        s.ReadUntil(out, u';', 0);
        s.ReadWord(out);
        s.MatchOneOf(u"+-=");
        Check(s.GetPosition() <= length);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > 1u << 16)
        return 0;
    const u32 n = static_cast<u32>(size);
    static const char* const kNames[] = {nullptr,  "shift_jis", "utf-8", "iso-2022-jp",
                                         "euc-jp", "utf-16",    "bogus"};
    const char* name = kNames[data[0] % 7];
    BytesFile file(data, n, (data[0] & 0x80) != 0);
    EStreamWideString s;
    Check(s.LoadText(file, name) == NBX_SUCCESS);
    Check(s.GetPosition() == 0);
    Walk(s);

    BytesFile wide(data, n, true);
    Check(s.LoadWideText(wide) == NBX_SUCCESS);
    Check(s.GetLength() == n / 2);
    Walk(s);

    BytesFile ansi(data, n, true);
    Check(s.LoadAnsiText(ansi) == NBX_SUCCESS);
    Walk(s);
    return 0;
}
