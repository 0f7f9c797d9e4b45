// ZGLSpriteEdit: the text-entry widget of the sprite tree. It holds an
// editable UTF-16 text, lays out the lines in view into line records (one
// merged picture per line), shows a selection and a blinking caret, and
// takes keys, characters, input-method results, commands, the mouse, the
// clipboard and a context menu. Changes go on an undo stack and are
// reported to an attached ZGLSpriteEditListener.
//
// Text positions are indexes of UTF-16 code units from 0 to the length. A
// line break is CR LF, a lone LF or a lone CR.
//
// Locking: the public operations take the graphics lock themselves; the
// layout helpers run inside their callers' lock.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/types.h"
#include "graphics/font/font_object.h"
#include "graphics/object/image_holder.h"
#include "runtime/object/reference.h"
#include "runtime/string/string.h"
#include "sprite/core/sprite.h"
#include "sprite/text/letterer.h"
#include "sprite/text/sprite_text.h"
#include "sprite/widgets/edit/edit_glyph_cache.h"

namespace SSystem {
class SXMLDocument;
}

namespace ZerovaGL {

class ZGLSpriteEdit;
class ZGLWindowMenu;
struct EditLineMeasures;

// What an edit sprite reports; every operation does nothing by default.
class ZGLSpriteEditListener : public SSystem::SObject {
    NBX_DECLARE_CLASS()

public:
    // The text was changed by the user, the clipboard, undo or redo, or set.
    virtual void OnTextChanged(ZGLSpriteEdit* edit);
    // SetSelection ran.
    virtual void OnSelectionChanged(ZGLSpriteEdit* edit);
    // The view position changed.
    virtual void OnScrolled(ZGLSpriteEdit* edit);
    // Text about to be inserted (typed, pasted or composed), before the
    // edit's own filter; it may be changed in place.
    virtual void OnFilterText(ZGLSpriteEdit* edit, SSystem::SString& text);
};

class ZGLSpriteEdit : public ZGLSprite {
    NBX_DECLARE_CLASS()

public:
    // Edit flags (EditStyle::nEditFlags).
    static constexpr u32 styleSingleLine = 0;
    static constexpr u32 styleMultiLine = 0x1;
    static constexpr u32 styleLineWrap = 0x2;
    static constexpr u32 styleAcceptReturn = 0x10;
    static constexpr u32 styleAcceptTab = 0x20;
    static constexpr u32 styleAutoIndent = 0x40;
    static constexpr u32 styleMultiLineTab = 0x80;
    static constexpr u32 styleReadOnly = 0x100;
    static constexpr u32 styleDenyAlphabet = 0x1000;
    static constexpr u32 styleDenyNumber = 0x2000;
    static constexpr u32 styleDeny8BitChar = 0x4000;
    static constexpr u32 styleDenyMBChar = 0x8000;
    static constexpr u32 styleNumber = 0x10000;
    static constexpr u32 stylePassword = 0x20000;
    static constexpr u32 styleColumnCaret = 0;
    static constexpr u32 styleUnderbarCaret = 0x100000;
    // The style carries its own input-method font (set by the readers).
    static constexpr u32 styleImeFont = 0x10000000;

    // Find flags.
    static constexpr u32 findBackward = 0x1;
    static constexpr u32 findIgnoreCase = 0x2;
    static constexpr u32 findWholeWord = 0x4;

    // Key flags of the key events.
    static constexpr u64 keyShift = u64{1} << 20;
    static constexpr u64 keyCtrl = u64{1} << 21;

    // The process-wide platform code under which a click asks for the text
    // in the engine's text-entry dialog.
    static constexpr u32 kTextEntryPlatform = 0x2000010;

    // The look and behaviour of an edit; a plain record copied as a whole.
    // The faces live in the font records themselves.
    struct EditStyle {
        static constexpr u32 kStoredSize = 176;

        EditStyle();

        ZGLSpriteText::TextStyle textStyle;
        u32 nEditFlags = 0x33;
        i32 widthCaret = 2;
        u32 nCaretInterval = 1000;
        u32 rgbaCaret = 0xFFFFFFFF;
        u32 rgbaSelBack = 0xFFFFFFFF;
        ZGLLetteringDecoration decoSelText;
        ZGLFontStyle fsImeFont = {0, 16, SSystem::SString(u"Default")};

        // The 176-byte little-endian form; the two face words are stored
        // as 0.
        void Store(u8 (&out)[kStoredSize]) const;
        // Every number of the form; the faces and the prohibition list are
        // left as they are.
        void Load(const u8 (&in)[kStoredSize]);
    };

