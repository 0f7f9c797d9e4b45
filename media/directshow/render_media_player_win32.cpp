// The engine's headers before the system's, whose macros would rename
// their operations.
#include "environment/core/environment.h"
#include "graphics/paint/paint_parameter.h"
#include "graphics/window/core/abstract_window.h"
#include "media/sound_gain.h"
#include "raster/paint/paint_context_interface.h"
#include "runtime/file/file.h"
#include "runtime/object/object_cast.h"
#include "runtime/thread/process_locks.h"

// (then the DirectShow parts)
#include "media/directshow/file_source_win32.h"
#include "media/directshow/render_filter_win32.h"
#include "media/directshow/render_media_player.h"

// Drives a DirectShow graph for the engine's media player interface. Open or Create first closes
// the old graph, then adds the filters and fills the interface pointers; a pointer may stay null,
// so methods test the one they need. Control calls run on the caller's thread, OnNewFrame and
// OnEndOfStream usually on the streaming thread, RestartLoop on the loop thread. They share atomic
// flags, the stop event, and a listener and window guarded by the graphics lock. Calls that may
// wait for the streaming thread either let that lock go first or, as in Stop, signal the event so
// that the handlers give up.
const NBXClassInfo ZerovaGL::ZGLDSRenderMediaPlayer::classInfo = {
    "ZerovaGL::ZGLDSRenderMediaPlayer", &ZerovaGL::ZGLMediaPlayerInterface::classInfo, nullptr};

