// Drives dialogs through their windows as a user would, for the tests and
// the demo: finds dialogs by caption, reads texts, rectangles and progress
// bars, types, presses buttons and keys, closes, reads and answers message
// boxes, and saves screenshots. The window functions work on dialogs of
// this process (run on other threads) and of other processes alike;
// ProgramSession starts a program and drives its dialog from outside. The
// settings of a wine prefix that such tests need: testing/wine_settings.h.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace nbx_test {

// A message box as the driver saw it.
struct MessageBoxSeen {
    std::u16string caption;
    std::u16string text;
};

// A progress bar's range and position.
struct ProgressSeen {
    int low = 0;
    int high = 0;
    int position = 0;
};

// ---- finding ----

// Visible dialog windows (class "#32770") of the process, in Z order.
std::vector<HWND> VisibleDialogs(DWORD processId);
// Waits for a visible dialog of the process with exactly this caption
// (every caption when null) other than `except`; null on time-out.
HWND WaitForDialog(DWORD processId, const char16_t* caption, DWORD timeoutMs = 20000,
                   HWND except = nullptr);
// Waits until the window is gone or hidden; false on time-out.
bool WaitGone(HWND window, DWORD timeoutMs = 10000);
// Polls the condition until it holds; false on time-out.
template <class Condition>
bool WaitUntil(Condition condition, DWORD timeoutMs = 10000) {
    for (DWORD waited = 0;; waited += 20) {
        if (condition())
            return true;
        if (waited >= timeoutMs)
            return false;
        Sleep(20);
    }
}

// ---- reading ----

// Texts of a window and of a dialog's control (WM_GETTEXT, which reaches
// windows of other threads and processes).
std::u16string TextOf(HWND window);
std::u16string ControlText(HWND dialog, int id);
std::u16string ClassOf(HWND window);
// A Win32 error code as "error <number> (<the system's text>)".
std::u16string SystemErrorText(DWORD code);
// The window's rectangle in its parent's client coordinates (screen
// coordinates for a top-level window).
RECT RectInParent(HWND window);
// Size of the window's client area.
SIZE ClientSize(HWND window);
ProgressSeen ReadProgress(HWND progressBar);
// Reads a message box: caption and text.
MessageBoxSeen ReadMessageBox(HWND box);

// ---- acting (posted: none of them waits for what the action does) ----

// Sends the dialog the command of its button, as a click on it does.
bool Press(HWND dialog, int buttonId);
// Clicks the control itself (BM_CLICK): check boxes and radio buttons
// change their state as with the mouse.
bool Click(HWND button);
// Types the text into the control unit by unit (WM_CHAR).
bool TypeText(HWND control, const std::u16string& text);
// Presses and releases a key on the control through its thread's message
// loop, so that dialog navigation (Enter, Escape, Tab) applies. True when
// both were posted, or when the key-down was and the window ended (as by
// that key) before the key-up could follow.
bool PressKey(HWND control, UINT virtualKey);
// Asks the window to close (the close box).
bool CloseWindow(HWND window);
// Posts a mouse message at the client position (x, y); keys is the
// message's key-state word (for WM_MOUSEWHEEL the delta in its high word,
// and the position is turned into screen coordinates as the system gives
// it).
bool PostMouse(HWND window, UINT message, int x, int y, WPARAM keys = 0);
// Posts a move to (x, y), a left press and its release there.
bool PostClick(HWND window, int x, int y);
// Presses the popup's OK button and waits until it is gone.
bool Dismiss(HWND popup, DWORD timeoutMs = 10000);

// ---- pictures ----

// The window's pixels as they are on the screen, RGBA, top row first.
bool Capture(HWND window, int& width, int& height, std::vector<std::uint8_t>& rgba);
// The same of the client area only.
bool CaptureClient(HWND window, int& width, int& height, std::vector<std::uint8_t>& rgba);
// Captures the window into a PNG file.
bool SavePng(HWND window, const std::u16string& path);

// A program started and driven from outside through its dialog.
class ProgramSession {
public:
    ProgramSession() = default;
    // Ends the program when it still runs.
    ~ProgramSession();
    ProgramSession(const ProgramSession&) = delete;
    ProgramSession& operator=(const ProgramSession&) = delete;

    // Starts the program in its own folder and waits for its dialog. False,
    // with a reason in error, when either fails.
    bool Start(const std::u16string& program, std::u16string& error, DWORD timeoutMs = 30000);

    HWND Dialog() const { return dialog_; }
    DWORD ProcessId() const { return process_.dwProcessId; }

    // Sends the dialog a system-menu command without waiting for it.
    bool SystemCommand(UINT command);

    // Waits for a visible dialog window of the program other than the main
    // dialog (a message box or the about box); null on time-out or exit.
    HWND WaitForPopup(DWORD timeoutMs);

    // True while the program runs.
    bool IsRunning() const;
    // Waits for the program's end; false on time-out.
    bool WaitForExit(DWORD timeoutMs, DWORD* exitCode = nullptr);
    // True when, after settleMs, the program still runs, its dialog is
    // still shown and no popup of it is open; false as soon as the program
    // ends or hides its dialog.
    bool DialogStaysOpen(DWORD settleMs = 2000);
    // Ends the program forcibly.
    void Kill();

private:
    PROCESS_INFORMATION process_{};
    HWND dialog_ = nullptr;
};

}  // namespace nbx_test