    // The reverse of one change: select [start, end) and put text there.
    struct UndoRecord {
        u32 start = 0;
        u32 end = 0;
        SSystem::SString text;
    };

    // The cell of one laid-out character, relative to its line record.
    struct LetterBox {
        i32 x = 0;
        i32 y = 0;
        i32 width = 0;
        i32 height = 0;
    };

    // One laid-out line, or the part of a line from the view's first
    // position on.
    struct LineRecord {
        LineRecord();
        // The copy of Duplicate: the picture, places, sizes, range, flag and
        // boxes; no back colours.
        LineRecord(const LineRecord& source);
        LineRecord& operator=(const LineRecord&) = delete;
        ~LineRecord();

        u32 GetLetterCount() const { return static_cast<u32>(boxes.size()); }
        // The position just after the record's last character.
        u32 GetEndPosition() const { return firstPosition + GetLetterCount(); }

        std::unique_ptr<ZGLImageObject> image;  // the merged letters, or null
        u32 lineBackColor = 0;
        i32 x = 0;
        i32 y = 0;
        i32 imageOffsetX = 0;
        i32 imageOffsetY = 0;
        i32 width = 0;
        i32 height = 0;
        bool needsLayout = false;
        u32 firstPosition = 0;
        u32 selectionStart = 0;
        u32 selectionEnd = 0;
        std::vector<LetterBox> boxes;
        std::vector<u32> charBackColors;
        // An unwrapped line's picture holds only the letters near the
        // view: those that lie within [pictureLeft, pictureRight]
        // (relative to the record) when `clipped`.
        bool clipped = false;
        i64 pictureLeft = 0;
        i64 pictureRight = 0;
        // What an unwrapped line keeps of its layout so that it is laid out
        // again only where it changed and near the view; null otherwise.
        std::unique_ptr<EditLineMeasures> measures;
    };

    // A text position that edits keep in step.
    class Bookmark : public SSystem::SObject {
        NBX_DECLARE_CLASS()

    public:
        u32 position = 0;
    };

    // Where the view begins and how far it is scrolled.
    struct ViewPosition {
        u32 firstLine = 0;
        u32 firstOffset = 0;  // characters into the first line
        i32 scrollX = 0;
        i32 scrollY = 0;
    };

    ZGLSpriteEdit();
    ~ZGLSpriteEdit() override;

    // ---- the operations of ZGLObject and ZGLSprite ----
    ZGLObject* Duplicate() override;
    [[nodiscard]] int WriteObject(SSystem::SFileInterface* stream) override;
    [[nodiscard]] int ReadObject(SSystem::SFileInterface* stream) override;
    void OnTimer(u32 elapsed) override;
    void PaintChildren(ZGLPaintContextInterface* context, int eye) override;
    bool IsHitSprite(double x, double y) override;
    SSystem::SString GetText() override;
    void SetText(const SSystem::SString& text) override;
    void SetTextFont(const SSystem::SString& face, i32 size) override;
    // "option" changes the edit flags and the tab pitch, then the base runs.
    int InvokeCommand(SSystem::SXMLDocument* command) override;
    bool OnMouseMove(double x, double y, u64 flags, u64 extra) override;
    bool OnMouseLeave(u64 flags, u64 extra) override;
    const char16_t* GetMouseCursor(double x, double y, u64 flags, u64 extra) override;
    bool OnMouseWheel(i32 delta, double x, double y, u64 flags, u64 extra) override;
    bool OnLButtonDown(double x, double y, u64 flags, u64 extra) override;
    bool OnLButtonUp(double x, double y, u64 flags, u64 extra) override;
    bool OnLButtonDblClk(double x, double y, u64 flags, u64 extra) override;
    bool OnRButtonDown(double x, double y, u64 flags, u64 extra) override;
    bool OnRButtonUp(double x, double y, u64 flags, u64 extra) override;
    bool OnKeyDown(u64 key, u64 flags) override;
    bool OnKeyUp(u64 key, u64 flags) override;
    bool OnChar(u32 character) override;
    bool OnStartComposition(ZGLIMECompositionLayout* form) override;
    bool OnEndComposition() override;
    bool OnCompositionString(const ZGLIMECompositionText* text) override;
    bool DispatchCommand(const SSystem::SString& command, i64 parameter, i64 code) override;

