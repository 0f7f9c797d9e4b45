/*
 * Plays media through one replaceable implementation, trying a ZGLQMVMediaPlayer first and a
 * platform player when that cannot open the source. Open and Create share OpenEither, which makes,
 * keeps or replaces the implementation. A view is attached to the current implementation without
 * owning it; playing, stopping and volume go through the view, most other calls straight to the
 * implementation. The view must be detached before an implementation is deleted, and an owned
 * stream must outlive its use by the implementation.
 */
#include "media/media_player.h"

#include "media/media_player_fallback.h"
#include "media/qmv_media_player.h"
#include "runtime/file/stream.h"
#include "runtime/object/object_cast.h"

const NBXClassInfo ZerovaGL::ZGLMediaPlayer::classInfo = {
    "ZerovaGL::ZGLMediaPlayer", &ZerovaGL::ZGLMediaPlayerInterface::classInfo, nullptr};

namespace ZerovaGL {

namespace {

ZGLMediaPlayerInterface* NewMoviePlayer() {
    return new ZGLQMVMediaPlayer();
}

ZGLMediaPlayerInterface* NewFileFallbackPlayer() {
    return media_platform::NewFileMediaPlayer();
}
ZGLMediaPlayerInterface* NewStreamFallbackPlayer() {
    return media_platform::NewStreamMediaPlayer();
}

}  // namespace

bool ZGLMediaPlayer::IsKindOf(const NBXClassInfo* record) const {
    return nbxRecordIsKindOf(&classInfo, record) || view.IsKindOf(record);
}

void* ZGLMediaPlayer::DynamicCast(const NBXClassInfo* record) {
    if (nbxRecordIsKindOf(&classInfo, record))
        return static_cast<void*>(this);
    // The view answers for its own classes, so the pointer returned here can be to the view and
    // not to this object.
    return view.DynamicCast(record);
}

ZGLMediaPlayer::ZGLMediaPlayer(ZGLMediaPlayerInterface* implementation, bool owns)
    : implementation(implementation), ownsImplementation(owns) {
    view.AttachImplementation(implementation, false);
}

ZGLMediaPlayer::~ZGLMediaPlayer() {
    // The order matters: the view lets go first, then the implementation is deleted, and the
    // stream goes last because the implementation may read it until then.
    view.AttachImplementation(nullptr, false);
    if (ownsImplementation)
        delete implementation;
    implementation = nullptr;
    ReleaseStream();
}

void ZGLMediaPlayer::ReleaseStream() {
    delete ownedStream;
    ownedStream = nullptr;
}

// Tries the current implementation, then one made by the fallback. When both fail, the first error
// is returned and no implementation remains, so the next open starts again with the movie player.
// A fallback that succeeds stays and is asked first next time.
NBXError ZGLMediaPlayer::OpenEither(
    const std::function<NBXError(ZGLMediaPlayerInterface*)>& attempt,
    ZGLMediaPlayerInterface* (*fallback)(), const std::function<void()>& beforeFallback) {
    if (implementation == nullptr) {
        implementation = NewMoviePlayer();
        ownsImplementation = true;
    }
    // Detached for the whole attempt, since the implementation may be deleted below.
    view.AttachImplementation(nullptr, false);
    const NBXError first = attempt(implementation);
    if (first == 0) {
        view.AttachImplementation(implementation, false);
        return 0;
    }
    // An implementation that belongs to someone else is not replaced; its error is final.
    if (!ownsImplementation)
        return first;
    delete implementation;
    implementation = fallback();
    ownsImplementation = implementation != nullptr;
    if (implementation != nullptr) {
        // Lets the caller undo what the first attempt did to a shared source, such as moving a
        // stream's position.
        beforeFallback();
        if (attempt(implementation) == 0) {
            view.AttachImplementation(implementation, false);
            return 0;
        }
        delete implementation;
        implementation = nullptr;
        ownsImplementation = false;
    }
    return first;
}

NBXError ZGLMediaPlayer::Open(const char16_t* path, u64 flags, SSystem::SEnvironment* opener) {
    if (ownedStream != nullptr) {
        // The implementation closes before the stream it reads is deleted.
        NBX_IGNORE_STATUS(implementation->Close(), "the stream it read goes");
        ReleaseStream();
    }
    return OpenEither(
        [&](ZGLMediaPlayerInterface* player) { return player->Open(path, flags, opener); },
        &NewFileFallbackPlayer, [] {});
}

NBXError ZGLMediaPlayer::Create(SSystem::SFileInterface* stream, bool takeOwnership, u64 flags) {
    if (stream == nullptr)
        return 1;
    if (implementation != nullptr)
        NBX_IGNORE_STATUS(implementation->Close(), "the old source goes");
    // Opening the stream already held must not delete it before the attempts read it.
    if (stream != ownedStream)
        ReleaseStream();
    // The first attempt may move the stream, so a stream handed over at byte 100 goes back to 100,
    // not to 0, for the fallback.
    const u64 start = stream->GetPosition();
    // Ownership is not passed on: an implementation that took the stream could delete it on
    // failure, and the fallback still needs it.
    const NBXError result = OpenEither(
        [&](ZGLMediaPlayerInterface* player) { return player->Create(stream, false, flags); },
        &NewStreamFallbackPlayer,
        [&] {
            NBX_IGNORE_STATUS(stream->Seek(static_cast<i64>(start), SSystem::kSeekBegin),
                              "a stream that cannot move back fails the next attempt");
        });
    if (takeOwnership) {
        if (result == 0)
            ownedStream = stream;
        else
            delete stream;
    }
    return result;
}

ZGLAudioPlayerInterface* ZGLMediaPlayer::ClonePlayer() {
    if (implementation == nullptr)
        return new ZGLMediaPlayer();
    ZGLAudioPlayerInterface* clone = implementation->ClonePlayer();
    auto* media = SSystem::DynamicCast<ZGLMediaPlayerInterface>(clone);
    // Also covers a null clone. A clone that is no media player cannot be wrapped, so it is
    // deleted and an empty player returned.
    if (media == nullptr) {
        delete clone;
        return new ZGLMediaPlayer();
    }
    return new ZGLMediaPlayer(media, true);
}

NBXError ZGLMediaPlayer::Close() {
    // The implementation is closed but kept for the next open; without one the result is 1, though
    // the stream is still released.
    view.AttachImplementation(nullptr, false);
    const NBXError result = implementation != nullptr ? implementation->Close() : 1;
    ReleaseStream();
    return result;
}

NBXError ZGLMediaPlayer::Play(u64 flags) {
    if (implementation == nullptr)
        return 1;
    // Attached again because Close detaches the view while keeping the implementation.
    view.AttachImplementation(implementation, false);
    view.SetLineMask(ZGLAudioPlayer::kDefaultLineMask | (1u << (volumeLine & 31)));
    return view.Play(flags);  // applies the volume, joins the active list, plays
}

NBXError ZGLMediaPlayer::Stop() {
    if (implementation == nullptr)
        return 1;
    return view.Stop();
}

NBXError ZGLMediaPlayer::SetLoop(bool loop, i64 start, i64 end) {
    // Without an implementation the call falls to the view, as in the other forwarding methods
    // below that have a view counterpart.
    return implementation ? implementation->SetLoop(loop, start, end)
                          : view.SetLoop(loop, start, end);
}

NBXError ZGLMediaPlayer::Pause() {
    return implementation ? implementation->Pause() : view.Pause();
}

NBXError ZGLMediaPlayer::Restart() {
    return implementation ? implementation->Restart() : view.Restart();
}

NBXError ZGLMediaPlayer::GetVolume(float* volumes, u32 count) {
    // Volume goes through the view even when an implementation exists, because Play applies the
    // volume from there.
    return implementation ? view.GetVolume(volumes, count) : 1;
}

NBXError ZGLMediaPlayer::SetVolume(const float* volumes, u32 count) {
    return implementation ? view.SetVolume(volumes, count) : 1;
}

bool ZGLMediaPlayer::IsPlaying() {
    return implementation ? implementation->IsPlaying() : view.IsPlaying();
}

bool ZGLMediaPlayer::IsPaused() {
    return implementation ? implementation->IsPaused() : view.IsPaused();
}

u32 ZGLMediaPlayer::GetSampleFrequency() {
    return implementation ? implementation->GetSampleFrequency() : view.GetSampleFrequency();
}

u64 ZGLMediaPlayer::GetTotalLength() {
    return implementation ? implementation->GetTotalLength() : view.GetTotalLength();
}

u64 ZGLMediaPlayer::GetPosition() {
    return implementation ? implementation->GetPosition() : view.GetPosition();
}

void ZGLMediaPlayer::SeekPosition(u64 position) {
    if (implementation)
        implementation->SeekPosition(position);
}

NBXError ZGLMediaPlayer::GetVideoSize(u32* size) {
    return implementation ? implementation->GetVideoSize(size) : 1;
}

NBXError ZGLMediaPlayer::SetVideoView(ZGLAbstractWindow* window, const Rect* rect, u64 flags) {
    // Having no implementation counts as success here, unlike GetVideoSize and DrawVideo, which
    // return 1.
    return implementation ? implementation->SetVideoView(window, rect, flags) : 0;
}

NBXError ZGLMediaPlayer::DrawVideo(ZGLPaintContextInterface* context, const Rect* destination,
                                   u32 paintFlags, u32 transparency) {
    return implementation
               ? implementation->DrawVideo(context, destination, paintFlags, transparency)
               : 1;
}

ZGLMediaPlayerFrameNotification* ZGLMediaPlayer::SetNotificationListener(
    ZGLMediaPlayerFrameNotification* listener) {
    // The listener is handed on and not stored here, so an implementation must exist before it is
    // set.
    return implementation ? implementation->SetNotificationListener(listener) : nullptr;
}

}  // namespace ZerovaGL
