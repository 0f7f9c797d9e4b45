/*
 * Shows a movie by running a DirectShow graph and placing its video window over the display area
 * of a host window. An embedded Engine owns the graph and answers the playback calls; opening,
 * playing and laying out are steps that CallOnUIThread carries to the host's UI thread. The
 * Engine's watcher thread calls back into the player: PeriodicCheck repeats the layout and tells
 * the listener of a frame, and NotifyEnd reports the end. The graphics lock guards view_, and a
 * wait for the UI thread gives that lock up first.
 */
#include "graphics/window/core/abstract_window.h"
#include "media/directshow/directshow_media_player.h"
#include "media/directshow/video_window_layout.h"
#include "runtime/file/file.h"
#include "runtime/object/object_cast.h"
#include "runtime/thread/process_locks.h"
#include "runtime/time/time_clock.h"

// (the system's headers after the engine's)
#include "media/directshow/directshow_system_win32.h"

const NBXClassInfo ZerovaGL::ZGLDirectShowMediaPlayer::classInfo = {
    "ZerovaGL::ZGLDirectShowMediaPlayer", &ZerovaGL::ZGLMediaPlayerInterface::classInfo, nullptr};

namespace ZerovaGL {

namespace {

class GraphicsHold {
public:
    GraphicsHold() : held_(SSystem::WaitProcessLock(SSystem::kInfiniteWait) == 0) {}
    ~GraphicsHold() {
        if (held_)
            NBX_IGNORE_STATUS(SSystem::ProcessMutex.Unlock(), "held by this thread");
    }
    GraphicsHold(const GraphicsHold&) = delete;
    GraphicsHold& operator=(const GraphicsHold&) = delete;

private:
    bool held_;
};

}  // namespace

// The DirectShow audio player with the video player's periodic check, end
// hook and watcher start.
class ZGLDirectShowMediaPlayer::Engine : public ZGLDirectShowAudioPlayer {
public:
    explicit Engine(ZGLDirectShowMediaPlayer& owner) : owner_(owner) {}
    // The watcher must end while the overrides below and owner_ still exist; the base destructor
    // would be too late.
    ~Engine() override { Close(); }

    // The player's check runs first, before the base check takes the graphics lock. Within one
    // check the listener therefore hears of the frame before the end.
    bool CheckEvents() override {
        owner_.PeriodicCheck();
        return ZGLDirectShowAudioPlayer::CheckEvents();
    }
    void OnPlayEnd() override { owner_.NotifyEnd(); }
    NBXError Run() override {
        // Counts as a layout, so the first periodic one comes more than a second after the watcher
        // starts.
        owner_.lastLayout_.store(SSystem::GetMillisecondTime());
        return ZGLDirectShowAudioPlayer::Run();
    }

