// The clipboard through the Win32 calls.
#include <windows.h>

#include <cstring>
#include <string>

#include "base/platform/wide_cast.h"
#include "graphics/window/menus/clipboard.h"

namespace ZerovaGL::ZGLClipboard {

namespace {

// A moveable block holding the bytes; null when memory runs out.
HGLOBAL NewBlock(const void* bytes, size_t count) {
    // SetClipboardData needs a moveable block, which has to be locked to get an address to copy
    // to.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, count);
    if (!block)
        return nullptr;
    void* memory = GlobalLock(block);
    if (!memory) {
        GlobalFree(block);
        return nullptr;
    }
    std::memcpy(memory, bytes, count);
    GlobalUnlock(block);
    return block;
}

bool ReadUnicode(SSystem::SString& out) {
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    // The handle stays the clipboard's property: it is locked and unlocked here but never freed.
    const auto* text = data ? static_cast<const char16_t*>(GlobalLock(data)) : nullptr;
    if (!text)
        return false;
    // The block may lack its terminator: read no further than its size.
    const size_t units = GlobalSize(data) / 2;
    size_t length = 0;
    while (length < units && text[length])
        ++length;
    // Built before the unlock, while the text pointer is still valid.
    out = SSystem::SString(text, static_cast<int>(length));
    GlobalUnlock(data);
    return true;
}

bool ReadAnsi(SSystem::SString& out) {
    HANDLE data = GetClipboardData(CF_TEXT);
    const auto* text = data ? static_cast<const char*>(GlobalLock(data)) : nullptr;
    if (!text)
        return false;
    const size_t bytes = GlobalSize(data);
    int length = 0;
    while (static_cast<size_t>(length) < bytes && text[length])
        ++length;
    // Passing an explicit length keeps a terminator out of the count. Empty text gives 0 units and
    // takes the branch below, which still counts as a successful read.
    const int units = MultiByteToWideChar(CP_ACP, 0, text, length, nullptr, 0);
    SSystem::SString converted;
    if (units > 0) {
        std::u16string wide(static_cast<size_t>(units), u'\0');
        MultiByteToWideChar(CP_ACP, 0, text, length, nbx::platform::AsWide(wide.data()), units);
        converted = SSystem::SString(wide.data(), units);
    } else {
        converted = u"";
    }
    GlobalUnlock(data);
    out = converted;
    return true;
}

}  // namespace

bool GetPlaneText(SSystem::SString& out) {
    if (!OpenClipboard(nullptr))
        return false;
    // The data handles are valid only while the clipboard is open, so the reader finishes before
    // the close, whether it succeeds or not.
    const bool read = IsClipboardFormatAvailable(CF_UNICODETEXT) ? ReadUnicode(out) : ReadAnsi(out);
    CloseClipboard();
    return read;
}

bool SetPlaneText(const char16_t* text) {
    if (!text)
        text = u"";
    const size_t units = std::char_traits<char16_t>::length(text);
    const auto* wide = nbx::platform::AsWide(text);
    // The ANSI form's size comes from the conversion: double-byte code
    // pages need more than one byte a unit.
    const int bytes = units ? WideCharToMultiByte(CP_ACP, 0, wide, static_cast<int>(units), nullptr,
                                                  0, nullptr, nullptr)
                            : 0;
    // The extra zero byte is the terminator that CF_TEXT requires: three converted bytes make a
    // block of four, and empty text a block of one.
    std::string ansi(static_cast<size_t>(bytes > 0 ? bytes : 0) + 1, '\0');
    if (bytes > 0)
        WideCharToMultiByte(CP_ACP, 0, wide, static_cast<int>(units), ansi.data(), bytes, nullptr,
                            nullptr);
    if (!OpenClipboard(nullptr))
        return false;
    HGLOBAL ansiBlock = NewBlock(ansi.data(), ansi.size());
    HGLOBAL wideBlock = NewBlock(text, (units + 1) * 2);
    // Both blocks must exist before EmptyClipboard runs, so running out of memory leaves the
    // previous contents in place. Whichever block was made is still owned here and is freed.
    if (!ansiBlock || !wideBlock) {
        if (ansiBlock)
            GlobalFree(ansiBlock);
        if (wideBlock)
            GlobalFree(wideBlock);
        CloseClipboard();
        return false;
    }
    EmptyClipboard();
    // On success the system owns the block, and freeing it here would corrupt the clipboard. On
    // failure ownership stays with this function, so it frees the block. The same holds for the
    // wide block below.
    if (!SetClipboardData(CF_TEXT, ansiBlock))
        GlobalFree(ansiBlock);
    if (!SetClipboardData(CF_UNICODETEXT, wideBlock))
        GlobalFree(wideBlock);
    CloseClipboard();
    return true;
}

}  // namespace ZerovaGL::ZGLClipboard
