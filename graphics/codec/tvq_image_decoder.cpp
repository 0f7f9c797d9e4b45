/*
 * Decodes the first key frame of a media file into an image object. The container is opened on the
 * stream and its image information sets up both the decoder and the picture. The chunk walk then
 * collects palettes and stops inside the frame record, from which the bit stream feeds the
 * decoder. The order matters: the image must be created before its palette is set and its buffer
 * locked, and the container must outlive the decoding because the bit stream reads from it.
 */
#include "graphics/codec/tvq_image_decoder.h"

#include "codec/entropy/bit_stream.h"
#include "codec/image/image_decoder.h"
#include "codec/media/media_file.h"
#include "graphics/object/image_object.h"

NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLTVQImageDecoder, ZerovaGL::ZGLImageDecoderInterface);

namespace ZerovaGL {

namespace {

constexpr u32 kBitStreamBuffer = 0x10000;

// Enters the first "ImageFrm" record of the stream, reading the "Palette "
// records met on the way; false when there is none.
bool FindKeyFrame(TAVIK::ZGLMediaFile& media) {
    while (media.DescendChunk(nullptr) == NBX_SUCCESS) {
        const char* id = media.GetCurrentChunk()->id;
        // Returns without ascending, so the container stays inside the record and the bit stream
        // reads the frame's data from there.
        if (SSystem::SChunkFile::CompareChunkId(id, "ImageFrm"))
            return true;
        if (SSystem::SChunkFile::CompareChunkId(id, "Palette "))
            (void)media.ReadPalette();
        if (media.AscendChunk() != NBX_SUCCESS)
            return false;
    }
    return false;
}

}  // namespace

bool ZGLTVQImageDecoder::IsSupportedExtension(const char16_t* extension) {
    return zglEqualsNoCase(extension, u"tvq");
}

bool ZGLTVQImageDecoder::IsSupportedMIMEType(const char16_t* mime) {
    return zglEqualsNoCase(mime, kDefaultImageMIMEType);
}

NBXError ZGLTVQImageDecoder::DecodeImage(ZGLImageObject* image, SSystem::SFileInterface* stream,
                                         u32) {
    if (!image || !stream)
        return NBX_FAILURE;
    TAVIK::ZGLMediaFile media;
    if (media.Open(stream, false) != NBX_SUCCESS ||
        !(media.recordFlags & TAVIK::ZGLMediaFile::kHasImageInfo))
        return NBX_FAILURE;
    const TVQImageInfo& info = media.imageInfo;
    const u32 type = info.format & formatTypeMask;
    if (type != formatRGB && type != formatGray && type != formatBGR)
        return NBX_FAILURE;
    TAVIK::ZGLImageDecoder decoder;
    if (decoder.Initialize(info) != 0 || !FindKeyFrame(media))
        return NBX_FAILURE;

    // Only the colour type and the alpha flag are taken from the file; other format bits are
    // dropped.
    u32 format = info.format & (formatTypeMask | formatFlagAlpha);
    // An 8-bit colour picture holds palette indices.
    if (type != formatGray && info.bitsPerPixel <= 8)
        format |= formatFlagPalette;
    // The image object gets the height without its sign: -480 in the file makes a picture of 480
    // lines.
    const i32 height = info.height < 0 ? -info.height : info.height;
    if (image->CreateImage(info.width, height, format, info.bitsPerPixel, 0, 1, 0) != NBX_SUCCESS)
        return NBX_FAILURE;
    if (media.palette.GetLength())
        image->SetPaletteTable(media.palette.GetData(),
                               static_cast<int>(media.palette.GetLength()));
    ZGLImageBufferInfo locked;
    u8* pixels = image->LockBuffer(&locked, ZGLImageObject::lockWrite, nullptr);
    if (!pixels)
        return NBX_FAILURE;
    // The height's sign tells the decoder the file's row order; the picture
    // is kept top line first.
    ZGLImageBufferInfo target = locked;
    target.height = info.height;
    TAVIK::ZGLDecodeBitStream bits(kBitStreamBuffer);
    bits.source = &media;
    const int decoded = decoder.DecodeImage(target, pixels, &bits, 0);
    // Unlocks before the decoder's result is looked at, so a failed decode does not leave the
    // image locked. Success needs both results.
    const NBXError unlocked = image->UnlockBuffer(ZGLImageObject::lockWrite);
    return decoded == 0 && unlocked == NBX_SUCCESS ? NBX_SUCCESS : NBX_FAILURE;
}

}  // namespace ZerovaGL
