/*
 * Puts one handle in front of interchangeable fonts: CreateFont finds a concrete font for the
 * requested style, and drawing and type queries are then passed on to it. The concrete font comes
 * from the provider registered under the face name or, failing that, from the platform's system
 * font. The static functions maintain two process-wide tables keyed by face name, and the code
 * takes the process lock around its work on them. DrawGlyph fails until CreateFont has attached a
 * concrete font.
 */
#include "graphics/font/font.h"

#include "runtime/memory/array_tagged.h"
#include "runtime/thread/process_locks.h"

const NBXClassInfo ZerovaGL::ZGLFont::classInfo = {"ZerovaGL::ZGLFont",
                                                   &ZerovaGL::ZGLFontObject::classInfo, nullptr};

namespace ZerovaGL {

namespace {

using SSystem::SCriticalSectionLock;
using SSystem::SString;

// Built on the first call, so code running during static initialisation elsewhere already finds a
// live table. Callers hold ProcessCriticalSection while they use the reference.
SSystem::STagSortArray<SString>& Substitutes() {
    static SSystem::STagSortArray<SString> table;
    return table;
}

SSystem::STagSortArray<ZGLFontObject>& Providers() {
    static SSystem::STagSortArray<ZGLFontObject> table;
    return table;
}

// Stores a copy of name; false when there is no memory for it.
[[nodiscard]] bool AddName(SSystem::SObjectArray<SString>& out, const SString& name) {
    auto* copy = new (std::nothrow) SString(name);
    return copy && out.Add(copy) >= 0;
}

}  // namespace

bool ZGLFont::IsKindOf(const NBXClassInfo* record) const {
    if (nbxRecordIsKindOf(&classInfo, record))
        return true;
    return concrete && concrete->IsKindOf(record);
}

void* ZGLFont::DynamicCast(const NBXClassInfo* record) {
    if (nbxRecordIsKindOf(&classInfo, record))
        return this;
    // The pointer returned here belongs to the concrete font, not to this handle, so it dies with
    // the next CreateFont or with the handle.
    return concrete ? concrete->DynamicCast(record) : nullptr;
}

ZGLFont::~ZGLFont() {
    if (ownsConcrete)
        delete concrete;
}

// The status of CreateFont is dropped: the caller gets a handle even when no concrete font could
// be made.
ZGLFontObject* ZGLFont::NewFont(const ZGLFontStyle* style) {
    ZGLFont* font = new ZGLFont();
    if (font)
        (void)font->CreateFont(style);
    return font;
}

NBXError ZGLFont::CreateFont(const ZGLFontStyle* style) {
    // The old font goes first, so a call with a null style leaves the handle empty rather than on
    // its former font.
    if (ownsConcrete)
        delete concrete;
    concrete = nullptr;
    ownsConcrete = false;
    if (!style)
        return NBX_FAILURE;
    ZGLFontObject* provider;
    {
        SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
        provider = Providers().GetAs(style->strFace.GetText());
    }
    if (provider) {
        // NewFont has already been given the style, so no CreateFont follows and a non-null result
        // counts as success. A null result falls through to the system font.
        if (ZGLFontObject* made = provider->NewFont(style)) {
            concrete = made;
            ownsConcrete = true;
            return NBX_SUCCESS;
        }
    }
    concrete = zgl_detail::NewSystemFont();
    if (!concrete)
        return NBX_FAILURE;
    ownsConcrete = true;
    // The style is passed on with its original face name. If this call fails, the system font
    // stays attached and owned.
    return concrete->CreateFont(style);
}

NBXError ZGLFont::DrawGlyph(u8* dst, u32 dstSize, ZGLGlyphMetrics* out, u32 code) {
    return concrete ? concrete->DrawGlyph(dst, dstSize, out, code) : NBX_FAILURE;
}

void ZGLFont::SetFontSubstitute(const char16_t* face, const char16_t* substitute) {
    auto* value = new (std::nothrow) SString(substitute);
    if (!value)
        return;
    SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
    NBX_IGNORE_STATUS(Substitutes().SetAs(face, value),
                      "a substitute that cannot be stored is deleted; the face keeps its own name");
}

SString ZGLFont::ResolveFontSubstitute(const char16_t* face) {
    SString current(face ? face : u"");
    SSystem::SObjectArray<SString> visited;
    // Held for the whole walk, because next points into the table and the chain must not change
    // between steps. With A to B and B to C the result is C; with A to B and B to A it is B, since
    // A has been visited by then.
    SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
    for (;;) {
        const SString* next = Substitutes().GetAs(current.GetText());
        if (!next)
            return current;
        // A name met before ends the chain where it turns round.
        for (u32 i = 0; i < visited.GetLength(); ++i)
            if (visited[i]->IsEqual(*next))
                return current;
        // Catches a face that is its own substitute, which is not in visited yet.
        if (current.IsEqual(*next))
            return current;
        // Out of memory: without the name the walk could not see a loop, so
        // it stops here.
        auto* seen = new (std::nothrow) SString(current);
        if (!seen || visited.Add(seen) < 0)
            return current;
        current = *next;
    }
}

void ZGLFont::RegisterFont(const char16_t* face, ZGLFontObject* provider) {
    if (!provider)
        return;
    SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
    NBX_IGNORE_STATUS(Providers().SetAs(face, provider),
                      "a provider that cannot be stored is deleted; the face stays a system font");
}

void ZGLFont::EnumerateFonts(SSystem::SObjectArray<SString>& out) {
    out.RemoveAll();
    zgl_detail::EnumerateSystemFonts(out);
    SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
    // Out of memory: the list ends at the last name that could be stored.
    for (u32 i = 0; i < Substitutes().GetLength(); ++i)
        if (!AddName(out, Substitutes()[i]->tag))
            return;
    for (u32 i = 0; i < Providers().GetLength(); ++i)
        if (!AddName(out, Providers()[i]->tag))
            return;
}

}  // namespace ZerovaGL
