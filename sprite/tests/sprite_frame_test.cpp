// The nine-part frame: the composed size and pane area for requested
// sizes, where each piece lands, and sizes that leave no picture.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "runtime/parse/string_parser.h"
#include "runtime/xml/xml_document.h"
#include "sprite/skin/skin_manager.h"
#include "sprite/tests/support/sprite_fixtures.h"
#include "sprite/widgets/sprite_frame.h"

namespace {

using ZerovaGL::ZGLSpriteFrame;
using Layout = ZGLSpriteFrame::FrameLayout;
using sprite_test::PixelAt;

// 8-pixel corners and edges around a 16 x 16 pane; piece i is filled with
// colour 0xFF000000 + i + 1.
struct Pieces {
    // The pictures are owned here and the clips in layout refer to them. Zero-sized pieces add no
    // picture, so images[i] belongs to piece i only when no size is 0.
    std::vector<std::unique_ptr<ZerovaGL::ZGLImage>> images;
    Layout layout;

    explicit Pieces(i32 paneWidth = 16, i32 paneHeight = 16) {
        // Both arrays run row by row, three pieces to a row: the pane width sets the middle column
        // and the pane height the middle row.
        const i32 widths[] = {8, paneWidth, 8, 8, paneWidth, 8, 8, paneWidth, 8};
        const i32 heights[] = {8, 8, 8, paneHeight, paneHeight, paneHeight, 8, 8, 8};
        for (int i = 0; i < Layout::pieceCount; ++i) {
            ZerovaGL::ZGLImageClip& clip = layout.pieces[i];
            clip.width = widths[i];
            clip.height = heights[i];
            if (widths[i] == 0 || heights[i] == 0)
                continue;
            images.push_back(sprite_test::MakeImage(widths[i], heights[i], Colour(i)));
            clip.Reset(images.back().get());
            // The size is set again after Reset, so it does not depend on what Reset leaves in the
            // clip.
            clip.width = widths[i];
            clip.height = heights[i];
        }
    }
    // Every colour is opaque and differs from the others, so a pixel names its piece and cannot be
    // mistaken for a transparent 0.
    static u32 Colour(int piece) { return 0xFF000001u + static_cast<u32>(piece); }
};

// The edges take 16 pixels each way and only whole panes fill the rest. Of 100, 84 remain, which
// hold five panes: 80 + 16 = 96. Of 60, 44 remain, which hold two: 32 + 16 = 48. The inner
// rectangle is the pane area alone.
TEST(SpriteFrame, ComposesWholePanesInsideTheRequestedSize) {
    Pieces pieces;
    ZGLSpriteFrame frame;
    frame.SetFrameLayout(pieces.layout);
    frame.SetFrameSize(100, 60);
    ZerovaGL::ZGLImage* image = frame.GetComposedImage();
    ASSERT_NE(nullptr, image);
    EXPECT_EQ(96, image->GetImageWidth());
    EXPECT_EQ(48, image->GetImageHeight());
    const Rect inner = frame.GetInnerRect();
    EXPECT_EQ(8, inner.x);
    EXPECT_EQ(8, inner.y);
    EXPECT_EQ(80, inner.w);
    EXPECT_EQ(32, inner.h);
    // The sprite shows it.
    i32 w = 0, h = 0;
    frame.GetImageSize(&w, &h);
    EXPECT_EQ(96, w);

    struct Spot {
        i32 x, y;
        int piece;
    };
    // The spots sit on both sides of the seams. The right column starts at 8 + 80 = 88 and the
    // bottom row at 8 + 32 = 40, so an error of one pixel would show another piece's colour.
    const Spot spots[] = {
        {0, 0, Layout::upperLeft}, {7, 7, Layout::upperLeft},    {8, 0, Layout::upper},
        {87, 7, Layout::upper},    {88, 0, Layout::upperRight},  {95, 7, Layout::upperRight},
        {0, 8, Layout::left},      {0, 39, Layout::left},        {8, 8, Layout::pane},
        {87, 39, Layout::pane},    {88, 20, Layout::right},      {0, 40, Layout::underLeft},
        {40, 47, Layout::under},   {95, 47, Layout::underRight},
    };
    for (const Spot& s : spots)
        EXPECT_EQ(Pieces::Colour(s.piece), PixelAt(image, s.x, s.y)) << s.x << "," << s.y;
}

TEST(SpriteFrame, SizesAtAndBelowTheEdges) {
    struct Case {
        i32 paneWidth, width, height;
        i32 imageWidth, imageHeight;  // 0: no picture
    };
    // Width and height are judged separately, and either one below 16 leaves no picture. At 31 the
    // remaining 15 pixels hold no pane, so the image shrinks to the bare edges of 16; at 32 one
    // pane fits.
    const Case cases[] = {
        {16, 16, 16, 16, 16},        // exactly the edges: no pane, still a picture
        {16, 15, 60, 0, 0},          // one below the edges
        {16, 60, 15, 0, 0},          //
        {0, 100, 60, 16, 48},        // a pane of width 0: no columns
        {16, 31, 31, 16, 16},        // one short of a pane
        {16, 32, 32, 32, 32},        // one pane
        {16, 0x7FFFFFFF, 60, 0, 0},  // too large to compose
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.paneWidth << " " << c.width << "x" << c.height);
        Pieces pieces(c.paneWidth);
        ZGLSpriteFrame frame;
        frame.SetFrameLayout(pieces.layout);
        frame.SetFrameSize(c.width, c.height);
        ZerovaGL::ZGLImage* image = frame.GetComposedImage();
        // Without a composition the sprite shows no image either, and the inner rectangle is
        // empty. The OR of its four values is 0 only if each of them is 0.
        if (c.imageWidth == 0) {
            EXPECT_EQ(nullptr, image);
            EXPECT_EQ(nullptr, frame.GetImage());
            const Rect inner = frame.GetInnerRect();
            EXPECT_EQ(0, inner.x | inner.y | inner.w | inner.h);
            continue;
        }
        ASSERT_NE(nullptr, image);
        EXPECT_EQ(c.imageWidth, image->GetImageWidth());
        EXPECT_EQ(c.imageHeight, image->GetImageHeight());
        // With no middle column the right pieces follow the left ones directly at x = 8. Row 20
        // lies between the corners, in the rows 8 to 39 of the side edges.
        if (c.paneWidth == 0) {
            EXPECT_EQ(Pieces::Colour(Layout::upperRight), PixelAt(image, 8, 0));
            EXPECT_EQ(Pieces::Colour(Layout::right), PixelAt(image, 8, 20));
        }
    }
}

