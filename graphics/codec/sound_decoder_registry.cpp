// The sound-decoder factory registry and opening sound files and streams
// by it.
#include "graphics/codec/codec_registry.h"
#include "graphics/codec/image_codec.h"
#include "runtime/string/string.h"

NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLSoundDecoderInterface, SSystem::SObject);
NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLSoundDecoderFactory, SSystem::SObject);

using ZerovaGL::ZGLSoundDecoderFactory;
using ZerovaGL::ZGLSoundDecoderInterface;

namespace {

// The registry is a local static, so it is built on the first call and exists even when a static
// initialiser elsewhere registers a factory.
ZerovaGL::zgl_detail::CodecRegistry<ZGLSoundDecoderFactory>& Factories() {
    static ZerovaGL::zgl_detail::CodecRegistry<ZGLSoundDecoderFactory> registry(nullptr);
    return registry;
}

// The text after the last '.' of the file-name part (after the last '\'
// or '/'); empty without one.
SSystem::SString ExtensionOf(const char16_t* path) {
    const SSystem::SString text(path);
    int dot = -1;
    // A path separator forgets the dots seen so far, so a dot in a directory name never counts:
    // "a.b/song" gives an empty text, "a.b/song.x.ogg" gives "ogg".
    for (int i = 0; i < static_cast<int>(text.GetLength()); ++i) {
        const char16_t c = text.GetAt(i);
        if (c == u'\\' || c == u'/')
            dot = -1;
        else if (c == u'.')
            dot = i;
    }
    return dot < 0 ? SSystem::SString(u"") : text.Middle(dot + 1);
}

}  // namespace

bool zglRegisterSoundDecoderFactory(ZGLSoundDecoderFactory* factory) {
    return Factories().Add(factory);
}

bool zglUnregisterSoundDecoderFactory(ZGLSoundDecoderFactory* factory) {
    return Factories().Remove(factory);
}

// Null means either that no factory claims the extension or that the factory made no decoder, so
// callers cannot tell the two apart.
ZGLSoundDecoderInterface* zglCreateSoundDecoderByExtension(const char16_t* extension) {
    ZGLSoundDecoderFactory* factory = Factories().Find(
        [&](ZGLSoundDecoderFactory* f) { return f->IsSupportedExtension(extension); });
    return factory ? factory->CreateDecoder() : nullptr;
}

// Works in two passes: the factory claiming the extension goes first, then all factories are tried
// in registry order, so a file with a missing or misleading extension can still open. The caller
// has to delete the decoder it gets.
ZGLSoundDecoderInterface* zglOpenSoundDecoderFile(const char16_t* path, u32 flags) {
    if (!path)
        return nullptr;
    const SSystem::SString extension = ExtensionOf(path);
    if (ZGLSoundDecoderInterface* decoder = zglCreateSoundDecoderByExtension(extension.GetText())) {
        if (decoder->OpenFile(path, flags) == NBX_SUCCESS)
            return decoder;
        delete decoder;
    }
    // The loop ends when At gives null past the last factory. The factory that failed by extension
    // is met again here, with a new decoder.
    for (u32 i = 0;; ++i) {
        ZGLSoundDecoderFactory* factory = Factories().At(i, [] {});
        if (!factory)
            return nullptr;
        ZGLSoundDecoderInterface* decoder = factory->CreateDecoder();
        if (!decoder)
            continue;
        if (decoder->OpenFile(path, flags) == NBX_SUCCESS)
            return decoder;
        delete decoder;
    }
}

// A stream has no name to take an extension from, so the factories are simply tried in registry
// order.
ZGLSoundDecoderInterface* zglOpenSoundDecoder(SSystem::SFileInterface* stream, u32 flags) {
    if (!stream)
        return nullptr;
    ZGLSoundDecoderInterface* opened = nullptr;
    // The lock is held across the attempts, as the registry's readers do.
    Factories().Locked([&] {
        for (u32 i = 0; !opened; ++i) {
            ZGLSoundDecoderFactory* factory = Factories().At(i, [] {});
            if (!factory)
                return;
            ZGLSoundDecoderInterface* decoder = factory->CreateDecoder();
            if (!decoder)
                continue;
            // Taken before the attempt, because a refusing decoder may have read on: if it starts
            // at byte 100 and reads 64, the Seek below goes back to 100.
            const u64 position = stream->GetPosition();
            if (decoder->OpenStream(stream, flags) == NBX_SUCCESS) {
                opened = decoder;
                return;
            }
            delete decoder;
            // The next decoder reads from where this one started, or none does.
            if (stream->Seek(static_cast<i64>(position), SSystem::kSeekBegin) != position)
                return;
        }
    });
    return opened;
}
