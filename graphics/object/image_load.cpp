// Loading and saving image objects through the codec registry.
#include "graphics/codec/image_codec.h"
#include "graphics/object/image_object.h"
#include "runtime/string/string.h"

namespace ZerovaGL {

namespace {

// Open flags of loading (read, share read) and saving (create, write,
// create missing parent directories).
constexpr u32 kOpenForLoading = SSystem::kOpenRead | SSystem::kOpenShareRead;
constexpr u32 kOpenForSaving =
    SSystem::kOpenCreate | SSystem::kOpenWrite | SSystem::kOpenCreateParents;

// Tries a decoder (when there is one); on failure the stream is rewound for
// whoever comes next.
NBXError TryDecoder(ZGLImageDecoderInterface* decoder, ZGLImageObject* image,
                    SSystem::SFileInterface* stream) {
    if (!decoder)
        return NBX_FAILURE;
    if (decoder->DecodeImage(image, stream, 0) == NBX_SUCCESS)
        return NBX_SUCCESS;
    NBX_IGNORE_STATUS(stream->Seek(0, SSystem::kSeekBegin),
                      "a stream that cannot rewind fails the next decoder's header check");
    return NBX_FAILURE;
}

}  // namespace

NBXError ZGLImageObject::LoadImageFile(const char16_t* path, const char16_t* mime) {
    if (!path)
        return NBX_FAILURE;
    SSystem::SFileInterface* file = SSystem::SFileOpener::GlobalOpenFile(path, kOpenForLoading);
    if (!file)
        return NBX_FAILURE;
    // The extension: the text after the last '.' (the whole path without one).
    const SSystem::SString text(path);
    int dot = -1;
    for (int i = 0; i < static_cast<int>(text.GetLength()); ++i)
        if (text.GetAt(i) == u'.')
            dot = i;
    const SSystem::SString extension = text.Middle(dot + 1);
    NBXError result = TryDecoder(zglFindImageDecoderByExtension(extension.GetText()), this, file);
    if (result != NBX_SUCCESS && mime)
        result = TryDecoder(zglFindImageDecoderByMIMEType(mime), this, file);
    if (result != NBX_SUCCESS)
        result = zglDecodeImage(this, file, 0);
    delete file;
    return result == NBX_SUCCESS ? NBX_SUCCESS : NBX_FAILURE;
}

NBXError ZGLImageObject::ReadImage(SSystem::SFileInterface* stream, const char16_t* mime) {
    if (!stream)
        return NBX_FAILURE;
    if (mime && TryDecoder(zglFindImageDecoderByMIMEType(mime), this, stream) == NBX_SUCCESS)
        return NBX_SUCCESS;
    return zglDecodeImage(this, stream, 0) == NBX_SUCCESS ? NBX_SUCCESS : NBX_FAILURE;
}

NBXError ZGLImageObject::SaveImageFile(const char16_t* path, const char16_t* mime, int quality) {
    if (!path)
        return NBX_FAILURE;
    // Without an encoder there is nothing to write: the file is not made.
    if (!zglFindImageEncoder(mime ? mime : kDefaultImageMIMEType))
        return NBX_FAILURE;
    SSystem::SFileInterface* file = SSystem::SFileOpener::GlobalOpenFile(path, kOpenForSaving);
    if (!file)
        return NBX_FAILURE;
    const NBXError result = zglEncodeImage(file, this, mime, quality);
    delete file;
    // A file the encoder gave up on is not left behind half written.
    if (result != NBX_SUCCESS)
        (void)SSystem::SFileOpener::GlobalDeleteFile(path);
    return result;
}

}  // namespace ZerovaGL
