// The windowed DirectShow player: its video window over a host window, and
// the calls it carries to the host's UI thread.
#include "graphics/window/core/abstract_window.h"
#include "media/directshow/directshow_media_player.h"
#include "runtime/thread/process_locks.h"
#include "testing/avi_writer.h"
#include "testing/eventually.h"
#include "testing/scratch_folder.h"

// (the system's headers after the engine's)
#include "media/directshow/directshow_system_win32.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>

namespace {

using ZerovaGL::ZGLDirectShowMediaPlayer;

const HRESULT kComReady = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
constexpr UINT kRunProcedure = WM_APP + 7;

// A host window with a UI thread of its own. It runs the procedures posted
// to it there, refuses them, or goes away instead of running them.
class FakeHost : public ZerovaGL::ZGLAbstractWindow {
public:
    enum class Mode { Run, Refuse, Vanish };

    FakeHost() {
        std::promise<HWND> made;
        auto handle = made.get_future();
        thread_ = std::thread([this, &made] {
            // Visible and without a frame: its window and client origins agree.
            HWND window = CreateWindowExW(0, L"STATIC", L"host", WS_POPUP | WS_VISIBLE, 0, 0, 400,
                                          300, nullptr, nullptr, nullptr, nullptr);
            threadId_ = GetCurrentThreadId();
            made.set_value(window);
            MSG message;
            while (GetMessageW(&message, nullptr, 0, 0) > 0) {
                if (message.message == kRunProcedure && message.hwnd == nullptr) {
                    auto* procedure = reinterpret_cast<SSystem::SProcedure*>(message.lParam);
                    procedure->OnBegin();
                    NBX_IGNORE_STATUS(procedure->Run(), "the caller reads the result");
                    procedure->OnEnd();
                    continue;
                }
                DispatchMessageW(&message);
            }
            if (IsWindow(hwnd_))
                DestroyWindow(hwnd_);
        });
        hwnd_ = handle.get();
    }
    ~FakeHost() override {
        PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
        thread_.join();
    }

    NBXError PostUIThread(SSystem::SProcedure* procedure) override {
        if (mode == Mode::Refuse)
            return 1;
        if (mode == Mode::Vanish) {
            // Taken, and the window closed before its thread ran it.
            vanished.push_back(procedure);
            PostMessageW(hwnd_, WM_CLOSE, 0, 0);
            for (int i = 0; i < 2000 && IsWindow(hwnd_); ++i)
                Sleep(1);
            return 0;
        }
        return PostThreadMessageW(threadId_, kRunProcedure, 0, reinterpret_cast<LPARAM>(procedure))
                   ? 0
                   : 1;
    }
    NBXError GetDisplaySize(ZerovaGL::Size* out) override {
        *out = display;
        return 0;
    }
    NBXError GetInternalDisplayPosition(Rect* render, Rect* area) override {
        *render = displayArea;
        *area = displayArea;
        return 0;
    }
    NBXError CaptureMouse(i32) override { return 1; }
    NBXError ReleaseMouse(i32) override { return 1; }
    ZerovaGL::ZGLPaintContextInterface* GetRenderContext() override { return nullptr; }
    void ReleaseRenderContext(ZerovaGL::ZGLPaintContextInterface*) override {}
    i32 GetViewProducerStatus() override { return 0; }
    void* GetWindowHandle() override { return hwnd_; }

