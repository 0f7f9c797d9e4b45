// The codec registries: image decoders (found by file extension, by MIME
// type, or by trying each on the data), image encoders (by MIME type) and
// sound-decoder factories (by extension, or by trying each). Image objects
// never name a file format; they go through these.
//
// The registries are process-wide and read under
// SSystem::ProcessCriticalSection. The image-decoder registry starts with
// the codec library's picture decoder ("image/x-tvq", extension "tvq");
// nothing else is registered until someone registers it.
#pragma once

#include "base/types.h"
#include "runtime/file/stream.h"
#include "runtime/object/object.h"

namespace ZerovaGL {

class ZGLImageObject;

// The MIME type of the codec library's own pictures, the default of
// encoding.
inline constexpr char16_t kDefaultImageMIMEType[] = u"image/x-tvq";

class ZGLImageDecoderInterface : public SSystem::SObject {
    NBX_DECLARE_CLASS()

public:
    virtual bool IsSupportedExtension(const char16_t* extension) = 0;
    virtual bool IsSupportedMIMEType(const char16_t* mime) = 0;
    // Fills the image through CreateBuffer and the lock protocol; 0 on
    // success. A failure may leave the stream anywhere.
    [[nodiscard]] virtual NBXError DecodeImage(ZGLImageObject* image,
                                               SSystem::SFileInterface* stream, u32 flags) = 0;
};

class ZGLImageEncoderInterface : public SSystem::SObject {
    NBX_DECLARE_CLASS()

public:
    virtual bool IsSupportedMIMEType(const char16_t* mime) = 0;
    [[nodiscard]] virtual NBXError EncodeImage(SSystem::SFileInterface* stream,
                                               ZGLImageObject* image, const char16_t* mime,
                                               int quality) = 0;
};

// What the registry needs of a sound decoder; the media layer's decoders
// derive from it and add the rest.
class ZGLSoundDecoderInterface : public SSystem::SObject {
    NBX_DECLARE_CLASS()

public:
    [[nodiscard]] virtual NBXError OpenFile(const char16_t* path, u32 flags) = 0;
    [[nodiscard]] virtual NBXError OpenStream(SSystem::SFileInterface* stream, u32 flags) = 0;
};

class ZGLSoundDecoderFactory : public SSystem::SObject {
    NBX_DECLARE_CLASS()

public:
    virtual bool IsSupportedExtension(const char16_t* extension) = 0;
    // A new decoder owned by the caller, or null.
    virtual ZGLSoundDecoderInterface* CreateDecoder() = 0;
};

// True when the texts are equal with ASCII letters of either case (the
// comparison of extensions and MIME types).
bool zglEqualsNoCase(const char16_t* a, const char16_t* b);

}  // namespace ZerovaGL

// ---- registration: the registry owns what it is given ----

// Appends (false, and the object deleted, when the table cannot grow).
bool zglRegisterImageDecoder(ZerovaGL::ZGLImageDecoderInterface* decoder);
bool zglRegisterImageEncoder(ZerovaGL::ZGLImageEncoderInterface* encoder);
bool zglRegisterSoundDecoderFactory(ZerovaGL::ZGLSoundDecoderFactory* factory);
// Takes an entry out again; the caller owns it from then on. False when it
// is not registered.
bool zglUnregisterImageDecoder(ZerovaGL::ZGLImageDecoderInterface* decoder);
bool zglUnregisterImageEncoder(ZerovaGL::ZGLImageEncoderInterface* encoder);
bool zglUnregisterSoundDecoderFactory(ZerovaGL::ZGLSoundDecoderFactory* factory);

// ---- lookups: the first entry whose test answers true, or null ----

ZerovaGL::ZGLImageDecoderInterface* zglFindImageDecoderByExtension(const char16_t* extension);
ZerovaGL::ZGLImageDecoderInterface* zglFindImageDecoderByMIMEType(const char16_t* mime);
ZerovaGL::ZGLImageEncoderInterface* zglFindImageEncoder(const char16_t* mime);

// Tries every decoder in turn, seeking back to the starting position after
// each failure; a stream without random access is read into memory first.
// 0 for the first success, 1 when none succeeds.
[[nodiscard]] NBXError zglDecodeImage(ZerovaGL::ZGLImageObject* image,
                                      SSystem::SFileInterface* stream, u32 flags);
// Encodes with the encoder of `mime` (the default type when null): 1
// without one, else its result. A stream without random access receives
// the data only when the encoder succeeded.
[[nodiscard]] NBXError zglEncodeImage(SSystem::SFileInterface* stream,
                                      ZerovaGL::ZGLImageObject* image, const char16_t* mime,
                                      int quality);

// A new decoder of the factory that accepts the extension, or null.
ZerovaGL::ZGLSoundDecoderInterface* zglCreateSoundDecoderByExtension(const char16_t* extension);
// An opened decoder for the file (the factory of its extension first, then
// every factory), or null.
ZerovaGL::ZGLSoundDecoderInterface* zglOpenSoundDecoderFile(const char16_t* path, u32 flags);
// An opened decoder for the stream, trying every factory and seeking back
// after each failure; null when none opens it.
ZerovaGL::ZGLSoundDecoderInterface* zglOpenSoundDecoder(SSystem::SFileInterface* stream, u32 flags);
