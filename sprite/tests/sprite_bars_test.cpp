// Progress and scroll bars: composed strips and the revealed bar, thumb
// geometry and its inverse, drag, track clicks, wheel and keys with their
// reports, a stretched track, values far past 32-bit products, and the
// layout readers.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <vector>

#include "raster/paint/paint_context.h"
#include "raster/tests/support/recording_painter.h"
#include "runtime/parse/string_parser.h"
#include "runtime/xml/xml_document.h"
#include "sprite/skin/skin_manager.h"
#include "sprite/tests/support/sprite_fixtures.h"
#include "sprite/widgets/sprite_progress_bar.h"
#include "sprite/widgets/sprite_scroll_bar.h"

namespace {

using sprite_test::MakeImage;
using sprite_test::PixelAt;
using ZerovaGL::ZGLImage;
using ZerovaGL::ZGLImageClip;
using ZerovaGL::ZGLSprite;
using ZerovaGL::ZGLSpriteProgressBar;
using ZerovaGL::ZGLSpriteScrollBar;
using ZerovaGL::ZGLSpriteScrollListener;

// Pictures that outlive the widgets, and clips onto them.
struct Pictures {
    // Holds pointers, so growth of the vector moves only these and the images stay where the clips
    // expect them. It has to be declared before the widgets that use the clips, so that it is
    // destroyed after them.
    std::vector<std::unique_ptr<ZGLImage>> images;

    // Makes a clip that covers the whole of a new one-colour picture. The picture belongs to this
    // object and not to the clip.
    ZGLImageClip Clip(i32 width, i32 height, u32 argb) {
        images.push_back(MakeImage(width, height, argb));
        ZGLImageClip clip;
        clip.Reset(images.back().get());
        clip.width = width;
        clip.height = height;
        return clip;
    }
};

// Scaled drawing may round a channel by one.
bool NearColour(u32 a, u32 b) {
    for (int shift = 0; shift < 32; shift += 8) {
        // Each 8-bit channel is compared alone as a signed difference. Comparing the whole numbers
        // would let a step of one in a high channel look huge.
        const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (d < -1 || d > 1)
            return false;
    }
    return true;
}

// Two opaque colours without a common channel apart from alpha, so one pixel tells which layer was
// painted there.
constexpr u32 kFrame = 0xFF0000FF;
constexpr u32 kBar = 0xFFFF0000;

// Caps of 4 and middles of 8 along the bar, 10 across.
ZGLSpriteProgressBar::BarLayout ProgressLayout(Pictures& p, i32 orientation) {
    const bool vertical = orientation == ZGLSpriteProgressBar::orientationVertical;
    // Takes the size along the bar and puts it in the height or the width, so one set of numbers
    // serves both orientations.
    auto clip = [&](i32 along, u32 argb) {
        return vertical ? p.Clip(10, along, argb) : p.Clip(along, 10, argb);
    };
    ZGLSpriteProgressBar::BarLayout layout;
    layout.orientation = orientation;
    // The bar is drawn this far inside the frame, so a painted pixel of the bar lies at 2 + x and
    // 3 + y.
    layout.barX = 2;
    layout.barY = 3;
    for (int i = 0; i < 3; ++i) {
        // Piece 1 is the middle that gets repeated; pieces 0 and 2 are the caps at the two ends.
        layout.framePieces[i] = clip(i == 1 ? 8 : 4, kFrame);
        layout.barPieces[i] = clip(i == 1 ? 8 : 4, kBar);
    }
    return layout;
}

TEST(SpriteProgressBar, RevealsThePositionsShareOfTheBar) {
    Pictures pictures;
    ZGLSpriteProgressBar bar;
    bar.SetBarLayout(ProgressLayout(pictures, ZGLSpriteProgressBar::orientationHorizontal));
    // Middles are used whole: 100 less two caps of 4 leaves 92, which holds 11 of 8, so both
    // strips are 96 long and not 100.
    bar.SetBarLength(100, 100);
    ASSERT_NE(nullptr, bar.GetFrameImage());
    EXPECT_EQ(96, bar.GetFrameImage()->GetImageWidth());  // 4 + 11 * 8 + 4
    EXPECT_EQ(10, bar.GetFrameImage()->GetImageHeight());
    ASSERT_NE(nullptr, bar.GetBarImage());
    EXPECT_EQ(96, bar.GetBarImage()->GetImageWidth());

    struct Case {
        i64 position, range;
        i32 revealed;  // 0: nothing
    };
    // A part-filled bar shows the first cap plus a share of the 88 middle pixels, rounded down: 1
    // of 256 gives 4 + 0 and 255 of 256 gives 4 + 87. The last cap appears only when the bar is
    // full, hence the jump to 96. A position of 0 or less shows nothing, and a range of 0 or less
    // shows it all.
    const Case cases[] = {
        {64, 256, 26},  // 4 + 88 * 64 / 256
        {0, 256, 0},
        {1, 256, 4},
        {255, 256, 91},
        {256, 256, 96},
        {300, 256, 96},  // stored past the range by "bar"
        {-5, 256, 0},
        {5, 0, 96},
        {5, -1, 96},
        // 88 * position passes 32 bits
        {INT32_MAX - 1, INT32_MAX, 91},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.position << " of " << c.range);
        auto command = std::make_unique<SSystem::SXMLDocument>();
        command->SetKind(SSystem::SXMLDocument::typeElement);
        command->SetTag(u"bar");
        command->SetAttributeInteger(u"pos", c.position);
        command->SetAttributeInteger(u"range", c.range);
        // The command stores the position as it is. The setter would hold it in the range, and the
        // cases outside would never reach the geometry.
        EXPECT_EQ(0, bar.InvokeCommand(command.get()));
        Rect part;
        // On false there is nothing to draw, and the rectangle is not looked at.
        const bool shown = bar.GetRevealedPart(&part);
        EXPECT_EQ(c.revealed != 0, shown);
        if (shown) {
            EXPECT_EQ(c.revealed, part.w);
            EXPECT_EQ(10, part.h);
        }
    }

