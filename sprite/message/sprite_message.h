// ZGLSpriteMessage: the message-window text sprite. Scripts add text or
// markup piece by piece; it lays the text out with a persistent pen, turns
// every visible character into a letter with its own start time and shows
// the letters one after the other with a fade-in, with ruby readings,
// hyperlinks, inline skin images, alignment, phrases, typing speed and
// pauses.
#pragma once

#include <memory>
#include <vector>

#include "graphics/font/font.h"
#include "graphics/object/image_holder.h"
#include "runtime/xml/xml_document.h"
#include "sprite/core/sprite.h"
#include "sprite/skin/skin_manager.h"
#include "sprite/text/sprite_text.h"

namespace ZerovaGL {

class ZGLSpriteMessage : public ZGLSprite {
    NBX_DECLARE_CLASS()

public:
    // How letters appear: their spacing in time and the start of their
    // fade-in (offset, scale, rotation).
    struct ViewActionStyle {
        struct Vector {
            float x;
            float y;
        };
        i32 msecPerChar = 0;
        i32 msecFade = 0;
        Vector vMove = {0, 0};
        Vector vZoom = {1.0f, 1.0f};
        float zRotation = 0;  // degrees
    };

    // Link states.
    static constexpr u32 linkNormal = 0;
    static constexpr u32 linkFocus = 1;
    static constexpr u32 linkPushing = 2;

    // The base appearance of a message; stored as 244 bytes.
    struct MessageStyle {
        static constexpr u32 kStoredSize = 244;

        ZGLSpriteText::TextStyle textStyle;
        ZGLFontStyle rubyFont;  // all 0 and no face by default
        ZGLLetteringDecoration linkDecorations[3] = {
            {0, 0xFF0000FF, 0, 0, 0, {0, 0}},
            {0, 0xFFFF0000, 0, 0, 0, {0, 0}},
            {0, 0xFFFFFF00, 0, 0, 0, {0, 0}},
        };
        ViewActionStyle viewAction;

        // Pointer words as 0, then 4 bytes of padding.
        void Store(u8 (&out)[kStoredSize]) const;
        // Numbers only: faces and the prohibition list stay as they are.
        void Load(const u8 (&in)[kStoredSize]);
    };

    struct MessageLink {
        u32 state = linkNormal;
        std::vector<ZGLRect> rectangles;  // inclusive, one per line of the link
        std::unique_ptr<ZGLImageObject> images[3];
        SSystem::SString href;
    };

    struct MessageLetter {
        std::unique_ptr<MessageLink> link;  // a link letter has no image
        std::unique_ptr<ZGLImageObject> image;
        i32 x = 0;
        i32 y = 0;
        i32 offsetX = 0;
        i32 offsetY = 0;
        i32 advanceX = 0;
        i32 advanceY = 0;
        u32 start = 0;  // milliseconds
    };

    // Markup below this depth of nested elements is not processed.
    static constexpr int kMaxMarkupDepth = 64;

    ZGLSpriteMessage();
    ~ZGLSpriteMessage() override;

    // ---- the sprite's operations ----
    ZGLObject* Duplicate() override;
    [[nodiscard]] int WriteObject(SSystem::SFileInterface* stream) override;
    // 1 also when anything after the sprite's own part is short.
    [[nodiscard]] int ReadObject(SSystem::SFileInterface* stream) override;
    void OnTimer(u32 elapsed) override;
    void PaintImage(ZGLPaintContextInterface* context, const ZGLPaintParameter* param,
                    ZGLImageObject* image) override;
    bool GetRectangle(ZGLRect* out) override;
    bool IsHitSprite(double x, double y) override;
    // The markup added so far.
    SSystem::SString GetText() override;
    // ClearMessage, then AddMessageXML.
    void SetText(const SSystem::SString& text) override;
    // Lays the whole message out again with the face (and size, unless 0)
    // and shows everything at once.
    void SetTextFont(const SSystem::SString& face, i32 size) override;
    bool OnMouseMove(double x, double y, u64 flags, u64 extra) override;
    bool OnMouseLeave(u64 flags, u64 extra) override;
    bool OnLButtonDown(double x, double y, u64 flags, u64 extra) override;
    bool OnLButtonUp(double x, double y, u64 flags, u64 extra) override;

    // Opens a non-empty href with the shell's open action.
    virtual void OnLinkClicked(MessageLink* link);