    using ZGLDirectShowAudioPlayer::Graph;
    using ZGLDirectShowAudioPlayer::IsLooping;
    using ZGLDirectShowAudioPlayer::MarkRunning;
    using ZGLDirectShowAudioPlayer::MediaControl;
    using ZGLDirectShowAudioPlayer::StartWatcher;
    using ZGLDirectShowAudioPlayer::VideoWindow;

private:
    ZGLDirectShowMediaPlayer& owner_;
};

// One step carried to the UI thread. Both sides hold it: the UI thread
// until it has run, the caller until it has its result or gives up.
class ZGLDirectShowMediaPlayer::UICall : public SSystem::SSyncProcedure {
public:
    UICall(ZGLDirectShowMediaPlayer& player, Step step) : player_(player), step_(step) {}
    // The return value only concludes the procedure; the step's own result goes through result_,
    // which stays 1 if the step never runs.
    NBXError Run() override {
        result_.store((player_.*step_)());
        return 0;
    }
    NBXError Result() const { return result_.load(); }

private:
    ZGLDirectShowMediaPlayer& player_;
    Step step_;
    std::atomic<NBXError> result_{1};
};

ZGLDirectShowMediaPlayer::ZGLDirectShowMediaPlayer() : engine_(new Engine(*this)) {}

ZGLDirectShowMediaPlayer::~ZGLDirectShowMediaPlayer() {
    Close();
    delete engine_;
}

bool ZGLDirectShowMediaPlayer::IsKindOf(const NBXClassInfo* record) const {
    return nbxRecordIsKindOf(&classInfo, record) || engine_->IsKindOf(record);
}

// A request for the audio player class yields a pointer into the embedded engine, not into this
// object, and it dies with this player.
void* ZGLDirectShowMediaPlayer::DynamicCast(const NBXClassInfo* record) {
    if (nbxRecordIsKindOf(&classInfo, record))
        return static_cast<void*>(this);
    return engine_->DynamicCast(record);
}

IVideoWindow* ZGLDirectShowMediaPlayer::GetVideoWindow() const {
    return engine_->VideoWindow();
}

NBXError ZGLDirectShowMediaPlayer::CallOnUIThread(Step step) {
    ZGLAbstractWindow* window = window_.load();
    if (window == nullptr)
        return (this->*step)();
    auto* call = new UICall(*this, step);
    // Taken before posting, since the waiting loop below may outlast the window and tests only
    // this handle.
    const HWND host = static_cast<HWND>(window->GetWindowHandle());
    if (window->PostUIThread(call) != 0) {
        delete call;  // refused: nobody else holds it
        return 1;
    }
    NBXError result = 1;
    // The steps take the graphics lock on the UI thread, so waiting with it held here could block
    // both threads. All levels are given up, and the same depth is taken back afterwards.
    const u32 depth = SSystem::ReleaseProcessLockAll();
    for (;;) {
        // A step that takes 120 ms is picked up by the third wait of 50 ms; between waits the host
        // handle is checked.
        const NBXError waited = call->WaitForCompletion(kWindowCheckMilliseconds);
        if (waited == 0) {
            result = call->Result();
            break;
        }
        // A window that went away never runs the call: stop waiting.
        if (waited != NBX_TIMEOUT || host == nullptr || !IsWindow(host))
            break;
    }
    // Gives up the caller's hold in every case, so the result is read before this and the call is
    // not touched after it.
    call->Abandon();
    NBX_IGNORE_STATUS(SSystem::RestoreProcessLock(depth), "taken back without limit");
    return result;
}

NBXError ZGLDirectShowMediaPlayer::OpenStep() {
    const NBXError result = engine_->Open(fileName_.GetText(), 0, environment_);
    if (result == 0 && engine_->Graph() != nullptr) {
        void* video = nullptr;
        if (SUCCEEDED(engine_->Graph()->QueryInterface(IID_IBasicVideo, &video)))
            basicVideo_ = static_cast<IBasicVideo*>(video);
    }
    return result;
}

NBXError ZGLDirectShowMediaPlayer::Open(const char16_t* path, u64, SSystem::SEnvironment* opener) {
    if (path == nullptr)
        return 1;
    if (basicVideo_ != nullptr) {
        basicVideo_->Release();
        basicVideo_ = nullptr;
    }
    // Steps take no arguments, so the path and opener travel in members. The name also outlives
    // Close, and ClonePlayer reopens it from there.
    fileName_ = path;
    environment_ = opener;
    return CallOnUIThread(&ZGLDirectShowMediaPlayer::OpenStep);
}

NBXError ZGLDirectShowMediaPlayer::Create(SSystem::SFileInterface* stream, bool takeOwnership,
                                          u64) {
    auto* file = stream ? SSystem::DynamicCast<SSystem::SFile>(stream) : nullptr;
    if (file == nullptr)
        return 1;
    const SSystem::SString path = file->GetPath();
    const NBXError result = Open(path.GetText(), 0, nullptr);
    if (result == 0 && takeOwnership)
        delete stream;
    return result;
}

// The clone has no host window yet, so its Open runs on the calling thread. Window, view, listener
// and loop range are not copied.
ZGLAudioPlayerInterface* ZGLDirectShowMediaPlayer::ClonePlayer() {
    auto* clone = new ZGLDirectShowMediaPlayer();
    if (fileName_.GetLength() != 0)
        NBX_IGNORE_STATUS(clone->Open(fileName_.GetText(), 0, nullptr), "the clone stays closed");
    return clone;
}

NBXError ZGLDirectShowMediaPlayer::Close() {
    if (basicVideo_ != nullptr) {
        basicVideo_->Release();
        basicVideo_ = nullptr;
    }
    return engine_->Close();
}

// Laying out before the graph runs puts the window into its host before the first picture appears.
NBXError ZGLDirectShowMediaPlayer::PlayStep() {
    NBX_IGNORE_STATUS(LayoutStep(), "the layout always yields 0");
    IMediaControl* control = engine_->MediaControl();
    if (control == nullptr)
        return 1;
    if (engine_->IsLooping())
        engine_->StartWatcher();
    {
        GraphicsHold graphics;
        control->Run();
        engine_->MarkRunning();
    }
    // Needed without looping too, since the watcher drives the periodic layout and the listener. A
    // watcher already started for the loop is left alone.
    engine_->StartWatcher();
    return 0;
}

NBXError ZGLDirectShowMediaPlayer::Play(u64) {
    return CallOnUIThread(&ZGLDirectShowMediaPlayer::PlayStep);
}

NBXError ZGLDirectShowMediaPlayer::LayoutStep() {
    ZGLAbstractWindow* window = window_.load();
    IVideoWindow* video = engine_->VideoWindow();
    if (window == nullptr || video == nullptr)
        return 0;
    const OAHWND host = reinterpret_cast<OAHWND>(window->GetWindowHandle());
    // Set again on every layout, so a host given later through SetVideoView takes over the window
    // and its mouse and keyboard messages.
    video->put_Owner(host);
    video->put_MessageDrain(host);
    video->put_WindowStyle(kVideoWindowStyle);
    Size display{};
    Rect render{};
    Rect area{};
    const bool known = window->GetDisplaySize(&display) == 0 &&
                       window->GetInternalDisplayPosition(&render, &area) == 0;
    Rect view;
    {
        GraphicsHold graphics;
        view = view_;
    }
    const Rect placed =
        directshow::PlaceVideoWindow(view, known, display.width, display.height, area);
    video->SetWindowPosition(placed.x, placed.y, placed.w, placed.h);
    video->put_Visible(OATRUE);
    video->put_WindowState(SW_SHOW);
    return 0;
}

// The plain forwards from here on run on the caller's thread. Stop leaves the watcher running, so
// the listener can still hear of frames until Close.
NBXError ZGLDirectShowMediaPlayer::Stop() {
    return engine_->Stop();
}

NBXError ZGLDirectShowMediaPlayer::SetLoop(bool loop, i64 start, i64 end) {
    return engine_->SetLoop(loop, start, end);
}

NBXError ZGLDirectShowMediaPlayer::Pause() {
    return engine_->Pause();
}

NBXError ZGLDirectShowMediaPlayer::Restart() {
    return engine_->Restart();
}

NBXError ZGLDirectShowMediaPlayer::GetVolume(float* volumes, u32 count) {
    return engine_->GetVolume(volumes, count);
}

NBXError ZGLDirectShowMediaPlayer::SetVolume(const float* volumes, u32 count) {
    return engine_->SetVolume(volumes, count);
}

bool ZGLDirectShowMediaPlayer::IsPlaying() {
    return engine_->IsPlaying();
}

bool ZGLDirectShowMediaPlayer::IsPaused() {
    return engine_->IsPaused();
}

u64 ZGLDirectShowMediaPlayer::GetTotalLength() {
    return engine_->GetTotalLength();
}

u64 ZGLDirectShowMediaPlayer::GetPosition() {
    return engine_->GetPosition();
}

void ZGLDirectShowMediaPlayer::SeekPosition(u64 position) {
    engine_->SeekPosition(position);
}

// The caller's array needs room for two values, width then height. One that cannot be read is
// given as 0, and the call still succeeds.
NBXError ZGLDirectShowMediaPlayer::GetVideoSize(u32* size) {
    if (basicVideo_ == nullptr || size == nullptr)
        return 1;
    long width = 0;
    long height = 0;
    if (FAILED(basicVideo_->get_VideoWidth(&width)))
        width = 0;
    if (FAILED(basicVideo_->get_VideoHeight(&height)))
        height = 0;
    size[0] = static_cast<u32>(width);
    size[1] = static_cast<u32>(height);
    return 0;
}

// The window may be set before a file is opened; Open then runs on its UI thread. The pointer is
// not owned and later layouts use it, so the window must outlive its use here.
NBXError ZGLDirectShowMediaPlayer::SetVideoView(ZGLAbstractWindow* window, const Rect* view, u64) {
    {
        GraphicsHold graphics;
        window_.store(window);
        view_ = view ? *view : Rect{};
    }
    IVideoWindow* video = engine_->VideoWindow();
    if (video == nullptr)
        return 0;
    if (window == nullptr) {
        video->put_Visible(OAFALSE);
        return 0;
    }
    return CallOnUIThread(&ZGLDirectShowMediaPlayer::LayoutStep);
}

// Nothing is painted into the context: the destination replaces the stored view and the video
// window is moved there. Later periodic layouts keep to it.
NBXError ZGLDirectShowMediaPlayer::DrawVideo(ZGLPaintContextInterface*, const Rect* destination,
                                             u32, u32) {
    if (engine_->VideoWindow() == nullptr || window_.load() == nullptr || destination == nullptr)
        return 1;
    {
        GraphicsHold graphics;
        view_ = *destination;
    }
    return CallOnUIThread(&ZGLDirectShowMediaPlayer::LayoutStep);
}

ZGLMediaPlayerFrameNotification* ZGLDirectShowMediaPlayer::SetNotificationListener(
    ZGLMediaPlayerFrameNotification* listener) {
    return listener_.exchange(listener);
}

void ZGLDirectShowMediaPlayer::PeriodicCheck() {
    const u64 now = SSystem::GetMillisecondTime();
    // With the last layout at 5000, a check at 6000 is not yet due and one at 6001 is. The signed
    // cast turns a last layout later than now into a negative gap, not a huge one.
    if (static_cast<i64>(now - lastLayout_.load()) > kLayoutPeriodMilliseconds &&
        engine_->VideoWindow() != nullptr && window_.load() != nullptr) {
        NBX_IGNORE_STATUS(CallOnUIThread(&ZGLDirectShowMediaPlayer::LayoutStep),
                          "the next check lays it out again");
        // Read again because the call may have waited for the UI thread; the period counts from
        // its return, even after a failure.
        lastLayout_.store(SSystem::GetMillisecondTime());
    }
    if (ZGLMediaPlayerFrameNotification* listener = listener_.load())
        listener->NotifyFrame(this);
}

// Called with the graphics lock held, and at each end of a loop range as well as at the end of the
// file.
void ZGLDirectShowMediaPlayer::NotifyEnd() {
    if (ZGLMediaPlayerFrameNotification* listener = listener_.load())
        listener->NotifyEnd(this);
}

}  // namespace ZerovaGL
