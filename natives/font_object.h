// ULCZerova2::FontObject ("ZerovaGL::Font"): an engine font the script
// holds. It remembers the style it was last created with (flags, size and
// its own copy of the face), so that a saved heap creates the font again.
//
// Saved form: u32 style-set flag (1 after a font was created through the
// wrapper), u32 style flags, u32 size, u32 face length, the face's UTF-16
// units.
#pragma once

#include "graphics/font/font.h"
#include "natives/wrapper_class.h"

namespace ULCZerova2 {

class FontObject : public Object, public ZerovaGL::ZGLFont {
    ULC_DECLARE_WRAPPER_CLASS()

public:
    // Both SObject bases declare the hook; neither acts on it.
    void OnLastReferenceReleased() override {}
    const char16_t* GetScriptClassName() override;
    // Records the style, then creates the font from it.
    [[nodiscard]] NBXError CreateFont(const ZerovaGL::ZGLFontStyle* style) override;
    [[nodiscard]] NBXError Save(SSystem::SFileInterface* stream, VirtualMachine* vm,
                                Context* context) override;
    // Reads the record and, when a style was set, creates the font again.
    // 1 when the record is cut short or its face claims more than the
    // stream holds.
    [[nodiscard]] NBXError Load(SSystem::SFileInterface* stream, VirtualMachine* vm,
                                Context* context) override;

    bool styleSet = false;
    ZerovaGL::ZGLFontStyle style;
};

}  // namespace ULCZerova2