    // Painted: the bar over the frame up to its revealed width.
    bar.SetScrollRange(256, 0);
    // The setter holds the position against the current range, so the range is set first.
    bar.SetScrollPos(64, 0);
    auto screen = MakeImage(120, 20);
    ZerovaGL::ZGLPaintContext context;
    ASSERT_EQ(NBX_SUCCESS, context.AttachTargetImage(screen.get(), nullptr, nullptr));
    bar.Paint(&context, nullptr, -1);
    // Drawing is complete in the target only after Finish, so the pixels are read after it.
    ASSERT_EQ(NBX_SUCCESS, context.Finish());
    EXPECT_EQ(kBar, PixelAt(screen.get(), 2, 3));
    // The revealed 26 pixels cover x from 2 to 27, so 28 is the first one to show the frame again.
    EXPECT_EQ(kBar, PixelAt(screen.get(), 2 + 25, 3));
    EXPECT_EQ(kFrame, PixelAt(screen.get(), 2 + 26, 3));
    EXPECT_EQ(kFrame, PixelAt(screen.get(), 0, 0));
    ASSERT_EQ(NBX_SUCCESS, context.DetachTargetImage());

    // The setter holds the position in the range.
    bar.SetScrollPos(1000, 0);
    EXPECT_EQ(256, bar.GetScrollPos(0));
    bar.SetScrollPos(-3, 0);
    EXPECT_EQ(0, bar.GetScrollPos(0));
}

TEST(SpriteProgressBar, VerticalBarGrowsFromTheBottom) {
    Pictures pictures;
    ZGLSpriteProgressBar bar;
    bar.SetBarLayout(ProgressLayout(pictures, ZGLSpriteProgressBar::orientationVertical));
    // For a vertical bar the second length is the one that counts; the 0 for the width does no
    // harm.
    bar.SetBarLength(0, 100);
    ASSERT_NE(nullptr, bar.GetBarImage());
    EXPECT_EQ(96, bar.GetBarImage()->GetImageHeight());
    // No range has been set: 26 pixels for position 64 come from the default range of 256.
    bar.SetScrollPos(64, 0);
    Rect part;
    ASSERT_TRUE(bar.GetRevealedPart(&part));
    // The shown part is anchored at the lower end, so its top moves up as the position grows: 96 -
    // 26 = 70.
    EXPECT_EQ(96 - 26, part.y);
    EXPECT_EQ(26, part.h);
    EXPECT_EQ(10, part.w);
    // Too short for the caps: no pictures at all.
    bar.SetBarLength(0, 7);
    // Two caps need 8 pixels. At 7 the pictures made for the earlier length are given up as well,
    // so no stale strip is drawn.
    EXPECT_EQ(nullptr, bar.GetFrameImage());
    EXPECT_EQ(nullptr, bar.GetBarImage());
    EXPECT_FALSE(bar.GetRevealedPart(&part));
}

