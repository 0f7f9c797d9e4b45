// What the dialog tests under Windows share: an engine-like owner window
// with a user-interface thread of its own, finding this process's dialogs,
// screenshots under the build tree, and the code page the run asks for.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "environment/dialogs/dialog_template.h"
#include "runtime/string/string.h"
#include "runtime/thread/procedure.h"
#include "runtime/thread/sync_window_list.h"
#include "testing/platform_facts.h"

namespace dialog_testing {

// A top-level window on a thread of its own that runs procedures handed to
// PostUIThread there, as engine windows do. Registered in the runtime's
// window list while `registered` is set.
class OwnerWindow : public SSystem::SRegisteredWindow {
public:
    explicit OwnerWindow(bool registered);
    ~OwnerWindow() override;

    void* GetWindowHandle() override { return window_.load(); }
    [[nodiscard]] NBXError PostUIThread(SSystem::SProcedure* procedure) override;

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

// A call that waits for a dialog, run on a thread of its own while the test
// drives the dialog; Result joins it.
template <class T>
class CallInBackground {
public:
    explicit CallInBackground(std::function<T()> call)
        : run_([this, call = std::move(call)] {
              result_ = call();
              done_ = true;
          }) {}
    T Result() {
        run_.Join();
        return result_.load();
    }
    bool Done() const { return done_.load(); }

private:
    std::atomic<T> result_{};
    std::atomic<bool> done_{false};
    Background run_;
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

// A test that first checks the run has the code page it is meant for: a run
// under another one would not test what it claims.
class CodePageTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(GetACP(), nbx_test::ExpectedCodePage()); }
};

std::u16string Text(const SSystem::SString& text);
// "(null)" for a null string pointer.
std::u16string Text(const SSystem::SString* text);

// A dialog template as a table of the dialog and its controls; every
// control's style has the child and visible bits besides the ones given.
struct ExpectedDialogItem {
    int id;
    std::uint16_t classOrdinal;  // 0 for a named class
    const char16_t* className;
    const char16_t* text;
    std::uint32_t style;
    int x, y, cx, cy;
};
struct ExpectedDialog {
    bool extended;
    std::uint32_t style;
    int cx, cy;
    const char16_t* caption;
    int pointSize;
    const char16_t* face;
    std::vector<ExpectedDialogItem> items;
};
// Reads the built template back with the test-side reader and compares.
void ExpectTemplate(const SSystem::SDialogTemplate& built, const ExpectedDialog& expected);

// A place and size in dialog units as the dialog's pixels.
struct PixelBox {
    int x, y, width, height;
};
PixelBox DialogUnits(HWND dialog, int x, int y, int cx, int cy);

}  // namespace dialog_testing