    Mode mode = Mode::Run;
    ZerovaGL::Size display{320, 240};
    Rect displayArea{40, 30, 640, 480};
    std::vector<SSystem::SProcedure*> vanished;

private:
    std::thread thread_;
    DWORD threadId_ = 0;
    HWND hwnd_ = nullptr;
};

std::u16string WriteMovie(nbx_test::ScratchFolder& folder) {
    nbx_test::AviWriter writer(32, 24, 25);
    for (int f = 0; f < 10; ++f)
        writer.AddFrame(static_cast<u8>(f * 20), 100, 200);
    const std::vector<u8> bytes = writer.Bytes();
    std::ofstream out(folder.PathOf(u"movie.avi"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return folder / u"movie.avi";
}

TEST(DirectShowMediaPlayer, VideoWindowIsLaidOutOverTheHostsScaledDisplay) {
    ASSERT_TRUE(SUCCEEDED(kComReady));
    nbx_test::ScratchFolder folder(u"windowed");
    const std::u16string path = WriteMovie(folder);
    ZGLDirectShowMediaPlayer player;
    ASSERT_EQ(0, player.Open(path.c_str(), 0, nullptr));
    EXPECT_EQ(1000u, player.GetSampleFrequency());
    u32 size[2] = {};
    ASSERT_EQ(0, player.GetVideoSize(size));
    EXPECT_EQ(32u, size[0]);
    EXPECT_EQ(24u, size[1]);
    IVideoWindow* video = player.GetVideoWindow();
    ASSERT_NE(nullptr, video);
    long visible = OATRUE;
    ASSERT_EQ(S_OK, video->get_Visible(&visible));
    EXPECT_EQ(OAFALSE, visible);  // hidden until a host is given
    EXPECT_NE(0, player.DrawVideo(nullptr, nullptr, 0, 0));

    FakeHost host;
    // The display (320 x 240) shown twice as large at (40, 30).
    const Rect view = {10, 20, 32, 24};
    ASSERT_EQ(0, player.SetVideoView(&host, &view, 0));
    ASSERT_EQ(S_OK, video->get_Visible(&visible));
    EXPECT_EQ(OATRUE, visible);
    long style = 0;
    ASSERT_EQ(S_OK, video->get_WindowStyle(&style));
    EXPECT_EQ(ZGLDirectShowMediaPlayer::kVideoWindowStyle,
              style & ZGLDirectShowMediaPlayer::kVideoWindowStyle);
    OAHWND owner = 0;
    ASSERT_EQ(S_OK, video->get_Owner(&owner));
    EXPECT_EQ(reinterpret_cast<OAHWND>(host.GetWindowHandle()), owner);
    long x = 0, y = 0, w = 0, h = 0;
    ASSERT_EQ(S_OK, video->GetWindowPosition(&x, &y, &w, &h));
    EXPECT_EQ(50, x);
    EXPECT_EQ(50, y);
    EXPECT_EQ(64, w);
    EXPECT_EQ(48, h);

    // Unscaled at the origin: the view as it is.
    host.displayArea = {0, 0, 320, 240};
    const Rect moved = {5, 6, 100, 80};
    ASSERT_EQ(0, player.DrawVideo(nullptr, &moved, 0, 0));
    ASSERT_EQ(S_OK, video->GetWindowPosition(&x, &y, &w, &h));
    EXPECT_EQ(5, x);
    EXPECT_EQ(6, y);
    EXPECT_EQ(100, w);
    EXPECT_EQ(80, h);

    ASSERT_EQ(0, player.SetVideoView(nullptr, nullptr, 0));
    ASSERT_EQ(S_OK, video->get_Visible(&visible));
    EXPECT_EQ(OAFALSE, visible);
    EXPECT_EQ(0, player.Close());
}

TEST(DirectShowMediaPlayer, UiCallsEndWhenTheHostRefusesOrGoesAway) {
    ASSERT_TRUE(SUCCEEDED(kComReady));
    nbx_test::ScratchFolder folder(u"windowed");
    const std::u16string path = WriteMovie(folder);
    const Rect view = {0, 0, 32, 24};
    {
        ZGLDirectShowMediaPlayer player;
        FakeHost host;
        host.mode = FakeHost::Mode::Refuse;
        ASSERT_EQ(0, player.SetVideoView(&host, &view, 0));  // no video window yet
        EXPECT_NE(0, player.Open(path.c_str(), 0, nullptr));
        EXPECT_NE(0, player.Play(0));
    }
    ZGLDirectShowMediaPlayer player;
    ASSERT_EQ(0, player.Open(path.c_str(), 0, nullptr));
    FakeHost host;
    host.mode = FakeHost::Mode::Vanish;
    // The caller holds the graphics lock, as scripts do; the call must
    // still end, and give the lock back.
    auto call = std::async(std::launch::async, [&] {
        if (SSystem::WaitProcessLock(SSystem::kInfiniteWait) != 0)
            return NBXError{99};
        const NBXError result = player.SetVideoView(&host, &view, 0);
        return SSystem::ProcessMutex.Unlock() ? result : NBXError{98};
    });
    ASSERT_EQ(std::future_status::ready, call.wait_for(std::chrono::seconds(10)));
    EXPECT_EQ(1, call.get());
    EXPECT_EQ(0, player.SetVideoView(nullptr, nullptr, 0));
    EXPECT_EQ(0, player.Close());
}

TEST(DirectShowMediaPlayer, PlaysOnTheHostsThreadAndReportsFramesAndTheEnd) {
    ASSERT_TRUE(SUCCEEDED(kComReady));
    nbx_test::ScratchFolder folder(u"windowed");
    const std::u16string path = WriteMovie(folder);
    // Frames come from the watcher's checks, one per check (every 33 ms
    // while the watcher gets to run), the check that finds the end first.
    struct Listener : ZerovaGL::ZGLMediaPlayerFrameNotification {
        std::atomic<int> frames{0};
        std::atomic<int> ends{0};
        std::atomic<int> framesAtTheEnd{0};
        void NotifyFrame(ZerovaGL::ZGLMediaPlayerInterface*) override { ++frames; }
        void NotifyEnd(ZerovaGL::ZGLMediaPlayerInterface*) override {
            framesAtTheEnd = frames.load();
            ++ends;
        }
    } listener;
    ZGLDirectShowMediaPlayer player;
    player.SetNotificationListener(&listener);
    FakeHost host;
    const Rect view = {0, 0, 32, 24};
    ASSERT_EQ(0, player.SetVideoView(&host, &view, 0));
    ASSERT_EQ(0, player.Open(path.c_str(), 0, nullptr));
    ASSERT_EQ(0, player.Play(0));
    EXPECT_TRUE(nbx_test::Eventually([&] { return listener.ends.load() != 0; }));
    EXPECT_EQ(0, player.Close());
    EXPECT_EQ(1, listener.ends.load());  // stopped at the end: the watcher is gone
    // How many checks fit into the 400 ms movie is the scheduler's to say.
    EXPECT_GE(listener.framesAtTheEnd.load(), 1);
    EXPECT_EQ(listener.frames.load(), listener.framesAtTheEnd.load());
}

}  // namespace