// A page that records its children's commands.
struct Command {
    // The parameter carries the position and the code carries the reason for the report.
    i64 parameter, code;
    bool overwritable;
};
// Stands in for the owner of the bar: a child's report that no listener has handled arrives here.
class Page : public ZGLSprite {
public:
    bool OnCommand(const SSystem::SString&, i64 parameter, i64 code, i32,
                   bool overwritable) override {
        commands.push_back({parameter, code, overwritable});
        return true;
    }
    std::vector<Command> commands;
};

// The answer of OnScroll decides whether the report stops here or goes on to the page as a
// command.
class Listener : public ZGLSpriteScrollListener {
public:
    bool OnScroll(ZGLSpriteScrollBar*, i64 reason) override {
        reasons.push_back(reason);
        return handles;
    }
    bool handles = true;
    std::vector<i64> reasons;
};

// A vertical bar with a 10 x 200 track (margins 0) and a 10 x 10 thumb:
// range 100, page 25.
struct ScrollFixture {
    // Declared first and so destroyed last: the page deletes the bar before the pictures under its
    // clips go.
    Pictures pictures;
    Page page;
    // Owned by the page once it is added in the constructor, so it is never deleted here.
    ZGLSpriteScrollBar* bar = new ZGLSpriteScrollBar;

    ScrollFixture() {
        ZGLSpriteScrollBar::ScrollBarLayout layout;
        // The margins default to -1, which would make the track one pixel larger; 0 keeps the
        // numbers in the tests round.
        layout.marginRight = 0;
        layout.marginBottom = 0;
        layout.track[0] = pictures.Clip(10, 200, 0xFF202020);
        layout.thumb[0] = pictures.Clip(10, 10, 0xFFE0E0E0);
        // Index 2 is the tracking state. Index 1 is left without a picture.
        layout.thumb[2] = pictures.Clip(10, 10, 0xFFFFFFFF);
        bar->SetID(SSystem::SString(u"bar"));
        bar->SetScrollBarLayout(layout);
        bar->SetScrollRange(100, 0);
        bar->SetScrollPageSize(25, 0);
        page.AddOwnedChild(bar);
    }
};

TEST(SpriteScrollBar, ThumbGeometryAndItsInverse) {
    ScrollFixture f;
    ZGLSpriteScrollBar& bar = *f.bar;
    const ZGLRect track = bar.GetTrackRect();
    EXPECT_EQ(0, track.top);
    // The rectangle includes its last pixel, so 200 rows end at 199.
    EXPECT_EQ(199, track.bottom);
    // The thumb takes the page's share of the track: 200 * 25 / 100 = 50.
    EXPECT_EQ(50, bar.ThumbSize().height);
    EXPECT_EQ(10, bar.ThumbSize().width);
    bar.SetScrollPos(75, 0);
    // The thumb travels 200 - 50 = 150 pixels while the position goes from 0 to range less page,
    // which is 75.
    EXPECT_EQ(150.0, bar.ThumbPosition().y);  // at the end of the track
    bar.SetScrollPos(0, 0);
    // A click at track start + 100, recentred by half the thumb.
    EXPECT_TRUE(bar.OnLButtonDown(5, 100, 0, 0));
    // Half the thumb is taken off so that it centres on the pointer: 100 - 25 = 75, then 75 * 75 /
    // 150 = 37.5, which rounds to 38.
    EXPECT_EQ(38, bar.GetScrollPos(0));
    ASSERT_EQ(1u, f.page.commands.size());
    // Code 3 marks a jump made by a click beside the thumb, reported once with the new position.
    EXPECT_EQ(3, f.page.commands[0].code);
    EXPECT_EQ(38, f.page.commands[0].parameter);

    // Page 0: the natural thumb; a range not above the page maps to 0.
    bar.SetScrollPageSize(0, 0);
    EXPECT_EQ(10, bar.ThumbSize().height);
    bar.SetScrollPageSize(100, 0);
    // With the page as large as the range the thumb fills the track. It has no room to travel, so
    // every point maps to 0 and nothing is divided by zero.
    EXPECT_EQ(200, bar.ThumbSize().height);
    EXPECT_EQ(0, bar.PositionFromPoint(0, 150));
    bar.SetScrollRange(0, 0);
    bar.SetScrollPageSize(0, 0);
    EXPECT_EQ(0, bar.PositionFromPoint(0, 150));

    // Products far past 32 bits, and pointer positions far outside.
    bar.SetScrollRange(INT32_MAX, 0);
    bar.SetScrollPos(INT32_MAX - 1, 0);
    // With page 0 the thumb is 10 high and has 190 pixels to travel. One short of the end comes to
    // just under 190 and is cut to 189.
    EXPECT_EQ(189.0, bar.ThumbPosition().y);  // 190 * (R - 1) / R
    bar.SetScrollPageSize(INT32_MAX / 4, 0);
    // A quarter of the largest range is rounded down, so the thumb falls just short of 50.
    EXPECT_EQ(49, bar.ThumbSize().height);
    // This method does not hold its result in the range; only the sign is promised for points this
    // far out. The setter does the holding, as the clicks below show.
    EXPECT_GT(bar.PositionFromPoint(0, 1e300), 0);
    EXPECT_LT(bar.PositionFromPoint(0, -1e300), 0);
    bar.OnLButtonDown(5, 1e300, 0, 0);  // through the setter
    EXPECT_EQ(INT32_MAX, bar.GetScrollPos(0));
    bar.OnLButtonDown(5, -1e300, 0, 0);
    EXPECT_EQ(0, bar.GetScrollPos(0));
    // A page far below a negative range: the product is held, not wrapped.
    bar.SetScrollRange(-1, 0);
    bar.SetScrollPageSize(INT32_MIN, 0);
    // 200 * INT32_MIN / -1 is far above what 32 bits can hold, and the size stops at the largest
    // value.
    EXPECT_EQ(INT32_MAX, bar.ThumbSize().height);
}

