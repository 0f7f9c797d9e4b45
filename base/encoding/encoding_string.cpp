// Conversions between EString bytes in one of the five encodings and
// EWideString text.
#include "base/encoding/encoding.h"
#include "base/encoding/encoding_internal.h"
#include "base/string/string.h"

// Converts EString bytes to EWideString text and back, picking the converter by encoding code. For
// codes 0 to 3 the converter runs twice: a counting pass gives the size for Reserve, then a
// writing pass fills the buffer and SetLength records the result. UTF-16 is handled in place as
// little-endian byte pairs. The encoding code and the source length are checked before the output
// is touched.
const char NBX_ENCODING_ERROR_TEXT[] = "不正な文字エンコーディングが指定されました。";

namespace {

using Decoder = int (*)(const char*, int, char16_t*, int);
using Encoder = int (*)(const char16_t*, int, char*, int);

// Indexed by encoding code, like kEncoders. UTF-16 has no entry, so its branch must return before
// the lookup.
const Decoder kDecoders[] = {nbxShiftJISToUTF16, nbxUTF8ToUTF16, nbxISO2022JPToUTF16,
                             nbxEUCJPToUTF16};
const Encoder kEncoders[] = {nbxUTF16ToShiftJIS, nbxUTF16ToUTF8, nbxUTF16ToISO2022JP,
                             nbxUTF16ToEUCJP};

// Makes room for exactly count units; false when the heap has none.
template <class String>
bool Reserve(String& out, std::size_t count) {
    // Tested at full width, before the cast to u32 could cut the count.
    if (count > String::kMaxCapacity) {
        return false;
    }
    out.AllocBuffer(static_cast<u32>(count));
    // Success is read from the string itself, as the buffer and capacity show whether the
    // allocation worked.
    return out.GetBuffer() && out.GetCapacity() >= count;
}

}  // namespace

NBXError nbxMultiByteToWideString(EWideString& out, const EString& bytes, int encoding) {
    if (encoding < NBX_ENCODING_SHIFT_JIS || encoding > NBX_ENCODING_UTF16) {
        return nbxErrorFromText(NBX_ENCODING_ERROR_TEXT);
    }
    // The converters take an int length and read a negative one as "NUL-terminated".
    if (bytes.GetLength() > static_cast<u32>(INT_MAX)) {
        return NBX_FAILURE;
    }
    const char* source = bytes.GetBuffer();
    int length = static_cast<int>(bytes.GetLength());
    if (encoding == NBX_ENCODING_UTF16) {
        // Little-endian units; an odd last byte is dropped.
        std::size_t count = static_cast<std::size_t>(length) / 2;
        if (!Reserve(out, count)) {
            return NBX_FAILURE;
        }
        char16_t* units = out.GetBuffer();
        auto s = reinterpret_cast<const unsigned char*>(source);
        for (std::size_t k = 0; k < count; ++k) {
            // Bytes 0x42 0x30 become 0x3042; reading through unsigned char keeps high bytes from
            // being sign-extended.
            units[k] = static_cast<char16_t>(s[2 * k] | s[2 * k + 1] << 8);
        }
        out.SetLength(static_cast<i32>(count));
        return NBX_SUCCESS;
    }
    Decoder decode = kDecoders[encoding];
    int count = decode(source, length, nullptr, 0);
    if (!Reserve(out, static_cast<std::size_t>(count))) {
        return NBX_FAILURE;
    }
    int written = decode(source, length, out.GetBuffer(), count);
    out.SetLength(written);
    return NBX_SUCCESS;
}

NBXError nbxWideStringToMultiByte(EString& out, const EWideString& text, int encoding) {
    if (encoding < NBX_ENCODING_SHIFT_JIS || encoding > NBX_ENCODING_UTF16) {
        return nbxErrorFromText(NBX_ENCODING_ERROR_TEXT);
    }
    if (text.GetLength() > static_cast<u32>(INT_MAX)) {
        return NBX_FAILURE;
    }
    const char16_t* source = text.GetBuffer();
    int length = static_cast<int>(text.GetLength());
    if (encoding == NBX_ENCODING_UTF16) {
        std::size_t count = static_cast<std::size_t>(length) * 2;
        // Doubling is done in size_t, where it cannot overflow, and the limit keeps the cast to
        // i32 below valid.
        if (count > static_cast<std::size_t>(INT_MAX) || !Reserve(out, count)) {
            return NBX_FAILURE;
        }
        char* bytes = out.GetBuffer();
        for (int k = 0; k < length; ++k) {
            bytes[2 * k] = static_cast<char>(source[k] & 0xFF);
            bytes[2 * k + 1] = static_cast<char>(source[k] >> 8);
        }
        out.SetLength(static_cast<i32>(count));
        return NBX_SUCCESS;
    }
    Encoder encode = kEncoders[encoding];
    // Output can far outgrow the input: a lone two-byte character takes 8 bytes in ISO-2022-JP, 3
    // for each escape and 2 for the pair.
    int count = encode(source, length, nullptr, 0);
    // A counting pass that came near INT_MAX was cut off by it: the bytes
    // would not fit in the converters' counts.
    if (count > INT_MAX - 16 || !Reserve(out, static_cast<std::size_t>(count))) {
        return NBX_FAILURE;
    }
    // The counted size is enough capacity, since the count includes the closing escapes.
    int written = encode(source, length, out.GetBuffer(), count);
    out.SetLength(written);
    return NBX_SUCCESS;
}
