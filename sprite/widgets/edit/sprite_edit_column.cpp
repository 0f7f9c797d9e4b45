// The line-number column: its edit and the listener chain, the layout,
// copies and the stored form.
#include "sprite/widgets/edit/sprite_edit_column.h"

#include <algorithm>

#include "sprite/core/sprite_lock.h"
#include "sprite/core/sprite_stream.h"
#include "sprite/imager/sprite_imager.h"
#include "sprite/widgets/widget_values.h"

// Keeps a number area beside a child edit by taking the edit's listener slot and remembering the
// former listener. Each notification goes to that former listener first. Text and scroll changes
// then mark the numbers dirty, and a changed line count also runs UpdateLayout. UpdateLayout
// derives the area's width from the count, then moves and resizes the edit and the number image.
// It does nothing until there is an edit and a nonzero size, so a column filled by ReadObject
// needs SetLayoutSize before it shows numbers.
NBX_IMPLEMENT_CLASS_OF_TWO_BASES(ZerovaGL::ZGLSpriteEditColumn, ZerovaGL::ZGLSprite,
                                 ZerovaGL::ZGLSpriteEditListener);

NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLSpriteEditColumn::Listener, SSystem::SObject);

namespace ZerovaGL {

namespace {

// The decimal digits of n.
int DigitCount(u64 n) {
    // Zero counts as one digit. For 1000 the loop divides three times (100, 10, 1) and gives 4.
    int d = 1;
    while (n >= 10) {
        n /= 10;
        ++d;
    }
    return d;
}

}  // namespace

u32 ZGLSpriteEditColumn::Listener::GetLineNumberColor(ZGLSpriteEditColumn*, ZGLSpriteEdit*, u32,
                                                      ZGLImageObject*, i32) {
    // This value is also opaque white in ARGB, so a listener cannot ask for white as a colour of
    // its own.
    return kRenderedColor;
}

// ---- life ----

ZGLSpriteEditColumn::ZGLSpriteEditColumn() {
    uiFlags |= uiFocusable;
}

ZGLSpriteEditColumn::~ZGLSpriteEditColumn() {
    // Leave the parent under the lock before the numbers and the edit go.
    SpriteDestructionLock lock;
    if (ZGLSprite* owner = GetParent())
        static_cast<void>(owner->DetachChild(this));
    // An edit the column does not own outlives it, so it must get its former listener back here.
    static_cast<void>(DetachEdit());
    numberImage.reset();
    scratch.reset();
}

// ---- the edit ----

int ZGLSpriteEditColumn::SetEdit(ZGLSpriteEdit* value) {
    if (!value)
        return 1;
    SpriteLock lock;
    // Without this return, setting the same edit again would run DetachEdit, which deletes an
    // owned edit, and then use the deleted object.
    if (value == edit.Get())
        return 0;
    static_cast<void>(DetachEdit());
    AddChild(value);
    edit = value;
    owned = true;
    ZGLSpriteEditListener* self = this;
    // Only a foreign listener is chained. Chaining the column to itself would make every
    // notification call itself without end.
    if (ZGLSpriteEditListener* current = value->GetEditListener(); current && current != self)
        nextListener = current;
    value->SetEditListener(self);
    // A real layout stores at least 1, so 0 marks the count as not laid out yet.
    lineCount = 0;
    UpdateLayout();
    return 0;
}

int ZGLSpriteEditColumn::DetachEdit() {
    SpriteLock lock;
    if (ZGLSpriteEdit* current = edit.Get()) {
        current->SetEditListener(nextListener.Get());
        // A child read from a stream belongs to its entry: letting it go
        // from the children hands it to the column, which deletes it.
        const bool entryOwned = IsOwnedChild(current);
        // Ownership is asked for before this call, because the child entry that holds the answer
        // is gone afterwards.
        static_cast<void>(DetachChild(current));
        edit.Detach();
        if (owned || entryOwned)
            delete current;
    }
    edit.Detach();
    owned = false;
    nextListener.Detach();
    return 0;
}

// ---- notifications ----

void ZGLSpriteEditColumn::OnTextChanged(ZGLSpriteEdit* from) {
    if (ZGLSpriteEditListener* next = nextListener.Get())
        next->OnTextChanged(from);
    // Needed even when the count is unchanged, since a line may now take more or fewer rows and
    // shift the numbers below it.
    MarkNumbersDirty();
    if (ZGLSpriteEdit* current = edit.Get(); current && current->GetLineCount() != lineCount)
        UpdateLayout();
}

void ZGLSpriteEditColumn::OnSelectionChanged(ZGLSpriteEdit* from) {
    if (ZGLSpriteEditListener* next = nextListener.Get())
        next->OnSelectionChanged(from);
}

void ZGLSpriteEditColumn::OnScrolled(ZGLSpriteEdit* from) {
    if (ZGLSpriteEditListener* next = nextListener.Get())
        next->OnScrolled(from);
    MarkNumbersDirty();
}

// The text travels by reference, so what the former listener changes in it reaches the edit.
void ZGLSpriteEditColumn::OnFilterText(ZGLSpriteEdit* from, SSystem::SString& text) {
    if (ZGLSpriteEditListener* next = nextListener.Get())
        next->OnFilterText(from, text);
}

void ZGLSpriteEditColumn::MarkNumbersDirty() {
    dirty = true;
    // The numbers lie outside the edit, whose own repaint does not reach
    // them.
    if (numberImage) {
        const ZGLImageObject::Size size = numberImage->GetImageSize();
        // Rectangles include their last pixel: an image of 50 by 100 gives {0, 0, 49, 99}.
        const ZGLRect area = {0, 0, size.width - 1, size.height - 1};
        Invalidate(&area);
    }
}

// ---- layout ----

void ZGLSpriteEditColumn::SetLayoutSize(i32 w, i32 h) {
    SpriteLock lock;
    width = w;
    height = h;
    UpdateLayout();
}

void ZGLSpriteEditColumn::SetColorListener(Listener* listener) {
    colorListener = listener;
    MarkNumbersDirty();
}

void ZGLSpriteEditColumn::UpdateLayout() {
    SpriteLock lock;
    ZGLSpriteEdit* e = edit.Get();
    if (!e || width == 0 || height == 0)
        return;
    const u32 n = std::max<u32>(e->GetLineCount(), 1);
    lineCount = n;
    // With 1000 lines and a pitch of 8 the digits need 32 pixels; a least width of 40 makes it 40.
    // Margins of 4 and 6 then put the edit at x = 50. The sums run in 64 bits because the margins
    // may hold any 32-bit value.
    const i64 area = std::max<i64>(i64{DigitCount(n)} * digitPitch, numberFont.nMinWidth);
    numberAreaWidth = zglClampToI32(area);
    const i64 f = i64{numberFont.nLeftMargin} + numberFont.nRightMargin + numberAreaWidth;
    const double x = static_cast<double>(f);
    if (e->GetParameter().vDst.x != x || e->GetParameter().vDst.y != 0) {
        // Invalidated before and after the move, so that both the old and the new place are
        // repainted.
        e->InvalidateInParent();
        e->SetPosition(x, 0);
        e->InvalidateInParent();
    }
    // When the numbers leave no room, the edit is moved but keeps its earlier buffer.
    if (f < width && height > 0) {
        const i32 editWidth = static_cast<i32>(width - f);
        i32 w = 0, h = 0;
        e->GetImageSize(&w, &h);
        if (w != editWidth || h != height) {
            ZGLSpriteEdit::EditStyle style = e->GetEditStyle();
            style.textStyle.context.rectWritable = {0, 0, editWidth - 1, height - 1};
            static_cast<void>(e->CreateBuffer(editWidth, height, 0, 32, 0, false, false));
            e->SetEditStyle(style);
        }
    }
    // The number image, held to the sizes a sprite buffer may have: margins
    // and widths come from stored forms.
    const bool fits = f > 0 && height > 0 && f <= Buffer::kMaxStoredSize &&
                      height <= static_cast<i64>(Buffer::kMaxStoredSize) &&
                      static_cast<u64>(f) * static_cast<u64>(height) <= Buffer::kMaxStoredPixels;
    const ZGLImageObject::Size have =
        numberImage ? numberImage->GetImageSize() : ZGLImageObject::Size{0, 0};
    if (!fits) {
        // Must precede the reset, since the area to repaint is read from the image.
        if (numberImage)
            MarkNumbersDirty();
        numberImage.reset();
        return;
    }
    // Going from 10 to 99 lines keeps the width, so the image stays. After a failed creation the
    // size reads as 0 by 0, and the next layout tries again.
    if (have.width != f || have.height != height) {
        auto made = std::make_unique<ZGLImage>();
        if (made->CreateImage(static_cast<i32>(f), height, formatARGB, 32, 0, 1, 0) != NBX_SUCCESS)
            made.reset();
        numberImage = std::move(made);
        InvalidateInParent();
        DrawNumbers();
    }
}

// ---- copies and the stored form ----

ZGLObject* ZGLSpriteEditColumn::Duplicate() {
    SpriteLock lock;
    auto* copy = new ZGLSpriteEditColumn;
    if (!copy)
        return nullptr;
    copy->ModifyUIFlags(0, uiFocusable);
    // The font is set while the copy has no size or edit, so the one real layout happens in
    // SetEdit below. The colour listener is not carried over.
    copy->SetNumberFont(numberFont);
    copy->width = width;
    copy->height = height;
    if (ZGLSpriteEdit* e = edit.Get()) {
        if (auto* twin = SSystem::DynamicCastOrDelete<ZGLSpriteEdit>(e->Duplicate()))
            static_cast<void>(copy->SetEdit(twin));
    }
    return static_cast<ZGLSprite*>(copy);
}

int ZGLSpriteEditColumn::WriteObject(SSystem::SFileInterface* stream) {
    SpriteLock lock;
    const int own = ZGLSprite::WriteObject(stream);
    if (own != 0)
        return own;
    sprite_stream::Writer w(stream);
    w.U32(numberFont.nStyles);
    w.I32(numberFont.nSize);
    w.U32(0);  // the face pointer's place
    w.I32(numberFont.nMinWidth);
    w.I32(numberFont.nLeftMargin);
    w.I32(numberFont.nRightMargin);
    w.String(numberFont.strFace);
    w.I32(width);
    w.I32(height);
    i32 index = -1;
    if (ZGLSpriteEdit* e = edit.Get()) {
        for (u32 i = 0; i < GetChildCount(); ++i) {
            if (GetChildAt(i) == e) {
                index = static_cast<i32>(i);
                break;
            }
        }
    }
    // Stays -1 without an edit, which ReadObject takes as no edit.
    w.I32(index);
    w.U32(owned ? 1 : 0);
    return w.Result();
}

int ZGLSpriteEditColumn::ReadObject(SSystem::SFileInterface* stream) {
    SpriteLock lock;
    static_cast<void>(DetachEdit());
    const int own = ZGLSprite::ReadObject(stream);
    if (own != 0)
        return own;
    sprite_stream::Reader r(stream);
    NumberFont font;
    font.nStyles = r.U32();
    font.nSize = r.I32();
    static_cast<void>(r.U32());
    font.nMinWidth = r.I32();
    font.nLeftMargin = r.I32();
    font.nRightMargin = r.I32();
    r.String(font.strFace);
    static_cast<void>(r.I32());  // the layout size is not restored
    static_cast<void>(r.I32());
    const i32 index = r.I32();
    static_cast<void>(r.U32());
    // Checked before any field is assigned, so a short stream leaves the number font as it was.
    if (!r.Ok())
        return 1;
    if (index >= 0 && static_cast<u32>(index) < GetChildCount()) {
        if (auto* e = SSystem::DynamicCast<ZGLSpriteEdit>(GetChildAt(static_cast<u32>(index)))) {
            edit = e;
            // The stored flag is skipped because DetachEdit asks the child entry who owns the
            // edit.
            owned = false;
            e->SetEditListener(this);
        }
    }
    // Cleared before SetNumberFont, whose layout then returns at once.
    width = height = 0;
    SetNumberFont(font);
    return 0;
}

}  // namespace ZerovaGL