TEST(SpriteScrollBar, DragReportsAndOnlyDraggingIsOverwritable) {
    ScrollFixture f;
    ZGLSpriteScrollBar& bar = *f.bar;
    // 150 * 38 / 75 puts the top of the thumb at 76, and it is 50 high.
    bar.SetScrollPos(38, 0);  // thumb from 76 to 126
    // A second pointer cannot grab.
    EXPECT_FALSE(bar.OnLButtonDown(5, 80, 1, 0));
    EXPECT_FALSE(bar.IsDragging());
    // Pressed 4 pixels below the top of the thumb. That distance is kept during the drag, so a
    // pointer at 110 puts the top at 106.
    EXPECT_TRUE(bar.OnLButtonDown(5, 80, 0, 0));
    EXPECT_TRUE(bar.IsDragging());
    EXPECT_EQ(ZGLSpriteScrollBar::stateTracking, bar.GetVisualState());
    EXPECT_TRUE(bar.OnMouseMove(5, 110, 0, 0));  // thumb top at 106
    // 75 * 106 / 150 = 53.
    EXPECT_EQ(53, bar.GetScrollPos(0));
    bar.OnMouseMove(5, 500, 1, 0);  // another pointer moves nothing
    EXPECT_EQ(53, bar.GetScrollPos(0));
    EXPECT_TRUE(bar.OnLButtonUp(5, 110, 0, 0));
    EXPECT_FALSE(bar.IsDragging());
    // Grabbing reports 4, each move 0 and letting go 5. Only the moves carry the overwritable
    // flag; the start and the end of a drag must each arrive.
    const i64 reasons[] = {4, 0, 5};
    ASSERT_EQ(3u, f.page.commands.size());
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(reasons[i], f.page.commands[i].code);
        EXPECT_EQ(reasons[i] == 0, f.page.commands[i].overwritable);
    }
    EXPECT_EQ(53, f.page.commands[1].parameter);

    // Wheel, keys: steps of max(1, range / track length).
    f.page.commands.clear();
    // 256 wheel units make one step. Here 100 / 200 is below one, so a step is held at 1, and
    // three steps up go from 53 to 50.
    EXPECT_TRUE(bar.OnMouseWheel(-256 * 3, 5, 5, 0, 0));
    EXPECT_EQ(50, bar.GetScrollPos(0));
    EXPECT_TRUE(bar.OnKeyDown(40, 0));  // down
    EXPECT_EQ(51, bar.GetScrollPos(0));
    EXPECT_TRUE(bar.OnKeyDown(38, 0));  // up
    EXPECT_EQ(50, bar.GetScrollPos(0));
    // A key across the bar returns false and sends no report, so it remains free for others; the
    // count of four below confirms it.
    EXPECT_FALSE(bar.OnKeyDown(37, 0));  // left: not this bar's key
    bar.SetScrollRange(1000, 0);
    EXPECT_TRUE(bar.OnMouseWheel(256, 5, 5, 0, 0));  // step 1000 / 200
    EXPECT_EQ(55, bar.GetScrollPos(0));
    // Code 1 is a step towards the start and 2 a step towards the end, the same for the wheel and
    // the keys.
    const i64 steps[] = {1, 2, 1, 2};
    ASSERT_EQ(4u, f.page.commands.size());
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(steps[i], f.page.commands[i].code);
        EXPECT_FALSE(f.page.commands[i].overwritable);
    }

    // A listener that handles the report keeps the command back.
    Listener listener;
    bar.AttachScrollListener(&listener);
    f.page.commands.clear();
    bar.OnKeyDown(40, 0);
    EXPECT_EQ(std::vector<i64>{2}, listener.reasons);
    EXPECT_TRUE(f.page.commands.empty());
    // The listener is still asked, but on false the report goes to the page too.
    listener.handles = false;
    bar.OnKeyDown(40, 0);
    EXPECT_EQ(1u, f.page.commands.size());
    // Anything else as a listener is ignored.
    ZGLSprite notAListener;
    bar.AttachScrollListener(&notAListener);
    bar.OnKeyDown(40, 0);
    EXPECT_EQ(2u, f.page.commands.size());
    // The listener objects go out of scope before the bar does, so the bar must let go of them
    // here.
    bar.AttachScrollListener(nullptr);

    // Disabled: no press, and the disabled state.
    bar.SetEnable(false);
    EXPECT_FALSE(bar.OnLButtonDown(5, 80, 0, 0));
    // The request for the focus state does not win over being disabled, so a disabled bar keeps
    // its own look.
    bar.SetVisualState(ZGLSpriteScrollBar::stateFocus);
    EXPECT_EQ(ZGLSpriteScrollBar::stateDisabled, bar.GetVisualState());
}

