// SStringParser: loading the text from a stream or a file.
#include "runtime/file/stream.h"
#include "runtime/parse/string_parser.h"
#include "runtime/string/text_encoding.h"

namespace SSystem {

namespace {

constexpr u32 kPieceSize = 1024;
constexpr unsigned char kCtrlZ = 0x1A;

}  // namespace

int SStringParser::LoadStream(SInputStream* in, int encoding) {
    SArray<unsigned char> bytes;
    if (in) {
        unsigned char piece[kPieceSize];
        for (;;) {
            u32 got = in->Read(piece, kPieceSize);
            if (got == 0)
                break;
            if (got > kPieceSize)
                got = kPieceSize;  // a stream may not claim more than it was given room for
            // Ctrl-Z ends a text file; it and everything after it are dropped.
            u32 keep = 0;
            while (keep < got && piece[keep] != kCtrlZ)
                ++keep;
            // An array cannot grow past its limit: the text is cut there.
            if (keep && bytes.AppendPlain(piece, keep) < 0)
                break;
            if (keep < got)
                break;
        }
    }
    const int length = static_cast<int>(bytes.GetLength());
    if (encoding == -1) {
        encoding = DetectEncoding(bytes.GetData(), length);
        if (encoding == kEncodingUnknown)
            encoding = kEncodingUTF8;
    }
    // Loading has no failure result: without memory the text is empty.
    if (length)
        NBX_IGNORE_STATUS(DecodeText(*this, encoding, bytes.GetData(), length),
                          "without memory the text is empty");
    else
        NBX_IGNORE_STATUS(SString::Assign(u"", 0), "without memory the text is empty");
    UseOwnText();
    return 0;
}

int SStringParser::LoadFile(const char16_t* path, int encoding) {
    if (!path)
        return 1;
    SFileInterface* file = SFileOpener::GlobalOpenFile(path, kOpenRead | kOpenShareRead);
    if (!file)
        return 1;
    const int result = LoadStream(file->AsInputStream(), encoding);
    if (result == 0)
        SetFileName(path);
    delete file;
    return result;
}

}  // namespace SSystem
