// The image decoder and encoder registries and decoding, encoding by them.
#include "graphics/codec/codec_registry.h"
#include "graphics/codec/image_codec.h"
#include "graphics/codec/tvq_image_decoder.h"
#include "runtime/memory/smart_buffer.h"

NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLImageDecoderInterface, SSystem::SObject);
NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLImageEncoderInterface, SSystem::SObject);

using ZerovaGL::ZGLImageDecoderInterface;
using ZerovaGL::ZGLImageEncoderInterface;
using ZerovaGL::zgl_detail::CodecRegistry;

namespace {

CodecRegistry<ZGLImageDecoderInterface>& Decoders() {
    // Built on first use, so registration also works from another file's static initialiser. The
    // built-in decoder goes in first and is therefore asked before later ones.
    static CodecRegistry<ZGLImageDecoderInterface> registry(new ZerovaGL::ZGLTVQImageDecoder());
    return registry;
}

CodecRegistry<ZGLImageEncoderInterface>& Encoders() {
    static CodecRegistry<ZGLImageEncoderInterface> registry(nullptr);
    return registry;
}

}  // namespace

namespace ZerovaGL {

bool zglEqualsNoCase(const char16_t* a, const char16_t* b) {
    // Two nulls are equal; a null and a text are not.
    if (!a || !b)
        return a == b;
    // Folds a to z to upper case and leaves other characters alone, so "png" equals "PNG". A
    // shorter text differs at its terminator, which ends the loop before either text is read past
    // its end.
    for (;; ++a, ++b) {
        char16_t x = *a, y = *b;
        if (x >= u'a' && x <= u'z')
            x = static_cast<char16_t>(x - 32);
        if (y >= u'a' && y <= u'z')
            y = static_cast<char16_t>(y - 32);
        if (x != y)
            return false;
        if (!x)
            return true;
    }
}

}  // namespace ZerovaGL

bool zglRegisterImageDecoder(ZGLImageDecoderInterface* decoder) {
    return Decoders().Add(decoder);
}

bool zglRegisterImageEncoder(ZGLImageEncoderInterface* encoder) {
    return Encoders().Add(encoder);
}

bool zglUnregisterImageDecoder(ZGLImageDecoderInterface* decoder) {
    return Decoders().Remove(decoder);
}

bool zglUnregisterImageEncoder(ZGLImageEncoderInterface* encoder) {
    return Encoders().Remove(encoder);
}

ZGLImageDecoderInterface* zglFindImageDecoderByExtension(const char16_t* extension) {
    // The lock covers the search, not the use of the result: a decoder must stay alive while a
    // caller may still be working with it, even after it is unregistered.
    return Decoders().Find(
        [&](ZGLImageDecoderInterface* d) { return d->IsSupportedExtension(extension); });
}

ZGLImageDecoderInterface* zglFindImageDecoderByMIMEType(const char16_t* mime) {
    return Decoders().Find(
        [&](ZGLImageDecoderInterface* d) { return d->IsSupportedMIMEType(mime); });
}

ZGLImageEncoderInterface* zglFindImageEncoder(const char16_t* mime) {
    return Encoders().Find(
        [&](ZGLImageEncoderInterface* e) { return e->IsSupportedMIMEType(mime); });
}

NBXError zglDecodeImage(ZerovaGL::ZGLImageObject* image, SSystem::SFileInterface* stream,
                        u32 flags) {
    if (!image || !stream)
        return NBX_FAILURE;
    // Decoders seek: a stream without random access is read into memory.
    SSystem::SSmartBuffer memory;
    if (!stream->IsSeekable()) {
        // No bytes (an empty stream or a failed read) is no image.
        if (memory.ReadFromStream(stream, -1) == 0)
            return NBX_FAILURE;
        stream = &memory;
    }
    for (u32 i = 0;; ++i) {
        u64 position = 0;
        // The position is taken only when there is a decoder at i; past the last one the null
        // result ends the loop.
        ZGLImageDecoderInterface* decoder =
            Decoders().At(i, [&] { position = stream->GetPosition(); });
        if (!decoder)
            return NBX_FAILURE;
        // Runs outside the lock, so a long decode does not block other users of the process-wide
        // section.
        if (decoder->DecodeImage(image, stream, flags) == NBX_SUCCESS)
            return NBX_SUCCESS;
        // The next decoder reads from where this one started, or none does.
        bool rewound = false;
        Decoders().Locked([&] {
            // The start need not be 0: a picture that begins at byte 16 of a larger stream is
            // retried from 16.
            rewound = stream->Seek(static_cast<i64>(position), SSystem::kSeekBegin) == position;
        });
        if (!rewound)
            return NBX_FAILURE;
    }
}

NBXError zglEncodeImage(SSystem::SFileInterface* stream, ZerovaGL::ZGLImageObject* image,
                        const char16_t* mime, int quality) {
    // The default type serves the lookup alone. The encoder receives `mime` as the caller gave it,
    // so it has to cope with null.
    const char16_t* type = mime ? mime : ZerovaGL::kDefaultImageMIMEType;
    ZGLImageEncoderInterface* encoder = zglFindImageEncoder(type);
    if (!encoder || !stream)
        return NBX_FAILURE;
    // A seekable stream is written directly, so a failed encode can leave partial data in it; the
    // memory route below passes nothing on after a failure.
    if (stream->IsSeekable())
        return encoder->EncodeImage(stream, image, mime, quality);
    SSystem::SSmartBuffer memory;
    const NBXError result = encoder->EncodeImage(&memory, image, mime, quality);
    if (result != NBX_SUCCESS)
        return result;
    const u64 length = memory.GetLength();
    // A short write counts as a failure even though the encoding succeeded.
    return memory.WriteToStream(stream, -1) == length ? NBX_SUCCESS : NBX_FAILURE;
}
