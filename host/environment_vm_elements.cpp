// The settings elements that configure fonts, the sound output and the 3D
// renderer.
#include <atomic>
#include <memory>

#include "graphics/font/bitmap_font.h"
#include "graphics/font/font.h"
#include "host/environment_vm.h"
#include "media/direct_sound_player.h"
#include "render3d/renderer_switches.h"
#include "render3d/shader_binary_cache.h"
#include "runtime/file/stream.h"

namespace ULCZerova2 {

namespace {

// The sound output's primary format, set through the DirectSound player.
NBXError SetPrimarySoundFormat(u32 frequency, u32 channels, u32 bitsPerSample) {
    const ZerovaGL::ZGLSoundFormat format{1, frequency, channels, bitsPerSample};
    return ZerovaGL::ZGLDirectSoundPlayer::SetPrimaryFormat(&format);
}

// One setter serves the whole process, not one per machine. Being atomic, it can be replaced
// through SetSoundFormatSetter while another thread applies a sound element.
std::atomic<EnvironmentVM::SoundFormatSetter> soundFormatSetter{&SetPrimarySoundFormat};

// The kind is tested before the tag, so a node that is not an element never matches, whatever its
// tag reads.
bool Is(const SSystem::SXMLDocument& node, const char16_t* tag) {
    return node.GetKind() == SSystem::SXMLDocument::typeElement &&
           node.GetTag() == SSystem::SString(tag);
}

// "disabled" sets the switch (feature off), "enabled" clears it; anything
// else leaves it.
void ReadSwitch(const SSystem::SXMLDocument& element, const char16_t* name, u8& value) {
    const SSystem::SString* text = element.GetAttribute(name);
    // An absent attribute keeps the present value, so what an earlier element set survives a later
    // one that does not mention it.
    if (!text)
        return;
    if (*text == SSystem::SString(u"disabled"))
        value = 1;
    else if (*text == SSystem::SString(u"enabled"))
        value = 0;
}

// A decimal that fits; anything else leaves the value.
void ReadLimit(const SSystem::SXMLDocument& element, const char16_t* name, i32& value) {
    const SSystem::SString* text = element.GetAttribute(name);
    if (!text)
        return;
    bool error = false;
    // The number is parsed as 64 bits and range-checked before it is narrowed. "3000000000" fits
    // an i64 but is above INT32_MAX (2147483647), so the limit stays as it was instead of wrapping
    // to a negative one.
    const i64 number = text->ParseInteger(10, true, &error);
    if (!error && number >= INT32_MIN && number <= INT32_MAX)
        value = static_cast<i32>(number);
}

// A decimal u32, or the default when absent or invalid.
u32 ReadCount(const SSystem::SXMLDocument& element, const char16_t* name, u32 defaultValue) {
    // The fallback -1 lies outside the accepted range, so an absent attribute and a written
    // negative number both end at defaultValue. A written 0 is in range and comes back as 0;
    // 4294967296 is one too large and gives the default.
    const i64 number = element.GetAttributeInteger(name, -1);
    return number >= 0 && number <= i64{0xFFFFFFFF} ? static_cast<u32>(number) : defaultValue;
}

}  // namespace

void EnvironmentVM::SetSoundFormatSetter(SoundFormatSetter setter) {
    soundFormatSetter.store(setter);
}

void EnvironmentVM::OnFontsElement(SSystem::SXMLDocument& element) {
    // Children are applied in document order, and those that are neither "filter" nor "file"
    // elements are passed over.
    for (u32 i = 0; i < element.GetChildCount(); ++i) {
        SSystem::SXMLDocument* child = element.GetChildAt(i);
        if (!child)
            continue;
        if (Is(*child, u"filter"))
            OnFontFilterElement(*child);
        else if (Is(*child, u"file"))
            OnFontFileElement(*child);
    }
}

void EnvironmentVM::OnFontFilterElement(SSystem::SXMLDocument& element) {
    const SSystem::SString* in = element.GetAttribute(u"in");
    const SSystem::SString* out = element.GetAttribute(u"out");
    // A substitute needs both names; with one missing the element has no effect.
    if (in && out)
        ZerovaGL::ZGLFont::SetFontSubstitute(in->GetText(), out->GetText());
}

void EnvironmentVM::OnFontFileElement(SSystem::SXMLDocument& element) {
    const SSystem::SString* name = element.GetAttribute(u"name");
    const SSystem::SString* path = element.GetAttribute(u"path");
    if (!name || !path)
        return;
    // The machine's own OpenFile is used, so the font may lie in a mounted archive as well as in a
    // folder. An archive has to be mounted before this element is read for its fonts to be found.
    SSystem::SFileInterface* file = OpenFile(path->GetText(), kOpenRead);
    if (!file)
        return;
    auto* loader = new ZerovaGL::ZGLBitmapFontLoader;
    if (!loader) {
        delete file;
        return;
    }
    // The loader owns the stream from Open on.
    if (loader->Open(file) != NBX_SUCCESS) {
        delete loader;
        return;
    }
    // Only a loader whose Open succeeded gets here, so a name is never registered for a font file
    // that could not be read. The loader is not deleted on this path.
    ZerovaGL::ZGLFont::RegisterFont(name->GetText(), loader);
}

NBXError EnvironmentVM::OnSoundElement(SSystem::SXMLDocument& element) {
    const u32 frequency = ReadCount(element, u"frequency", 44100);
    const u32 channels = ReadCount(element, u"channels", 2);
    const u32 bits = ReadCount(element, u"bits_per_sample", 16);
    // The setter is loaded once, so the pointer tested is the pointer called even if another
    // thread swaps it in between. An element giving only frequency 48000 calls it with (48000, 2,
    // 16).
    const SoundFormatSetter setter = soundFormatSetter.load();
    return setter ? setter(frequency, channels, bits) : NBX_FAILURE;
}

void EnvironmentVM::OnOpenGLElement(SSystem::SXMLDocument& element) {
    // This is a reference to the renderer's shared switches, so each attribute takes effect in
    // place, and several "opengl" elements add up.
    S3DRenderer::RendererSwitches& s = S3DRenderer::GetRendererSwitches();
    ReadSwitch(element, u"any_thread", s.anyThread);
    ReadSwitch(element, u"non_power_of_2", s.nonPowerOf2);
    ReadSwitch(element, u"element_index_uint", s.elementIndexUint);
    ReadSwitch(element, u"gl2_0", s.gl2_0);
    ReadSwitch(element, u"std_gouraud_shader", s.stdGouraudShader);
    ReadSwitch(element, u"std_phong_shader", s.stdPhongShader);
    ReadLimit(element, u"limit_bone", s.limitBone);
    ReadLimit(element, u"limit_light", s.limitLight);
    ReadLimit(element, u"limit_shadowmap", s.limitShadowmap);
    ReadSwitch(element, u"env_mapping", s.envMapping);
    ReadSwitch(element, u"env_cube_mapping", s.envCubeMapping);
    ReadSwitch(element, u"env_sphere_mapping", s.envSphereMapping);
    ReadSwitch(element, u"env_viewport_mapping", s.envViewportMapping);
    ReadSwitch(element, u"env_refraction", s.envRefraction);
    ReadSwitch(element, u"bump_mapping", s.bumpMapping);
    SSystem::SString cache;
    element.GetAttributeString(cache, u"program_cache", u"");
    // Without a cache path, "program_ver" is not read and the path, version and cache of an
    // earlier element stay.
    if (cache.GetLength()) {
        programCachePath = cache;
        programCacheVersion = ReadCount(element, u"program_ver", 0);
        LoadShaderCache();
    }
}

// One cache for the machine, filled from the named file when it opens; it
// becomes the renderers' current cache even when the file did not open.
void EnvironmentVM::LoadShaderCache() {
    // A second "opengl" element with a cache path reads into the same object, so a pointer the
    // renderers already hold stays valid.
    if (!shaderCache)
        shaderCache.reset(S3DRenderer::CreateShaderBinaryCache());
    if (!shaderCache)
        return;
    std::unique_ptr<SSystem::SFileInterface> file(
        SSystem::SFileOpener::GlobalOpenFile(programCachePath.GetText(), SEnvironment::kOpenRead));
    if (file)
        NBX_IGNORE_STATUS(shaderCache->Read(file.get(), programCacheVersion),
                          "a cache file of another version leaves the cache empty, to be refilled");
    // The renderers get a plain pointer; shaderCache keeps the ownership.
    S3DRenderer::SetCurrentShaderBinaryCache(shaderCache.get());
}

}  // namespace ULCZerova2
