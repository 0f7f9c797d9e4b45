/*
 * Stands in for a real audio player in tests: nothing sounds, and calls leave traces a test can
 * read. Opening counts itself and returns a preset result, playing flips an atomic flag, and
 * volumes pile up as copies in a history guarded by one mutex, so test and engine threads may
 * touch it together.
 */
#include "media/tests/recording_audio_player.h"

namespace media_test {

RecordingAudioPlayer::~RecordingAudioPlayer() {
    if (deleted != nullptr)
        deleted->store(true);
}

NBXError RecordingAudioPlayer::Open(const char16_t*, u64, SSystem::SEnvironment*) {
    // Counted before the preset result is returned, so an open told to fail counts too.
    ++opens;
    return openResult;
}

NBXError RecordingAudioPlayer::Create(SSystem::SFileInterface*, bool, u64) {
    ++opens;
    return openResult;
}

ZerovaGL::ZGLAudioPlayerInterface* RecordingAudioPlayer::ClonePlayer() {
    // The clone starts fresh, without this player's history, preset result or deleted flag.
    return new RecordingAudioPlayer();
}

NBXError RecordingAudioPlayer::Close() {
    playing.store(false);
    return NBX_SUCCESS;
}

NBXError RecordingAudioPlayer::Play(u64) {
    playing.store(true);
    return NBX_SUCCESS;
}

NBXError RecordingAudioPlayer::Stop() {
    playing.store(false);
    return NBX_SUCCESS;
}

NBXError RecordingAudioPlayer::SetLoop(bool, i64, i64) {
    return NBX_SUCCESS;
}
NBXError RecordingAudioPlayer::Pause() {
    return NBX_SUCCESS;
}
NBXError RecordingAudioPlayer::Restart() {
    return NBX_SUCCESS;
}

NBXError RecordingAudioPlayer::GetVolume(float* volumes, u32 count) {
    // LastVolumes takes the lock itself and std::mutex is not recursive, so it must not be held
    // here. After {0.5}, a count of 2 reads 0.5 and 1.0.
    const std::vector<float> last = LastVolumes();
    for (u32 i = 0; i < count; ++i)
        volumes[i] = i < last.size() ? last[i] : 1.0f;
    return NBX_SUCCESS;
}

NBXError RecordingAudioPlayer::SetVolume(const float* volumes, u32 count) {
    std::lock_guard<std::mutex> guard(mutex);
    sent.emplace_back(volumes, volumes + count);
    return NBX_SUCCESS;
}

std::vector<std::vector<float>> RecordingAudioPlayer::SentVolumes() {
    std::lock_guard<std::mutex> guard(mutex);
    return sent;
}

std::vector<float> RecordingAudioPlayer::LastVolumes() {
    std::lock_guard<std::mutex> guard(mutex);
    return sent.empty() ? std::vector<float>() : sent.back();
}

std::size_t RecordingAudioPlayer::SentCount() {
    std::lock_guard<std::mutex> guard(mutex);
    return sent.size();
}

}  // namespace media_test