    // ---- the edit's own operations ----
    virtual u32 GetCaretPosition();
    virtual void GetSelection(u32* start, u32* end);
    // Negative values stand for the text length.
    virtual void SetSelection(i32 anchor, i32 caret);
    virtual SSystem::SString GetSelectedText();
    // Empty unless start < end.
    virtual SSystem::SString GetTextRange(u32 start, u32 end);
    virtual bool CanDelete();
    virtual bool CanCut();
    virtual bool CanPaste();
    virtual void Clear();
    virtual void Clear(UndoRecord* record);
    virtual void Cut();
    virtual void Cut(UndoRecord* record);
    virtual void Copy();
    virtual void CopyToClipboard();
    virtual void Paste();
    virtual void Paste(UndoRecord* record);
    virtual void ReplaceSelection(const SSystem::SString& text);
    virtual void ReplaceSelection(const SSystem::SString& text, UndoRecord* record);
    virtual bool CanUndo();
    virtual void Undo();
    virtual bool CanRedo();
    virtual void Redo();
    virtual bool FindNext(const SSystem::SString& pattern, u32 flags);
    virtual bool Find(u32 start, const SSystem::SString& pattern, u32 flags);
    // Hooks of the layout through which a subclass colours lines, runs and
    // characters.
    virtual void OnLayoutLine(const SSystem::SString& lineText, u32 position);
    virtual u32 GetLineBackColor(LineRecord* record, u32 position, u32 line);
    // The run from *runEnd (its start on entry) to its end (on return).
    virtual void GetRunStyle(ZGLLetteringDecoration* decoration, u32* backColor, u32* runEnd,
                             const SSystem::SString& lineText, u32 position);
    virtual void OnLineMerged(ZGLImageObject::Size* size, ZGLLetteringContext::Point* imageOffset,
                              LineRecord* record, const SSystem::SString& lineText);
    virtual void OnLineImage(LineRecord* record, const SSystem::SString& lineText);
    // 0 blanks, 1 word characters, 2 and 3 punctuation, 4 ideographic
    // space, 5 full-width forms, 6 hiragana, 7 katakana, 8 prohibited at a
    // line start, 9 everything else.
    virtual u32 GetCharClass(u32 character);
    virtual bool IsProhibitedChar(u32 character);
    virtual void FilterText(SSystem::SString& text);

    // ---- style and listener ----
    void SetEditStyle(const EditStyle& style);
    const EditStyle& GetEditStyle() const { return style; }
    // Null detaches; attaching the same listener again changes nothing.
    void SetEditListener(ZGLSpriteEditListener* listener);
    ZGLSpriteEditListener* GetEditListener() const { return listener.Get(); }
    // The caption of the text-entry dialog.
    void SetItemName(const SSystem::SString& name);
    const SSystem::SString& GetItemName() const { return itemName; }
    // Keeps `position` in step with later edits; the edit owns the mark.
    Bookmark* AddBookmark(u32 position);
    u32 GetBookmarkCount() const { return static_cast<u32>(bookmarks.size()); }
    // Null beyond the count.
    Bookmark* GetBookmarkAt(u32 index) const;

    // ---- the description readers: the faces go into the style's fonts ----
    static void ReadEditTextStyle(EditStyle* style, const SSystem::SXMLDocument* element);
    static void ReadEditText2Style(EditStyle* style, const SSystem::SXMLDocument* element);

    // ---- lines and layout ----
    void RebuildLineStarts();
    u32 GetLineCount() const { return static_cast<u32>(lineStarts.size()); }
    u32 GetTextLength() const { return static_cast<u32>(text.size()); }
    // The last line whose start is at or before the position.
    u32 GetLineFromPosition(u32 position) const;
    // The text length for a line at or beyond the count.
    u32 GetLineStart(u32 line) const;
    // From the line's start + offset up to the next line's start.
    SSystem::SString GetLineText(u32 line, u32 offset) const;
    i32 GetLinePitch() const;
    void LayoutLines();
    void UpdateLineRecords(u32 from, u32 to, i32 delta, bool textChanged);
    u32 GetLineRecordCount() const { return static_cast<u32>(records.size()); }
    // Null beyond the count.
    const LineRecord* GetLineRecordAt(u32 index) const;
    const ViewPosition& GetViewPosition() const { return view; }
    // The line at the top of the view.
    u32 GetFirstLine() const { return view.firstLine; }
    // The cell of a character in view coordinates {x, y, w, h}; false when
    // the position is not laid out.
    bool GetCharRect(Rect* out, u32 position);
    bool GetCaretRect(Rect* out);
    void GetCaretPoint(ZGLLetteringContext::Point* out, u32 position);
    // -1 when the point hits no position.
    i32 HitTestPosition(i32 x, i32 y);
    u32 GetLineRowCount(u32 line);
    void EnsureVisible(u32 position);
    // Negative scrolls up.
    void ScrollLines(i32 rows);
    void GetWordBounds(u32* start, u32* end, u32 position);

