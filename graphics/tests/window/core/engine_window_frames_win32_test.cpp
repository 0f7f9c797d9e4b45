// Frames and work handed to an engine window: updates with a record,
// procedures for the rendering side, pumping its queue on request, the
// mouse capture from other threads, layered windows, its real message loop,
// procedures left queued when it goes, and closing from a listener.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "graphics/dib/dib_bitmap.h"
#include "graphics/tests/support/engine_window_steps.h"
#include "graphics/tests/support/fake_view_producer.h"
#include "graphics/window/core/window_win32.h"
#include "graphics/window/input/frame_pacing.h"

namespace {

using namespace ZerovaGL;
using window_testing::FakeViewProducer;
using window_win32::AsHwnd;

struct Painter : ZGLPaintInterface {
    void OnPaint(ZGLAbstractWindow*, ZGLPaintContextInterface* context) override {
        ++paints;
        paintedWith = context;
    }
    std::atomic<int> paints{0};
    ZGLPaintContextInterface* paintedWith = nullptr;
};

// A procedure that notes where and when it ran.
class Noting : public SSystem::SProcedure {
public:
    explicit Noting(FakeViewProducer* producer) : producer(producer) {}
    NBXError Run() override {
        threadId = GetCurrentThreadId();
        if (producer)
            producer->Log("run");
        ran = true;
        return NBX_SUCCESS;
    }
    void OnEnd() override { ended = true; }
    FakeViewProducer* producer;
    std::atomic<DWORD> threadId{0};
    std::atomic<bool> ran{false};
    std::atomic<bool> ended{false};
};

class EngineWindowFrames : public ::testing::Test {
protected:
    void Open(u64 producerFlags = 0) {
        producer->flags = producerFlags;
        ASSERT_EQ(window.CreateDisplay(u"frames", 0, 200, 150, 0, 0), NBX_SUCCESS);
        hwnd = AsHwnd(window.GetWindowHandle());
        window.SetPaintInterface(&painter);
    }
    void TearDown() override {
        window.SetPaintInterface(nullptr);
        NBX_IGNORE_STATUS(window.CloseDisplay(), "some tests close it themselves");
    }
    // Runs `step` on the window's UI thread.
    template <typename Step>
    void OnUIThread(Step step) {
        window_testing::RunOnUIThread(window, step);
    }
    // Waits until everything posted to the UI thread before has run.
    void Settle() {
        OnUIThread([] {});
    }

    FakeViewProducer* producer = new FakeViewProducer;
    ZGLGenericWindow window{producer};
    HWND hwnd = nullptr;
    Painter painter;
};

TEST_F(EngineWindowFrames, AnUpdateWithARecordRendersThroughAProducerThatRendersItself) {
    UpdateParameter record{};
    EXPECT_EQ(window.UpdateWindow(&record), NBX_FAILURE);  // not open
    Open(ZGLWindowViewProducer::kProducerRendersFrames);
    Settle();
    producer->TakeLog();
    record.flagsUpdate = UpdateParameter::updateVSync;
    ASSERT_EQ(window.UpdateWindow(&record), NBX_SUCCESS);
    // Only the frame of this update (the loop's own paints add their own).
    std::vector<std::string> log = producer->TakeLog();
    const auto present = std::find(log.begin(), log.end(), "present:1:1");
    ASSERT_NE(present, log.end());
    EXPECT_EQ(*(present - 1), "begin");
    EXPECT_EQ(*(present + 1), "end");
    EXPECT_GE(painter.paints.load(), 1);
    EXPECT_EQ(painter.paintedWith, producer->Context());
    // The pacing step ran: the update time is stamped.
    EXPECT_NE(record.msecLastUpdate, 0u);
}

TEST_F(EngineWindowFrames, AnUpdateWithARecordHasTheUIThreadPaintWhileTheCallerHoldsTheLock) {
    Open();
    Settle();
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(SSystem::WaitProcessLock(SSystem::kInfiniteWait), NBX_SUCCESS);
    producer->TakeLog();
    UpdateParameter record{};
    ASSERT_EQ(window.UpdateWindow(&record), NBX_SUCCESS);
    EXPECT_EQ(SSystem::ProcessMutex.GetDepth(), 2u);
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(SSystem::ProcessMutex.Unlock());
    // The paint ran (or, when the loop took the invalidation first, runs
    // now that the lock is free) on the UI thread, presenting as a paint
    // does.
    Settle();
    const std::vector<std::string> log = producer->TakeLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "present:0:1"), log.end());
}

