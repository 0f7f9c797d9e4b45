// A plain Win32 window standing in for an engine window in the display,
// menu and style tests: the window link of the graphics core is pointed at
// it while a TestWindowLink lives.
#pragma once

#include <windows.h>

#include "graphics/window/core/window_link.h"

namespace window_testing {

class TestWindow {
public:
    // A visible window on the calling thread; `style` 0 means a frameless
    // pop-up, whose client area is the whole window.
    TestWindow(int x, int y, int width, int height, DWORD style = 0);
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    HWND Handle() const { return handle_; }
    // The token the graphics code receives as its window.
    ZerovaGL::ZGLAbstractWindow* AsWindow() {
        return reinterpret_cast<ZerovaGL::ZGLAbstractWindow*>(this);
    }
    int UpdatesPosted() const { return updates_; }
    // Handles the messages waiting for the window.
    void Pump();

private:
    friend class TestWindowLink;
    HWND handle_ = nullptr;
    int updates_ = 0;
};

// Points the window link at TestWindow tokens (posting work runs it at
// once on the calling thread); restores the previous link when destroyed.
class TestWindowLink {
public:
    TestWindowLink();
    ~TestWindowLink();
    TestWindowLink(const TestWindowLink&) = delete;
    TestWindowLink& operator=(const TestWindowLink&) = delete;

private:
    ZerovaGL::ZGLWindowLink saved_;
};

}  // namespace window_testing