TEST(SpriteFrame, PiecesGoneLeaveTransparentCellsAndCopiesRecompose) {
    auto pieces = std::make_unique<Pieces>();
    ZGLSpriteFrame frame;
    frame.SetFrameLayout(pieces->layout);
    // Two panes each way, 16 + 32 = 48, so the point (20, 20) checked below lies inside the pane
    // area.
    frame.SetFrameSize(48, 48);
    std::unique_ptr<ZGLSpriteFrame> copy(static_cast<ZGLSpriteFrame*>(frame.Duplicate()));
    ASSERT_NE(nullptr, copy);
    ASSERT_NE(nullptr, copy->GetComposedImage());
    // The copy composes a picture of its own from the same pieces, so recomposing one frame leaves
    // the other's image alone.
    EXPECT_NE(frame.GetComposedImage(), copy->GetComposedImage());
    EXPECT_EQ(48, copy->GetComposedImage()->GetImageWidth());
    EXPECT_EQ(Pieces::Colour(Layout::pane), PixelAt(copy->GetComposedImage(), 20, 20));
    // The pane's picture is deleted: the next composition leaves it out.
    pieces->images[Layout::pane].reset();
    frame.RecomposeFrame();
    ASSERT_NE(nullptr, frame.GetComposedImage());
    // The cell is left at 0, fully transparent, instead of failing the whole composition; the
    // corner is still drawn.
    EXPECT_EQ(0u, PixelAt(frame.GetComposedImage(), 20, 20));
    EXPECT_EQ(Pieces::Colour(Layout::upperLeft), PixelAt(frame.GetComposedImage(), 0, 0));
}

TEST(SpriteFrame, ReadsTheNinePiecesOfAStyle) {
    SSystem::SXMLDocument document;
    SSystem::SStringParser parser(
        SSystem::SString(u"<style><image upper_left='a' pane='b:RECT(1,2,3,4)'/></style>"));
    SSystem::STagSortArray<SSystem::SString> entities;
    ASSERT_EQ(0, document.ReadContents(parser, entities, &document));
    auto a = sprite_test::MakeImage(5, 6);
    auto b = sprite_test::MakeImage(10, 10);
    ZerovaGL::ZGLSkinManager skin;
    // release gives up the test's ownership, so the images are not deleted when a and b go out of
    // scope.
    ASSERT_EQ(0, skin.AddResource(u"a", a.release()));
    ASSERT_EQ(0, skin.AddResource(u"b", b.release()));
    Layout layout;
    ZGLSpriteFrame::ReadFrameLayout(&skin, &layout, document.GetChildByTag(u"style"));
    // A bare name takes the whole image, here 5 wide. With RECT(1,2,3,4) the last two numbers are
    // the size, so the pane is 3 x 4 and has a clip. A piece the style does not name stays without
    // an image.
    EXPECT_NE(nullptr, layout.pieces[Layout::upperLeft].GetImage());
    EXPECT_EQ(5, layout.pieces[Layout::upperLeft].width);
    ASSERT_NE(nullptr, layout.pieces[Layout::pane].clip);
    EXPECT_EQ(3, layout.pieces[Layout::pane].width);
    EXPECT_EQ(4, layout.pieces[Layout::pane].height);
    EXPECT_EQ(nullptr, layout.pieces[Layout::under].GetImage());
}

}  // namespace
