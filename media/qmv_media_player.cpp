/*
 * Plays a movie file with sound on a thread of its own, paced by MoviePacing. Control calls change
 * state_ and start or end the thread; Run decodes a frame, waits until it is due, then notifies
 * the listener and updates the view. Decoded sound comes back through the reader's hooks into a
 * queue that Feed writes to the output. Where both locks are needed, the graphics lock is taken
 * before the section, and StopThread must be called with the section free, because the thread
 * needs it to finish.
 */
#include "media/qmv_media_player.h"

#include <algorithm>
#include <cstring>

#include "environment/core/environment.h"
#include "graphics/object/image_object.h"
#include "graphics/paint/paint_parameter.h"
#include "graphics/window/core/abstract_window.h"
#include "media/movie_pacing.h"
#include "raster/paint/paint_context_interface.h"
#include "runtime/thread/process_locks.h"
#include "runtime/time/time_clock.h"

NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLQMVMediaPlayer, ZerovaGL::ZGLMediaPlayerInterface);

namespace ZerovaGL {

// The movie file player with its sound hooks sent to the media player.
class ZGLQMVMediaPlayer::MovieReader : public TAVIK::ZGLMovieFilePlayer {
public:
    MovieReader(ZGLQMVMediaPlayer& owner, TAVIK::ZGLImageDecoder* image,
                TAVIK::ZGLSoundDecoder* sound)
        : TAVIK::ZGLMovieFilePlayer(image, sound), owner_(owner) {}
    explicit MovieReader(ZGLQMVMediaPlayer& owner) : owner_(owner) {}
    // Closing here, while these overrides are still in force, lets hooks reach the player; from
    // the base destructor they would go to the base versions.
    ~MovieReader() override { Close(); }

