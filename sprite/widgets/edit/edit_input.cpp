// The edit sprite's input: keys, characters, composition results,
// commands, the mouse and the context menu.
#include <algorithm>
#include <cmath>

#include "graphics/window/core/window_listeners.h"
#include "graphics/window/menus/window_menu.h"
#include "runtime/system/platform_utilities.h"
#include "sprite/core/sprite_lock.h"
#include "sprite/widgets/edit/sprite_edit.h"
#include "sprite/window/window_sprite.h"

namespace ZerovaGL {

namespace {

// Virtual-key codes the edit reacts to.
constexpr u64 kKeyBack = 8;
constexpr u64 kKeyTab = 9;
constexpr u64 kKeyReturn = 13;
constexpr u64 kKeyPageUp = 33;
constexpr u64 kKeyPageDown = 34;
constexpr u64 kKeyEnd = 35;
constexpr u64 kKeyHome = 36;
constexpr u64 kKeyLeft = 37;
constexpr u64 kKeyUp = 38;
constexpr u64 kKeyRight = 39;
constexpr u64 kKeyDown = 40;
constexpr u64 kKeyDelete = 46;

// Rounds down instead of toward zero, so -0.5 becomes -1 and not 0. The clamp comes before the
// cast because converting a double outside the range of the integer is undefined.
i32 Pixel(double v) {
    return static_cast<i32>(std::clamp(std::floor(v), -2147483648.0, 2147483647.0));
}

struct CommandEntry {
    const char16_t* name;
    void (*run)(ZGLSpriteEdit*);
};

const CommandEntry kCommands[] = {
    {u"ID_EDIT_CUT", [](ZGLSpriteEdit* e) { e->Cut(); }},
    {u"ID_EDIT_COPY", [](ZGLSpriteEdit* e) { e->Copy(); }},
    {u"ID_EDIT_PASTE", [](ZGLSpriteEdit* e) { e->Paste(); }},
    {u"ID_EDIT_CLEAR", [](ZGLSpriteEdit* e) { e->Clear(); }},
    {u"ID_EDIT_UNDO", [](ZGLSpriteEdit* e) { e->Undo(); }},
    {u"ID_EDIT_REDO", [](ZGLSpriteEdit* e) { e->Redo(); }},
    {u"ID_EDIT_SELECT_ALL", [](ZGLSpriteEdit* e) { e->SetSelection(0, -1); }},
};

}  // namespace

// ---- keys ----

ZGLLetteringContext::Point ZGLSpriteEdit::CaretKeyPoint() {
    // Aims at the middle of the character's height, so that a probe one pitch above or below lands
    // inside a row and not on its border.
    Rect r;
    if (GetCharRect(&r, caret))
        return {r.x, r.y + r.h / 2};
    ZGLLetteringContext::Point p;
    GetCaretPoint(&p, caret);
    return p;
}

// Rebuilds the touched lines as one block, so a single ReplaceSelection changes them all, and then
// selects them as whole lines so that a repeated Tab works on the same ones.
void ZGLSpriteEdit::IndentLines(bool unindent) {
    const u32 s = GetLineFromPosition(selectionStart);
    u32 e = GetLineFromPosition(selectionEnd);
    if (e > s && GetLineStart(e) == selectionEnd)
        --e;
    SSystem::SString block;
    for (u32 line = s; line <= e; ++line) {
        const SSystem::SString one = GetLineText(line, 0);
        if (unindent) {
            // At most one leading tab is removed; a line that starts with spaces is kept as it is.
            const bool tab = one.GetLength() > 0 && one.GetText()[0] == u'\t';
            block += tab ? SSystem::SString(one.GetText() + 1, one.GetLength() - 1) : one;
        } else {
            block += u"\t";
            block += one;
        }
    }
    SetSelection(static_cast<i32>(GetLineStart(s)), static_cast<i32>(GetLineStart(e + 1)));
    ReplaceSelection(block);
    // The line starts are asked for again because the replacement moved them: indenting three
    // lines puts the end three characters further on.
    SetSelection(static_cast<i32>(GetLineStart(s)), static_cast<i32>(GetLineStart(e + 1)));
}

// Works out where a caret key leads and leaves the caret and selection to OnKeyDown, though it may
// scroll the view. Returns false, with *target unset, for other keys and for Ctrl+Up or Ctrl+Down
// when scrolling alone was enough.
bool ZGLSpriteEdit::MoveCaretKey(u64 key, u64 flags, u32* target) {
    const bool ctrl = (flags & keyCtrl) != 0;
    const u32 length = GetTextLength();
    const i32 pitch = GetLinePitch();
    u32 p = caret;
    switch (key) {
        case kKeyLeft:
            if (caret > 0) {
                // Stepping left before asking for the word puts the position inside the preceding
                // one; a caret already at the start of a word would otherwise stay there.
                p = StepLeft(caret);
                if (ctrl) {
                    u32 s, e;
                    GetWordBounds(&s, &e, p);
                    p = s;
                }
            }
            // Forgets the column kept for vertical moves, so the next Up or Down takes it from the
            // new caret place.
            rememberedX = -1;
            break;
        case kKeyRight:
            if (caret < length) {
                if (ctrl) {
                    u32 s, e;
                    GetWordBounds(&s, &e, caret);
                    p = e;
                } else {
                    p = StepRight(caret);
                }
            }
            rememberedX = -1;
            break;
        case kKeyUp:
        case kKeyDown: {
            const bool up = key == kKeyUp;
            if (ctrl) {
                ScrollLines(up ? -1 : 1);
                i32 w = 0, h = 0;
                GetImageSize(&w, &h);
                Rect r;
                // The caret follows only when the scroll pushed it out of view, past the bottom
                // edge after Ctrl+Up or past the top after Ctrl+Down. With a height of 100, a
                // character at 90 that is 20 high ends at 110, so Ctrl+Up goes on to move the
                // caret.
                if (GetCharRect(&r, caret) && (up ? i64{r.y} + r.h <= h : r.y >= 0))
                    return false;
            }
            ZGLLetteringContext::Point pt = CaretKeyPoint();
            // The first vertical move records x and later ones reuse it, so crossing a short line
            // does not pull the caret left for good.
            if (rememberedX == -1)
                rememberedX = pt.x;
            else
                pt.x = rememberedX;
            i32 hit = -1;
            if (up) {
                // With a whole pitch above the point, the row above is probed directly. Otherwise
                // the view scrolls by a line and the same point is probed again. At the very top
                // neither applies, and the target stays the old caret.
                if (pt.y >= pitch) {
                    hit = HitTestPosition(pt.x, pt.y - pitch);
                } else if (view.firstLine > 0 || view.firstOffset > 0 || view.scrollY > 0) {
                    ScrollLines(-1);
                    hit = HitTestPosition(pt.x, pt.y);
                }
            } else {
                hit = HitTestPosition(
                    pt.x, static_cast<i32>(std::min<i64>(i64{pt.y} + pitch, INT32_MAX)));
                // A miss below scrolls only while another line follows, so Down on the last line
                // leaves the caret alone.
                if (hit < 0 && GetLineFromPosition(caret) + 1 < GetLineCount()) {
                    ScrollLines(1);
                    hit = HitTestPosition(pt.x, pt.y);
                }
            }
            if (hit >= 0)
                p = static_cast<u32>(hit);
            break;
        }
        case kKeyPageUp:
        case kKeyPageDown: {
            i32 w = 0, h = 0;
            GetImageSize(&w, &h);
            // Half the rows that fit, but at least 4: height 400 and pitch 20 give 10, height 100
            // gives 4. A pitch of 0 also gives 4 and avoids the division.
            const i32 n = std::max(pitch > 0 ? (h / pitch) / 2 : 0, 4);
            const ZGLLetteringContext::Point pt = CaretKeyPoint();
            ScrollLines(key == kKeyPageUp ? -n : n);
            // Probing the point taken before the scroll keeps the caret at its place on the screen
            // while the text moves under it.
            const i32 hit = HitTestPosition(pt.x, pt.y);
            if (hit >= 0)
                p = static_cast<u32>(hit);
            break;
        }
        case kKeyHome:
            p = GetLineStart(GetLineFromPosition(caret));
            break;
        case kKeyEnd: {
            const u32 line = GetLineFromPosition(caret);
            if (line + 1 >= GetLineCount()) {
                p = length;
            } else {
                p = GetLineStart(line + 1);
                // Steps back over the line break, \n before \r: if the next line starts at 12
                // after "\r\n", End stops at 10, and after a lone \n at 11.
                if (p > 0 && CharAt(p - 1) == u'\n')
                    --p;
                if (p > 0 && CharAt(p - 1) == u'\r')
                    --p;
            }
            break;
        }
        default:
            return false;
    }
    *target = p;
    return true;
}

// Tries the Ctrl shortcuts, then the editing keys, then caret movement. A key that none of them
// takes goes to the base class.
bool ZGLSpriteEdit::OnKeyDown(u64 key, u64 flags) {
    if ((key >> 32) != 0)
        return ZGLSprite::OnKeyDown(key, flags);
    SpriteLock lock;
    const bool ctrl = (flags & keyCtrl) != 0;
    const bool shift = (flags & keyShift) != 0;
    if (ctrl) {
        switch (key) {
            case 'X':
                Cut();
                return true;
            case 'C':
                Copy();
                return true;
            case 'V':
                Paste();
                return true;
            case 'Z':
                Undo();
                return true;
            case 'Y':
                Redo();
                return true;
            case 'A':
                SetSelection(0, -1);
                return true;
            // Other Ctrl combinations go on to the second switch, which is how Ctrl+Left reaches
            // MoveCaretKey.
            default:
                break;
        }
    }
    switch (key) {
        case kKeyTab:
            if (!Has(styleAcceptTab))
                return ZGLSprite::OnKeyDown(key, flags);
            // Tab indents, and with Shift unindents, only when the selection spans lines and the
            // style allows it; otherwise a tab character replaces the selection.
            if (Has(styleMultiLineTab) &&
                GetLineFromPosition(selectionStart) != GetLineFromPosition(selectionEnd))
                IndentLines(shift);
            else
                ReplaceSelection(SSystem::SString(u"\t"));
            return true;
        case kKeyReturn: {
            if (!Has(styleAcceptReturn))
                return ZGLSprite::OnKeyDown(key, flags);
            SSystem::SString value(u"\r\n");
            if (Has(styleAutoIndent)) {
                u32 i = GetLineStart(GetLineFromPosition(caret));
                const u32 from = i;
                // Copies the whole leading run of spaces and tabs of the caret's line, so Return
                // in a line that begins with two tabs inserts the break and two tabs.
                while (i < GetTextLength() && (text[i] == u' ' || text[i] == u'\t'))
                    ++i;
                value += SSystem::SString(text.data() + from, static_cast<int>(i - from));
            }
            ReplaceSelection(value);
            return true;
        }
        case kKeyDelete:
        case kKeyBack: {
            const bool forward = key == kKeyDelete;
            // Reports the key as handled, so a read-only edit does not pass Delete or Backspace on
            // to the base class.
            if (Has(styleReadOnly))
                return true;
            if (selectionStart == selectionEnd) {
                if (forward ? caret >= GetTextLength() : caret == 0)
                    return true;
                const u32 to = forward ? StepRight(caret) : StepLeft(caret);
                // An empty selection is first stretched over one step from the caret, so that both
                // cases end in the same replacement by nothing. At the end of the text for Delete,
                // or its start for Backspace, the key is consumed without effect.
                SetSelection(static_cast<i32>(caret), static_cast<i32>(to));
            }
            ReplaceSelection(SSystem::SString());
            return true;
        }
        default:
            break;
    }
    u32 p;
    if (!MoveCaretKey(key, flags, &p))
        return ZGLSprite::OnKeyDown(key, flags);
    if (shift) {
        // The end of the selection without the caret stays as the anchor. With 5 to 9 selected and
        // the caret at 9, Shift+Right to 10 calls SetSelection(5, 10); with the caret at 5,
        // Shift+Left to 4 calls SetSelection(9, 4).
        const u32 other = caret == selectionStart ? selectionEnd : selectionStart;
        SetSelection(static_cast<i32>(other), static_cast<i32>(p));
    } else {
        SetSelection(static_cast<i32>(p), static_cast<i32>(p));
    }
    return true;
}

bool ZGLSpriteEdit::OnKeyUp(u64 key, u64 flags) {
    return ZGLSprite::OnKeyUp(key, flags);
}

bool ZGLSpriteEdit::OnChar(u32 character) {
    // Control characters are swallowed: Tab, Return and Backspace are acted on in OnKeyDown and
    // must not also arrive here as text.
    if (character <= 31)
        return true;
    SpriteLock lock;
    SSystem::SString one;
    if (character > 0xFFFF && character <= 0x10FFFF) {
        // Splits a code point above 0xFFFF into a surrogate pair: 0x1F600 leaves 0xF600, which
        // gives 0xD83D and 0xDE00. Beyond 0x10FFFF the string stays empty and nothing is inserted.
        const u32 v = character - 0x10000;
        const char16_t pair[2] = {static_cast<char16_t>(0xD800 + (v >> 10)),
                                  static_cast<char16_t>(0xDC00 + (v & 0x3FF))};
        one = SSystem::SString(pair, 2);
    } else if (character <= 0xFFFF) {
        const char16_t unit = static_cast<char16_t>(character);
        one = SSystem::SString(&unit, 1);
    }
    FilterText(one);
    if (!one.IsEmpty())
        ReplaceSelection(one);
    return true;
}

bool ZGLSpriteEdit::OnCompositionString(const ZGLIMECompositionText* composition) {
    if (!composition)
        return true;
    // Text is inserted only when the lowest flag bit is set; other compositions are accepted
    // without changing the edit.
    if ((composition->flags & 1) && composition->text) {
        SpriteLock lock;
        // Limited to the largest int, because the string takes its length as one.
        const u64 n = std::min<u64>(composition->length, 0x7FFFFFFF);
        SSystem::SString result(composition->text, static_cast<int>(n));
        FilterText(result);
        if (!result.IsEmpty())
            ReplaceSelection(result);
    }
    return true;
}

bool ZGLSpriteEdit::DispatchCommand(const SSystem::SString& command, i64, i64) {
    for (const CommandEntry& entry : kCommands) {
        if (command.CompareWide(entry.name) == 0) {
            // Taken only after a name has matched, so an unknown command returns false without
            // locking.
            SpriteLock lock;
            entry.run(this);
            return true;
        }
    }
    return false;
}

// ---- mouse ----

bool ZGLSpriteEdit::IsHitSprite(double x, double y) {
    if (!visible || param.nTransparency >= 256)
        return false;
    // The clickable rectangle counts even where it reaches outside the image. Right and bottom
    // edges are excluded: with x 0 and w 100, 99.5 hits and 100 does not.
    if (clickable.x <= x && x < static_cast<double>(clickable.x) + clickable.w &&
        clickable.y <= y && y < static_cast<double>(clickable.y) + clickable.h)
        return true;
    i32 w = 0, h = 0;
    GetImageSize(&w, &h);
    return x >= 0 && y >= 0 && x < w && y < h;
}

const char16_t* ZGLSpriteEdit::GetMouseCursor(double, double, u64, u64) {
    return u"IDC_IBEAM";
}

bool ZGLSpriteEdit::OnMouseWheel(i32 delta, double, double, u64, u64) {
    // The sign is turned, so a positive delta scrolls up. Division cuts toward zero: 120 gives
    // -480 / 256, one line, and a delta below 64 in size gives none.
    ScrollLines(static_cast<i32>(i64{delta} * -4 / 256));
    return true;
}

bool ZGLSpriteEdit::OnLButtonDown(double x, double y, u64, u64) {
    SpriteLock lock;
    static_cast<void>(SetKeyFocus());
    i32 p = HitTestPosition(Pixel(x), Pixel(y));
    if (p < 0 && GetLineCount() > 0) {
        // Below the text: the last row of the last line.
        const u32 last = GetLineCount() - 1;
        Rect r;
        if (GetCharRect(&r, GetLineStart(last))) {
            const i64 rows = std::max<u32>(GetLineRowCount(last), 1);
            // The rectangle belongs to the line's first row, so the rows wrapped below it are
            // added: y 40, 3 rows, pitch 20 and height 20 aim at 90, the middle of the last row.
            const i64 row = i64{r.y} + (rows - 1) * GetLinePitch() + r.h / 2;
            p = HitTestPosition(Pixel(x),
                                static_cast<i32>(std::clamp<i64>(row, INT32_MIN, INT32_MAX)));
        }
    }
    if (p < 0) {
        if (uiFlags & uiFocusable)
            static_cast<void>(SetKeyFocus());
        return false;
    }
    SetSelection(p, p);
    static_cast<void>(SetMouseCapture());
    // Opens the drag that OnMouseMove extends and OnLButtonUp ends. Both anchors are the same
    // position, as the selection grows by characters here.
    anchorStart = anchorEnd = static_cast<u32>(p);
    dragging = true;
    wordDrag = false;
    dragged = false;
    return true;
}

bool ZGLSpriteEdit::OnLButtonDblClk(double x, double y, u64, u64) {
    SpriteLock lock;
    const i32 p = HitTestPosition(Pixel(x), Pixel(y));
    if (p < 0)
        return false;
    u32 s, e;
    GetWordBounds(&s, &e, static_cast<u32>(p));
    SetSelection(static_cast<i32>(s), static_cast<i32>(e));
    static_cast<void>(SetMouseCapture());
    // The whole word becomes the anchor, so a drag in either direction keeps it selected while
    // whole words are added.
    anchorStart = s;
    anchorEnd = e;
    dragging = true;
    wordDrag = true;
    dragged = false;
    return true;
}

bool ZGLSpriteEdit::OnMouseMove(double x, double y, u64 flags, u64 extra) {
    {
        // The inner scope ends this lock before the base class is called.
        SpriteLock lock;
        const i32 hit = dragging ? HitTestPosition(Pixel(x), Pixel(y)) : -1;
        if (hit >= 0) {
            const u32 p = static_cast<u32>(hit);
            if (!wordDrag) {
                // Set anew at each move, so coming back to the pressed position makes the button
                // release count as a plain click again.
                dragged = p != anchorStart;
                const u32 lo = std::min(anchorStart, p), hi = std::max(anchorStart, p);
                if (selectionStart != lo || selectionEnd != hi || caret != p)
                    SetSelection(static_cast<i32>(anchorStart), static_cast<i32>(p));
            } else {
                u32 s, e;
                GetWordBounds(&s, &e, p);
                // With the word 10 to 15 as anchor and the pointer in a word from 3 to 7, the
                // range becomes 3 to 15. The end toward the pointer is passed second, as the caret
                // end.
                const u32 lo = std::min(anchorStart, s), hi = std::max(anchorEnd, e);
                if (selectionStart != lo || selectionEnd != hi) {
                    dragged = true;
                    if (p < anchorStart)
                        SetSelection(static_cast<i32>(hi), static_cast<i32>(lo));
                    else
                        SetSelection(static_cast<i32>(lo), static_cast<i32>(hi));
                }
            }
            return true;
        }
    }
    return ZGLSprite::OnMouseMove(x, y, flags, extra);
}

bool ZGLSpriteEdit::OnMouseLeave(u64 flags, u64 extra) {
    {
        SpriteLock lock;
        // Ends the drag, so moves after a return no longer select and the button release does
        // nothing.
        dragging = false;
    }
    return ZGLSprite::OnMouseLeave(flags, extra);
}

bool ZGLSpriteEdit::OnLButtonUp(double, double, u64, u64) {
    SpriteLock lock;
    if (!dragging)
        return false;
    static_cast<void>(ReleaseMouseCapture());
    dragging = false;
    // Text entry starts only after a click that did not drag, so selecting text does not bring it
    // up.
    if (!dragged && SSystem::GetPlatformCode() == kTextEntryPlatform)
        StartTextInput();
    return false;
}

// ---- context menu ----

void ZGLSpriteEdit::FillContextMenu(ZGLWindowMenu* menu) {
    SpriteLock lock;
    struct Row {
        const char16_t* caption;
        const char16_t* command;
        bool greyed;
    };
    // The commands must match names in kCommands, which DispatchCommand searches. The row without
    // a caption becomes the separator.
    const Row rows[] = {
        {u"切り取り\tCtrl+X", u"ID_EDIT_CUT", !CanCut()},
        {u"コピー\tCtrl+C", u"ID_EDIT_COPY", !CanDelete()},
        {u"貼り付け\tCtrl+V", u"ID_EDIT_PASTE", !CanPaste()},
        {u"削除\tDel", u"ID_EDIT_CLEAR", !CanCut()},
        {u"全て選択\tCtrl+A", u"ID_EDIT_SELECT_ALL", false},
        {nullptr, nullptr, false},
        {u"元に戻す\tCtrl+Z", u"ID_EDIT_UNDO", !CanUndo()},
        {u"やり直し\tCtrl+Y", u"ID_EDIT_REDO", !CanRedo()},
    };
    // The size here, the loop bound and the count given to AddMenuItems all have to equal the
    // number of rows.
    ZGLMenuItemDescriptor items[8];
    for (int i = 0; i < 8; ++i) {
        const Row& r = rows[i];
        u64 itemFlags = r.caption ? 0 : ZGLWindowMenu::itemSeparator;
        if (r.greyed)
            itemFlags |= ZGLWindowMenu::itemDisabled;
        items[i] = {itemFlags, r.caption, r.command, nullptr, 0, 0};
    }
    menu->AddMenuItems(nullptr, items, 8);
}

bool ZGLSpriteEdit::OnRButtonDown(double x, double y, u64, u64) {
    SpriteLock lock;
    contextMenu.reset();
    const i32 p = HitTestPosition(Pixel(x), Pixel(y));
    if (p < 0)
        return false;
    const u32 at = static_cast<u32>(p);
    // A click inside the selection keeps it, so that the menu's commands apply to it; elsewhere
    // the caret moves there. The end is excluded, so a click at selectionEnd clears the selection.
    if (at < selectionStart || at >= selectionEnd)
        SetSelection(p, p);
    return true;
}

bool ZGLSpriteEdit::OnRButtonUp(double x, double y, u64, u64) {
    SpriteLock lock;
    Point point = {x, y};
    ZGLWindowSprite* window = ZGLWindowSprite::FindWindowSprite(this, &point);
    if (!window)
        return false;
    // Kept in a member so that the menu outlives this call; the next right press drops it.
    contextMenu = std::make_unique<ZGLWindowMenu>();
    FillContextMenu(contextMenu.get());
    static_cast<void>(contextMenu->BuildMenu(nullptr, true));
    static_cast<void>(
        contextMenu->ShowPopupMenu(static_cast<ZGLAbstractWindow*>(window), point.x, point.y));
    static_cast<void>(SetKeyFocus());
    return true;
}

}  // namespace ZerovaGL
