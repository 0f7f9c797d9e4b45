// The wrapper, factory and natives of "ZerovaGL::Font".
#include <cstring>

#include "natives/font_object.h"
#include "natives/native_binding.h"
#include "natives/native_declarations.h"
#include "natives/saved_text.h"
#include "vm/object/stream_io.h"

namespace ULCZerova2 {

ULC_IMPLEMENT_WRAPPER_CLASS(FontObject, Object, ZGLFont)

const char16_t* FontObject::GetScriptClassName() {
    return u"ZerovaGL::Font";
}

// A null style returns before anything is recorded, so the last style stays the one that Save
// writes.
NBXError FontObject::CreateFont(const ZerovaGL::ZGLFontStyle* given) {
    if (!given)
        return 1;
    // The style is recorded before the engine is asked, so a creation that fails is still saved
    // and tried again by Load.
    styleSet = true;
    style.nStyles = given->nStyles;
    style.nSize = given->nSize;
    style.strFace = given->strFace;
    return ZGLFont::CreateFont(&style);
}

NBXError FontObject::Save(SSystem::SFileInterface* stream, VirtualMachine*, Context*) {
    // The chain stops at the first failed write and gives 1. Load must read the fields in this
    // same order.
    return WriteU32(stream, styleSet ? 1 : 0) && WriteU32(stream, style.nStyles) &&
                   WriteU32(stream, static_cast<u32>(style.nSize)) &&
                   WriteSavedText(stream, style.strFace)
               ? 0
               : 1;
}

NBXError FontObject::Load(SSystem::SFileInterface* stream, VirtualMachine*, Context*) {
    u32 flag = 0, styles = 0, size = 0;
    ZerovaGL::ZGLFontStyle saved;
    // The whole record is read even when no style was set, so the stream ends up just past it.
    if (!ReadU32(stream, flag) || !ReadU32(stream, styles) || !ReadU32(stream, size) ||
        !ReadSavedText(stream, saved.strFace))
        return 1;
    saved.nStyles = styles;
    saved.nSize = static_cast<i32>(size);
    // Only the lowest bit counts. The creation's status is dropped, so a font that cannot be made
    // again does not fail the load.
    if (flag & 1)
        (void)CreateFont(&saved);
    return 0;
}

}  // namespace ULCZerova2

using ULCZerova2::FontObject;
using ULCZerova2::ScriptPointer;
using ULCZerova2::ThisObject;
using ULCZerova2::TranslatePointer;
using ULCZerova2Processor::Context;

extern "C" {

// A new font has no style set, so saving it now writes flag 0 and loading that record creates no
// font.
ULCZerova2::Object* ulc_new_object_ZerovaGL_Font(Context*, u32) {
    return new FontObject;
}

const char16_t* ulc_nakedcall_ZerovaGL_Font_EnumerateFonts(Context* context, const u64* args) {
    // The list is checked before the fonts are enumerated; the names then go to script memory in
    // one store.
    if (!TranslatePointer(context, args[0], 16).good)
        return u"invalid pointer for listFonts at Font::EnumerateFonts";
    SSystem::SObjectArray<SSystem::SString> names;
    ZerovaGL::ZGLFont::EnumerateFonts(names);
    (void)ULCZerova2::StoreOutputTextList(context, args[0], names);
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_Font_SetStyle(Context* context, const u64* args) {
    auto* font = ThisObject<FontObject>(context, args[0]);
    if (!font)
        return u"invalid this pointer at Font::SetStyle";
    const ScriptPointer record = TranslatePointer(context, args[1], 16);
    if (!record.good)
        return u"invalid pointer for style at Font::SetStyle";
    if (record.IsNull()) {
        ULCZerova2::ReturnResult(context, 1);
        return nullptr;
    }
    // The layout must match the script's record: 4 + 4 + 8 bytes make the 16 checked above. The
    // face is a script address, not a host pointer, so it has to go through ReadInputText.
    struct ScriptFontStyle {
        u32 styles;
        i32 size;
        u64 face;
    } given;
    // Copying the bytes puts no demand on the record's alignment in script memory.
    std::memcpy(&given, record.host, sizeof given);
    ZerovaGL::ZGLFontStyle style;
    style.nStyles = given.styles;
    style.nSize = given.size;
    // A face that cannot be read is not an error; the font is created with an empty face name.
    if (!ULCZerova2::ReadInputText(context, given.face, style.strFace))
        style.strFace = SSystem::SString();
    ULCZerova2::ReturnResult(context, static_cast<i32>(font->CreateFont(&style)));
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_Font_GetMetrics(Context* context, const u64* args) {
    auto* font = ThisObject<ZerovaGL::ZGLFont>(context, args[0]);
    if (!font)
        return u"invalid this pointer at Font::GetMetrics";
    // The metrics pointer is checked before drawing, so a bad one leaves the glyph buffer
    // untouched.
    const ScriptPointer metrics =
        TranslatePointer(context, args[3], sizeof(ZerovaGL::ZGLGlyphMetrics));
    if (!metrics.good)
        return u"invalid pointer for metrics at Font::GetMetrics";
    const u32 size = ULCZerova2::SlotUInt32(args[2]);
    // The buffer is optional. Without one the size passed on is 0, whatever the script gave: a
    // size of 4096 with no buffer reaches DrawGlyph as 0.
    auto* buffer = static_cast<u8*>(ULCZerova2::OptionalPointer(context, args[1], size));
    ZerovaGL::ZGLGlyphMetrics out;
    const NBXError code =
        font->DrawGlyph(buffer, buffer ? size : 0, &out, ULCZerova2::SlotUInt32(args[4]));
    // A null metrics pointer only skips this copy; the glyph is still drawn and its status
    // returned.
    if (!metrics.IsNull())
        std::memcpy(metrics.host, &out, sizeof out);
    ULCZerova2::ReturnResult(context, static_cast<i32>(code));
    return nullptr;
}

}  // extern "C"
