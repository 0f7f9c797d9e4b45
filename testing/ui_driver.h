// Drives the patch tool through its windows from another process, as a
// user would: starts the program, finds its dialog, reads texts, presses
// buttons, reads and answers message boxes, and waits for the program to
// end. Used by the end-to-end tests and the demo.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace nbx_testing {

// A message box as the driver saw it.
struct MessageBoxSeen {
    std::u16string caption;
    std::u16string text;
};

class PatchSession {
public:
    PatchSession() = default;
    // Ends the program when it still runs.
    ~PatchSession();
    PatchSession(const PatchSession&) = delete;
    PatchSession& operator=(const PatchSession&) = delete;

    // Starts the program in its own folder and waits for its dialog. False,
    // with a reason in error, when either fails.
    bool Start(const std::u16string& program, std::u16string& error, DWORD timeoutMs = 30000);

    HWND Dialog() const { return dialog_; }
    DWORD ProcessId() const { return process_.dwProcessId; }

    // Texts of a window and of a dialog's control.
    static std::u16string TextOf(HWND window);
    static std::u16string ControlText(HWND dialog, int id);

    // Clicks a button of a dialog without waiting for what the click does.
    static bool Press(HWND dialog, int buttonId);
    // Sends the dialog a system-menu command without waiting for it.
    bool SystemCommand(UINT command);

    // Waits for a visible dialog window of the program other than the main
    // dialog (a message box or the about box); null on time-out or exit.
    HWND WaitForPopup(DWORD timeoutMs);
    // Reads a message box: caption and text.
    static MessageBoxSeen ReadMessageBox(HWND box);
    // Presses the popup's OK button and waits until it is gone.
    bool Dismiss(HWND popup, DWORD timeoutMs = 10000);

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

    // The window's pixels as they are on the screen, RGBA, top row first.
    static bool Capture(HWND window, int& width, int& height, std::vector<std::uint8_t>& rgba);
    // Captures the window into a PNG file.
    static bool SavePng(HWND window, const std::u16string& path);

private:
    std::vector<HWND> VisibleDialogs() const;

    PROCESS_INFORMATION process_{};
    HWND dialog_ = nullptr;
};

}  // namespace nbx_testing