TEST(SpriteScrollBar, TrackStretchesAlongTheBar) {
    Pictures pictures;
    // Rows 0-9 red, 10-189 green, 190-199 blue; the stretchable rows are
    // the green ones.
    auto track = MakeImage(10, 200, 0xFF00FF00);
    // Paints only the two end zones; the middle keeps the green it was made with.
    for (i32 y = 0; y < 200; ++y) {
        if (y >= 10 && y < 190)
            continue;
        for (i32 x = 0; x < 10; ++x)
            sprite_test::SetPixel(track.get(), x, y, y < 10 ? 0xFFFF0000 : 0xFF0000FF);
    }
    ZGLSpriteScrollBar::ScrollBarLayout layout;
    layout.marginRight = layout.marginBottom = 0;
    // Rows from 10 on, 180 of them, may stretch. What lies before and after keeps its size.
    layout.stretchY = 10;
    layout.stretchWidth = 10;
    layout.stretchHeight = 180;
    layout.track[0].Reset(track.get());
    layout.track[0].width = 10;
    layout.track[0].height = 200;
    ZGLSpriteScrollBar bar;
    bar.SetScrollBarLength(300);
    bar.SetScrollBarLayout(layout);
    ZerovaGL::ZGLImageObject* stretched = bar.GetTrackImage(0);
    ASSERT_NE(nullptr, stretched);
    // The 100 extra pixels all go into the middle, so green now runs from row 10 to 289 and the
    // blue zone starts at 290.
    EXPECT_EQ(300, stretched->GetImageHeight());
    EXPECT_EQ(10, stretched->GetImageWidth());
    EXPECT_EQ(299, bar.GetTrackRect().bottom);
    struct Row {
        i32 y;
        u32 argb;
    };
    // The rows on both sides of each joint are checked, since an error in the split shows there
    // first.
    for (const Row r :
         {Row{0, 0xFFFF0000}, Row{9, 0xFFFF0000}, Row{10, 0xFF00FF00}, Row{150, 0xFF00FF00},
          Row{289, 0xFF00FF00}, Row{290, 0xFF0000FF}, Row{299, 0xFF0000FF}})
        EXPECT_TRUE(NearColour(r.argb, PixelAt(stretched, 5, r.y))) << r.y;
    // The sprite shows the normal track; the length of the clip itself
    // takes the clip as it is.
    i32 w = 0, h = 0;
    bar.GetImageSize(&w, &h);
    EXPECT_EQ(300, h);
    bar.SetScrollBarLength(200);
    // Asked for again after the change of length, since the earlier track picture may have been
    // replaced.
    ASSERT_NE(nullptr, bar.GetTrackImage(0));
    EXPECT_EQ(200, bar.GetTrackImage(0)->GetImageHeight());

    // Without margins set the track is one pixel larger than its picture.
    ZGLSpriteScrollBar plain;
    ZGLSpriteScrollBar::ScrollBarLayout bare;
    bare.track[0] = layout.track[0];
    plain.SetScrollBarLayout(bare);
    // The margin of -1 moves the inclusive edge from 9 to 10.
    EXPECT_EQ(10, plain.GetTrackRect().right);
    EXPECT_EQ(200, plain.GetTrackRect().bottom);
    // The hit area follows the track rectangle with its edges included, so 10 is inside and 10.5
    // is not.
    EXPECT_TRUE(plain.IsHitSprite(10, 200));
    EXPECT_FALSE(plain.IsHitSprite(10.5, 200));
}

