/*
 * Finds windows by enumerating them, reads them with sent messages and acts on them with posted
 * ones. A sent message returns the window's answer but blocks until its thread handles it; a
 * posted one returns at once, so a caller has to poll for its effect. ProgramSession holds the
 * process handles from Start to its destructor and takes the first visible dialog as the main one,
 * against which its later waits tell popups apart. Both captures go through ReadPixels, which
 * turns the pixels of a device context into RGBA.
 */
#include <windows.h>
// after windows.h
#include <commctrl.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "base/platform/wide_cast.h"
#include "testing/png_writer.h"
#include "testing/process_start.h"
#include "testing/ui_driver.h"

namespace nbx_test {

namespace {

using nbx::platform::AsWide;

// Step of ProgramSession's polling loops. They add up only the sleeps, so a time-out is a lower
// bound on the time really spent.
constexpr DWORD kPollMs = 50;

// Travels through the LPARAM of EnumWindows: the process to match and the windows gathered so far.
struct Search {
    DWORD processId;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectDialogs(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<Search*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == search->processId && IsWindowVisible(window) && ClassOf(window) == u"#32770")
        search->found.push_back(window);
    // TRUE goes on with the enumeration, so that every match is gathered and not just the first.
    return TRUE;
}

// Stores the first non-empty static text that is not an icon; the string stays as it was when
// there is none.
BOOL CALLBACK FindMessageText(HWND child, LPARAM parameter) {
    auto* text = reinterpret_cast<std::u16string*>(parameter);
    if (ClassOf(child) != u"Static")
        return TRUE;
    const LONG style = GetWindowLongW(child, GWL_STYLE);
    // A message box's icon is a Static control too. The type is a number in the low style bits,
    // not a flag, so the whole masked field is compared.
    if ((style & SS_TYPEMASK) == SS_ICON)
        return TRUE;
    std::u16string own = TextOf(child);
    if (own.empty())
        return TRUE;
    *text = std::move(own);
    // FALSE ends the enumeration, so a later static control can't overwrite the text.
    return FALSE;
}

}  // namespace

std::u16string SystemErrorText(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // A code the system has no text for gives length 0, and the result is then the number alone:
    // "error 5" without parentheses.
    std::u16string said = length ? std::u16string(nbx::platform::AsUnits(text), length) : u"";
    // FormatMessageW allocated the buffer itself (FORMAT_MESSAGE_ALLOCATE_BUFFER), and it has to
    // go back through LocalFree.
    if (text)
        LocalFree(text);
    // System messages end in a line break, which would otherwise stand before the closing
    // parenthesis.
    while (!said.empty() && (said.back() == u'\n' || said.back() == u'\r' || said.back() == u' '))
        said.pop_back();
    std::u16string number;
    for (const char digit : std::to_string(code))
        number += static_cast<char16_t>(digit);
    return u"error " + number + (said.empty() ? u"" : u" (" + said + u")");
}

std::u16string ClassOf(HWND window) {
    wchar_t name[64] = {};
    const int n = GetClassNameW(window, name, 64);
    // A failed call returns 0 and gives an empty name, which matches no class. A name longer than
    // 63 units comes back cut.
    return std::u16string(nbx::platform::AsUnits(name), n > 0 ? n : 0);
}

std::vector<HWND> VisibleDialogs(DWORD processId) {
    Search search{processId, {}};
    EnumWindows(&CollectDialogs, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND WaitForDialog(DWORD processId, const char16_t* caption, DWORD timeoutMs, HWND except) {
    HWND found = nullptr;
    WaitUntil(
        [&] {
            // Each round enumerates afresh, so dialogs created during the wait are seen. Among
            // several matches the topmost wins.
            for (HWND window : VisibleDialogs(processId)) {
                if (window != except && (!caption || TextOf(window) == caption)) {
                    found = window;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return found;
}

bool WaitGone(HWND window, DWORD timeoutMs) {
    return WaitUntil([&] { return !IsWindow(window) || !IsWindowVisible(window); }, timeoutMs);
}

RECT RectInParent(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    // For a top-level window GetParent returns the owner, so WS_CHILD is checked too: an owned
    // dialog must keep its screen coordinates. The 2 stands for the rectangle's two corners,
    // mapped as points.
    if (HWND parent = GetParent(window); parent && (GetWindowLongW(window, GWL_STYLE) & WS_CHILD))
        MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

SIZE ClientSize(HWND window) {
    RECT rect{};
    GetClientRect(window, &rect);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

ProgressSeen ReadProgress(HWND progressBar) {
    PBRANGE range{};
    SendMessageW(progressBar, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    const int position = static_cast<int>(SendMessageW(progressBar, PBM_GETPOS, 0, 0));
    return {range.iLow, range.iHigh, position};
}

bool Click(HWND button) {
    return button && PostMessageW(button, BM_CLICK, 0, 0) != FALSE;
}

bool TypeText(HWND control, const std::u16string& text) {
    if (!control)
        return false;
    // A character outside the basic plane goes as two messages, one for each surrogate. When a
    // post fails, the units before it are already queued.
    for (char16_t unit : text) {
        if (!PostMessageW(control, WM_CHAR, unit, 1))
            return false;
    }
    return true;
}

bool PressKey(HWND control, UINT virtualKey) {
    if (!control)
        return false;
    // The low word holds the repeat count 1 and bits 16 to 23 the scan code; the key-up also sets
    // bits 30 and 31 (was down, now released). Scan code 0x1C gives 0x001C0001 for the key-down
    // and 0xC01C0001 for the key-up.
    const LPARAM scan = static_cast<LPARAM>(MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC)) << 16;
    if (!PostMessageW(control, WM_KEYDOWN, virtualKey, scan | 1))
        return false;
    // The window's own thread may act on the key-down and end the window
    // (Escape or Enter ending a dialog) before the key-up is posted: the
    // key was pressed all the same, released over no window.
    return PostMessageW(control, WM_KEYUP, virtualKey, scan | 1 | (LPARAM{3} << 30)) ||
           !IsWindow(control);
}

bool CloseWindow(HWND window) {
    return window && PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0) != FALSE;
}

bool PostMouse(HWND window, UINT message, int x, int y, WPARAM keys) {
    if (!window)
        return false;
    if (message == WM_MOUSEWHEEL) {
        // The wheel carries screen coordinates.
        POINT screen = {x, y};
        ClientToScreen(window, &screen);
        x = screen.x;
        y = screen.y;
    }
    // MAKELPARAM keeps the low 16 bits of each coordinate, so -1 travels as 0xFFFF and the
    // receiver has to read it back as signed.
    return PostMessageW(window, message, keys, MAKELPARAM(x, y)) != FALSE;
}

bool PostClick(HWND window, int x, int y) {
    // The key state describes the moment after the event: the press carries MK_LBUTTON, while the
    // release no longer does.
    return PostMouse(window, WM_MOUSEMOVE, x, y, 0) &&
           PostMouse(window, WM_LBUTTONDOWN, x, y, MK_LBUTTON) &&
           PostMouse(window, WM_LBUTTONUP, x, y, 0);
}

ProgramSession::~ProgramSession() {
    // Kill needs the process handle, so the handles are closed after it. A session that never
    // started holds null handles and skips all three steps.
    if (IsRunning())
        Kill();
    if (process_.hProcess)
        CloseHandle(process_.hProcess);
    if (process_.hThread)
        CloseHandle(process_.hThread);
}

bool ProgramSession::Start(const std::u16string& program, std::u16string& error, DWORD timeoutMs) {
    std::u16string folder = program;
    const std::size_t slash = folder.find_last_of(u"\\/");
    // For "C:\tests\a.exe" the folder is "C:\tests"; a bare file name leaves it empty and is
    // passed on as null.
    folder = slash == std::u16string::npos ? std::u16string() : folder.substr(0, slash);
    // The quotes keep a path with spaces together as one argument.
    std::u16string commandLine = u"\"" + program + u"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (!StartProcess(AsWide(program), std::wstring(AsWide(commandLine.c_str())), FALSE, 0,
                      folder.empty() ? nullptr : AsWide(folder), startup, process_)) {
        // Read before the message is built, since later calls may overwrite the thread's last
        // error.
        const DWORD code = GetLastError();
        error = u"the program did not start: " + program + u": " + SystemErrorText(code);
        return false;
    }
    // This wait has its own timeoutMs besides the loop's, so Start can take about twice that time.
    // Its result is not needed: the loop below decides.
    WaitForInputIdle(process_.hProcess, timeoutMs);
    for (DWORD waited = 0; waited < timeoutMs; waited += kPollMs) {
        const std::vector<HWND> dialogs = VisibleDialogs(process_.dwProcessId);
        if (!dialogs.empty()) {
            dialog_ = dialogs.front();
            return true;
        }
        if (!IsRunning()) {
            // The exit code tells a refusal from a crash (0xC0000005 ...).
            DWORD code = 0;
            GetExitCodeProcess(process_.hProcess, &code);
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%lX", static_cast<unsigned long>(code));
            error = u"the program ended without showing its dialog (exit code ";
            for (const char* c = hex; *c; ++c)
                error += static_cast<char16_t>(*c);
            error += u")";
            return false;
        }
        Sleep(kPollMs);
    }
    // The program still runs here; its handles stay in the session, and Kill or the destructor
    // ends it.
    error = u"no dialog appeared";
    return false;
}

std::u16string TextOf(HWND window) {
    if (!window)
        return {};
    // WM_GETTEXT reaches windows of other processes, unlike GetWindowText
    // for controls.
    const LRESULT length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
    // WM_GETTEXT counts the terminating null in the buffer size but not in its result, hence the
    // extra unit here and the resize to what really arrived. The text may also change between the
    // two messages.
    std::u16string text(static_cast<std::size_t>(length > 0 ? length : 0) + 1, u'\0');
    const LRESULT got =
        SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return text;
}

std::u16string ControlText(HWND dialog, int id) {
    return TextOf(GetDlgItem(dialog, id));
}

bool Press(HWND dialog, int buttonId) {
    HWND button = GetDlgItem(dialog, buttonId);
    if (!button)
        return false;
    // The command goes to the dialog and the button gets no message, so a check box keeps its
    // state; Click is the call that toggles it.
    return PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(buttonId, BN_CLICKED),
                        reinterpret_cast<LPARAM>(button)) != FALSE;
}

bool ProgramSession::SystemCommand(UINT command) {
    return PostMessageW(dialog_, WM_SYSCOMMAND, command, 0) != FALSE;
}

HWND ProgramSession::WaitForPopup(DWORD timeoutMs) {
    // With <= a time-out of 0 still looks once.
    for (DWORD waited = 0; waited <= timeoutMs; waited += kPollMs) {
        for (HWND window : VisibleDialogs(process_.dwProcessId)) {
            if (window != dialog_)
                return window;
        }
        if (!IsRunning())
            return nullptr;
        Sleep(kPollMs);
    }
    return nullptr;
}

MessageBoxSeen ReadMessageBox(HWND box) {
    MessageBoxSeen seen;
    seen.caption = TextOf(box);
    EnumChildWindows(box, &FindMessageText, reinterpret_cast<LPARAM>(&seen.text));
    return seen;
}

bool Dismiss(HWND popup, DWORD timeoutMs) {
    // False at once when the popup has no control with the id IDOK.
    return Press(popup, IDOK) && WaitGone(popup, timeoutMs);
}

bool ProgramSession::IsRunning() const {
    // A wait of 0 ms only asks: WAIT_TIMEOUT means the process has not ended. A failed wait counts
    // as not running.
    return process_.hProcess && WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT;
}

bool ProgramSession::WaitForExit(DWORD timeoutMs, DWORD* exitCode) {
    if (!process_.hProcess || WaitForSingleObject(process_.hProcess, timeoutMs) != WAIT_OBJECT_0)
        return false;
    if (exitCode)
        GetExitCodeProcess(process_.hProcess, exitCode);
    return true;
}

bool ProgramSession::DialogStaysOpen(DWORD settleMs) {
    for (DWORD waited = 0; waited < settleMs; waited += kPollMs) {
        if (!IsRunning() || !IsWindow(dialog_) || !IsWindowVisible(dialog_))
            return false;
        Sleep(kPollMs);
    }
    // The loop ends with a sleep, so the state is checked once more. Popups are looked for only
    // here: one that opened and closed during the settling goes unnoticed.
    if (!IsRunning() || !IsWindow(dialog_) || !IsWindowVisible(dialog_))
        return false;
    for (HWND window : VisibleDialogs(process_.dwProcessId)) {
        if (window != dialog_)
            return false;
    }
    return true;
}

void ProgramSession::Kill() {
    if (process_.hProcess) {
        TerminateProcess(process_.hProcess, 255);
        // TerminateProcess only starts the end; the wait, at most 10 s, lets the process really go
        // before the caller continues.
        WaitForSingleObject(process_.hProcess, 10000);
    }
}

namespace {

// Copies width x height pixels at origin of the device context as RGBA.
bool ReadPixels(HDC source, POINT origin, int width, int height, std::vector<std::uint8_t>& rgba) {
    HDC memory = CreateCompatibleDC(source);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top row first
    info.bmiHeader.biPlanes = 1;
    // At 32 bits a pixel the rows need no padding, so one index serves both buffers below.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(source, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = false;
    if (bitmap && bits) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        ok = BitBlt(memory, 0, 0, width, height, source, origin.x, origin.y,
                    SRCCOPY | CAPTUREBLT) != FALSE;
        // GDI may still hold the copy in its batch; the flush finishes it before the bitmap's
        // memory is read directly.
        GdiFlush();
        if (ok) {
            const auto* bgra = static_cast<const std::uint8_t*>(bits);
            rgba.assign(static_cast<std::size_t>(width) * height * 4, 0);
            // The bitmap stores blue first: bytes 10, 20, 30, 0 become 30, 20, 10, 255. Alpha is
            // set to opaque because the copied fourth byte carries no usable value.
            for (std::size_t i = 0; i < rgba.size(); i += 4) {
                rgba[i] = bgra[i + 2];
                rgba[i + 1] = bgra[i + 1];
                rgba[i + 2] = bgra[i];
                rgba[i + 3] = 255;
            }
        }
        // A bitmap can't be deleted while it is selected into a device context.
        SelectObject(memory, old);
    }
    if (bitmap)
        DeleteObject(bitmap);
    DeleteDC(memory);
    return ok;
}

}  // namespace

bool Capture(HWND window, int& width, int& height, std::vector<std::uint8_t>& rgba) {
    RECT rect;
    if (!GetWindowRect(window, &rect))
        return false;
    width = rect.right - rect.left;
    height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0)
        return false;
    // A window of this process is read from its own drawing surface, so
    // that windows of other programs over it do not show; a window of
    // another process is read from the screen.
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    const bool own = owner == GetCurrentProcessId();
    HWND sourceWindow = own ? window : nullptr;
    HDC source = own ? GetWindowDC(window) : GetDC(nullptr);
    // A window's device context starts at the window's corner, the screen's at the desktop origin,
    // so only the screen needs the offset.
    const POINT origin = own ? POINT{0, 0} : POINT{rect.left, rect.top};
    const bool ok = ReadPixels(source, origin, width, height, rgba);
    ReleaseDC(sourceWindow, source);
    return ok;
}

bool CaptureClient(HWND window, int& width, int& height, std::vector<std::uint8_t>& rgba) {
    RECT rect;
    if (!GetClientRect(window, &rect))
        return false;
    // A client rectangle starts at (0, 0), so right and bottom are its size.
    width = rect.right;
    height = rect.bottom;
    if (width <= 0 || height <= 0)
        return false;
    HDC source = GetDC(window);
    const bool ok = source && ReadPixels(source, POINT{0, 0}, width, height, rgba);
    if (source)
        ReleaseDC(window, source);
    return ok;
}

bool SavePng(HWND window, const std::u16string& path) {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
    if (!Capture(window, width, height, rgba))
        return false;
    const std::vector<std::uint8_t> png = EncodePng(width, height, rgba);
    std::ofstream out(nbx::platform::AsWide(path.c_str()), std::ios::binary);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    // A file that could not be opened ends here as false too, since writing to a failed stream
    // does nothing.
    return static_cast<bool>(out);
}

}  // namespace nbx_test
