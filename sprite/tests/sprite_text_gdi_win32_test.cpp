// Text rendered with a real system face through GDI: only what holds for
// any face is checked (the pixels belong to the face and its rasteriser).
#include <gtest/gtest.h>

#include "graphics/object/image_holder.h"
#include "sprite/text/sprite_text.h"

namespace {

using ZerovaGL::ZGLSpriteText;

TEST(SpriteTextGdi, SystemFaceRendersLettersInOrder) {
    // The first name stands for a face that is not installed, so the list has to fall through to
    // the second; the test needs that one on the machine.
    SSystem::SString face(u"No such face;VL Gothic");
    ZGLSpriteText::ResolveFaceList(face);
    ASSERT_EQ(SSystem::SString(u"VL Gothic"), face) << "installed faces are listed";

    ZGLSpriteText::TextStyle style;
    style.font.strFace = face;
    style.font.nSize = 20;
    // The edges are inclusive, so the area is 1000 by 200 pixels, wide enough to keep the text on
    // one line. The checks on y and on growing x rest on that.
    style.context.rectWritable = {0, 0, 999, 199};
    ZerovaGL::ZGLFont font;
    ASSERT_EQ(0, font.CreateFont(&style.font));
    ZerovaGL::ZGLLetterer letterer;
    // Layout gets a copy because it takes the context by pointer, while the style is used again
    // for RenderText below.
    ZerovaGL::ZGLLetteringContext context = style.context;
    const char16_t text[] = u"Hello, あいう";
    // Six characters in "Hello,", one space and three kana make 10.
    ASSERT_EQ(10, letterer.LayoutText(&font, &context, text));
    for (int i = 0; i < 10; ++i) {
        const ZerovaGL::ZGLLetterer::Letter* letter = letterer.GetLetter(i);
        EXPECT_EQ(static_cast<u32>(text[i]), letter->code);
        EXPECT_EQ(0, letter->y);
        if (i > 0) {
            EXPECT_GT(letter->x, letterer.GetLetter(i - 1)->x) << i;
        }
        // A space takes its place in the line but has no image.
        EXPECT_EQ(letter->code != u' ', letter->image != nullptr) << i;
    }

    ZerovaGL::ZGLLetteringContext::Point origin;
    ZerovaGL::ZGLImage* shortText = ZGLSpriteText::RenderText(&origin, style, u"Hi");
    ZerovaGL::ZGLImage* longText = ZGLSpriteText::RenderText(&origin, style, text);
    ASSERT_NE(nullptr, shortText);
    ASSERT_NE(nullptr, longText);
    EXPECT_GT(longText->GetImageWidth(), shortText->GetImageWidth());
    EXPECT_GT(longText->GetImageHeight(), 0);
    EXPECT_LE(longText->GetImageHeight(), 40);
    // The caller owns the images RenderText returns.
    delete shortText;
    delete longText;
}

}  // namespace
