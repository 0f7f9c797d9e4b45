// ZGLSpriteSmartTextView: a scrolling view of a long marked-up text. The
// text is split into paragraphs at line feeds and "br" elements; each
// paragraph is laid out as a message sprite of its own only when it comes
// into view, placed by the scroll position, and dropped again when it
// leaves the view. The view scrolls by drag and wheel and follows (and
// drives) a scroll bar as that bar's scroll listener.
#pragma once

#include <memory>
#include <vector>
#include "base/object/two_base_class.h"

#include "runtime/object/reference.h"
#include "runtime/xml/xml_document.h"
#include "sprite/core/sprite.h"
#include "sprite/message/sprite_message.h"
#include "sprite/widgets/sprite_scroll_bar.h"

namespace ZerovaGL {

class ZGLSkinManager;

class ZGLSpriteSmartTextView : public ZGLSprite, public ZGLSpriteScrollListener {
    // Cast to the listener's own record, it gives the listener part.
    NBX_DECLARE_CLASS_OF_TWO_BASES(ZGLSprite, ZGLSpriteScrollListener)

public:
    // One paragraph of the text.
    struct Paragraph {
        // Laid out while the paragraph is in view; also a child of the view.
        std::unique_ptr<ZGLSpriteMessage> message;
        // Copies of the text's top-level nodes, or pieces of text nodes.
        SSystem::SXMLDocument document;
        i32 top = 0;      // y in the content
        i32 height = -1;  // -1 until laid out once
    };

    ZGLSpriteSmartTextView();
    // Waits for the graphics lock, leaves the parent, releases the buffer
    // and deletes the paragraphs.
    ~ZGLSpriteSmartTextView() override;

    // ---- the sprite's operations ----
    // Style, skin, view size (with a buffer when this view has one) and
    // the text; the sprite part as any sprite copies it.
    ZGLObject* Duplicate() override;
    // The sprite's part (without the paragraphs' sprites, which the text
    // makes again), then the view's; 1 when anything is short.
    [[nodiscard]] int WriteObject(SSystem::SFileInterface* stream) override;
    [[nodiscard]] int ReadObject(SSystem::SFileInterface* stream) override;
    // The sprite's own rectangle joined with the view area.
    bool GetRectangle(ZGLRect* out) override;
    SSystem::SString GetText() override;
    void SetText(const SSystem::SString& text) override;
    // The face (through ResolveFaceList) for the text and the ruby; the
    // size is ignored.
    void SetTextFont(const SSystem::SString& face, i32 size) override;
    // Direction 1 the horizontal position, any other the vertical one.
    i32 GetScrollPos(i32 direction) override;
    void SetScrollPos(i32 position, i32 direction) override;
    // 0 for direction 1, else the content height.
    i32 GetScrollRange(i32 direction) override;
    // Directions 0 and 2 only.
    void AttachScrollBar(ZGLSprite* bar, i32 direction) override;
    void DetachScrollBar(ZGLSprite* bar, i32 direction) override;
    void OnMouseCaptureReleased() override;
    bool OnMouseMove(double x, double y, u64 flags, u64 extra) override;
    bool OnMouseLeave(u64 flags, u64 extra) override;
    bool OnMouseWheel(i32 delta, double x, double y, u64 flags, u64 extra) override;
    bool OnLButtonDown(double x, double y, u64 flags, u64 extra) override;
    bool OnLButtonUp(double x, double y, u64 flags, u64 extra) override;

    // ---- the scroll listener: the bar's position becomes the vertical
    // one; false ----
    bool OnScroll(ZGLSpriteScrollBar* bar, i64 reason) override;

    // ---- view ----
    // Drops the buffer and the size; with `buffered`, makes a buffer of the
    // size (0, or the buffer's error, after which there is no size).
    int SetViewSize(i32 width, i32 height, bool buffered);
    void ClearViewSize();
    i32 GetViewWidth() const { return viewWidth; }
    i32 GetViewHeight() const { return viewHeight; }

    // ---- style and skin ----
    // Text style, ruby font and link decorations (the view action is not
    // used): the ruby takes the text face when it has none, and a ruby
    // size of 0 becomes 2/5 of the text size.
    void SetMessageStyle(const ZGLSpriteMessage::MessageStyle& style);
    const ZGLSpriteMessage::MessageStyle& GetMessageStyle() const { return style; }
    void AttachSkin(ZGLSkinManager* skin);
    ZGLSkinManager* GetAttachedSkin() const;

    // ---- content ----
    // Measured paragraphs to the last one measured, plus one line for each
    // paragraph after it.
    i32 GetContentHeight();
    u32 GetParagraphCount() const { return static_cast<u32>(paragraphs.size()); }
    const Paragraph* GetParagraph(u32 index) const;
    ZGLSprite* GetAttachedScrollBar() const;
    // Places the paragraphs for the scroll position, laying out those that
    // come into view and dropping those that left it.
    void LayoutParagraphs();

private:
    void RebuildParagraphs();
    void DeleteParagraphs();
    // Detaches and deletes the paragraph's sprite.
    void DropMessage(Paragraph& paragraph);
    void MakeMessage(Paragraph& paragraph);
    // One line: pitchLine, or nSize when pitchLine is below 1.
    i64 LinePitch() const;
    // The vertical position moved by `delta`, held in 0 .. content height
    // minus the view height; layout and the bar follow.
    void ScrollBy(i64 delta);
    // The bar's range and position from the content height and the
    // vertical position.
    void UpdateScrollBar();
    // The style's prohibition pointer into this view's string.
    void PointAtOwnTexts();
    // Runs `work` with the paragraphs' sprites out of the child list.
    template <class Work>
    void WithoutParagraphChildren(Work work);

    SSystem::SString prohibition;
    ZGLSpriteMessage::MessageStyle style;
    SSystem::SSmartReference<ZGLSkinManager> skin;
    i32 viewWidth = 0;
    i32 viewHeight = 0;
    i32 scrollX = 0;
    i32 scrollY = 0;
    SSystem::SString text;
    std::vector<std::unique_ptr<Paragraph>> paragraphs;
    SSystem::SSmartReference<ZGLSprite> scrollBar;
    bool dragging = false;
    double lastX = 0;
    double lastY = 0;
};

}  // namespace ZerovaGL
