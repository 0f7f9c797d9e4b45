/*
 * Encodes UTF-16 text into a temporary byte array and hands it to Write, returning 0 unwritten
 * when encoding yields nothing.
 */
#include "runtime/file/stream.h"
#include "runtime/string/text_encoding.h"

namespace SSystem {

u32 SOutputStream::WriteText(const char16_t* text, int length, int encoding) {
    SArray<unsigned char> bytes;
    const int count = EncodeText(bytes, encoding, text, length);
    if (count <= 0)
        return 0;
    return Write(bytes.GetData(), static_cast<u32>(count));
}

}  // namespace SSystem
