// A picture codec for tests that keeps 32-bit pictures exactly: "RAW " and
// the width and height (u32 little-endian), then the rows of ARGB pixels,
// top line first. Registered under "image/x-raw-test".
#pragma once

#include <cstring>
#include <vector>

#include "base/byte_order.h"
#include "graphics/codec/image_codec.h"
#include "graphics/object/image_object.h"

namespace model_test {

inline constexpr char16_t kRawImageType[] = u"image/x-raw-test";

// Packs a locked 32-bit picture into one memory block and writes it with a single call. The MIME
// type and the last argument of the encode call are ignored.
class RawImageEncoder : public ZerovaGL::ZGLImageEncoderInterface {
public:
    bool IsSupportedMIMEType(const char16_t* mime) override {
        return ZerovaGL::zglEqualsNoCase(mime, kRawImageType);
    }
    NBXError EncodeImage(SSystem::SFileInterface* stream, ZerovaGL::ZGLImageObject* image,
                         const char16_t*, int) override {
        ZGLImageBufferInfo info;
        const u8* pixels = image->LockBuffer(&info, ZerovaGL::ZGLImageObject::lockRead, nullptr);
        if (!pixels || info.depth != 32)
            return 1;
        std::vector<u8> bytes(12);
        std::memcpy(bytes.data(), "RAW ", 4);
        nbxStoreLE32(bytes.data() + 4, static_cast<u32>(info.width));
        nbxStoreLE32(bytes.data() + 8, static_cast<u32>(info.height));
        for (i32 y = 0; y < info.height; ++y) {
            // Rows are found by the buffer's pitch, but only width * 4 bytes of each are kept, so
            // padding between lines never reaches the stream.
            const u8* row = pixels + static_cast<std::ptrdiff_t>(y) * info.pitchLine;
            bytes.insert(bytes.end(), row, row + info.width * 4);
        }
        // The pixels are already copied, so the lock ends before the stream is touched and is not
        // held through a failed write.
        const NBXError unlocked = image->UnlockBuffer(ZerovaGL::ZGLImageObject::lockRead);
        const bool written =
            stream->Write(bytes.data(), static_cast<u32>(bytes.size())) == bytes.size();
        return unlocked == 0 && written ? 0 : 1;
    }
};

// Reads the form the encoder writes and fails on a short head, a wrong mark, a refused size or a
// missing row.
class RawImageDecoder : public ZerovaGL::ZGLImageDecoderInterface {
public:
    bool IsSupportedExtension(const char16_t* extension) override {
        return ZerovaGL::zglEqualsNoCase(extension, u"raw");
    }
    bool IsSupportedMIMEType(const char16_t* mime) override {
        return ZerovaGL::zglEqualsNoCase(mime, kRawImageType);
    }
    NBXError DecodeImage(ZerovaGL::ZGLImageObject* image, SSystem::SFileInterface* stream,
                         u32) override {
        u8 head[12];
        if (stream->Read(head, 12) != 12 || std::memcmp(head, "RAW ", 4) != 0)
            return 1;
        const u32 width = nbxLoadLE32(head + 4), height = nbxLoadLE32(head + 8);
        // The limits are applied before the picture is created: at most 4096 * 4096 * 4 bytes, or
        // 64 MiB, are asked for, and width * 4 cannot overflow.
        if (width == 0 || height == 0 || width > 4096 || height > 4096)
            return 1;
        if (image->CreateImage(static_cast<i32>(width), static_cast<i32>(height), formatARGB, 32, 0,
                               1, 0) != 0)
            return 1;
        ZGLImageBufferInfo info;
        u8* pixels = image->LockBuffer(&info, ZerovaGL::ZGLImageObject::lockWrite, nullptr);
        if (!pixels)
            return 1;
        bool whole = true;
        // A short row ends the loop instead of returning, so the buffer is still unlocked below.
        for (u32 y = 0; y < height && whole; ++y)
            whole = stream->Read(pixels + static_cast<std::ptrdiff_t>(y) * info.pitchLine,
                                 width * 4) == width * 4;
        const NBXError unlocked = image->UnlockBuffer(ZerovaGL::ZGLImageObject::lockWrite);
        return whole && unlocked == 0 ? 0 : 1;
    }
};

// Registers the pair once for the test program.
inline void RegisterRawImageCodec() {
    // A function-local static is initialised once, so repeated calls register nothing more. The
    // decoder is registered only when the encoder was accepted.
    static const bool registered = zglRegisterImageEncoder(new RawImageEncoder) &&
                                   zglRegisterImageDecoder(new RawImageDecoder);
    (void)registered;
}

}  // namespace model_test