    // ---- state for tests and the column ----
    u32 GetUndoCount() const { return static_cast<u32>(undoStack.size()); }
    u32 GetRedoCount() const { return static_cast<u32>(redoStack.size()); }
    u32 GetBlinkPhase() const { return blinkPhase; }
    ZGLWindowMenu* GetContextMenu() const { return contextMenu.get(); }
    // Appends the context menu's eight items, the changing ones greyed as
    // the edit's state asks.
    void FillContextMenu(ZGLWindowMenu* menu);

    // The undo stack holds at most this many records plus the newest.
    static constexpr u32 kUndoLimit = 256;

private:
    struct TextInputRequest;

    // Helpers of the operations above (under the lock).
    // Keeps the line starts in step with a change at `position` that
    // removed and inserted so many units (the text already changed).
    void UpdateLineStarts(u32 position, u32 removed, u32 inserted);
    void PushUndo(UndoRecord* record);
    void ApplyUndoRecord(std::vector<std::unique_ptr<UndoRecord>>& from,
                         std::vector<std::unique_ptr<UndoRecord>>& to);
    void ReplaceWhole(const SSystem::SString& value);
    void ClearLayout();
    // Whether a clipped record's picture covers the view at its scroll.
    bool PictureCoversView(const LineRecord& record, i32 width) const;
    // The line as the letters show it: with "style_password" every
    // character of 0x20 and above becomes '*'.
    void ShowLine(SSystem::SString& line) const;
    // Colours the runs of a laid-out record, merges its letters and gives
    // the record its picture; count characters were laid out. letterIndex
    // names the character of each letter of the letterer, in order (null:
    // one letter for each character).
    void PaintLineRecord(LineRecord& record, ZGLLetterer& letterer, u32 count,
                         const std::vector<u32>* letterIndex, const SSystem::SString& line, u32 s);
    // Whether unwrapped lines keep their measures under the layout context
    // (one row, letters placed one after another by their advances).
    bool LinesKeepMeasures(const ZGLLetteringContext& context, i32 width, i32 height) const;
    // After a whole layout of a record: its measures, when it keeps them.
    void KeepLineMeasures(LineRecord& record, const SSystem::SString& shown,
                          const ZGLLetteringContext& context, i32 width, i32 height);
    // Lays a record that keeps its measures out again from its first
    // changed character, and pictures only the letters near the view;
    // moves the pen as a whole layout does. False (nothing called, pen
    // unchanged) when the record has to be laid out whole.
    bool RelayoutMeasuredLine(LineRecord& record, u32 line, u32 lineStart, u32 s,
                              ZGLLetteringContext& context, i32 width, i32 height);
    void NotifyTextChanged();
    void NotifyScrolled();
    bool Has(u32 flag) const { return (style.nEditFlags & flag) != 0; }
    char16_t CharAt(u32 position) const;
    // The position after a step right or left, a CR LF pair taken as one.
    u32 StepRight(u32 position) const;
    u32 StepLeft(u32 position) const;
    // The caret point used by the vertical movement keys.
    ZGLLetteringContext::Point CaretKeyPoint();
    bool MoveCaretKey(u64 key, u64 flags, u32* target);
    void IndentLines(bool unindent);
    // The whole width of line n as GetCaretPoint measures it.
    i64 MeasureLine(u32 line);
    void ShowContextMenu(double x, double y);
    void StartTextInput();
    static void RunTextInput(void* request);

    SSystem::SSmartReference<ZGLSpriteEditListener> listener;
    EditStyle style;
    SSystem::SString itemName;
    std::u16string text;
    std::vector<u32> lineStarts{0};
    std::vector<std::unique_ptr<Bookmark>> bookmarks;
    std::vector<std::unique_ptr<LineRecord>> records;
    ViewPosition view;
    u32 selectionStart = 0;
    u32 selectionEnd = 0;
    u32 caret = 0;
    i32 rememberedX = -1;
    std::vector<std::unique_ptr<UndoRecord>> undoStack;
    std::vector<std::unique_ptr<UndoRecord>> redoStack;
    u32 undoLimit = kUndoLimit;
    u32 blinkPhase = 0;
    bool dragging = false;
    bool wordDrag = false;
    bool dragged = false;
    u32 anchorStart = 0;
    u32 anchorEnd = 0;
    std::unique_ptr<ZGLWindowMenu> contextMenu;
    // The text font with the glyphs met so far.
    EditGlyphCache glyphCache;
};

}  // namespace ZerovaGL