namespace ZerovaGL {

namespace {

constexpr DWORD kGraphContext = 3;  // CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER
constexpr u32 kOpenFlags = 0x12;
// Bounds the GetState call in RunGraph: a graph still settling after a second yields an error
// instead of holding the caller.
constexpr DWORD kRunWaitMilliseconds = 1000;

// Nulling the pointer makes a second call harmless, so ReleaseGraph can run on a half-built graph
// and again from the destructor.
template <class Interface>
void ReleaseInterface(Interface*& object) {
    if (object != nullptr)
        object->Release();
    object = nullptr;
}

// Remembers whether the wait succeeded, so the destructor unlocks only a lock that this object
// took.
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

// The calling thread's whole hold on the graphics lock let go for one
// scope: the graph's state calls wait for the renderer's locks, which the
// streaming thread holds while its frame handler waits for the graphics
// lock.
class GraphicsLetGo {
public:
    // The depth covers nested holds, so a caller that had locked several times gets the same
    // number back at the end of the scope.
    GraphicsLetGo() : depth_(SSystem::ReleaseProcessLockAll()) {}
    ~GraphicsLetGo() {
        NBX_IGNORE_STATUS(SSystem::RestoreProcessLock(depth_), "taken back without limit");
    }
    GraphicsLetGo(const GraphicsLetGo&) = delete;
    GraphicsLetGo& operator=(const GraphicsLetGo&) = delete;

private:
    u32 depth_;
};

// Ends a hold won through TakeGraphicsLockUnlessStopping. It is a plain call and not a scope
// object because OnEndOfStream must let go before it starts the loop thread.
void ReleaseGraphicsLock() {
    NBX_IGNORE_STATUS(SSystem::ProcessMutex.Unlock(), "held by this thread");
}

HRESULT NewGraph(IGraphBuilder** graph) {
    HRESULT result = CoCreateInstance(CLSID_FilterGraph, nullptr, kGraphContext, IID_IGraphBuilder,
                                      reinterpret_cast<void**>(graph));
    // Only this error leads to a second try; other failures go straight back to the caller.
    if (result == CO_E_NOTINITIALIZED) {
        // A thread the runtime did not start may not have COM yet.
        if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
            return result;
        result = CoCreateInstance(CLSID_FilterGraph, nullptr, kGraphContext, IID_IGraphBuilder,
                                  reinterpret_cast<void**>(graph));
    }
    return result;
}

// The pointer carries the reference that QueryInterface added, so whoever stores it must release
// it, as ReleaseGraph does. Null means the graph does not offer the interface.
template <class Interface>
Interface* Query(IGraphBuilder* graph, REFIID id) {
    void* object = nullptr;
    return SUCCEEDED(graph->QueryInterface(id, &object)) ? static_cast<Interface*>(object)
                                                         : nullptr;
}

}  // namespace

// Restarts a loop away from the streaming thread, whose flush the seek
// waits for.
class ZGLDSRenderMediaPlayer::LoopRestart : public SSystem::SProcedure {
public:
    explicit LoopRestart(ZGLDSRenderMediaPlayer& player) : player_(player) {}
    NBXError Run() override {
        player_.RestartLoop();
        return 0;
    }

private:
    ZGLDSRenderMediaPlayer& player_;
};

ZGLDSRenderMediaPlayer::ZGLDSRenderMediaPlayer() {
    // Manual reset and initially clear: once Stop sets it, each poll sees it, on the streaming
    // thread and the loop thread alike, until Stop resets it.
    stopEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    loopProcedure_ = new LoopRestart(*this);
}

// The loop thread runs loopProcedure_, which refers to this player, so that thread must have ended
// before the procedure and the event are destroyed.
ZGLDSRenderMediaPlayer::~ZGLDSRenderMediaPlayer() {
    Close();
    WaitForLoopRestart();
    delete loopProcedure_;
    if (stopEvent_ != nullptr)
        CloseHandle(stopEvent_);
}

void ZGLDSRenderMediaPlayer::WaitForLoopRestart() {
    // Both tests are needed: RestartLoop clears loopPending_ before its thread has quite ended, so
    // the flag alone would miss a thread on its way out.
    if (loopPending_.load() || loopThread_.GetProcedure() != nullptr) {
        NBX_IGNORE_STATUS(loopThread_.Wait(SSystem::kInfiniteWait), "the restart ends");
        loopThread_.Close();
        loopPending_.store(false);
    }
}

void ZGLDSRenderMediaPlayer::ReleaseGraph() {
    ReleaseInterface(events_);
    ReleaseInterface(position_);
    ReleaseInterface(video_);
    ReleaseInterface(audio_);
    ReleaseInterface(videoWindow_);
    ReleaseInterface(control_);
    if (graph_ != nullptr) {
        // The filters leave the graph (and it lets go of them) first.
        if (renderer_ != nullptr)
            graph_->RemoveFilter(static_cast<IBaseFilter*>(renderer_));
        if (source_ != nullptr)
            graph_->RemoveFilter(static_cast<IBaseFilter*>(source_));
    }
    ReleaseInterface(graph_);
    if (renderer_ != nullptr) {
        // The filter is reference counted and may outlive the release below, so it is first cut
        // off from a player that may be about to go.
        renderer_->DetachPlayer();
        renderer_->Release();
        renderer_ = nullptr;
    }
    ReleaseInterface(source_);
}

// An interface the graph does not give stays null, and the methods built on it then fail mildly:
// the volume calls return 1 without audio_, and GetTotalLength returns 0 without position_.
void ZGLDSRenderMediaPlayer::QueryGraphInterfaces() {
    videoWindow_ = Query<IVideoWindow>(graph_, IID_IVideoWindow);
    audio_ = Query<IBasicAudio>(graph_, IID_IBasicAudio);
    video_ = Query<IBasicVideo>(graph_, IID_IBasicVideo);
    position_ = Query<IMediaPosition>(graph_, IID_IMediaPosition);
    events_ = Query<IMediaEvent>(graph_, IID_IMediaEvent);
    if (videoWindow_ != nullptr) {
        videoWindow_->put_AutoShow(OAFALSE);
        videoWindow_->put_Visible(OATRUE);
    }
}

// Finds a system path for the graph to open by itself. If the full path lookup does not return 0,
// the file is opened through the opener, or globally without one, just to learn where it lies.
NBXError ZGLDSRenderMediaPlayer::Open(const char16_t* path, u64, SSystem::SEnvironment* opener) {
    Close();
    if (path == nullptr || FAILED(NewGraph(&graph_)) || graph_ == nullptr) {
        graph_ = nullptr;
        return 1;
    }
    SSystem::SString full;
    if (SSystem::SFileOpener::GlobalGetFullPath(full, path) == 0) {
        fileName_.assign(full.GetText());
    } else {
        SSystem::SFileInterface* file =
            opener
                ? static_cast<SSystem::SEnvironmentInterface*>(opener)->OpenFile(path, kOpenFlags)
                : SSystem::SFileOpener::GlobalOpenFile(path, kOpenFlags);
        // RenderFile works from a name, so only a file that is an SFile with a path of its own
        // will do; other streams have to come in through Create.
        auto* system = file ? SSystem::DynamicCast<SSystem::SFile>(file) : nullptr;
        if (system != nullptr)
            fileName_.assign(system->GetPath().GetText());
        // system points into this same object, so its path must be copied into fileName_ before
        // the delete.
        delete file;
        if (system == nullptr) {
            Close();
            return 1;
        }
    }
    renderer_ = new Filter(this);
    // The graph tries filters it already holds when it connects streams, so the renderer must be
    // added before RenderFile or the video would go to a default one. Demanding S_OK also turns
    // away the success codes for a file that was only partly rendered.
    if (FAILED(graph_->AddFilter(static_cast<IBaseFilter*>(renderer_), L"Renderer")) ||
        graph_->RenderFile(reinterpret_cast<LPCWSTR>(fileName_.c_str()), nullptr) != S_OK) {
        Close();
        return 1;
    }
    control_ = Query<IMediaControl>(graph_, IID_IMediaControl);
    if (control_ == nullptr)
        return 1;
    QueryGraphInterfaces();
    return 0;
}

NBXError ZGLDSRenderMediaPlayer::Create(SSystem::SFileInterface* stream, bool takeOwnership, u64) {
    Close();
    if (stream == nullptr)
        return 1;
    if (FAILED(NewGraph(&graph_)) || graph_ == nullptr) {
        graph_ = nullptr;
        // The source filter that would take the stream over does not exist yet, so the promise of
        // ownership is kept here.
        if (takeOwnership)
            delete stream;
        return 1;
    }
    // The stream and its ownership flag pass to the filter, which is why the failure path below
    // calls Close and does not delete the stream.
    source_ = new ZGLDSFileSource(stream, takeOwnership);
    renderer_ = new Filter(this);
    if (FAILED(graph_->AddFilter(static_cast<IBaseFilter*>(source_), L"SourceFile")) ||
        FAILED(graph_->AddFilter(static_cast<IBaseFilter*>(renderer_), L"Renderer")) ||
        graph_->Render(static_cast<IPin*>(source_->GetOutPin())) != S_OK) {
        Close();
        return 1;
    }
    control_ = Query<IMediaControl>(graph_, IID_IMediaControl);
    if (control_ == nullptr)
        return 1;
    QueryGraphInterfaces();
    return 0;
}

// Only Open records a file name, so the clone of a player fed by Create comes back closed. Loop
// range, volume, position and listener are not carried over.
ZGLAudioPlayerInterface* ZGLDSRenderMediaPlayer::ClonePlayer() {
    auto* clone = new ZGLDSRenderMediaPlayer();
    if (!fileName_.empty())
        NBX_IGNORE_STATUS(clone->Open(fileName_.c_str(), 0, nullptr), "the clone stays closed");
    return clone;
}

NBXError ZGLDSRenderMediaPlayer::Close() {
    if (playing_.load())
        Stop();
    // The loop thread uses position_ and control_, so it must be finished before ReleaseGraph lets
    // them go.
    WaitForLoopRestart();
    ReleaseGraph();
    fileName_.clear();
    return 0;
}

// Play and Restart differ only in the argument: true sets playing_, false leaves it as it was.
// Both clear paused_, even when the result is an error.
NBXError ZGLDSRenderMediaPlayer::RunGraph(bool clearPlaying) {
    if (control_ == nullptr)
        return 1;
    NBXError result = 0;
    {
        // The inner scope gives the caller's hold back before the flags change under the
        // GraphicsHold below.
        const GraphicsLetGo letGo;
        if (control_->Run() == S_OK) {
            OAFilterState state = State_Stopped;
            if (control_->GetState(kRunWaitMilliseconds, &state) != S_OK || state != State_Running)
                result = 1;
        }
    }
    GraphicsHold graphics;
    if (clearPlaying)
        playing_.store(true);
    paused_.store(false);
    return result;
}

NBXError ZGLDSRenderMediaPlayer::Play(u64) {
    return RunGraph(true);
}

NBXError ZGLDSRenderMediaPlayer::Restart() {
    return RunGraph(false);
}

NBXError ZGLDSRenderMediaPlayer::Stop() {
    if (control_ == nullptr)
        return 1;
    // This must come first. A handler waiting for the graphics lock, perhaps held by this caller,
    // sees the event after its next failed try and returns, so that the loop thread's seek and the
    // graph's Stop can finish instead of waiting for it forever.
    SetEvent(stopEvent_);
    WaitForLoopRestart();
    control_->Stop();
    GraphicsHold graphics;
    playing_.store(false);
    // Reset only once the graph has stopped. Left set, the event would make the next RestartLoop
    // skip its seek, and handlers would give up after a single failed try.
    ResetEvent(stopEvent_);
    return 0;
}

// playing_ is left alone, so a paused player still reports IsPlaying as true.
NBXError ZGLDSRenderMediaPlayer::Pause() {
    if (control_ == nullptr)
        return 1;
    {
        const GraphicsLetGo letGo;
        control_->Pause();
    }
    GraphicsHold graphics;
    paused_.store(true);
    return 0;
}

// Times are in milliseconds. The stop time makes the stream end early, and that end is what
// triggers the restart: with a duration of 8 s, end 5000 stops at 5.0, while end -1 or 9000 stops
// at 8.0. Without position_ the values are stored but no stop time is set.
NBXError ZGLDSRenderMediaPlayer::SetLoop(bool loop, i64 start, i64 end) {
    GraphicsHold graphics;
    loop_ = loop;
    loopStart_ = start;
    loopEnd_ = end;
    REFTIME duration = 0;
    if (position_ != nullptr && SUCCEEDED(position_->get_Duration(&duration))) {
        REFTIME stop = duration;
        if (end > 0 && static_cast<double>(end) / 1000.0 < duration)
            stop = static_cast<double>(end) / 1000.0;
        position_->put_StopTime(stop);
    }
    return 0;
}

NBXError ZGLDSRenderMediaPlayer::GetVolume(float* volumes, u32 count) {
    if (audio_ == nullptr)
        return 1;
    GraphicsHold graphics;
    long volume = 0;
    long balance = 0;
    // Zero means full volume and centred balance in IBasicAudio, so a failed read counts as that.
    if (FAILED(audio_->get_Volume(&volume)))
        volume = 0;
    if (FAILED(audio_->get_Balance(&balance)))
        balance = 0;
    sound_output::StoreStereoGains(sound_output::GainsFromVolumePan(volume, balance), volumes,
                                   count);
    return 0;
}

NBXError ZGLDSRenderMediaPlayer::SetVolume(const float* volumes, u32 count) {
    if (audio_ == nullptr)
        return 1;
    GraphicsHold graphics;
    const sound_output::StereoGains gains = sound_output::StereoGainsFromVolumes(volumes, count);
    const sound_output::VolumePan target =
        sound_output::VolumePanFromGains(gains.left, gains.right);
    audio_->put_Volume(target.volume);
    audio_->put_Balance(target.pan);
    return 0;
}

bool ZGLDSRenderMediaPlayer::IsPlaying() {
    // With the renderer's pin unconnected, as for a file with sound only, no end of stream arrives
    // through the renderer, so the end is looked for among the graph's events. Each call takes at
    // most one event without waiting; the caller has to keep polling.
    if (playing_.load() && renderer_ != nullptr && !renderer_->IsPinConnected() &&
        events_ != nullptr) {
        bool complete = false;
        {
            GraphicsHold graphics;
            long code = 0;
            LONG_PTR first = 0;
            LONG_PTR second = 0;
            if (SUCCEEDED(events_->GetEvent(&code, &first, &second, 0))) {
                events_->FreeEventParams(code, first, second);
                complete = code == EC_COMPLETE;
            }
        }
        // Called after the inner scope has dropped its hold, since OnEndOfStream takes the lock
        // itself and may notify the listener.
        if (complete)
            OnEndOfStream();
    }
    return playing_.load();
}

bool ZGLDSRenderMediaPlayer::IsPaused() {
    return paused_.load();
}

u64 ZGLDSRenderMediaPlayer::GetTotalLength() {
    REFTIME seconds = 0;
    // Negative times are refused before the conversion, because casting them to an unsigned type
    // is undefined. A length of 12.5 s becomes 12500.
    if (position_ == nullptr || FAILED(position_->get_Duration(&seconds)) || seconds < 0)
        return 0;
    return static_cast<u64>(seconds * 1000.0);
}

u64 ZGLDSRenderMediaPlayer::GetPosition() {
    REFTIME seconds = 0;
    if (position_ == nullptr || FAILED(position_->get_CurrentPosition(&seconds)) || seconds < 0)
        return 0;
    return static_cast<u64>(seconds * 1000.0);
}

void ZGLDSRenderMediaPlayer::SeekPosition(u64 position) {
    if (position_ == nullptr)
        return;
    // The seek flushes the graph and waits for its streaming thread, whose
    // frame handler may be waiting for the graphics lock.
    const GraphicsLetGo letGo;
    position_->put_CurrentPosition(static_cast<double>(position) / 1000.0);
}

NBXError ZGLDSRenderMediaPlayer::GetVideoSize(u32* size) {
    if (size == nullptr)
        return 1;
    // Cleared before the renderer is tested, so a caller reads 0 by 0 along with the error.
    size[0] = 0;
    size[1] = 0;
    if (renderer_ == nullptr)
        return 1;
    renderer_->ImageLock().Lock();
    const ZGLImageObject::Size s = renderer_->GetFrameImage()->GetImageSize();
    renderer_->ImageLock().Unlock();
    size[0] = static_cast<u32>(s.width);
    size[1] = static_cast<u32>(s.height);
    return 0;
}

// The rectangle is copied but the window is kept by pointer, so it must outlive its use here or be
// replaced by null. Under the lock OnNewFrame never pairs a new window with an old view.
NBXError ZGLDSRenderMediaPlayer::SetVideoView(ZGLAbstractWindow* window, const Rect* view, u64) {
    GraphicsHold graphics;
    window_ = window;
    view_ = view ? *view : Rect{};
    return 0;
}

NBXError ZGLDSRenderMediaPlayer::DrawVideo(ZGLPaintContextInterface* context,
                                           const Rect* destination, u32 paintFlags,
                                           u32 transparency) {
    if (renderer_ == nullptr || context == nullptr || destination == nullptr)
        return 1;
    SSystem::SCriticalSection& lock = renderer_->ImageLock();
    // Held until DrawImage has returned, so that the picture measured is the picture drawn.
    lock.Lock();
    ZGLImageBufferInfo info;
    NBXError result = 1;
    ZGLImageObject* image = renderer_->GetFrameImage();
    if (image->GetImageInfo(&info) == 0 && info.width > 0 && info.height > 0) {
        // Scales the whole picture onto the destination: 640 by 480 drawn into 320 by 240 at (10,
        // 20) gives factors of 0.5 and an offset of 10, 20.
        const ZGLAffine affine = {
            static_cast<float>(destination->w) / static_cast<float>(static_cast<u32>(info.width)),
            0.0f,
            0.0f,
            static_cast<float>(destination->h) / static_cast<float>(static_cast<u32>(info.height)),
            static_cast<float>(destination->x),
            static_cast<float>(destination->y)};
        ZGLPaintParameter parameter;
        parameter.nFlags = paintFlags;
        parameter.nTransparency = static_cast<i32>(transparency);
        parameter.pAffine = &affine;
        result = context->DrawImage(&parameter, image, nullptr);
    }
    lock.Unlock();
    return result;
}

// Frames are notified under the same lock, so once this returns, a handler on another thread is no
// longer inside the old listener. The previous one is returned so that the caller can put it back.
ZGLMediaPlayerFrameNotification* ZGLDSRenderMediaPlayer::SetNotificationListener(
    ZGLMediaPlayerFrameNotification* listener) {
    GraphicsHold graphics;
    ZGLMediaPlayerFrameNotification* previous = listener_;
    listener_ = listener;
    return previous;
}

// The event is looked at only after a failed try, so a free lock is taken even during Stop. After
// true the caller owes a ReleaseGraphicsLock.
bool ZGLDSRenderMediaPlayer::TakeGraphicsLockUnlessStopping() {
    for (;;) {
        if (SSystem::WaitProcessLock(kLockTryMilliseconds) == 0)
            return true;
        if (WaitForSingleObject(stopEvent_, 0) == WAIT_OBJECT_0)
            return false;
    }
}

void ZGLDSRenderMediaPlayer::OnNewFrame() {
    if (!TakeGraphicsLockUnlessStopping())
        return;
    if (listener_ != nullptr) {
        listener_->NotifyFrame(this);
    } else if (window_ != nullptr) {
        // A window may have no context to give, in which case this frame is passed over.
        if (ZGLPaintContextInterface* context = window_->GetRenderContext()) {
            NBX_IGNORE_STATUS(DrawVideo(context, &view_, 0, 0), "the next frame draws again");
            window_->ReleaseRenderContext(context);
        }
    }
    ReleaseGraphicsLock();
}

void ZGLDSRenderMediaPlayer::OnEndOfStream() {
    if (!TakeGraphicsLockUnlessStopping())
        return;
    if (listener_ != nullptr)
        listener_->NotifyEnd(this);
    if (loop_) {
        ReleaseGraphicsLock();
        // Seeking flushes the streaming thread this runs on: the restart
        // goes to a thread of its own, and this thread returns.
        if (!loopPending_.exchange(true)) {
            loopThread_.Close();
            // If the thread does not start, the flag is cleared so that a later end of stream can
            // try again.
            if (loopThread_.Start(loopProcedure_) != 0)
                loopPending_.store(false);
        }
        return;
    }
    playing_.store(false);
    ReleaseGraphicsLock();
}

// Checks the stop event first, so that a restart beginning while Stop waits for it does not set
// the graph running again. A loopStart_ of 2500 seeks to 2.5 s; negative starts count as 0.
void ZGLDSRenderMediaPlayer::RestartLoop() {
    // Without the graphics lock: the seek waits for the streaming thread.
    if (WaitForSingleObject(stopEvent_, 0) != WAIT_OBJECT_0 && position_ != nullptr) {
        const i64 start = loopStart_ > 0 ? loopStart_ : 0;
        position_->put_CurrentPosition(static_cast<double>(start) / 1000.0);
        if (control_ != nullptr)
            control_->Run();
    }
    loopPending_.store(false);
}

}  // namespace ZerovaGL