    bool OpenSound(u32 channels, u32 frequency, u32 bits) override {
        return owner_.OpenSoundOutput(channels, frequency, bits);
    }
    void CloseSound() override { owner_.CloseSoundOutput(); }
    void OutputSound(const void* data, u32 bytes) override { owner_.QueueSound(data, bytes); }
    void StartSound() override { owner_.StartSoundOutput(); }
    void StopSound() override { owner_.StopSoundOutput(); }
    using TAVIK::ZGLMovieFilePlayer::SetSoundStreaming;

private:
    ZGLQMVMediaPlayer& owner_;
};

void ZGLQMVMediaPlayer::Section::Lock() {
    section_.Lock();
    owner_.store(std::this_thread::get_id());
    ++depth_;
}

void ZGLQMVMediaPlayer::Section::Unlock() {
    // The owner is cleared before the real unlock; done afterwards, it could wipe the id of a
    // thread that had just taken the section.
    if (--depth_ == 0)
        owner_.store(std::thread::id());
    section_.Unlock();
}

// Gives up the section however deeply this thread holds it and returns the levels for Restore; a
// thread that does not hold it gets 0. The depth is copied first because Unlock counts it down.
u32 ZGLQMVMediaPlayer::Section::ReleaseAll() {
    if (owner_.load() != std::this_thread::get_id())
        return 0;
    const u32 levels = depth_;
    for (u32 i = 0; i < levels; ++i)
        Unlock();
    return levels;
}

void ZGLQMVMediaPlayer::Section::Restore(u32 levels) {
    for (u32 i = 0; i < levels; ++i)
        Lock();
}

class ZGLQMVMediaPlayer::SectionHold {
public:
    explicit SectionHold(Section& section) : section_(section) { section_.Lock(); }
    ~SectionHold() { section_.Unlock(); }
    SectionHold(const SectionHold&) = delete;
    SectionHold& operator=(const SectionHold&) = delete;

private:
    Section& section_;
};

namespace {

// Holds the graphics lock (taken without limit) for one scope.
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

void ReleaseGraphicsLock() {
    NBX_IGNORE_STATUS(SSystem::ProcessMutex.Unlock(), "held by this thread");
}

}  // namespace

ZGLQMVMediaPlayer::ZGLQMVMediaPlayer()
    : reader_(std::make_unique<MovieReader>(*this)), clock_(&SSystem::GetMillisecondTime) {
    NBX_IGNORE_STATUS(stopEvent_.Create(true, false), "checked when the thread starts");
    soundOutput_.SetListener(&soundQueue_);
}

ZGLQMVMediaPlayer::ZGLQMVMediaPlayer(TAVIK::ZGLImageDecoder* imageDecoder,
                                     TAVIK::ZGLSoundDecoder* soundDecoder)
    : reader_(std::make_unique<MovieReader>(*this, imageDecoder, soundDecoder)),
      clock_(&SSystem::GetMillisecondTime) {
    NBX_IGNORE_STATUS(stopEvent_.Create(true, false), "checked when the thread starts");
    soundOutput_.SetListener(&soundQueue_);
}

ZGLQMVMediaPlayer::~ZGLQMVMediaPlayer() {
    Close();
    reader_.reset();
    soundOutput_.SetListener(nullptr);
}

NBXError ZGLQMVMediaPlayer::OpenReader(SSystem::SFileInterface* stream, bool takeOwnership) {
    {
        GraphicsHold graphics;
        SectionHold hold(section_);
        // On failure the reader has already deleted a stream it owned, so nothing is deleted here
        // and stream_ stays null.
        if (reader_->Open(stream, takeOwnership) != 0)
            return 1;
    }
    stream_ = stream;
    state_.store(kOpen);
    return 0;
}

NBXError ZGLQMVMediaPlayer::Open(const char16_t* path, u64, SSystem::SEnvironment* opener) {
    if (path == nullptr)
        return 1;
    SSystem::SFileInterface* file =
        opener ? static_cast<SSystem::SEnvironmentInterface*>(opener)->OpenFile(path, kOpenFlags)
               : SSystem::SFileOpener::GlobalOpenFile(path, kOpenFlags);
    if (file == nullptr)
        return 1;
    // The new file is opened first, so a path that cannot be opened leaves the current movie as it
    // was.
    Close();
    return OpenReader(file, true);
}

NBXError ZGLQMVMediaPlayer::Create(SSystem::SFileInterface* stream, bool takeOwnership, u64) {
    Close();
    if (stream == nullptr)
        return 1;
    return OpenReader(stream, takeOwnership);
}

// Returns a new player on a duplicate of the stream, or an empty one if that fails. Once Create is
// called the copy is no longer ours; after a failed Seek it still is. Loop range, volume and view
// are not carried over.
ZGLAudioPlayerInterface* ZGLQMVMediaPlayer::ClonePlayer() {
    auto* clone = new ZGLQMVMediaPlayer();
    if (stream_ != nullptr) {
        SSystem::SFileInterface* copy = stream_->Duplicate();
        if (copy != nullptr) {
            if (copy->Seek(0, SSystem::kSeekBegin) == 0)
                NBX_IGNORE_STATUS(clone->Create(copy, true, 0), "the clone stays empty");
            else
                delete copy;
        }
    }
    return clone;
}

// The playback thread is ended before the locks are taken, since it needs both of them for its
// passes and works on the reader being closed.
NBXError ZGLQMVMediaPlayer::Close() {
    const State state = state_.load();
    if (state == kPlaying || state == kPaused)
        Stop();
    if (state != kClosed) {
        GraphicsHold graphics;
        SectionHold hold(section_);
        reader_->Close();
    }
    state_.store(kClosed);
    stream_ = nullptr;
    return 0;
}

NBXError ZGLQMVMediaPlayer::Play(u64 flags) {
    if (state_.load() != kOpen)
        return 1;
    playFlags_ = flags;
    state_.store(kPlaying);
    StartThread();
    return 0;
}

// Only the thread ends; the reader stays on its frame, so the next Play goes on from there.
NBXError ZGLQMVMediaPlayer::Stop() {
    const State state = state_.load();
    if (state != kPlaying && state != kPaused)
        return 1;
    StopThread();
    state_.store(kOpen);
    return 0;
}

NBXError ZGLQMVMediaPlayer::Pause() {
    if (state_.load() != kPlaying)
        return 1;
    StopThread();
    state_.store(kPaused);
    return 0;
}

// The new thread starts its pacing from the current frame, so the time spent paused does not count
// as lateness.
NBXError ZGLQMVMediaPlayer::Restart() {
    if (state_.load() != kPaused)
        return 1;
    state_.store(kPlaying);
    StartThread();
    return 0;
}

// Run copies the range under the section at the start of a pass, so a change applies from the next
// pass.
NBXError ZGLQMVMediaPlayer::SetLoop(bool loop, i64 start, i64 end) {
    SectionHold hold(section_);
    loop_ = loop;
    loopStart_ = start;
    loopEnd_ = end;
    return 0;
}

NBXError ZGLQMVMediaPlayer::GetVolume(float* volumes, u32 count) {
    return soundOutput_.GetVolume(volumes, count);
}

NBXError ZGLQMVMediaPlayer::SetVolume(const float* volumes, u32 count) {
    return soundOutput_.SetVolume(volumes, count);
}

// A movie that ran to its end keeps the state kPlaying until Stop, so the thread's own signal
// tells whether it still runs. A paused movie counts as playing.
bool ZGLQMVMediaPlayer::IsPlaying() {
    const State state = state_.load();
    return state == kPaused || (state == kPlaying && threadRunning_ && !thread_.IsSignalled());
}

bool ZGLQMVMediaPlayer::IsPaused() {
    return state_.load() == kPaused;
}

u64 ZGLQMVMediaPlayer::GetTotalLength() {
    return reader_->GetTotalDuration();
}

u64 ZGLQMVMediaPlayer::GetCurrentFrame() {
    SectionHold hold(section_);
    return reader_->GetCurrentFrame();
}

u64 ZGLQMVMediaPlayer::GetPosition() {
    SectionHold hold(section_);
    return reader_->TimeOfFrame(reader_->GetCurrentFrame());
}

// While playing, the thread is ended for the seek and started again, which restarts sound and
// pacing at the new frame. A movie that has run to its end is still kPlaying, so a seek sets it
// going again.
void ZGLQMVMediaPlayer::SeekPosition(u64 position) {
    if (state_.load() == kClosed)
        return;
    const bool playing = state_.load() == kPlaying;
    if (playing)
        StopThread();
    {
        GraphicsHold graphics;
        SectionHold hold(section_);
        NBX_IGNORE_STATUS(reader_->Seek(reader_->FrameOfTime(position)),
                          "a seek that cannot move leaves the frame shown");
    }
    if (playing)
        StartThread();
}

NBXError ZGLQMVMediaPlayer::GetVideoSize(u32* size) {
    SectionHold hold(section_);
    ZGLImageObject* image = reader_->GetCurrentImage();
    if (image == nullptr || size == nullptr)
        return 1;
    const ZGLImageObject::Size s = image->GetImageSize();
    size[0] = static_cast<u32>(s.width);
    size[1] = static_cast<u32>(s.height);
    return 0;
}

NBXError ZGLQMVMediaPlayer::SetVideoView(ZGLAbstractWindow* window, const Rect* view, u64 flags) {
    SectionHold hold(section_);
    viewWindow_ = window;
    viewRect_ = view ? *view : Rect{};
    viewFlags_ = flags;
    return 0;
}

NBXError ZGLQMVMediaPlayer::DrawVideo(ZGLPaintContextInterface* context, const Rect* destination,
                                      u32 paintFlags, u32 transparency) {
    SectionHold hold(section_);
    ZGLImageObject* image = reader_->GetCurrentImage();
    if (image == nullptr || context == nullptr || destination == nullptr)
        return 1;
    const ZGLImageObject::Size size = image->GetImageSize();
    if (size.width <= 0 || size.height <= 0)
        return 1;
    // Scales and moves the image: 640x480 drawn into 320x240 at (10, 20) gives factors of 0.5 and
    // offsets of 10 and 20. The size check above rules out a division by zero.
    const ZGLAffine affine = {static_cast<float>(destination->w) / static_cast<float>(size.width),
                              0.0f,
                              0.0f,
                              static_cast<float>(destination->h) / static_cast<float>(size.height),
                              static_cast<float>(destination->x),
                              static_cast<float>(destination->y)};
    ZGLPaintParameter parameter;
    parameter.nFlags = paintFlags;
    parameter.nTransparency = static_cast<i32>(transparency);
    parameter.pAffine = &affine;
    return context->DrawImage(&parameter, image, nullptr);
}

ZGLMediaPlayerFrameNotification* ZGLQMVMediaPlayer::SetNotificationListener(
    ZGLMediaPlayerFrameNotification* listener) {
    SectionHold hold(section_);
    ZGLMediaPlayerFrameNotification* previous = listener_;
    listener_ = listener;
    return previous;
}

// ---- the playback thread ----

bool ZGLQMVMediaPlayer::StopRequested() {
    return stopEvent_.IsSignalled();
}

// Tries the lock for short spells and looks at the stop event after each failed one, so StopThread
// can end the wait. On false the lock is not held and must not be released.
bool ZGLQMVMediaPlayer::TakeGraphicsLock() {
    for (;;) {
        if (SSystem::WaitProcessLock(kLockTryMilliseconds) == 0)
            return true;
        if (StopRequested())
            return false;
    }
}

void ZGLQMVMediaPlayer::StartThread() {
    if (threadRunning_)
        return;
    // Clears the signal left by the last StopThread, which would otherwise end the new thread at
    // its first wait.
    NBX_IGNORE_STATUS(stopEvent_.Reset(), "a fresh event is clear");
    if (thread_.Start(this) == 0)
        threadRunning_ = true;
}

// Blocks until Run has returned, so it must not be called on the playback thread, for example out
// of a notification. It also collects a thread that ended by itself, without which StartThread
// would do nothing.
void ZGLQMVMediaPlayer::StopThread() {
    if (!threadRunning_)
        return;
    NBX_IGNORE_STATUS(stopEvent_.Set(), "the thread also ends at the movie's end");
    NBX_IGNORE_STATUS(thread_.Wait(SSystem::kInfiniteWait), "a thread always ends");
    thread_.Close();
    threadRunning_ = false;
}

// Each turn decodes a frame under both locks, waits unlocked until it is due and only then shows
// it. NotifyEnd is called with both locks held, NotifyFrame with the graphics lock alone.
NBXError ZGLQMVMediaPlayer::Run() {
    StartSoundOutput();
    MoviePacing pacing;
    pacing.Start(*reader_, Now());
    const auto notifyEnd = [this] {
        if (listener_)
            listener_->NotifyEnd(this);
    };
    const auto clock = [this] { return Now(); };
    for (;;) {
        if (!TakeGraphicsLock())
            break;
        section_.Lock();
        const MoviePacing::Pass pass =
            pacing.Present(*reader_, {loop_, loopStart_, loopEnd_}, notifyEnd, clock);
        if (pass == MoviePacing::Pass::kEnded) {
            section_.Unlock();
            ReleaseGraphicsLock();
            break;
        }
        const u64 wait = pacing.Schedule(*reader_, Now());
        section_.Unlock();
        ReleaseGraphicsLock();

        // A result of 0 means the stop event was set, which cuts the wait short; a timeout goes on
        // to show the frame.
        if (stopEvent_.Wait(wait) == 0)
            break;

        ZGLMediaPlayerFrameNotification* listener;
        ZGLAbstractWindow* window;
        Rect view;
        u64 flags;
        {
            // Copies are taken so that the section is free during the callbacks and the drawing;
            // DrawVideo takes it again by itself.
            SectionHold hold(section_);
            listener = listener_;
            window = viewWindow_;
            view = viewRect_;
            flags = viewFlags_;
        }
        if (listener) {
            if (!TakeGraphicsLock())
                break;
            listener->NotifyFrame(this);
            ReleaseGraphicsLock();
        }
        if (window) {
            if (flags & kViewPostUpdate) {
                if (!TakeGraphicsLock())
                    break;
                NBX_IGNORE_STATUS(window->PostUpdate(nullptr), "a lost repaint is repainted later");
                ReleaseGraphicsLock();
            } else if (flags & kViewUpdateWindow) {
                NBX_IGNORE_STATUS(window->UpdateWindow(nullptr), "the next frame repaints");
            } else {
                if (!TakeGraphicsLock())
                    break;
                ZGLPaintContextInterface* context = window->GetRenderContext();
                if (context != nullptr) {
                    NBX_IGNORE_STATUS(DrawVideo(context, &view, 0, 0), "the next frame redraws");
                    window->ReleaseRenderContext(context);
                }
                ReleaseGraphicsLock();
            }
        }
    }
    StopSoundOutput();
    return 0;
}

// ---- sound ----

void ZGLQMVMediaPlayer::WithoutLocks(const std::function<void()>& work) {
    // The output's feeder takes the graphics lock in OnStream, and starting
    // or stopping the output waits for the feeder; a thread that holds the
    // graphics lock may meanwhile wait for this player's section. So the
    // work runs with neither held, and both are taken back in their order.
    const u32 section = section_.ReleaseAll();
    const u32 graphics = SSystem::ReleaseProcessLockAll();
    work();
    NBX_IGNORE_STATUS(SSystem::RestoreProcessLock(graphics), "taken back without limit");
    section_.Restore(section);
}

bool ZGLQMVMediaPlayer::OpenSoundOutput(u32 channels, u32 frequency, u32 bits) {
    ZGLSoundFormat format{};
    format.format = 0;
    format.frequency = frequency;
    format.channels = channels;
    format.bitsPerSample = bits;
    if (soundOutput_.Open(&format) != 0)
        return false;
    if (soundOutput_.PrepareStream(0) != 0) {
        soundOutput_.Close();
        return false;
    }
    soundOutput_.SetListener(&soundQueue_);
    return true;
}

void ZGLQMVMediaPlayer::CloseSoundOutput() {
    soundOutput_.Close();
    // The graphics lock guards queuedSound_: each place that fills, feeds or clears the queue runs
    // under it.
    GraphicsHold graphics;
    queuedSound_.clear();
}

// The bytes are copied because the output may take them only later. While sound is not streaming,
// the block just stays queued.
void ZGLQMVMediaPlayer::QueueSound(const void* data, u32 bytes) {
    GraphicsHold graphics;
    QueuedBlock block;
    block.bytes.assign(static_cast<const u8*>(data), static_cast<const u8*>(data) + bytes);
    queuedSound_.push_back(std::move(block));
    if (reader_->IsSoundStreaming())
        Feed(&soundOutput_);
}

// Writes blocks in order until the output takes less than offered. If it takes 4096 of 10000
// bytes, the block stays at the head and the next call offers the remaining 5904. Empty blocks are
// dropped.
void ZGLQMVMediaPlayer::Feed(ZGLSoundPlayerInterface* player) {
    while (!queuedSound_.empty()) {
        QueuedBlock& head = queuedSound_.front();
        if (head.read < head.bytes.size()) {
            const u32 left = static_cast<u32>(head.bytes.size() - head.read);
            head.read += player->Write(head.bytes.data() + head.read, left);
            if (head.read < head.bytes.size())
                return;
        }
        queuedSound_.pop_front();
    }
}

void ZGLQMVMediaPlayer::DropQueuedSound() {
    SectionHold hold(section_);
    queuedSound_.clear();
}

// Blocks from before a seek or stop are dropped, then the output is started with no lock held.
// Streaming is switched on before StartSoundAt, which feeds only while it is on.
void ZGLQMVMediaPlayer::StartSoundOutput() {
    if (!reader_->HasSound())
        return;
    if (!TakeGraphicsLock())
        return;
    DropQueuedSound();
    ReleaseGraphicsLock();
    WithoutLocks(
        [this] { NBX_IGNORE_STATUS(soundOutput_.Play(0), "the movie plays on without sound"); });
    GraphicsHold graphics;
    SectionHold hold(section_);
    reader_->SetSoundStreaming(true);
    reader_->StartSoundAt(reader_->GetCurrentFrame());
}

// Streaming goes off first so that blocks read from here on are not decoded for output. If a stop
// request ends the wait for the graphics lock, the queue stays filled until StartSoundOutput or
// CloseSoundOutput empties it.
void ZGLQMVMediaPlayer::StopSoundOutput() {
    reader_->SetSoundStreaming(false);
    if (!reader_->HasSound())
        return;
    WithoutLocks([this] { soundOutput_.Stop(); });
    if (!TakeGraphicsLock())
        return;
    DropQueuedSound();
    ReleaseGraphicsLock();
}

// Refills the output from the queue under the graphics lock, without the section; with an empty
// queue nothing is written.
void ZGLQMVMediaPlayer::SoundStreamBuffer::OnStream(ZGLSoundPlayerInterface* player) {
    GraphicsHold graphics;
    owner_.Feed(player);
}

}  // namespace ZerovaGL