TEST_F(EngineWindowFrames, RenderingProceduresRunBetweenBeginAndEndRender) {
    Noting closed(nullptr);
    EXPECT_EQ(window.PostRenderingThread(&closed), NBX_FAILURE);
    Open();
    EXPECT_EQ(window.PostRenderingThread(nullptr), NBX_FAILURE);
    const DWORD uiThread = window.GetUIThreadId();

    // On the UI thread: at once.
    Noting here(producer);
    std::vector<std::string> log;
    OnUIThread([&] {
        producer->TakeLog();
        EXPECT_EQ(window.PostRenderingThread(&here), NBX_SUCCESS);
        log = producer->TakeLog();
    });
    EXPECT_EQ(log, (std::vector<std::string>{"begin", "run", "end"}));
    EXPECT_TRUE(here.ended);

    // From another thread, the producer not rendering itself: posted to the
    // UI thread.
    Noting posted(producer);
    Settle();
    producer->TakeLog();
    EXPECT_EQ(window.PostRenderingThread(&posted), NBX_SUCCESS);
    Settle();
    EXPECT_EQ(posted.threadId.load(), uiThread);
    log = producer->TakeLog();
    const auto run = std::find(log.begin(), log.end(), "run");
    ASSERT_NE(run, log.end());
    EXPECT_EQ(*(run - 1), "begin");
    EXPECT_EQ(*(run + 1), "end");

    // A producer that renders itself, the lock free: on the caller's thread.
    producer->flags = ZGLWindowViewProducer::kProducerRendersFrames;
    Noting direct(producer);
    EXPECT_EQ(window.PostRenderingThread(&direct), NBX_SUCCESS);
    EXPECT_EQ(direct.threadId.load(), GetCurrentThreadId());

    // ... and the lock held elsewhere for longer than 10 ms: posted.
    std::atomic<bool> holding{false};
    std::atomic<bool> release{false};
    std::thread holder([&] {
        NBX_IGNORE_STATUS(SSystem::WaitProcessLock(SSystem::kInfiniteWait), "free here");
        holding = true;
        while (!release)
            Sleep(1);
        NBX_IGNORE_STATUS(SSystem::ProcessMutex.Unlock(), "held by this thread");
    });
    while (!holding)
        Sleep(1);
    Noting later(producer);
    EXPECT_EQ(window.PostRenderingThread(&later), NBX_SUCCESS);
    EXPECT_FALSE(later.ran);
    release = true;
    holder.join();
    Settle();
    EXPECT_EQ(later.threadId.load(), uiThread);
}

TEST_F(EngineWindowFrames, PumpingTheQueueStopsWhenTimeIsUpOrAfter256Messages) {
    EXPECT_EQ(window.ProcessUserInput(0), NBX_FAILURE);  // not open
    Open();
    struct Keys : ZGLKeyInterface {
        bool OnKeyDown(ZGLAbstractWindow*, u32 key, u64, u64) override {
            count += key == VK_F7;
            return true;
        }
        int count = 0;
    } keys;
    window.SetKeyInterface(&keys);
    struct Counts {
        int afterZero, afterLong, afterCap;
    } counts{};
    OnUIThread([&] {
        MSG stale;
        while (PeekMessageW(&stale, nullptr, 0, 0, PM_REMOVE | PM_QS_POSTMESSAGE)) {
        }
        for (int i = 0; i < 3; ++i)
            PostMessageW(hwnd, WM_KEYDOWN, VK_F7, 0);
        // A time-out of 0 still dispatches one message.
        NBX_IGNORE_STATUS(window.ProcessUserInput(0), "open");
        counts.afterZero = keys.count;
        NBX_IGNORE_STATUS(window.ProcessUserInput(60000), "open");
        counts.afterLong = keys.count;
        keys.count = 0;
        for (int i = 0; i < 300; ++i)
            PostMessageW(hwnd, WM_KEYDOWN, VK_F7, 0);
        NBX_IGNORE_STATUS(window.ProcessUserInput(60000), "open");
        counts.afterCap = keys.count;
    });
    Settle();
    window.SetKeyInterface(nullptr);
    EXPECT_EQ(counts.afterZero, 1);
    EXPECT_EQ(counts.afterLong, 3);
    // Posted messages come before the timer's.
    EXPECT_EQ(counts.afterCap, 256);
}

using window_testing::Blocker;