    // ---- style ----
    void SetTextStyle(const ZGLSpriteText::TextStyle& style);
    const ZGLSpriteText::TextStyle& GetTextStyle() const { return style.textStyle; }
    const MessageStyle& GetMessageStyle() const { return style; }
    void SetRubyFontStyle(const ZGLFontStyle& font);
    // The colours of links in their normal, focus and pushing states.
    void SetLinkDecorations(const ZGLLetteringDecoration (&decorations)[3]);
    void SetViewActionStyle(const ViewActionStyle& action);
    // A message style from `element`: its text style, "ruby" font and
    // "link" decorations.
    static void ReadMessageStyle(MessageStyle* style, const SSystem::SXMLDocument* element);
    void AttachSkin(ZGLSkinManager* skin);
    ZGLSkinManager* GetAttachedSkin() const { return skin.Get(); }

    // ---- the message ----
    void ClearMessage();
    // 0, or 2 when some text did not fit the writable rectangle.
    int AddMessageDocument(const SSystem::SXMLDocument* node);
    int AddMessageXML(const SSystem::SString& text);
    // The markup parsed as the message reads it: its top-level nodes become
    // the children of `out`.
    static void ParseMarkup(SSystem::SXMLDocument* out, const SSystem::SString& text);
    int AddMessageText(const SSystem::SString& text);

    // ---- time ----
    void FlushMessage();
    bool IsMessagePending();
    void SetMessageSpeedRatio(i32 ratio);
    u32 GetCurrentTime() const { return currentTime; }
    u32 GetEndTime() const { return endTime; }
    u32 GetNextStartTime() const { return nextStartTime; }

    // ---- what it holds ----
    ZGLLetteringContext::Point GetNextMessagePoint() const { return context.ptCursor; }
    const ZGLLetteringContext& GetRunningContext() const { return context; }
    const ZGLFontStyle& GetRunningFont() const { return runningFont; }
    int GetMessageCharacterCount() const { return static_cast<int>(letters.size()); }
    const MessageLetter* GetMessageLetter(int index) const;
    // The union of the letters' image rectangles; false without one.
    bool GetCircumscribedRect(ZGLRect* out);
    MessageLink* GetHoveredLink() const { return hovered; }

private:
    // The running state that "font", "style" and "phrase" put back.
    struct SavedState {
        ZGLLetteringContext context;
        ZGLLetteringDecoration decoration;
        ZGLFontStyle font;
    };

    SavedState SaveState() const;
    void RestoreState(const SavedState& saved);
    void RecreateFont();
    void ResetRunningState();
    void GrowExtent(const ZGLRect& rect);
    void AppendLetter(std::unique_ptr<MessageLetter> letter);
    void LetterAdded();
    ZGLFontObject* Font() const { return font.get(); }

    // Markup (message_markup.cpp).
    int Process(const SSystem::SXMLDocument* node, int depth);
    int ProcessChildren(const SSystem::SXMLDocument* node, int depth);
    int ProcessText(const char16_t* text);
    int ProcessFont(const SSystem::SXMLDocument* element, int depth);
    int ProcessStyle(const SSystem::SXMLDocument* element, int depth);
    int ProcessPhrase(const SSystem::SXMLDocument* element, int depth);
    int ProcessRuby(const SSystem::SXMLDocument* element, int depth);
    int ProcessLink(const SSystem::SXMLDocument* element);
    int ProcessImage(const SSystem::SXMLDocument* element);
    int ProcessSpeed(const SSystem::SXMLDocument* element, int depth);
    void LineBreak();
    void AlignLetters(int type, std::size_t first);
    void CopyFrom(ZGLSpriteMessage& source);

    // The link at a point of the sprite, or null.
    MessageLink* FindLink(double x, double y);
    void SetHovered(MessageLink* link);

    std::vector<std::unique_ptr<MessageLetter>> letters;
    bool extentFlag = false;
    ZGLRect extent;
    u32 endTime = 0;
    u32 nextStartTime = 0;
    u32 currentTime = 0;
    i32 speedRatio = 256;
    SSystem::SString prohibition;  // the list the style's context points at
    MessageStyle style;
    SSystem::SSmartReference<ZGLSkinManager> skin;
    ZGLLetteringContext context;
    ZGLLetteringDecoration decoration = {0, 0, 0, 0, 0, {0, 0}};
    ZGLFontStyle runningFont;
    std::unique_ptr<ZGLFont> font;
    SSystem::SXMLDocument document;
    MessageLink* hovered = nullptr;
    // Set while the children of a phrase are processed: a phrase inside
    // another is laid out once (the outer one keeps the whole together), so
    // nested phrases cannot multiply the work.
    bool insidePhrase = false;
};

}  // namespace ZerovaGL
