// Reads edit styles from arbitrary XML: each top-level element is read in
// both description formats and applied to an edit sprite of a size taken
// from the element, holding the element's "text"; the edit then takes
// "option" commands, keys, clicks and scrolls and is painted. Sizes, pitches
// and flags from the description must never crash, hang or allocate
// without bound.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "graphics/object/image_holder.h"
#include "raster/paint/paint_context.h"
#include "runtime/tests/support/fuzz_input.h"
#include "runtime/xml/xml_document.h"
#include "sprite/widgets/edit/sprite_edit.h"
#include "testing/fuzz_check.h"
#include "testing/letter_test_font.h"

namespace {

using namespace ZerovaGL;

void Paint(ZGLSpriteEdit& edit) {
    static const std::unique_ptr<ZGLImage> screen = [] {
        auto image = std::make_unique<ZGLImage>();
        nbx_test::Check(image->CreateImage(64, 64, formatARGB, 32, 0, 1, 0) == NBX_SUCCESS);
        return image;
    }();
    ZGLPaintContext context;
    nbx_test::Check(context.AttachTargetImage(screen.get(), nullptr, nullptr) == NBX_SUCCESS);
    edit.PaintChildren(&context, -1);
    static_cast<void>(context.Finish());
    static_cast<void>(context.DetachTargetImage());
}

void Exercise(ZGLSpriteEdit& edit, SSystem::SXMLDocument* element) {
    static_cast<void>(edit.InvokeCommand(element));
    const u64 keys[] = {40, 34, 35, 39, 13, 9, 8, 46, 36, 33, 38, 37};
    for (u64 key : keys)
        static_cast<void>(edit.OnKeyDown(key, key & 1 ? ZGLSpriteEdit::keyShift : 0));
    static_cast<void>(edit.OnChar(u'x'));
    static_cast<void>(edit.OnLButtonDown(20, 200, 0, 0));
    static_cast<void>(edit.OnMouseMove(3, 3, 0, 0));
    static_cast<void>(edit.OnLButtonUp(3, 3, 0, 0));
    static_cast<void>(edit.OnLButtonDblClk(9, 9, 0, 0));
    edit.ScrollLines(5);
    edit.ScrollLines(-7);
    edit.OnTimer(333);
    edit.Undo();
    edit.Redo();
    Paint(edit);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool registered = nbx_test::RegisterLetterTestFont();
    nbx_test::Check(registered);
    SSystem::SByteBuffer* input = nbx_test::NewFuzzInputFile(data, size);
    if (!input)
        return 0;
    SSystem::SXMLDocument document;
    (void)document.Read(input, &document);
    delete input;
    for (u32 i = 0; i < document.GetChildCount() && i < 8; ++i) {
        SSystem::SXMLDocument* element = document.GetChildAt(i);
        if (element->GetKind() != SSystem::SXMLDocument::typeElement)
            continue;
        // A picture larger than this would only cost time.
        const i32 width = static_cast<i32>(element->GetAttributeNumber(u"width", 60) & 0x1FF);
        const i32 height = static_cast<i32>(element->GetAttributeNumber(u"height", 40) & 0x1FF);
        SSystem::SString text;
        element->GetAttributeString(text, u"text", u"ab\r\ncd\tef gh");
        for (int format = 0; format < 2; ++format) {
            ZGLSpriteEdit::EditStyle style;
            style.textStyle.font.strFace = SSystem::SString(nbx_test::kLetterTestFace);
            if (format == 0)
                ZGLSpriteEdit::ReadEditTextStyle(&style, element);
            else
                ZGLSpriteEdit::ReadEditText2Style(&style, element);
            ZGLSpriteEdit edit;
            if (width > 0 && height > 0)
                static_cast<void>(
                    edit.CreateBuffer(width, height, formatARGB, 32, 0, false, false));
            edit.SetEditStyle(style);
            edit.SetText(text);
            edit.ModifyUIFlags(ZGLSprite::uiFocused, 0);
            Exercise(edit, element);
        }
    }
    return 0;
}