TEST_F(EngineWindowFrames, TheMouseCaptureIsTakenAndReleasedOnTheUIThread) {
    EXPECT_EQ(window.CaptureMouse(0), NBX_FAILURE);
    EXPECT_EQ(window.ReleaseMouse(0), NBX_FAILURE);
    Open();
    HWND captured = nullptr;
    // From this thread both go to the UI thread, which owns the window.
    EXPECT_EQ(window.CaptureMouse(0), NBX_SUCCESS);
    OnUIThread([&] { captured = GetCapture(); });
    EXPECT_EQ(captured, hwnd);

    // Freed at the end only: a check failing before then leaves it posted
    // to the UI thread, which may still run it.
    auto* posted = new Blocker;
    Blocker& blocker = *posted;
    ASSERT_EQ(window.PostUIThread(&blocker), NBX_SUCCESS);
    ASSERT_EQ(WaitForSingleObject(blocker.started, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(window.ReleaseMouse(0), NBX_SUCCESS);
    {
        // One procedure waits for the UI thread.
        SSystem::SCriticalSectionLock guard(window.postedLock);
        EXPECT_EQ(window.postedProcedures.GetLength(), 1u);
    }
    SetEvent(blocker.release);
    OnUIThread([&] { captured = GetCapture(); });
    EXPECT_EQ(captured, nullptr);
    {
        SSystem::SCriticalSectionLock guard(window.postedLock);
        EXPECT_EQ(window.postedProcedures.GetLength(), 0u);
    }
    delete posted;
}

// UpdateLayeredWindow as the window calls it. The UI thread's loop also
// pushes the image at each frame tick (its 16 ms timer), so only the pushes
// of the thread named in `pusher` are noted.
struct LayeredPush {
    int count = 0;
    SIZE size{};
    bool withImage = false;
    BLENDFUNCTION blend{};
    DWORD flags = 0;
};
LayeredPush pushed;
std::atomic<DWORD> pusher{0};
BOOL WINAPI FakeUpdateLayeredWindow(HWND, HDC, POINT*, SIZE* size, HDC source, POINT*, COLORREF,
                                    BLENDFUNCTION* blend, DWORD flags) {
    if (GetCurrentThreadId() != pusher.load())
        return TRUE;
    ++pushed.count;
    pushed.size = *size;
    pushed.withImage = source != nullptr;
    pushed.blend = *blend;
    pushed.flags = flags;
    return TRUE;
}

TEST_F(EngineWindowFrames, ALayeredWindowRendersIntoItsImagesAndPushesThem) {
    pusher = 0;
    pushed = LayeredPush{};
    window.updateLayeredWindow = reinterpret_cast<void*>(FakeUpdateLayeredWindow);
    window.SetOptionalFlags(ZGLWindowConstants::flagPopupWindow);
    ASSERT_EQ(
        window.CreateWindow(u"layered", 120, 80, ZGLWindowConstants::flagLayeredWindow, nullptr),
        NBX_SUCCESS);
    hwnd = AsHwnd(window.GetWindowHandle());
    EXPECT_TRUE(window.IsLayered());
    EXPECT_TRUE(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_LAYERED);
    EXPECT_EQ(window.layeredImage.GetImageSize().width, 120);
    EXPECT_EQ(window.layeredImage.GetImageSize().height, 80);
    EXPECT_EQ(window.layeredDepthImage.GetImageSize().width, 120);
    const std::vector<std::string> created = producer->TakeLog();
    EXPECT_NE(std::find(created.begin(), created.end(), "layered"), created.end());

    // An update without record pushes the image as it is, on the calling
    // thread.
    Settle();
    pushed = LayeredPush{};
    pusher = GetCurrentThreadId();
    ASSERT_EQ(window.UpdateWindow(nullptr), NBX_SUCCESS);
    pusher = 0;
    EXPECT_EQ(pushed.count, 1);
    EXPECT_EQ(pushed.size.cx, 120);
    EXPECT_EQ(pushed.size.cy, 80);
    EXPECT_TRUE(pushed.withImage);
    EXPECT_EQ(pushed.blend.BlendOp, AC_SRC_OVER);
    EXPECT_EQ(pushed.blend.SourceConstantAlpha, 255);
    EXPECT_EQ(pushed.blend.AlphaFormat, 0);
    EXPECT_EQ(pushed.flags, static_cast<DWORD>(ULW_ALPHA));

    // A new size makes new images; a paint renders into them and pushes.
    OnUIThread([&] { SetWindowPos(hwnd, nullptr, 0, 0, 150, 90, SWP_NOMOVE | SWP_NOZORDER); });
    EXPECT_EQ(window.layeredImage.GetImageSize().width, 150);
    EXPECT_EQ(window.layeredImage.GetImageSize().height, 90);
    // (The UI thread pushes from here on.)
    pushed = LayeredPush{};
    producer->renderTarget = nullptr;
    pusher = window.GetUIThreadId();
    ASSERT_EQ(window.PostUpdate(nullptr), NBX_SUCCESS);
    OnUIThread([] { pusher = 0; });
    EXPECT_GE(pushed.count, 1);
    EXPECT_EQ(pushed.size.cx, 150);
    EXPECT_EQ(producer->renderTarget, &window.layeredImage);
}

TEST_F(EngineWindowFrames, AProducerRefusingLayersLeavesAPlainWindow) {
    producer->layeredAnswer = NBX_FAILURE;
    ASSERT_EQ(
        window.CreateWindow(u"plain", 100, 60, ZGLWindowConstants::flagLayeredWindow, nullptr),
        NBX_SUCCESS);
    hwnd = AsHwnd(window.GetWindowHandle());
    EXPECT_FALSE(window.IsLayered());
    EXPECT_FALSE(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_LAYERED);
}

// The loop itself, run once more on the UI thread over a real queue.
TEST_F(EngineWindowFrames, TheLoopTakes32Of100MouseMessagesBeforeATimerAndEndsOnQuit) {
    Open();
    struct Order : ZGLMouseInterface, ZGLTimerInterface {
        bool OnMouseMove(ZGLAbstractWindow*, i32 x, i32 y, u64, void*) override {
            if (x == 7 && y < 100)  // not the real pointer
                log.push_back("move");
            return true;
        }
        void OnTimer(ZGLAbstractWindow*, u64, u64) override { log.push_back("timer"); }
        std::vector<std::string> log;
    } order;
    struct Outcome {
        i32 result = -1;
        int leftQueued = 0;
    } outcome;
    OnUIThread([&] {
        // A clock that stands still: no frame tick of the loop's own comes
        // in between, however slowly the messages go.
        const ZGLWindowClock saved = SetWindowClock({nullptr, nullptr, [] { return 0.0; }});
        KillTimer(hwnd, 1);
        MSG stale;
        while (PeekMessageW(&stale, nullptr, 0, 0, PM_REMOVE)) {
        }
        window.SetDirectMouseInterface(&order);  // client pixels
        window.SetTimerInterface(&order);
        for (int i = 0; i < 100; ++i)
            PostMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(7, i));
        PostMessageW(hwnd, WM_TIMER, 1, 0);
        PostMessageW(hwnd, WM_QUIT, 0, 0);
        PostMessageW(hwnd, WM_APP + 1, 0, 0);
        PostMessageW(hwnd, WM_APP + 2, 0, 0);
        outcome.result = window.MessageLoop();
        window.SetDirectMouseInterface(nullptr);
        window.SetTimerInterface(nullptr);
        MSG rest;
        while (PeekMessageW(&rest, nullptr, WM_APP, WM_APP + 2, PM_REMOVE))
            ++outcome.leftQueued;
        SetTimer(hwnd, 1, 16, nullptr);
        SetWindowClock(saved);
    });
    EXPECT_EQ(outcome.result, 18);
    EXPECT_EQ(outcome.leftQueued, 2);
    ASSERT_GE(order.log.size(), 33u);
    EXPECT_EQ(std::count(order.log.begin(), order.log.begin() + 32, "move"), 32);
    EXPECT_EQ(order.log[32], "timer");
    EXPECT_EQ(std::count(order.log.begin(), order.log.end(), "move"), 100);
}

TEST_F(EngineWindowFrames, ProceduresStillQueuedWhenTheWindowGoesEndWithoutRunning) {
    Open();
    Noting queued(nullptr);
    std::atomic<bool> posted{false};
    std::thread poster;
    std::function<void()> postMeanwhile = [&] {
        // Another thread posts while the UI thread is busy here.
        poster = std::thread([&] {
            EXPECT_EQ(window.PostUIThread(&queued), NBX_SUCCESS);
            posted = true;
        });
        while (!posted)
            Sleep(1);
    };
    const i32 result = window.CallMethodOnUIThread(
        [](ZGLGenericWindow* w, void* data) -> i32 {
            (*static_cast<std::function<void()>*>(data))();
            return static_cast<i32>(w->CloseDisplay());
        },
        &postMeanwhile);
    poster.join();
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(queued.ran);
    EXPECT_TRUE(queued.ended);
}

TEST_F(EngineWindowFrames, ACommandListenerClosingTheWindowGetsZero) {
    Open();
    window_testing::AppExitCloser closer;
    window.SetCommandInterface(&closer);
    SendMessageW(hwnd, WM_CLOSE, 0, 0);
    window.SetCommandInterface(nullptr);
    EXPECT_EQ(closer.result, 0);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(WaitForSingleObject(window.uiThread.GetHandle(), 10000), WAIT_OBJECT_0);
}

}  // namespace
