// Feeds arbitrary bytes to every decoder, the detection and the escape
// decoders, re-encodes what comes out and checks the converters' promises:
// the counting pass equals the converting pass, a small room gives a prefix,
// and mapped characters survive a round trip.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/encoding/encoding.h"
#include "base/string/string.h"
#include "testing/fuzz_check.h"

namespace {

using Decoder = int (*)(const char*, int, char16_t*, int);
using Encoder = int (*)(const char16_t*, int, char*, int);

using nbx_test::Check;

std::u16string Decode(Decoder decode, const char* bytes, int n) {
    int count = decode(bytes, n, nullptr, 0);
    Check(count >= 0 && count <= n);
    std::u16string out(static_cast<std::size_t>(count), u'\0');
    Check(decode(bytes, n, out.data(), count) == count);
    // Half the room gives the start of the same text.
    std::u16string part(static_cast<std::size_t>(count / 2), u'\0');
    int written = decode(bytes, n, part.data(), count / 2);
    Check(written <= count / 2 && written >= count / 2 - 1);
    Check(out.compare(0, static_cast<std::size_t>(written), part, 0,
                      static_cast<std::size_t>(written)) == 0);
    return out;
}

std::string Encode(Encoder encode, const std::u16string& text) {
    int n = static_cast<int>(text.size());
    int count = encode(text.data(), n, nullptr, 0);
    Check(count >= 0);
    std::string out(static_cast<std::size_t>(count), '\0');
    Check(encode(text.data(), n, out.data(), count) == count);
    std::string part(static_cast<std::size_t>(count / 2), '\0');
    int written = encode(text.data(), n, part.data(), count / 2);
    Check(written <= count / 2);
    return out;
}

// What a character becomes after a trip through a JIS encoding.
char16_t AfterJisTrip(char16_t c) {
    if (c < 0x80) {
        return c;
    }
    int code = nbxUnicodeToJIS(c);
    return code < 0 ? u'?' : static_cast<char16_t>(nbxJISToUnicode(static_cast<u16>(code)));
}

void JisTrip(Encoder encode, Decoder decode, const std::u16string& text) {
    std::string bytes = Encode(encode, text);
    std::u16string back = Decode(decode, bytes.data(), static_cast<int>(bytes.size()));
    Check(back.size() == text.size());
    for (std::size_t k = 0; k < text.size(); ++k) {
        Check(back[k] == AfterJisTrip(text[k]));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 16) {
        return 0;
    }
    // libFuzzer hands over a block of exactly the input size: a read past it
    // is caught.
    const char* bytes = reinterpret_cast<const char*>(data);
    const int n = static_cast<int>(size);

    int guess = nbxDetectEncoding(bytes, n);
    Check(guess >= -1 && guess <= 3);

    std::u16string sjis = Decode(nbxShiftJISToUTF16, bytes, n);
    std::u16string euc = Decode(nbxEUCJPToUTF16, bytes, n);
    std::u16string utf8 = Decode(nbxUTF8ToUTF16, bytes, n);
    std::u16string iso = Decode(nbxISO2022JPToUTF16, bytes, n);

    JisTrip(nbxUTF16ToShiftJIS, nbxShiftJISToUTF16, sjis);
    JisTrip(nbxUTF16ToEUCJP, nbxEUCJPToUTF16, euc);
    if (iso.find(u'\x1B') == std::u16string::npos) {
        JisTrip(nbxUTF16ToISO2022JP, nbxISO2022JPToUTF16, iso);
    } else {
        Encode(nbxUTF16ToISO2022JP, iso);
    }
    // Decoded UTF-8 is well-formed UTF-16, so it comes back unchanged.
    std::string utf8Again = Encode(nbxUTF16ToUTF8, utf8);
    Check(Decode(nbxUTF8ToUTF16, utf8Again.data(), static_cast<int>(utf8Again.size())) == utf8);

    // The bytes as UTF-16 units, lone surrogates and all, into every encoder.
    std::u16string units(size / 2, u'\0');
    for (std::size_t k = 0; k < units.size(); ++k) {
        units[k] = static_cast<char16_t>(data[2 * k] | data[2 * k + 1] << 8);
    }
    Encode(nbxUTF16ToShiftJIS, units);
    Encode(nbxUTF16ToEUCJP, units);
    Encode(nbxUTF16ToISO2022JP, units);
    std::string utf8Bytes = Encode(nbxUTF16ToUTF8, units);
    Decode(nbxUTF8ToUTF16, utf8Bytes.data(), static_cast<int>(utf8Bytes.size()));

    // The string level and the escapes.
    EString narrow(bytes, n);
    Check(narrow.DetectEncoding() == guess);
    EWideString wide;
    NBXError error = nbxMultiByteToWideString(wide, narrow, size ? data[0] % 6 : 0);
    Check(error == NBX_SUCCESS || (size && data[0] % 6 == 5));
    EWideString text(units.data(), static_cast<i32>(units.size()));
    EWideString escaped = text;
    Check(escaped.EncodeCEscapes() == NBX_SUCCESS);
    Check(escaped.DecodeCEscapes() == NBX_SUCCESS);
    Check(escaped.GetLength() == text.GetLength() && escaped.Compare(text) == 0);
    EWideString entities = text;
    Check(entities.DecodeXMLEntities() == NBX_SUCCESS);
    Check(entities.GetLength() <= text.GetLength());
    EWideString unescaped = text;
    Check(unescaped.DecodeCEscapes() == NBX_SUCCESS);
    EWideString xml;
    Check(nbxEncodeXMLText(xml, text, size ? data[0] % 4 - 1 : 0) == NBX_SUCCESS);
    return 0;
}