TEST(SpriteScrollBar, FillIsHeldToItsPicture) {
    Pictures pictures;
    ZGLSpriteScrollBar::ScrollBarLayout layout;
    layout.orientation = ZGLSpriteScrollBar::orientationHorizontal;
    layout.marginRight = layout.marginBottom = 0;
    layout.track[0] = pictures.Clip(100, 10, 0xFF000000);
    layout.fill[0] = pictures.Clip(100, 10, 0xFFFFFFFF);
    ZGLSpriteScrollBar bar;
    bar.SetScrollBarLayout(layout);
    struct Case {
        i64 position, range;
        i32 width;  // -1: no fill drawn
    };
    // The width is the position's share of the 100 pixels, rounded down: 100 * 50 / 200 = 25. It
    // stops at the picture's own width, so 500 of 100 gives 100. A range of 0 shows the whole
    // fill, and a negative position draws none.
    const Case cases[] = {
        {50, 200, 25}, {500, 100, 100}, {-5, 100, -1}, {5, 0, 100}, {INT32_MAX - 1, INT32_MAX, 99}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.position << " of " << c.range);
        SSystem::SXMLDocument command;
        command.SetKind(SSystem::SXMLDocument::typeElement);
        command.SetTag(u"bar");
        command.SetAttributeInteger(u"pos", c.position);
        command.SetAttributeInteger(u"range", c.range);
        // Set by command because the position setter would not let a value outside the range
        // through.
        ASSERT_EQ(0, bar.InvokeCommand(&command));
        raster_test::RecordingPainter painter;
        bar.Paint(&painter, nullptr, -1);
        const raster_test::DrawImageCall* fill = nullptr;
        // Of the pictures drawn with this layout, only the fill carries a clip rectangle; the
        // track is drawn whole and there is no thumb. That is how the fill is told apart.
        for (const raster_test::DrawImageCall& call : painter.images)
            if (call.hasClip)
                fill = &call;
        if (c.width < 0) {
            EXPECT_EQ(nullptr, fill);
            continue;
        }
        ASSERT_NE(nullptr, fill);
        EXPECT_EQ(c.width, fill->clip.w);
        EXPECT_EQ(10, fill->clip.h);
    }
}

