// Formed pages built from a skin package written at test time: page set-up
// and its failures, the items' placement, priorities, flags and groups,
// each item kind's widget, image swaps by resource id, and the stored form
// with the skin's name.
#include "sprite/widgets/sprite_formed.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "graphics/object/saving_mapper.h"
#include "media/audio_player.h"
#include "media/tests/frame_index_decoder.h"
#include "sprite/drawer/sprite_drawer.h"
#include "sprite/skin/skin_manager.h"
#include "sprite/sprite_registration.h"
#include "sprite/tests/support/skin_package.h"
#include "sprite/tests/support/sprite_fixtures.h"
#include "sprite/text/sprite_text.h"
#include "sprite/widgets/edit/sprite_edit.h"
#include "sprite/widgets/sprite_button.h"
#include "sprite/widgets/sprite_frame.h"
#include "sprite/widgets/sprite_progress_bar.h"
#include "sprite/widgets/sprite_scroll_bar.h"
#include "sprite/widgets/sprite_smart_text_view.h"
#include "testing/memory_file.h"

namespace formed_page_test {
namespace {

using namespace ZerovaGL;
using sprite_test::SkinPackage;
using sprite_test::SolidPicture;
using sprite_test::Utf8Bytes;
using SSystem::SString;

// The three pictures are filled with different opaque colours, so one pixel read back from a
// widget's image tells which picture it came from.
constexpr u32 kBackColour = 0xFF102030;
constexpr u32 kButtonColour = 0xFF00FF00;
constexpr u32 kOtherColour = 0xFFFF0000;

// Styles of every widget over the package's pictures, and the pages the
// tests build.
const char kSkin[] = R"xml(<skin>
<resource>
  <image id="bg" src="bg.tvq"/>
  <image id="btn" src="btn.tvq"/>
  <image id="alt" src="alt.tvq"/>
  <sound id="IDSE_BUTTON_FOCUS" src="click.fidx" way="static"/>
  <sound id="pushed" src="click.fidx" way="static"/>
</resource>
<declare_style>
  <style id="push"><normal image="btn"/><pushed image="alt"/></style>
  <style id="radio"><arrange type="radio"/><normal image="btn"/></style>
  <style id="frame"><image upper_left="btn:RECT(0,0,2,2)" upper="btn:RECT(2,0,2,2)"
    upper_right="btn:RECT(4,0,2,2)" left="btn:RECT(0,2,2,2)" pane="btn:RECT(2,2,2,2)"
    right="btn:RECT(4,2,2,2)" under_left="btn:RECT(0,4,2,2)" under="btn:RECT(2,4,2,2)"
    under_right="btn:RECT(4,4,2,2)"/></style>
  <style id="caption"><font size="12"/><arrange left="0" top="0" width="50" height="20"/></style>
  <style id="plain"><font size="12"/></style>
  <style id="progress"><arrange type="horz"/><frame left="btn:RECT(0,0,2,6)" way="btn:RECT(2,0,2,6)"
    right="btn:RECT(4,0,2,6)"/><bar left="alt:RECT(0,0,2,6)" way="alt:RECT(2,0,2,6)"
    right="alt:RECT(4,0,2,6)"/></style>
  <style id="scroll"><arrange type="vert"/><normal bar="alt" column="btn"/></style>
  <style id="story"><font size="10"/><arrange left="2" top="1"/></style>
  <style id="entry"><font size="10"/><arrange left="1"/></style>
  <style id="classic" type="edit_text"><font size="10"/><arrange type="single"/></style>
</declare_style>
<window id="dialog" bg="bg"><rectangle id="r" x="5" y="6" width="7" height="8" color="0xFF0000FF"/><!-- a note --><unknown/><image id="pic" rsrc="btn:RECT(1,1,3,2)" x="2"/>text<image id="next" tab_stop="true"/></window>
<page id="main" width="64" height="48" x="3" y="4">
  <button id="ok" style="push" width="30" height="12" text="OK" pushed_se="pushed"/>
  <button id="quiet" style="push" focus_se="none"/>
  <button id="unstyled" style="missing"/>
  <static_frame id="frame" style="frame" width="10" height="6"/>
  <static_frame id="flat" style="frame" width="10"/>
  <static_text id="label" style="caption" text="Hi"/>
  <static_text id="sized" style="caption" width="30" height="8" text="Hi"/>
  <static_text id="empty" style="plain" text="Hi"/>
  <progress_bar id="progress" style="progress" width="40"/>
  <scroll_bar id="scroll" style="scroll" width="50"/>
  <smart_text id="story" style="story" width="40" height="20" text="a&lt;br/&gt;b" scroll_bar="scroll"/>
  <smart_text id="unsized" style="story" width="40"/>
  <edit_text id="name" style="entry" width="60" height="14" item_name="Name" text="abc"/>
  <edit_text id="line" style="classic" width="30" height="12"/>
  <edit_text id="shortEdit" style="entry" width="60"/>
  <image id="target" rsrc="btn"/>
  <button id="mirror" style="push"><command><status_reflection target="target"><pushed image="alt"/></status_reflection></command></button>
</page>
<page id="radios" buffered="false" x="7" y="9">
  <button id="a" style="radio"/><button id="b" style="radio" group="false"/>
  <button id="c" style="radio"/><button id="d" style="radio" group="no"/>
</page>
<page id="noHeight" width="64"/>
<page id="noWidth" height="48"/>
<page id="zeroWidth" width="0" height="48"/>
<page id="huge" width="100000" height="100000"/>
<page id="unbuffered" buffered="false"/>
<window id="noBackground"/>
<window id="unknownBackground" bg="nothing"/>
<window id="hugeBackground" bg="bg:RECT(0,0,100000,100000)"/>
</skin>)xml";

// Every test gets a fresh skin read from the same package. Pages keep a pointer to that skin, so
// the tests hold their pages in locals, which are destroyed before the fixture and its skin.
class FormedPage : public ::testing::Test {
protected:
    // The sprite classes are registered before the skin is read, and the ASSERT checks end the
    // set-up at the first failing step, so no test body runs on a half-read skin.
    void SetUp() override {
        ASSERT_EQ(0, zglRegisterSpriteClasses());
        media_test::FrameIndexHeader header;
        header.frames = 441;
        // The picture sizes here are the source of many numbers below: the background is 40 by 30,
        // "btn" 6 by 6 and "alt" 8 by 5. Changing one means recalculating the sizes and clips
        // expected in the tests. Both declared sounds read the same click.fidx but are looked up
        // under separate ids.
        const std::vector<u8> package =
            SkinPackage({{u"system.inf", Utf8Bytes(kSkin)},
                         {u"bg.tvq", SolidPicture(40, 30, kBackColour)},
                         {u"btn.tvq", SolidPicture(6, 6, kButtonColour)},
                         {u"alt.tvq", SolidPicture(8, 5, kOtherColour)},
                         {u"click.fidx", media_test::FrameIndexFile(header)}});
        ASSERT_FALSE(package.empty());
        nbx_test::MemoryFile file(package);
        // The memory file is a local and is gone when SetUp returns, so the tests rely on what the
        // skin took from it during this call.
        ASSERT_EQ(0, skin.ReadSkinFile(&file, false));
    }

