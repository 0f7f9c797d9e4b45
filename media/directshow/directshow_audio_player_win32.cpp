/*
 * Plays a file through a DirectShow filter graph. Open builds the graph, queries its interfaces
 * and renders the file; Play, Pause, Restart and Stop then drive it under the process-wide
 * graphics lock. The end of playback is found in two places: IsPlaying polls for it while looping
 * is off, and a watcher thread polls through CheckEvents, which also rewinds a loop. Close ends
 * that thread before it releases the interfaces, because the thread uses them.
 */
#include <windows.h>

// (The DirectShow header must come before the Core Audio ones in any file
// that includes both.)
#include <dshow.h>

#include <algorithm>
#include <new>

#include "media/directshow/directshow_audio_player.h"
#include "media/sound_gain.h"
#include "runtime/file/file.h"
#include "runtime/object/object_cast.h"
#include "runtime/thread/process_locks.h"

NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLDirectShowAudioPlayer, ZerovaGL::ZGLAudioPlayerInterface);

namespace ZerovaGL {

namespace {

constexpr u32 kWatcherPeriodMilliseconds = 33;
// CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER.
constexpr DWORD kGraphClassContext = 3;

// Holds the process lock for a scope. It remembers whether the lock was obtained, so a failed wait
// is not followed by an unlock, and an early Release leaves the destructor nothing to undo.
class GraphicsLockHold {
public:
    GraphicsLockHold() : held(SSystem::WaitProcessLock(SSystem::kInfiniteWait) == NBX_SUCCESS) {}
    ~GraphicsLockHold() { Release(); }
    GraphicsLockHold(const GraphicsLockHold&) = delete;
    GraphicsLockHold& operator=(const GraphicsLockHold&) = delete;
    void Release() {
        if (held)
            (void)SSystem::ProcessMutex.Unlock();
        held = false;
    }

private:
    bool held;
};

template <class T>
void ReleaseInterface(T*& object) {
    if (object != nullptr)
        object->Release();
    object = nullptr;
}

// The result carries a reference the caller must release. T must be the type that id names, since
// the cast from void* cannot check it.
template <class T>
T* Query(IGraphBuilder* graph, const IID& id) {
    void* object = nullptr;
    return SUCCEEDED(graph->QueryInterface(id, &object)) ? static_cast<T*>(object) : nullptr;
}

// Takes one pending graph event without waiting: true when it is the end of
// the stream.
bool TakeCompletion(IMediaEvent* events) {
    if (events == nullptr)
        return false;
    long code = 0;
    LONG_PTR first = 0;
    LONG_PTR second = 0;
    if (FAILED(events->GetEvent(&code, &first, &second, 0)))
        return false;
    // The parameters must be freed for every event taken, whatever its code. Events other than
    // EC_COMPLETE are simply dropped.
    events->FreeEventParams(code, first, second);
    return code == EC_COMPLETE;
}

HRESULT CreateGraph(IGraphBuilder** graph) {
    HRESULT result = CoCreateInstance(CLSID_FilterGraph, nullptr, kGraphClassContext,
                                      IID_IGraphBuilder, reinterpret_cast<void**>(graph));
    if (result == CO_E_NOTINITIALIZED) {
        // A thread the runtime did not start may not have COM yet.
        if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
            return result;
        result = CoCreateInstance(CLSID_FilterGraph, nullptr, kGraphClassContext, IID_IGraphBuilder,
                                  reinterpret_cast<void**>(graph));
    }
    return result;
}

}  // namespace

ZGLDirectShowAudioPlayer::ZGLDirectShowAudioPlayer() = default;

// The watcher calls virtual methods, and by now a derived part is already destroyed. A derived
// player that overrides them must call Close in its own destructor.
ZGLDirectShowAudioPlayer::~ZGLDirectShowAudioPlayer() {
    Close();
}

void ZGLDirectShowAudioPlayer::ReleaseInterfaces() {
    ReleaseInterface(events);
    ReleaseInterface(position);
    ReleaseInterface(audio);
    ReleaseInterface(videoWindow);
    ReleaseInterface(control);
    ReleaseInterface(graph);
}

// Only the control interface is required. The others may stay null, and the methods that use them
// test for it. Any failure leaves the player closed, with an empty path.
NBXError ZGLDirectShowAudioPlayer::Open(const char16_t* newPath, u64 /*flags*/,
                                        SSystem::SEnvironment* /*opener*/) {
    Close();
    if (newPath == nullptr || FAILED(CreateGraph(&graph)) || graph == nullptr) {
        graph = nullptr;
        return NBX_FAILURE;
    }
    control = Query<IMediaControl>(graph, IID_IMediaControl);
    if (control == nullptr) {
        Close();
        return NBX_FAILURE;
    }
    videoWindow = Query<IVideoWindow>(graph, IID_IVideoWindow);
    audio = Query<IBasicAudio>(graph, IID_IBasicAudio);
    position = Query<IMediaPosition>(graph, IID_IMediaPosition);
    events = Query<IMediaEvent>(graph, IID_IMediaEvent);

    // The system opens the file by its own path: a file the engine opens
    // from elsewhere (an archive) cannot be played here.
    SSystem::SFileInterface* file = SSystem::SFileOpener::GlobalOpenFile(newPath, 0x12);
    if (file != nullptr) {
        auto* systemFile = SSystem::DynamicCast<SSystem::SFile>(file);
        if (systemFile == nullptr) {
            delete file;
            Close();
            return NBX_FAILURE;
        }
        path = systemFile->GetPath();
        delete file;
    } else {
        (void)SSystem::SFileOpener::GlobalGetFullPath(path, newPath);
    }
    // Partial rendering (a stream without a decoder) counts as failure.
    if (graph->RenderFile(reinterpret_cast<LPCWSTR>(path.GetText()), nullptr) != S_OK) {
        // A partly rendered file gives a success code other than S_OK, which a FAILED test would
        // let through, hence the exact comparison.
        Close();
        return NBX_FAILURE;
    }
    // AutoShow is turned off because the graph would otherwise show its video window by itself
    // when it starts to run.
    if (videoWindow != nullptr) {
        videoWindow->put_AutoShow(OAFALSE);
        videoWindow->put_Visible(OAFALSE);
    }
    return NBX_SUCCESS;
}

// The stream only supplies the path, which Open opens afresh. It is deleted only on success with
// takeOwnership; after a failure it still belongs to the caller.
NBXError ZGLDirectShowAudioPlayer::Create(SSystem::SFileInterface* stream, bool takeOwnership,
                                          u64 flags) {
    auto* file = SSystem::DynamicCast<SSystem::SFile>(stream);
    if (file == nullptr)
        return NBX_FAILURE;
    const SSystem::SString filePath = file->GetPath();
    const NBXError result = Open(filePath.GetText(), flags, nullptr);
    if (result == NBX_SUCCESS && takeOwnership)
        delete stream;
    return result;
}

// The clone gets the path alone, not the loop range, volume or position. It is returned even when
// its Open fails; null means that memory ran out.
ZGLAudioPlayerInterface* ZGLDirectShowAudioPlayer::ClonePlayer() {
    auto* clone = new (std::nothrow) ZGLDirectShowAudioPlayer();
    if (clone != nullptr && path.GetLength() != 0)
        (void)clone->Open(path.GetText(), 0, nullptr);
    return clone;
}

// Must not be called on the watcher thread, as StopWatcher waits for that thread to end. The loop
// settings are left as they are.
NBXError ZGLDirectShowAudioPlayer::Close() {
    StopWatcher();
    if (control != nullptr)
        control->Stop();
    ReleaseInterfaces();
    path = u"";
    running = false;
    paused = false;
    return NBX_SUCCESS;
}

NBXError ZGLDirectShowAudioPlayer::Play(u64 /*flags*/) {
    if (control == nullptr)
        return NBX_FAILURE;
    if (loop)
        StartWatcher();
    GraphicsLockHold hold;
    control->Run();
    running = true;
    return NBX_SUCCESS;
}

NBXError ZGLDirectShowAudioPlayer::Stop() {
    if (control == nullptr)
        return NBX_FAILURE;
    GraphicsLockHold hold;
    control->Stop();
    running = false;
    return NBX_SUCCESS;
}

NBXError ZGLDirectShowAudioPlayer::SetLoop(bool newLoop, i64 start, i64 end) {
    {
        GraphicsLockHold hold;
        loop = newLoop;
        loopStart = start;
        loopEnd = end;
        if (position != nullptr) {
            REFTIME duration = 0;
            if (FAILED(position->get_Duration(&duration)))
                duration = 0;
            // The graph stops at the range's end when that lies inside the file, else at the end
            // of the file. For a file of 10 s, an end of 5000 gives 5.0, while 12000, 0 or -1 give
            // 10.0.
            REFTIME stop = duration;
            if (end > 0 && static_cast<double>(end) / 1000.0 < duration)
                stop = static_cast<double>(end) / 1000.0;
            position->put_StopTime(stop);
        }
    }
    // Play starts the watcher only if looping was already on, so turning it on during playback has
    // to start it here.
    if (running && newLoop)
        StartWatcher();
    return NBX_SUCCESS;
}

NBXError ZGLDirectShowAudioPlayer::Pause() {
    if (control == nullptr)
        return NBX_FAILURE;
    GraphicsLockHold hold;
    control->Pause();
    paused = true;
    return NBX_SUCCESS;
}

NBXError ZGLDirectShowAudioPlayer::Restart() {
    if (control == nullptr)
        return NBX_FAILURE;
    GraphicsLockHold hold;
    control->Run();
    paused = false;
    return NBX_SUCCESS;
}

NBXError ZGLDirectShowAudioPlayer::GetVolume(float* volumes, u32 count) {
    if (audio == nullptr)
        return NBX_FAILURE;
    long volume = 0;
    long balance = 0;
    if (FAILED(audio->get_Volume(&volume)))
        volume = 0;
    if (FAILED(audio->get_Balance(&balance)))
        balance = 0;
    sound_output::StoreStereoGains(sound_output::GainsFromVolumePan(volume, balance), volumes,
                                   count);
    return NBX_SUCCESS;
}

NBXError ZGLDirectShowAudioPlayer::SetVolume(const float* volumes, u32 count) {
    if (audio == nullptr)
        return NBX_FAILURE;
    const sound_output::StereoGains gains = sound_output::StereoGainsFromVolumes(volumes, count);
    const sound_output::VolumePan target =
        sound_output::VolumePanFromGains(gains.left, gains.right);
    GraphicsLockHold hold;
    audio->put_Volume(target.volume);
    audio->put_Balance(target.pan);
    return NBX_SUCCESS;
}

bool ZGLDirectShowAudioPlayer::IsPlaying() {
    // While looping, the completion event must stay in the queue for CheckEvents: taking it here
    // would leave the watcher without its signal to rewind.
    if (running && !loop) {
        bool ended = false;
        {
            GraphicsLockHold hold;
            ended = TakeCompletion(events);
        }
        if (ended) {
            Stop();
            return false;
        }
    }
    return running;
}

u64 ZGLDirectShowAudioPlayer::GetTotalLength() {
    REFTIME seconds = 0;
    // The negated comparison also rejects NaN, which must not reach the cast. Fractions of a
    // millisecond are dropped: 1.2345 s gives 1234.
    if (position == nullptr || FAILED(position->get_Duration(&seconds)) || !(seconds > 0))
        return 0;
    return static_cast<u64>(seconds * 1000.0);
}

u64 ZGLDirectShowAudioPlayer::GetPosition() {
    REFTIME seconds = 0;
    if (position == nullptr || FAILED(position->get_CurrentPosition(&seconds)) || !(seconds > 0))
        return 0;
    return static_cast<u64>(seconds * 1000.0);
}

void ZGLDirectShowAudioPlayer::SeekPosition(u64 milliseconds) {
    if (position == nullptr)
        return;
    GraphicsLockHold hold;
    position->put_CurrentPosition(static_cast<double>(milliseconds) / 1000.0);
}

bool ZGLDirectShowAudioPlayer::CheckEvents() {
    GraphicsLockHold hold;
    bool ended = TakeCompletion(events);
    const i64 end = loopEnd;
    // The end counts 1 ms early because GetPosition drops fractions: with an end of 5000, a graph
    // halted at 4.9995 s reads 4999 and is still taken as ended. Testing end > 0 keeps end - 1
    // from going negative before the cast.
    if (!ended && loop && end > 0)
        ended = GetPosition() >= static_cast<u64>(end - 1);
    if (!ended)
        return false;
    // Runs on the watcher thread with the lock held, so an override must not wait for another
    // thread that needs the lock.
    OnPlayEnd();
    if (!loop) {
        hold.Release();
        Stop();
        return true;
    }
    const i64 start = loopStart;
    if (position != nullptr)
        position->put_CurrentPosition(start > 0 ? static_cast<double>(start) / 1000.0 : 0.0);
    if (control != nullptr)
        control->Run();
    return false;
}

void ZGLDirectShowAudioPlayer::OnPlayEnd() {}

// The wait on the stop event doubles as the timer: a timeout means the period has passed, and any
// other result ends the thread.
NBXError ZGLDirectShowAudioPlayer::Run() {
    while (watcherStop.Wait(kWatcherPeriodMilliseconds) == NBX_TIMEOUT) {
        if (CheckEvents())
            break;
    }
    return NBX_SUCCESS;
}

// A watcher that ended by itself leaves watcherRunning set, so the thread is asked whether it has
// finished, and a finished one is closed before a new one starts. If the event or thread cannot be
// created, the flag stays false and a later call tries again.
void ZGLDirectShowAudioPlayer::StartWatcher() {
    if (watcherRunning) {
        if (!watcher.IsSignalled())
            return;
        watcher.Close();
        watcherRunning = false;
    }
    if (!watcherStop.Create(true, false))
        return;
    if (watcher.Start(this) == NBX_SUCCESS)
        watcherRunning = true;
}

void ZGLDirectShowAudioPlayer::StopWatcher() {
    if (!watcherRunning)
        return;
    (void)watcherStop.Set();
    {
        // The watcher's check waits for the graphics lock: release every
        // level this thread holds while waiting for it.
        const u32 depth = SSystem::ReleaseProcessLockAll();
        (void)watcher.Wait(SSystem::kInfiniteWait);
        (void)SSystem::RestoreProcessLock(depth);
    }
    watcher.Close();
    watcherStop.Close();
    watcherRunning = false;
}

}  // namespace ZerovaGL