TEST(SpriteBars, LayoutReadersUseOppositeOrientationCodes) {
    SSystem::SXMLDocument document;
    SSystem::SStringParser parser(SSystem::SString(
        u"<p><arrange type='vert' bar_x='3' bar_y='0x10'/><frame left='a' way='b'/>"
        u"<bar right='a:RECT(0,0,2,2)'/></p>"
        u"<s><arrange type='horz'/><track left='1' top='2' x='4' width='5'/><stretchable/>"
        u"<tracking bar='a' column='b' progress='missing'/></s>"));
    SSystem::STagSortArray<SSystem::SString> entities;
    ASSERT_EQ(0, document.ReadContents(parser, entities, &document));
    ZerovaGL::ZGLSkinManager skin;
    // The manager takes ownership, hence the release.
    ASSERT_EQ(0, skin.AddResource(u"a", MakeImage(4, 4).release()));
    ASSERT_EQ(0, skin.AddResource(u"b", MakeImage(6, 6).release()));

    ZGLSpriteProgressBar::BarLayout progress;
    // The words left, way and right fill pieces 0, 1 and 2 in that order. An attribute that is
    // absent leaves its piece without an image.
    ZGLSpriteProgressBar::ReadBarLayout(&skin, &progress, document.GetChildByTag(u"p"));
    EXPECT_EQ(ZGLSpriteProgressBar::orientationVertical, progress.orientation);
    EXPECT_EQ(3, progress.barX);
    // The numbers may be written in hexadecimal.
    EXPECT_EQ(16, progress.barY);
    EXPECT_NE(nullptr, progress.framePieces[0].GetImage());
    EXPECT_EQ(6, progress.framePieces[1].width);
    EXPECT_EQ(nullptr, progress.framePieces[2].GetImage());
    // The attribute is a full clip text, so the width is that of the RECT and not the 4 of the
    // picture.
    EXPECT_EQ(2, progress.barPieces[2].width);

    ZGLSpriteScrollBar::ScrollBarLayout scroll;
    ZGLSpriteScrollBar::ReadScrollBarLayout(&skin, &scroll, document.GetChildByTag(u"s"));
    EXPECT_EQ(ZGLSpriteScrollBar::orientationHorizontal, scroll.orientation);
    EXPECT_EQ(1, scroll.marginLeft);
    EXPECT_EQ(2, scroll.marginTop);
    // Only left and top are given; the margins that are not keep their default of -1.
    EXPECT_EQ(-1, scroll.marginRight);
    EXPECT_EQ(4, scroll.stretchX);
    EXPECT_EQ(5, scroll.stretchWidth);
    // The element "tracking" fills index 2 of the thumb, track and fill. The unknown picture
    // leaves the fill empty and does not stop the reading, and the states without an element stay
    // empty.
    EXPECT_NE(nullptr, scroll.thumb[2].GetImage());
    EXPECT_EQ(6, scroll.track[2].width);
    EXPECT_EQ(nullptr, scroll.fill[2].GetImage());
    EXPECT_EQ(nullptr, scroll.thumb[0].GetImage());
    EXPECT_EQ(1, scroll.proportionalThumb);
}

TEST(SpriteBars, CopiesKeepValuesAndLayout) {
    ScrollFixture f;
    f.bar->SetScrollPos(40, 0);
    // At position 40 the thumb covers 80 to 130, so this press begins a drag and leaves the
    // position alone.
    f.bar->OnLButtonDown(5, 90, 0, 0);
    std::unique_ptr<ZGLSpriteScrollBar> copy(static_cast<ZGLSpriteScrollBar*>(f.bar->Duplicate()));
    ASSERT_NE(nullptr, copy);
    // A drag belongs to the pointer that started it. A copy that took it over would never hear the
    // release.
    EXPECT_FALSE(copy->IsDragging());
    EXPECT_EQ(f.bar->GetScrollPos(0), copy->GetScrollPos(0));
    EXPECT_EQ(25, copy->GetScrollPageSize(0));
    // The copy's clips refer to the same pictures, which the fixture keeps alive until after the
    // copy is gone.
    EXPECT_EQ(199, copy->GetTrackRect().bottom);

    Pictures pictures;
    ZGLSpriteProgressBar progress;
    progress.SetBarLayout(ProgressLayout(pictures, ZGLSpriteProgressBar::orientationHorizontal));
    progress.SetBarLength(100, 100);
    progress.SetScrollPos(64, 0);
    std::unique_ptr<ZGLSpriteProgressBar> other(
        static_cast<ZGLSpriteProgressBar*>(progress.Duplicate()));
    ASSERT_NE(nullptr, other);
    ASSERT_NE(nullptr, other->GetBarImage());
    // The composed strip belongs to its own bar. With a shared one, the first bar destroyed would
    // take it from the other.
    EXPECT_NE(progress.GetBarImage(), other->GetBarImage());
    Rect part;
    ASSERT_TRUE(other->GetRevealedPart(&part));
    // The range and the position came along too, so the copy reveals the same 4 + 22 pixels.
    EXPECT_EQ(26, part.w);
}

}  // namespace
