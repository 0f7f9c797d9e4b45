// The skin manager's page builder: formed pages from "page" and "window"
// descriptions, and the widgets of their items from the named styles.
#include <algorithm>
#include <limits>

#include "media/audio_player.h"
#include "runtime/xml/xml_document.h"
#include "sprite/core/sprite_lock.h"
#include "sprite/drawer/sprite_drawer.h"
#include "sprite/message/sprite_message.h"
#include "sprite/skin/skin_manager.h"
#include "sprite/text/sprite_text.h"
#include "sprite/widgets/edit/sprite_edit.h"
#include "sprite/widgets/image_composer.h"
#include "sprite/widgets/sprite_button.h"
#include "sprite/widgets/sprite_formed.h"
#include "sprite/widgets/sprite_frame.h"
#include "sprite/widgets/sprite_progress_bar.h"
#include "sprite/widgets/sprite_scroll_bar.h"
#include "sprite/widgets/sprite_smart_text_view.h"

namespace ZerovaGL {

using SSystem::SString;
using SSystem::SXMLDocument;

namespace {

// A number of the description, held in the 32-bit range.
i32 Number(const SXMLDocument* element, const char16_t* name, i64 fallback) {
    // A missing attribute gives the fallback. Values beyond the range stop at its ends: 5000000000
    // becomes 2147483647.
    const i64 value = element->GetAttributeNumber(name, fallback);
    return static_cast<i32>(
        std::clamp<i64>(value, std::numeric_limits<i32>::min(), std::numeric_limits<i32>::max()));
}

// For sums made in 64 bits from two 32-bit values, such as an edge plus a width, which could
// overflow if added as i32.
i32 Clamp32(i64 value) {
    return static_cast<i32>(
        std::clamp<i64>(value, std::numeric_limits<i32>::min(), std::numeric_limits<i32>::max()));
}

bool IsTrue(const SXMLDocument* element, const char16_t* name, bool absent) {
    // Only the exact text "true" counts. A present "1" or "yes" is false even where an absent
    // attribute would mean true.
    const SString* value = element->GetAttribute(name);
    return value ? value->CompareWide(u"true") == 0 : absent;
}

SString Text(const SXMLDocument* element, const char16_t* name, const char16_t* fallback) {
    SString out;
    element->GetAttributeString(out, name, fallback);
    return out;
}

// A side of an off-screen buffer a description asks for: the pictures the
// widgets compose stop at the same length, and a larger one would only
// exhaust memory.
bool BufferSideFits(i32 side) {
    return side > 0 && side <= ImageComposer::kMaxExtent;
}

// The audio player of the id with the skin's volume line added, or null.
ZGLAudioPlayer* SkinSound(ZGLSkinManager* skin, const SString& id) {
    ZGLAudioPlayer* sound = skin->GetSound(id.GetText());
    if (sound) {
        // The bit is added to the player's own mask, so its other lines stay, and asking for the
        // same sound again changes nothing. The volume is applied after the mask so that the new
        // line is taken into account.
        sound->SetLineMask(sound->GetLineMask() | 8);
        sound->ApplyVolume();
    }
    return sound;
}

// A button of the style with its sounds, sized, with a caption.
ZGLSpriteButton* MakeButton(ZGLSkinManager* skin, const SXMLDocument* style, const SString& focusId,
                            const SString& pushedId, const i32* width, const i32* height,
                            const SString* caption) {
    ZGLSpriteButton::ButtonStyle made;
    ZGLSpriteButton::ReadButtonStyle(skin, &made, style);
    ZGLAudioPlayer* focus = SkinSound(skin, focusId);
    ZGLAudioPlayer* pushed = SkinSound(skin, pushedId);
    auto* button = new ZGLSpriteButton;
    if (!button)
        return nullptr;
    button->SetButtonStyle(made);
    SpriteLock lock;
    // A null pointer stands for the size of the normal state's picture, which is what CreateButton
    // relies on. CreateButtonItem passes both pointers at all times, so an item without a width
    // hands on 0, not the picture's width.
    button->SetButtonSize(width ? *width : made.imgButton[ZGLSpriteButton::statusNormal].width,
                          height ? *height : made.imgButton[ZGLSpriteButton::statusNormal].height);
    if (caption)
        button->SetText(*caption);
    button->AttachSoundEffect(focus, pushed);
    return button;
}

}  // namespace

// ---- pages ----

ZGLSpriteFormed* ZGLSkinManager::CreateFormedPage(const char16_t* id) {
    const SXMLDocument* element = GetPage(id);
    if (!element)
        return nullptr;
    auto* page = new ZGLSpriteFormed;
    if (!page)
        return nullptr;
    // The page is not yet in anyone else's hands, so a failed setup deletes it here, along with
    // the children it owns.
    if (SetupPage(page, element) != 0 || CreateItems(page, element) != 0) {
        delete page;
        return nullptr;
    }
    return page;
}

// Fills a page the caller already has. On failure the page is not deleted and stays the caller's,
// but it may already have lost its children, since SetupPage detaches them before it checks the
// description.
int ZGLSkinManager::BuildFormedPage(ZGLSpriteFormed* page, const char16_t* id) {
    const SXMLDocument* element = GetPage(id);
    if (!page || !element || SetupPage(page, element) != 0)
        return 1;
    return CreateItems(page, element);
}

int ZGLSkinManager::SetupPage(ZGLSpriteFormed* page, const SXMLDocument* element) {
    if (!page || !element)
        return 1;
    // Done first so that building into a used page does not stack the new items on the old ones.
    page->DetachAllChildren();
    const SString& kind = element->GetTag();
    if (kind.CompareWide(u"window") == 0) {
        const SString background = Text(element, u"bg", u"");
        ZGLImageClip clip;
        // A window takes its size from its background picture, so without a readable clip there is
        // no window.
        if (ParseImageClip(&clip, background.GetText()) != 0)
            return 1;
        ZGLImageBufferInfo info;
        if (clip.GetImage()->GetImageInfo(&info) != NBX_SUCCESS)
            return 1;
        // The buffer has the clip's size but the format of the whole picture. The sides are tested
        // before the buffer is asked for, so an oversized clip never gets that far.
        if (!BufferSideFits(clip.width) || !BufferSideFits(clip.height) ||
            page->CreateBuffer(clip.width, clip.height, info.format, 32, 0, false, false) != 0)
            return 1;
        auto* sprite = new ZGLSprite;
        if (!sprite)
            return 1;
        sprite->SetID(SString(ZGLSpriteFormed::kBackgroundID));
        // The background has a fixed priority of its own, apart from those CreateItems counts up
        // for the items.
        sprite->ChangePriority(ZGLSpriteFormed::kBackgroundPriority);
        sprite->AttachAnimation(clip.GetImage(), clip.clip);
        page->AddOwnedChild(sprite);
    } else if (kind.CompareWide(u"page") == 0) {
        // Pages are buffered unless the attribute is present and not "true". Only a buffered page
        // needs a width and height, and lacking either makes the setup fail.
        if (IsTrue(element, u"buffered", true)) {
            const i32 width = Number(element, u"width", 0);
            const i32 height = Number(element, u"height", 0);
            if (width == 0 || height == 0)
                return 1;
            if (!BufferSideFits(width) || !BufferSideFits(height) ||
                page->CreateBuffer(width, height, 0, 32, 0, false, false) != 0)
                return 1;
        } else {
            // A page that is being rebuilt may still hold the buffer of its earlier description.
            page->ReleaseBuffer();
        }
        page->SetPosition(Number(element, u"x", 0), Number(element, u"y", 0));
    }
    // Any other tag also arrives here: such a page is emptied and given the skin, with no buffer
    // or position set.
    page->SetSkinManager(this);
    return 0;
}

int ZGLSkinManager::CreateItems(ZGLSpriteFormed* page, const SXMLDocument* element) {
    if (!page || !element)
        return 0;
    using Builder = ZGLSprite* (ZGLSkinManager::*)(const SXMLDocument*);
    struct Kind {
        const char16_t* name;
        Builder build;
    };
    // Maps an item's tag to the method that builds it. A new kind needs a row here and a builder
    // of the same signature that returns a new sprite, or null to leave the item out.
    static constexpr Kind kKinds[] = {
        {u"rectangle", &ZGLSkinManager::CreateRectangleItem},
        {u"image", &ZGLSkinManager::CreateImageItem},
        {u"static_frame", &ZGLSkinManager::CreateStaticFrameItem},
        {u"static_text", &ZGLSkinManager::CreateStaticTextItem},
        {u"smart_text", &ZGLSkinManager::CreateSmartTextItem},
        {u"edit_text", &ZGLSkinManager::CreateEditTextItem},
        {u"progress_bar", &ZGLSkinManager::CreateProgressBarItem},
        {u"button", &ZGLSkinManager::CreateButtonItem},
        {u"scroll_bar", &ZGLSkinManager::CreateScrollBarItem},
    };
    for (u32 i = 0; i < element->GetChildCount(); ++i) {
        const SXMLDocument* item = element->GetChildAt(i);
        if (!item || item->GetKind() != SXMLDocument::typeElement)
            continue;
        const Kind* kind = std::find_if(std::begin(kKinds), std::end(kKinds), [&](const Kind& k) {
            return item->GetTag().CompareWide(k.name) == 0;
        });
        // Elements with an unlisted tag are passed over without failing the page.
        if (kind == std::end(kKinds))
            continue;
        ZGLSprite* sprite = (this->*kind->build)(item);
        // A builder that finds its style or size missing costs the page that one item; the rest
        // are still built.
        if (!sprite)
            continue;
        const ZGLSprite::Parameter& placed = sprite->GetParameter();
        // Each axis is decided alone: with only "x" given, y stays where the builder left it.
        const double x = item->GetAttribute(u"x") ? Number(item, u"x", 0) : placed.vDst.x;
        const double y = item->GetAttribute(u"y") ? Number(item, u"y", 0) : placed.vDst.y;
        sprite->SetPosition(x, y);
        // The index counts every child node, skipped ones included, so an element at index 2 gets
        // 256 + 32 = 288 whatever stands before it. Later items get higher priorities, in steps of
        // 16. The product is made in 64 bits and clamped because a large index would overflow 32.
        sprite->ChangePriority(Clamp32(256 + 16 * static_cast<i64>(i)));
        if (const SString* id = item->GetAttribute(u"id"))
            sprite->SetID(*id);
        u64 flags = 0;
        // The flag has the opposite sense of the attribute: it is set when "group" is present and
        // not "true", and an item without the attribute does not get it.
        if (!IsTrue(item, u"group", true))
            flags |= ZGLSpriteButton::uiGroupContinued;
        if (IsTrue(item, u"tab_stop", false))
            flags |= ZGLSprite::uiFocusable;
        if (flags)
            sprite->ModifyUIFlags(flags, 0);
        // From here the page owns the sprite, so nothing below may delete it.
        page->AddOwnedChild(sprite);
        if (const SString* path = item->GetAttribute(u"scroll_bar")) {
            // Only sprites already on the page can be found, so a scroll bar must stand before the
            // item that names it. A bar listed later leaves the item without one, and no error is
            // reported.
            if (ZGLSprite* bar = page->FindSprite(*path)) {
                sprite->AttachScrollBar(bar, ZGLSprite::scrollDefault);
                auto* scrollBar = SSystem::DynamicCast<ZGLSpriteScrollBar>(bar);
                auto* listener = SSystem::DynamicCast<ZGLSpriteScrollListener>(sprite);
                // The listener link needs a real scroll bar on one side and a scroll listener on
                // the other. Other pairs keep just the attachment above.
                if (scrollBar && listener)
                    scrollBar->AttachScrollListener(listener);
            }
        }
        // Commands run last, when the sprite has its position, id, flags, parent and scroll bar. A
        // failing command stops neither the others nor the page.
        if (const SXMLDocument* commands = item->GetChildByTag(u"command")) {
            for (u32 c = 0; c < commands->GetChildCount(); ++c) {
                SXMLDocument* command = commands->GetChildAt(c);
                if (command && command->GetKind() == SXMLDocument::typeElement)
                    static_cast<void>(sprite->InvokeCommand(command));
            }
        }
    }
    return 0;
}

// ---- item builders ----

ZGLSprite* ZGLSkinManager::CreateRectangleItem(const SXMLDocument* element) {
    auto* rectangle = new ZGLSpriteRectangle;
    if (!rectangle)
        return nullptr;
    // The colour bypasses Number on purpose of range: an opaque black of 0xFF000000 is 4278190080,
    // which the clamp would cut to 2147483647. The cast keeps its low 32 bits.
    rectangle->SetRectStyle({Number(element, u"width", 0), Number(element, u"height", 0),
                             static_cast<u32>(element->GetAttributeNumber(u"color", 0))});
    return rectangle;
}

ZGLSprite* ZGLSkinManager::CreateImageItem(const SXMLDocument* element) {
    auto* sprite = new ZGLSprite;
    if (!sprite)
        return nullptr;
    ZGLImageClip clip;
    // When the clip cannot be read, the sprite is still returned without a picture, so its id,
    // position and commands keep working.
    if (ParseImageClip(&clip, Text(element, u"rsrc", u"").GetText()) == 0)
        sprite->AttachAnimation(clip.GetImage(), clip.clip);
    return sprite;
}

ZGLSprite* ZGLSkinManager::CreateStaticFrameItem(const SXMLDocument* element) {
    const SXMLDocument* style = GetStyle(Text(element, u"style", u"").GetText());
    const i32 width = Number(element, u"width", 0);
    const i32 height = Number(element, u"height", 0);
    if (!style || width == 0 || height == 0)
        return nullptr;
    ZGLSpriteFrame::FrameLayout layout;
    ZGLSpriteFrame::ReadFrameLayout(this, &layout, style);
    auto* frame = new ZGLSpriteFrame;
    if (!frame)
        return nullptr;
    // The layout is set before the size, so the frame already knows its parts when it is sized.
    frame->SetFrameLayout(layout);
    SpriteLock lock;
    frame->SetFrameSize(width, height);
    return frame;
}

ZGLSprite* ZGLSkinManager::CreateStaticTextItem(const SXMLDocument* element) {
    const SXMLDocument* style = GetStyle(Text(element, u"style", u"").GetText());
    if (!style)
        return nullptr;
    ZGLSpriteText::TextStyle textStyle;
    ZGLSpriteText::ReadTextStyle(&textStyle, style);
    ZGLRect& area = textStyle.context.rectWritable;
    // The area includes its last pixel, hence the 1: a style reaching from 10 to 109 gives a
    // default width of 100. Unlike in the other text items, a missing size therefore falls back on
    // the style.
    const i32 width = Number(element, u"width", static_cast<i64>(area.right) - area.left + 1);
    const i32 height = Number(element, u"height", static_cast<i64>(area.bottom) - area.top + 1);
    if (width == 0 || height == 0)
        return nullptr;
    // The style's left and top stay and only the far edges move. With left at 10, a width of 200
    // puts right at 209.
    area.right = Clamp32(static_cast<i64>(area.left) + width - 1);
    area.bottom = Clamp32(static_cast<i64>(area.top) + height - 1);
    auto* text = new ZGLSpriteText;
    if (!text)
        return nullptr;
    text->SetTextStyle(textStyle);
    text->SetText(Text(element, u"text", u""));
    return text;
}

ZGLSprite* ZGLSkinManager::CreateSmartTextItem(const SXMLDocument* element) {
    const SXMLDocument* style = GetStyle(Text(element, u"style", u"").GetText());
    const i32 width = Number(element, u"width", 0);
    const i32 height = Number(element, u"height", 0);
    if (!style || width == 0 || height == 0 || !BufferSideFits(width) || !BufferSideFits(height))
        return nullptr;
    ZGLSpriteMessage::MessageStyle messageStyle;
    ZGLSpriteMessage::ReadMessageStyle(&messageStyle, style);
    // The text runs on below the view: its height is open-ended.
    ZGLRect& area = messageStyle.textStyle.context.rectWritable;
    area.right = Clamp32(static_cast<i64>(area.left) + width - 1);
    // Gives the text 32767 rows from the top, whatever the item's height; that height sizes only
    // the view.
    area.bottom = Clamp32(static_cast<i64>(area.top) + 32766);
    auto* view = new ZGLSpriteSmartTextView;
    if (!view)
        return nullptr;
    // The view has no owner yet, so a failure must delete it here.
    if (view->SetViewSize(width, height, true) != 0) {
        delete view;
        return nullptr;
    }
    view->SetMessageStyle(messageStyle);
    // The text's "style" and "xfont" elements name this skin's styles and
    // pictures.
    view->AttachSkin(this);
    // The text comes last, once the style and the skin that its elements refer to are in place.
    view->SetText(Text(element, u"text", u""));
    return view;
}

ZGLSprite* ZGLSkinManager::CreateEditTextItem(const SXMLDocument* element) {
    const SXMLDocument* style = GetStyle(Text(element, u"style", u"").GetText());
    const i32 width = Number(element, u"width", 0);
    const i32 height = Number(element, u"height", 0);
    if (!style || width == 0 || height == 0 || !BufferSideFits(width) || !BufferSideFits(height))
        return nullptr;
    ZGLSpriteEdit::EditStyle editStyle;
    // The style's own "type" picks the reader. Without it, or with any value other than
    // "edit_text", the style is read as the second form.
    if (Text(style, u"type", u"edit_text2").CompareWide(u"edit_text") == 0)
        ZGLSpriteEdit::ReadEditTextStyle(&editStyle, style);
    else
        ZGLSpriteEdit::ReadEditText2Style(&editStyle, style);
    ZGLRect& area = editStyle.textStyle.context.rectWritable;
    area.right = Clamp32(static_cast<i64>(area.left) + width - 1);
    area.bottom = Clamp32(static_cast<i64>(area.top) + height - 1);
    auto* edit = new ZGLSpriteEdit;
    if (!edit)
        return nullptr;
    // The buffer has the same width and height as the writable area set above, so the two must be
    // changed together.
    if (edit->CreateBuffer(width, height, 0, 32, 0, false, false) != 0) {
        delete edit;
        return nullptr;
    }
    edit->SetEditStyle(editStyle);
    edit->SetItemName(Text(element, u"item_name", u""));
    edit->SetText(Text(element, u"text", u""));
    return edit;
}

ZGLSprite* ZGLSkinManager::CreateProgressBarItem(const SXMLDocument* element) {
    const SXMLDocument* style = GetStyle(Text(element, u"style", u"").GetText());
    if (!style)
        return nullptr;
    ZGLSpriteProgressBar::BarLayout layout;
    ZGLSpriteProgressBar::ReadBarLayout(this, &layout, style);
    auto* bar = new ZGLSpriteProgressBar;
    if (!bar)
        return nullptr;
    bar->SetBarLayout(layout);
    const i32 width = Number(element, u"width", 0);
    SpriteLock lock;
    // The one "width" fills both arguments, and an item without it passes 0 for both.
    bar->SetBarLength(width, width);
    return bar;
}

ZGLSprite* ZGLSkinManager::CreateButtonItem(const SXMLDocument* element) {
    const SXMLDocument* style = GetStyle(Text(element, u"style", u"").GetText());
    if (!style)
        return nullptr;
    const i32 width = Number(element, u"width", 0);
    const i32 height = Number(element, u"height", 0);
    const SString caption = Text(element, u"text", u"");
    // An item may name its own sounds; otherwise it gets the same two ids that CreateButton uses.
    return MakeButton(this, style, Text(element, u"focus_se", u"IDSE_BUTTON_FOCUS"),
                      Text(element, u"pushed_se", u"IDSE_BUTTON_PUSHED"), &width, &height,
                      &caption);
}

// Makes a button straight from a style, with no page item behind it: no caption, the normal
// picture's size and the default sounds. The caller receives it without a parent and has to place
// it. Null when the style is unknown.
ZGLSpriteButton* ZGLSkinManager::CreateButton(const char16_t* styleId) {
    const SXMLDocument* style = GetStyle(styleId);
    if (!style)
        return nullptr;
    return MakeButton(this, style, SString(u"IDSE_BUTTON_FOCUS"), SString(u"IDSE_BUTTON_PUSHED"),
                      nullptr, nullptr, nullptr);
}

ZGLSprite* ZGLSkinManager::CreateScrollBarItem(const SXMLDocument* element) {
    const SXMLDocument* style = GetStyle(Text(element, u"style", u"").GetText());
    if (!style)
        return nullptr;
    ZGLSpriteScrollBar::ScrollBarLayout layout;
    ZGLSpriteScrollBar::ReadScrollBarLayout(this, &layout, style);
    auto* bar = new ZGLSpriteScrollBar;
    if (!bar)
        return nullptr;
    bar->SetScrollBarLayout(layout);
    const i32 width = Number(element, u"width", 0);
    SpriteLock lock;
    bar->SetScrollBarLength(width);
    // Comes after both the layout and the length are set, since it arranges the bar from them.
    bar->LayoutScrollBar();
    return bar;
}

}  // namespace ZerovaGL
