// ZGLSpriteEditColumn: line numbers beside an edit sprite. The column
// holds the edit as its child, places it right of a number area and draws
// the number of each line in view at the height of the line's first row.
// It listens to the edit in place of the edit's former listener, which
// still hears every notification through the column.
//
// The column lays itself out for a size set with SetLayoutSize; without
// one it shows no numbers. A colour listener may colour single numbers.
#pragma once

#include <memory>
#include "base/object/two_base_class.h"

#include "graphics/font/font_object.h"
#include "graphics/object/image_holder.h"
#include "runtime/object/reference.h"
#include "sprite/core/sprite.h"
#include "sprite/widgets/edit/sprite_edit.h"

namespace ZerovaGL {

class ZGLSpriteEditColumn : public ZGLSprite, public ZGLSpriteEditListener {
    // Cast to the listener's own record, it gives the listener part.
    NBX_DECLARE_CLASS_OF_TWO_BASES(ZGLSprite, ZGLSpriteEditListener)

public:
    // The numbers' font and the number area's widths in pixels.
    struct NumberFont {
        u32 nStyles = 0;
        i32 nSize = 0;
        SSystem::SString strFace;
        i32 nMinWidth = 0;     // least width of the number area
        i32 nLeftMargin = 0;   // left of the number area
        i32 nRightMargin = 0;  // between the number area and the edit
    };

    // Chooses the colour of single line numbers.
    class Listener : public SSystem::SObject {
        NBX_DECLARE_CLASS()

    public:
        // The ARGB colour of the number of the line that starts at
        // `lineStart` and stands at `y`, or kRenderedColor for the digits
        // as rendered (the default).
        virtual u32 GetLineNumberColor(ZGLSpriteEditColumn* column, ZGLSpriteEdit* edit,
                                       u32 lineStart, ZGLImageObject* numberImage, i32 y);
    };

    static constexpr u32 kRenderedColor = 0xFFFFFFFF;
    // The digits of a number drawn at most.
    static constexpr int kMaxDigits = 15;

    ZGLSpriteEditColumn();
    // Waits for the graphics lock, leaves the parent, then lets the edit go
    // as DetachEdit does.
    ~ZGLSpriteEditColumn() override;

    // ---- the sprite's operations ----
    // A column of default sprite settings (not focusable) with the number
    // font, the layout size and a copy of the edit.
    ZGLObject* Duplicate() override;
    // The sprite's part, the number font, the face, the layout size, the
    // edit's child index and the owned flag; 1 when anything is short.
    [[nodiscard]] int WriteObject(SSystem::SFileInterface* stream) override;
    // The edit is the child at the stored index when it is an edit sprite;
    // the stored size is dropped (the column is not laid out).
    [[nodiscard]] int ReadObject(SSystem::SFileInterface* stream) override;
    void UpdateChildrenBuffer(int eye) override;
    // The children, then the numbers over them.
    void PaintChildren(ZGLPaintContextInterface* context, int eye) override;

    // ---- the edit's listener: each is passed on ----
    void OnTextChanged(ZGLSpriteEdit* edit) override;
    void OnSelectionChanged(ZGLSpriteEdit* edit) override;
    void OnScrolled(ZGLSpriteEdit* edit) override;
    void OnFilterText(ZGLSpriteEdit* edit, SSystem::SString& text) override;

    // ---- the edit ----
    // Lets the current edit go, then takes `edit` as an owned child and
    // listens to it; 1 for null.
    int SetEdit(ZGLSpriteEdit* edit);
    // Gives the edit its former listener back, detaches it and deletes it
    // when it was owned (by the column or by its child entry); 0.
    int DetachEdit();
    ZGLSpriteEdit* GetEdit() const { return edit.Get(); }
    ZGLSpriteEditListener* GetNextListener() const { return nextListener.Get(); }

    // ---- numbers ----
    // Renders the ten digits, then lays out.
    void SetNumberFont(const NumberFont& font);
    const NumberFont& GetNumberFont() const { return numberFont; }
    // The column's size; the edit gets the width right of the numbers.
    void SetLayoutSize(i32 width, i32 height);
    i32 GetLayoutWidth() const { return width; }
    i32 GetLayoutHeight() const { return height; }
    // Null detaches.
    void SetColorListener(Listener* listener);
    Listener* GetColorListener() const { return colorListener.Get(); }
    void UpdateLayout();
    void DrawNumbers();
    // `number` right-aligned in `areaWidth` from x, centred in the edit's
    // line pitch from y, in `color` (kRenderedColor: as rendered).
    void DrawNumber(ZGLImageObject* image, i32 x, i32 y, u64 number, i32 areaWidth, u32 color);
    i32 GetDigitPitch() const { return digitPitch; }
    i32 GetNumberAreaWidth() const { return numberAreaWidth; }
    ZGLImageObject* GetNumberImage() const { return numberImage.get(); }
    bool IsNumbersDirty() const { return dirty; }

private:
    struct Digit {
        ZGLGlyphMetrics metrics;
        std::unique_ptr<ZGLImage> image;  // null when the glyph failed
    };

    // The number area needs drawing and repainting.
    void MarkNumbersDirty();

    SSystem::SSmartReference<ZGLSpriteEdit> edit;
    bool owned = false;
    SSystem::SSmartReference<ZGLSpriteEditListener> nextListener;
    SSystem::SSmartReference<Listener> colorListener;
    NumberFont numberFont;
    i32 width = 0;
    i32 height = 0;
    i32 digitPitch = 8;
    Digit digits[10];
    std::unique_ptr<ZGLImage> scratch;
    bool dirty = false;
    u32 lineCount = 0;
    i32 numberAreaWidth = 0;
    std::unique_ptr<ZGLImage> numberImage;
};

}  // namespace ZerovaGL
