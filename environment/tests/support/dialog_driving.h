// What the dialog tests under Windows share: an engine-like owner window
// with a user-interface thread of its own, finding this process's dialogs,
// screenshots under the build tree, and the code page the run asks for.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "runtime/procedure.h"
#include "runtime/sync_window_list.h"

namespace dialog_testing {

// A top-level window on a thread of its own that runs procedures handed to
// PostUIThread there, as engine windows do. Registered in the runtime's
// window list while `registered` is set.
class OwnerWindow : public SSystem::SRegisteredWindow {
public:
    explicit OwnerWindow(bool registered);
    ~OwnerWindow() override;

    void* GetWindowHandle() override { return window_.load(); }
    NBXError PostUIThread(SSystem::SProcedure* procedure) override;

    HWND Handle() const { return window_.load(); }
    DWORD ThreadId() const { return threadId_.load(); }

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM w, LPARAM l);

    std::thread thread_;
    std::atomic<HWND> window_{nullptr};
    std::atomic<DWORD> threadId_{0};
    bool registered_;
};

// Runs work on a thread of its own. A test that failed half-way may leave
// a dialog up that the work waits for: the destructor cancels this
// process's dialogs until the work has ended, then joins it.
class Background {
public:
    explicit Background(std::function<void()> work);
    ~Background();
    void Join();
    bool Finished() const { return finished_.load(); }

private:
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

// A visible dialog of this process with exactly this caption (any caption
// when null); null after the time-out.
HWND WaitForOwnDialog(const char16_t* caption, DWORD timeoutMs = 20000, HWND except = nullptr);
// A visible dialog of this process one of whose static texts is exactly
// this text; null after the time-out.
HWND WaitForOwnDialogShowing(const char16_t* text, DWORD timeoutMs = 20000);

// Saves the window as screenshots/<name>_cp<code page>.png beside the test
// program (in its build folder); false when it cannot.
bool SaveScreenshot(HWND window, const std::string& name);

// The code page this run must have: NBX_EXPECT_CODEPAGE, else 1252.
UINT ExpectedCodePage();

// A place and size in dialog units as the dialog's pixels.
struct PixelBox {
    int x, y, width, height;
};
PixelBox DialogUnits(HWND dialog, int x, int y, int cx, int cy);

}  // namespace dialog_testing
