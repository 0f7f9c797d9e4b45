// Reads widget styles and layouts from arbitrary XML: each top-level
// element is read as a button style, a frame layout and both bar layouts
// against a skin of two small pictures, and each result is applied to its
// widget at a size taken from the element, composed and painted. Sizes
// and clip rectangles from the description must never crash, hang or
// allocate without bound.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "graphics/object/image_holder.h"
#include "raster/paint/paint_context.h"
#include "runtime/tests/support/fuzz_input.h"
#include "runtime/xml/xml_document.h"
#include "sprite/skin/skin_manager.h"
#include "sprite/widgets/sprite_button.h"
#include "sprite/widgets/sprite_frame.h"
#include "sprite/widgets/sprite_progress_bar.h"
#include "sprite/widgets/sprite_scroll_bar.h"
#include "testing/fuzz_check.h"
#include "testing/letter_test_font.h"

namespace {

using namespace ZerovaGL;

// The caller receives the raw pointer of a new image. A picture that cannot be created stops the
// run here, so no caller has to test for null.
ZGLImage* Picture(i32 width, i32 height) {
    auto* image = new ZGLImage;
    nbx_test::Check(image->CreateImage(width, height, formatARGB, 32, 0, 1, 0) == NBX_SUCCESS);
    return image;
}

// The skin is filled on the first call and then kept for every later input. The pictures differ in
// shape, 8 x 8 and 16 x 3, so a clip rectangle that fits one may reach outside the other.
ZGLSkinManager& Skin() {
    static ZGLSkinManager skin;
    static const bool filled =
        skin.AddResource(u"a", Picture(8, 8)) == 0 && skin.AddResource(u"b", Picture(16, 3)) == 0;
    nbx_test::Check(filled);
    return skin;
}

// Every widget of every input is painted on the same 64 x 64 screen, which is not cleared here, so
// pixels of earlier paints may remain and no check may depend on them. The screen does not follow
// the widget's size, so a larger widget reaches past its edges.
void Paint(ZGLSprite& sprite) {
    static const std::unique_ptr<ZGLImage> screen(Picture(64, 64));
    ZGLPaintContext context;
    nbx_test::Check(context.AttachTargetImage(screen.get(), nullptr, nullptr) == NBX_SUCCESS);
    sprite.Paint(&context, nullptr, -1);
    static_cast<void>(context.Finish());
    static_cast<void>(context.DetachTargetImage());
    // The bounds are asked for only to run their computation; the result is not used.
    ZGLRect bounds;
    static_cast<void>(sprite.GetRectangle(&bounds));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool registered = nbx_test::RegisterLetterTestFont();
    nbx_test::Check(registered);
    SSystem::SByteBuffer* input = nbx_test::NewFuzzInputFile(data, size);
    if (!input)
        return 0;
    // The result of the read is not looked at: whatever elements it leaves in the document are
    // tried, and with none the loop does nothing.
    SSystem::SXMLDocument document;
    (void)document.Read(input, &document);
    delete input;
    ZGLSkinManager& skin = Skin();
    for (u32 i = 0; i < document.GetChildCount() && i < 16; ++i) {
        const SSystem::SXMLDocument* element = document.GetChildAt(i);
        // No limit is applied to the sizes here; the widgets receive them as the element gives
        // them.
        const i32 width = static_cast<i32>(element->GetAttributeNumber(u"width", 40));
        const i32 height = static_cast<i32>(element->GetAttributeNumber(u"height", 30));

        ZGLSpriteButton::ButtonStyle style;
        // The test face goes in before the read, since setting it afterwards would overwrite a
        // face taken from the element.
        for (auto& text : style.textStyle)
            text.font.strFace = SSystem::SString(nbx_test::kLetterTestFace);
        ZGLSpriteButton::ReadButtonStyle(&skin, &style, element);
        ZGLSpriteButton button;
        button.SetButtonSize(width, height);
        button.SetButtonStyle(style);
        button.SetText(SSystem::SString(u"Ok"));
        static_cast<void>(button.IsHitSprite(width / 2.0, height / 2.0));
        Paint(button);

        ZGLSpriteFrame::FrameLayout frameLayout;
        ZGLSpriteFrame::ReadFrameLayout(&skin, &frameLayout, element);
        ZGLSpriteFrame frame;
        // The frame gets its layout before its size, while the button above gets its size before
        // its style, so both orders are run.
        frame.SetFrameLayout(frameLayout);
        frame.SetFrameSize(width, height);
        Paint(frame);

        ZGLSpriteProgressBar::BarLayout barLayout;
        ZGLSpriteProgressBar::ReadBarLayout(&skin, &barLayout, element);
        ZGLSpriteProgressBar progress;
        progress.SetBarLayout(barLayout);
        progress.SetBarLength(width, height);
        progress.SetScrollPos(width, 0);
        Paint(progress);

        ZGLSpriteScrollBar::ScrollBarLayout scrollLayout;
        ZGLSpriteScrollBar::ReadScrollBarLayout(&skin, &scrollLayout, element);
        ZGLSpriteScrollBar scroll;
        scroll.SetScrollBarLength(width);
        scroll.SetScrollBarLayout(scrollLayout);
        // The range comes from the height but the page and position from the width. With the
        // defaults of 40 and 30, a page of 40 and a position of 40 both exceed the range of 30.
        scroll.SetScrollRange(height, 0);
        scroll.SetScrollPageSize(width, 0);
        scroll.SetScrollPos(width, 0);
        // The order makes a full drag: a press at the far corner, a move to negative coordinates
        // while the button is down, then the release. The wheel turn comes after the drag has
        // ended.
        static_cast<void>(scroll.OnLButtonDown(width, height, 0, 0));
        static_cast<void>(scroll.OnMouseMove(-width, -height, 0, 0));
        static_cast<void>(scroll.OnLButtonUp(0, 0, 0, 0));
        static_cast<void>(scroll.OnMouseWheel(height, 0, 0, 0, 0));
        Paint(scroll);
    }
    return 0;
}