    // CreateFormedPage hands over a raw pointer, or null when the page cannot be made. Wrapping it
    // gives the page to the caller, who must check it before use.
    std::unique_ptr<ZGLSpriteFormed> Create(const char16_t* id) {
        return std::unique_ptr<ZGLSpriteFormed>(skin.CreateFormedPage(id));
    }

    // The result is borrowed from the page and is valid only while the page keeps that child. It
    // is null when nothing has the id, which some tests rely on.
    static ZGLSprite* Find(ZGLSprite* page, const char16_t* path) {
        return page->FindSprite(SString(path));
    }

    // Both values start at -1, so a GetImageSize that writes nothing gives {-1, -1} and cannot
    // pass for an empty 0 by 0 image. The sprite must not be null.
    static std::pair<i32, i32> SizeOf(ZGLSprite* sprite) {
        i32 w = -1, h = -1;
        sprite->GetImageSize(&w, &h);
        return {w, h};
    }

    // Declared before the skin, so it is constructed first and destroyed last: the frame index
    // decoder is there for as long as the skin that reads the .fidx sounds.
    media_test::FrameIndexRegistration decoder;
    ZGLSkinManager skin;
};

TEST_F(FormedPage, PagesWithoutTheirSizeOrBackgroundFail) {
    struct Case {
        const char16_t* id;
        bool made;
    };
    // "unbuffered" gives no size and is still made, while "noHeight" and "noWidth" fail, so a page
    // is buffered by default and a buffered page needs both sides. "huge" asks for 100000 * 100000
    // = 10,000,000,000 pixels, a count that does not fit in 32 bits. "hugeBackground" asks for the
    // same area through the clip of its background.
    const Case cases[] = {
        {u"main", true},
        {u"unbuffered", true},
        {u"dialog", true},
        {u"noHeight", false},
        {u"noWidth", false},
        {u"zeroWidth", false},
        {u"huge", false},
        {u"noBackground", false},
        {u"unknownBackground", false},
        {u"hugeBackground", false},
        {u"noSuchPage", false},
    };
    for (const Case& k : cases) {
        // The trace message needs narrow characters. Copying unit by unit is enough because the
        // ids in the table are plain ASCII.
        const std::u16string id(k.id);
        SCOPED_TRACE(std::string(id.begin(), id.end()));
        const std::unique_ptr<ZGLSpriteFormed> page = Create(k.id);
        // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, which is why the
        // page is tested again before it is used.
        EXPECT_EQ(k.made, page != nullptr);
        if (page) {
            EXPECT_EQ(&skin, page->GetSkinManager());
        }
    }
}

TEST_F(FormedPage, BuildingAgainReplacesTheChildrenAndFailuresKeepThePage) {
    ZGLSpriteFormed page;
    // This child is there to be thrown out. "radios" has four buttons, so a count of 4 after the
    // build shows the old child went; had it stayed, the count would be 5.
    page.AddOwnedChild(new ZGLSprite);
    ASSERT_EQ(0, skin.BuildFormedPage(&page, u"radios"));
    EXPECT_EQ(4u, page.GetChildCount());
    EXPECT_FALSE(page.IsBuffered());
    EXPECT_EQ(7.0, page.GetParameter().vDst.x);
    EXPECT_EQ(9.0, page.GetParameter().vDst.y);
    // The two failures differ. An unknown id is noticed before the page is touched, so its four
    // buttons stay. "noHeight" is found, and its set-up fails after the old children were removed,
    // so the page is left empty.
    EXPECT_EQ(1, skin.BuildFormedPage(&page, u"noSuchPage"));
    EXPECT_EQ(4u, page.GetChildCount()) << "an unknown page changes nothing";
    EXPECT_EQ(1, skin.BuildFormedPage(&page, u"noHeight"));
    EXPECT_EQ(0u, page.GetChildCount());
    // A null page or a null second argument is reported with the same status 1 as other failures.
    EXPECT_EQ(1, skin.BuildFormedPage(nullptr, u"main"));
    EXPECT_EQ(1, skin.SetupPage(&page, nullptr));
}

TEST_F(FormedPage, AWindowHasItsBackgroundOnTopAndItemsInDocumentOrder) {
    const std::unique_ptr<ZGLSpriteFormed> page = Create(u"dialog");
    ASSERT_NE(nullptr, page);
    ASSERT_TRUE(page->IsBuffered());
    EXPECT_EQ((std::pair<i32, i32>{40, 30}), SizeOf(page.get())) << "the background's size";
    ZGLSprite* background = Find(page.get(), u"ID_BG");
    ASSERT_NE(nullptr, background);
    // This is the largest i32 value, so the background sorts behind no item, however many nodes
    // the window has.
    EXPECT_EQ(0x7FFFFFFF, background->GetPriority());
    EXPECT_EQ((std::pair<i32, i32>{40, 30}), SizeOf(background));
    EXPECT_EQ(kBackColour, sprite_test::PixelAt(background->GetImage(), 0, 0));

    // Every child node counts: the comment, the unknown element and the
    // text between the items too.
    struct Item {
        const char16_t* id;
        i32 priority;
        double x, y;
        bool focusable;
    };
    // A priority is 256 plus 16 times the node's index in the window. "r" is node 0; the comment
    // is 1, the unknown element 2, "pic" 3, the text 4 and "next" 5, giving 256, 304 and 336.
    // Adding a node to the dialog in kSkin shifts the numbers after it. A missing x or y counts as
    // 0.
    const Item items[] = {
        {u"r", 256, 5, 6, false},
        {u"pic", 256 + 16 * 3, 2, 0, false},
        {u"next", 256 + 16 * 5, 0, 0, true},
    };
    for (const Item& k : items) {
        ZGLSprite* sprite = Find(page.get(), k.id);
        ASSERT_NE(nullptr, sprite);
        EXPECT_EQ(k.priority, sprite->GetPriority());
        EXPECT_EQ(k.x, sprite->GetParameter().vDst.x);
        EXPECT_EQ(k.y, sprite->GetParameter().vDst.y);
        EXPECT_EQ(k.focusable, (sprite->GetUIFlags() & ZGLSprite::uiFocusable) != 0);
        // None of these items has a group attribute, and without one the flag stays clear.
        EXPECT_EQ(0u, sprite->GetUIFlags() & ZGLSpriteButton::uiGroupContinued);
        EXPECT_TRUE(page->IsOwnedChild(sprite));
    }
    EXPECT_EQ(4u, page->GetChildCount());
    // Children are kept in rising priority, so index 3 of 4 is the background although it comes
    // from the window's own attribute and not from an item.
    EXPECT_EQ(background, page->GetChildAt(3)) << "the highest priority comes last";

    // DynamicCast gives null for another class, so the null check that follows also proves which
    // widget the element became. The other casts in these tests work the same way.
    auto* rectangle = SSystem::DynamicCast<ZGLSpriteRectangle>(Find(page.get(), u"r"));
    ASSERT_NE(nullptr, rectangle);
    EXPECT_EQ(7, rectangle->GetRectStyle().width);
    EXPECT_EQ(8, rectangle->GetRectStyle().height);
    EXPECT_EQ(0xFF0000FFu, rectangle->GetRectStyle().argb);
    // The clip RECT(1,1,3,2) reads as x, y, width and height. Taken as two corners it would give 2
    // by 1 instead of 3 by 2.
    EXPECT_EQ((std::pair<i32, i32>{3, 2}), SizeOf(Find(page.get(), u"pic"))) << "the clip";
    EXPECT_EQ(nullptr, Find(page.get(), u"next")->GetImage()) << "no rsrc, no picture";
}

TEST_F(FormedPage, GroupAttributesJoinRadioButtonsToTheOneBefore) {
    const std::unique_ptr<ZGLSpriteFormed> page = Create(u"radios");
    ASSERT_NE(nullptr, page);
    ZGLSprite* a = Find(page.get(), u"a");
    ZGLSprite* b = Find(page.get(), u"b");
    ZGLSprite* c = Find(page.get(), u"c");
    ZGLSprite* d = Find(page.get(), u"d");
    ASSERT_TRUE(a && b && c && d);
    // The buttons form two groups, a with b and c with d. A button without the attribute starts a
    // group, and both "false" and "no" continue the one before.
    EXPECT_EQ(0u, a->GetUIFlags() & ZGLSpriteButton::uiGroupContinued);
    EXPECT_NE(0u, b->GetUIFlags() & ZGLSpriteButton::uiGroupContinued);
    EXPECT_EQ(0u, c->GetUIFlags() & ZGLSpriteButton::uiGroupContinued);
    EXPECT_NE(0u, d->GetUIFlags() & ZGLSpriteButton::uiGroupContinued) << "not \"true\"";
    // The order matters: a and c are both checked before b, so that checking b can show two things
    // at once, that a is cleared and that c is not. If all four shared a group, c would be cleared
    // too. Checking d then repeats this for the second group.
    a->CheckButton(true);
    c->CheckButton(true);
    b->CheckButton(true);
    EXPECT_FALSE(a->IsButtonChecked()) << "b joined a's group";
    EXPECT_TRUE(c->IsButtonChecked()) << "c starts a group of its own";
    d->CheckButton(true);
    EXPECT_FALSE(c->IsButtonChecked());
    EXPECT_TRUE(b->IsButtonChecked());
}

TEST_F(FormedPage, ItemsGetTheirWidgetsOrNothingWithoutStyleOrSize) {
    ZGLAudioPlayer* focus = skin.GetSound(u"IDSE_BUTTON_FOCUS");
    ZGLAudioPlayer* pushed = skin.GetSound(u"pushed");
    ASSERT_TRUE(focus && pushed);
    // The masks are set before the page is built, because building adds the bit 8 to them: 1
    // becomes 9 and 2 becomes 10. Setting them afterwards would overwrite that bit. Two different
    // start values also show that the earlier bits are kept.
    focus->SetLineMask(1);
    pushed->SetLineMask(2);
    const std::unique_ptr<ZGLSpriteFormed> page = Create(u"main");
    ASSERT_NE(nullptr, page);
    EXPECT_EQ((std::pair<i32, i32>{64, 48}), SizeOf(page.get()));
    EXPECT_EQ(3.0, page->GetParameter().vDst.x);
    EXPECT_EQ(4.0, page->GetParameter().vDst.y);

    // "unstyled" names a style that does not exist. "flat", "unsized" and "shortEdit" lack a
    // height, and "empty" has no size in the item or in its style. Such an item is left out
    // without failing the page.
    for (const char16_t* missing : {u"unstyled", u"flat", u"empty", u"unsized", u"shortEdit"})
        EXPECT_EQ(nullptr, Find(page.get(), missing));
    // The page lists 17 items and the five above are missing, which leaves 12. No background child
    // is added, as this page names no picture for one.
    EXPECT_EQ(12u, page->GetChildCount());

    auto* ok = SSystem::DynamicCast<ZGLSpriteButton>(Find(page.get(), u"ok"));
    ASSERT_NE(nullptr, ok);
    EXPECT_EQ(30, ok->GetButtonWidth());
    EXPECT_EQ(12, ok->GetButtonHeight());
    EXPECT_EQ(SString(u"OK"), ok->GetText());
    EXPECT_EQ(focus, ok->GetFocusSound()) << "the default focus sound";
    EXPECT_EQ(pushed, ok->GetPushedSound());
    EXPECT_EQ(9u, focus->GetLineMask()) << "the skin's volume line is added";
    EXPECT_EQ(10u, pushed->GetLineMask());
    auto* quiet = SSystem::DynamicCast<ZGLSpriteButton>(Find(page.get(), u"quiet"));
    ASSERT_NE(nullptr, quiet);
    // "none" is looked up like any other sound id. Declaring a sound with that id in the skin
    // would give this button a focus sound.
    EXPECT_EQ(nullptr, quiet->GetFocusSound()) << "the sound named is not declared";
    EXPECT_EQ(nullptr, quiet->GetPushedSound()) << "IDSE_BUTTON_PUSHED is not declared";
    // The width is 0 even though the style's normal picture is 6 wide. CreateButton, tested below,
    // does fall back to the picture.
    EXPECT_EQ(0, quiet->GetButtonWidth()) << "items take their size from the item";

    auto* frame = SSystem::DynamicCast<ZGLSpriteFrame>(Find(page.get(), u"frame"));
    ASSERT_NE(nullptr, frame);
    EXPECT_EQ(10, frame->GetFrameWidth());
    EXPECT_EQ((std::pair<i32, i32>{10, 6}), SizeOf(frame));

    auto* label = SSystem::DynamicCast<ZGLSpriteText>(Find(page.get(), u"label"));
    auto* sized = SSystem::DynamicCast<ZGLSpriteText>(Find(page.get(), u"sized"));
    ASSERT_TRUE(label && sized);
    EXPECT_EQ(SString(u"Hi"), label->GetText());
    // The right and bottom edges are inclusive: 0 + 50 - 1 = 49 and 0 + 20 - 1 = 19. For "sized"
    // the item's 30 by 8 replaces the style's area, giving 29 and 7.
    const ZGLRect labelArea = label->GetTextStyle().context.rectWritable;
    EXPECT_EQ(49, labelArea.right) << "the style's own area";
    EXPECT_EQ(19, labelArea.bottom);
    const ZGLRect sizedArea = sized->GetTextStyle().context.rectWritable;
    EXPECT_EQ(29, sizedArea.right);
    EXPECT_EQ(7, sizedArea.bottom);

    auto* progress = SSystem::DynamicCast<ZGLSpriteProgressBar>(Find(page.get(), u"progress"));
    ASSERT_NE(nullptr, progress);
    ASSERT_NE(nullptr, progress->GetFrameImage());
    EXPECT_EQ(40, progress->GetFrameImage()->GetImageWidth());
    auto* scroll = SSystem::DynamicCast<ZGLSpriteScrollBar>(Find(page.get(), u"scroll"));
    ASSERT_NE(nullptr, scroll);
    ASSERT_NE(nullptr, scroll->GetTrackImage(ZGLSpriteScrollBar::stateNormal));
    // The scroll bar's style is vertical, so the item's width attribute of 50 sets its length and
    // shows up as the track's height. The progress bar is horizontal, so there 40 stays a width.
    EXPECT_EQ(50, scroll->GetTrackImage(ZGLSpriteScrollBar::stateNormal)->GetImageHeight());

    auto* story = SSystem::DynamicCast<ZGLSpriteSmartTextView>(Find(page.get(), u"story"));
    ASSERT_NE(nullptr, story);
    EXPECT_EQ(40, story->GetViewWidth());
    EXPECT_EQ(20, story->GetViewHeight());
    EXPECT_TRUE(story->IsBuffered());
    // The XML reader turns the escaped text into a<br/>b, and the break splits it into two
    // paragraphs.
    EXPECT_EQ(2u, story->GetParagraphCount());
    const ZGLRect storyArea = story->GetMessageStyle().textStyle.context.rectWritable;
    // The style's left of 2 plus the view's width of 40, less 1 for the inclusive edge, is 41. The
    // bottom does not follow the view's height of 20, so text longer than the view still has room
    // to be laid out.
    EXPECT_EQ(41, storyArea.right);
    EXPECT_EQ(1 + 32766, storyArea.bottom) << "open-ended";
    EXPECT_EQ(&skin, story->GetAttachedSkin());
    // The link has to stand in both directions: the view knows its scroll bar, and the scroll bar
    // reports to the view. The cast picks the listener base, whose address may differ from that of
    // the sprite.
    EXPECT_EQ(scroll, story->GetAttachedScrollBar());
    EXPECT_EQ(static_cast<ZGLSpriteScrollListener*>(story), scroll->GetScrollListener());

    // Edits: the style reader by the style's type, the writable area and a
    // buffer of the item's size.
    auto* name = SSystem::DynamicCast<ZGLSpriteEdit>(Find(page.get(), u"name"));
    auto* line = SSystem::DynamicCast<ZGLSpriteEdit>(Find(page.get(), u"line"));
    ASSERT_TRUE(name && line);
    EXPECT_EQ(SString(u"abc"), name->GetText());
    EXPECT_EQ(SString(u"Name"), name->GetItemName());
    EXPECT_TRUE(name->IsBuffered());
    EXPECT_EQ((std::pair<i32, i32>{60, 14}), SizeOf(name));
    // The area starts at the style's left of 1 and keeps the full item width, so the right edge is
    // 1 + 60 - 1 = 60, one past the 60-pixel buffer's last column. The bottom is 14 - 1 = 13.
    const ZGLRect nameArea = name->GetEditStyle().textStyle.context.rectWritable;
    EXPECT_EQ(1, nameArea.left);
    EXPECT_EQ(60, nameArea.right);
    EXPECT_EQ(13, nameArea.bottom);
    // The comparison is with a default-constructed style, so the test holds whatever the default
    // flags are: the "entry" style must leave them alone.
    EXPECT_EQ(ZGLSpriteEdit::EditStyle().nEditFlags, name->GetEditStyle().nEditFlags);
    EXPECT_EQ(ZGLSpriteEdit::styleAcceptReturn | ZGLSpriteEdit::styleAcceptTab,
              line->GetEditStyle().nEditFlags)
        << "type \"edit_text\" reads the single-line arrangement";

    // The command child configured a listener that found the page's skin
    // and its target.
    auto* mirror = SSystem::DynamicCast<ZGLSpriteButton>(Find(page.get(), u"mirror"));
    ASSERT_NE(nullptr, mirror);
    auto* reflection =
        SSystem::DynamicCast<ZGLSpriteButtonStatusReflectionListener>(mirror->GetButtonListener());
    ASSERT_NE(nullptr, reflection);
    // The element has a single pushed child, so exactly that status bit is set.
    EXPECT_EQ(1u << ZGLSpriteButton::statusPushed, reflection->GetStatusMask());
}

// No page item supplies a size, text or sound names here, so the 6 by 6 normal picture and the
// default sounds are used. The caller owns the button, and an unknown style gives null.
TEST_F(FormedPage, CreateButtonTakesItsSizeFromTheNormalPicture) {
    std::unique_ptr<ZGLSpriteButton> button(skin.CreateButton(u"push"));
    ASSERT_NE(nullptr, button);
    EXPECT_EQ(6, button->GetButtonWidth());
    EXPECT_EQ(6, button->GetButtonHeight());
    EXPECT_EQ(SString(u""), button->GetText());
    EXPECT_EQ(skin.GetSound(u"IDSE_BUTTON_FOCUS"), button->GetFocusSound());
    EXPECT_EQ(nullptr, button->GetPushedSound());
    EXPECT_EQ(nullptr, skin.CreateButton(u"missing"));
}

TEST_F(FormedPage, SetSpriteImageSwapsByResourceId) {
    const std::unique_ptr<ZGLSpriteFormed> page = Create(u"main");
    ASSERT_NE(nullptr, page);
    ZGLSprite* target = Find(page.get(), u"target");
    ASSERT_NE(nullptr, target);
    // The second argument takes the same form as an rsrc attribute, clip included: 4 by 3 pixels
    // from the 8 by 5 picture. The item started with the whole 6 by 6 "btn", so both size and
    // colour must change.
    page->SetSpriteImage(SString(u"target"), SString(u"alt:RECT(1,1,4,3)"));
    EXPECT_EQ((std::pair<i32, i32>{4, 3}), SizeOf(target));
    EXPECT_EQ(kOtherColour, sprite_test::PixelAt(target->GetImage(), 0, 0));
    page->SetSpriteImage(SString(u"nowhere"), SString(u"btn"));
    EXPECT_EQ((std::pair<i32, i32>{4, 3}), SizeOf(target)) << "no such item: nothing changes";
    // An unknown item and an unknown picture are handled differently: the first leaves everything
    // as it was, the second takes away the image the item had.
    page->SetSpriteImage(SString(u"target"), SString(u"unknown"));
    EXPECT_EQ(nullptr, target->GetImage()) << "an unknown id shows nothing";

    // This page was not built by a skin manager, so it has nothing to look "btn" up in, even
    // though the fixture's skin declares it. The page owns the child, and the raw pointer stays
    // usable while the page lives.
    ZGLSpriteFormed bare;
    auto* child = new ZGLSprite;
    child->SetID(SString(u"x"));
    bare.AddOwnedChild(child);
    bare.SetSpriteImage(SString(u"x"), SString(u"btn"));
    EXPECT_EQ(nullptr, child->GetImage()) << "a page without a skin";
}

TEST_F(FormedPage, StoredFormNamesTheSkinThroughTheSavingMapper) {
    const std::unique_ptr<ZGLSpriteFormed> page = Create(u"radios");
    ASSERT_NE(nullptr, page);
    // The skin itself is not stored with the page. The mapper ties the object to the name "skin",
    // and loading turns that name back into a pointer to the same object.
    ZGLObjectSavingMapper mapper;
    ASSERT_TRUE(mapper.AddObject(u"skin", &skin));

    sprite_test::Bytes named, unnamed;
    {
        // The mapper is in effect for the life of this scope, which therefore covers both the save
        // and the load. The block ends it before the save without a mapper below.
        ZGLObjectSavingMapperScope scope(&mapper);
        ASSERT_TRUE(scope.IsRegistered());
        named = sprite_test::SaveRecord(page.get());
        std::unique_ptr<ZGLObject> back = sprite_test::LoadRecord(named);
        auto* read = SSystem::DynamicCast<ZGLSpriteFormed>(back.get());
        ASSERT_NE(nullptr, read);
        EXPECT_EQ(&skin, read->GetSkinManager());
        EXPECT_EQ(4u, read->GetChildCount());
    }
    ASSERT_GE(named.size(), 12u);
    // The name is the last thing in the record: a four-byte little-endian count of 4 characters,
    // then four two-byte characters, 4 + 4 * 2 = 12 bytes.
    const std::vector<u8> tail(named.end() - 12, named.end());
    EXPECT_EQ((std::vector<u8>{4, 0, 0, 0, 's', 0, 'k', 0, 'i', 0, 'n', 0}), tail);

    unnamed = sprite_test::SaveRecord(page.get());  // no mapper: an empty name
    // An empty name still writes its count of zero, so the record loses just the 8 bytes of the
    // characters.
    ASSERT_EQ(named.size() - 8, unnamed.size());
    EXPECT_EQ((std::vector<u8>{0, 0, 0, 0}), std::vector<u8>(unnamed.end() - 4, unnamed.end()));
    {
        // A mapper is in effect again, so the null skin below comes from the empty name and not
        // from a missing mapper. The page itself still loads.
        ZGLObjectSavingMapperScope scope(&mapper);
        std::unique_ptr<ZGLObject> back = sprite_test::LoadRecord(unnamed);
        auto* read = SSystem::DynamicCast<ZGLSpriteFormed>(back.get());
        ASSERT_NE(nullptr, read);
        EXPECT_EQ(nullptr, read->GetSkinManager());
    }

    // Writes cut short anywhere in the name fail; so do reads.
    ZGLObjectSavingMapperScope scope(&mapper);
    nbx_test::MemoryFile whole;
    ASSERT_EQ(0, page->WriteObject(&whole));
    const u64 length = whole.Bytes().size();
    // With 12 bytes for the name, these limits stop the write before its count, in the middle of
    // the count and before the last character.
    for (u64 limit : {length - 12, length - 10, length - 2}) {
        nbx_test::MemoryFile out;
        out.SetWriteLimit(limit);
        EXPECT_EQ(1, page->WriteObject(&out)) << limit;
    }
    // Cutting 2 bytes leaves three of the four characters, and cutting 6 leaves the count and one
    // character. The count promises more than is there, so the load must give null and not a page
    // with a shortened name.
    for (std::size_t cut : {std::size_t{2}, std::size_t{6}}) {
        sprite_test::Bytes shortened(named.begin(), named.end() - static_cast<long>(cut));
        nbx_test::MemoryFile in(shortened);
        in.SetPosition(0);
        EXPECT_EQ(nullptr, ZGLObject::LoadObject(&in)) << cut;
    }
}

TEST_F(FormedPage, DuplicateKeepsTheSkin) {
    const std::unique_ptr<ZGLSpriteFormed> page = Create(u"dialog");
    ASSERT_NE(nullptr, page);
    std::unique_ptr<ZGLObject> copy(page->Duplicate());
    auto* formed = SSystem::DynamicCast<ZGLSpriteFormed>(copy.get());
    ASSERT_NE(nullptr, formed);
    // The copy points to the same skin manager as the page and does not get one of its own, so the
    // skin must outlive both.
    EXPECT_EQ(&skin, formed->GetSkinManager());
    EXPECT_TRUE(formed->IsBuffered());
    // Removing the package leaves the page and its widgets standing, without
    // their pictures.
    skin.RemoveSkinResource();
    ZGLSprite* background = Find(page.get(), u"ID_BG");
    ASSERT_NE(nullptr, background);
    // Removing the resources empties the skin but does not destroy the manager object, so the
    // page's pointer to it is kept and stays valid.
    EXPECT_EQ(&skin, page->GetSkinManager());
}

}  // namespace
}  // namespace formed_page_test
