/*
 * Plays a sound either from one fully decoded buffer or as a stream decoded block by block. Open
 * or Create finds a decoder, and ChoosePlayback then calls DecodeWhole or wraps the decoder in a
 * threading one. Play prepares the output when needed, and a streaming output calls back into
 * OnStream, which feeds it through blockBuffer and FlushBlock. The section guards the streaming
 * state that OnStream shares with the control calls, such as the decode position, the pending
 * block and the loop wraps. Both opening methods begin with Close, so a player can be reused.
 */
#include "media/audio_decoding_player.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "media/sound_ring.h"
#include "media/threading_audio_decoder.h"
#include "runtime/file/memory_reference_file.h"
#include "runtime/thread/process_locks.h"

NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLAudioDecodingPlayer, ZerovaGL::ZGLAudioPlayerInterface);

namespace ZerovaGL {

namespace {

// The registry's decoder as the decoding player's kind, or null (the
// decoder deleted) when it is another kind.
ZGLAudioDecoderInterface* AsAudioDecoder(ZGLSoundDecoderInterface* decoder) {
    auto* audio = nbxCast<ZGLAudioDecoderInterface>(decoder);
    if (audio == nullptr)
        delete decoder;
    return audio;
}

// A decoder for a stream the decoder is to own; the stream is deleted when
// no decoder opens it.
ZGLAudioDecoderInterface* OpenOwnedStream(SSystem::SFileInterface* file) {
    // Once a decoder has opened the stream it owns it, so the stream is deleted here only when
    // none did. If AsAudioDecoder rejects the decoder, deleting that deletes the stream too.
    ZGLSoundDecoderInterface* opened =
        zglOpenSoundDecoder(file, ZGLAudioDecoderInterface::kOwnsStream);
    if (opened == nullptr) {
        delete file;
        return nullptr;
    }
    return AsAudioDecoder(opened);
}

// Bytes of `frames` sample frames, cut to `limit`.
u64 FrameBytes(u64 frames, const ZGLSoundFormat& format, u64 limit) {
    // The 128-bit product cannot wrap: 2^63 frames of 16-bit stereo are 2^65 bytes and come back
    // as the limit, while 1000 such frames give 4000.
    const unsigned __int128 bytes = static_cast<unsigned __int128>(frames) *
                                    (format.channels & 0xFFFF) * (format.bitsPerSample & 0xFFFF) /
                                    8;
    return bytes > limit ? limit : static_cast<u64>(bytes);
}

// Reads the whole stream into `bytes`: false when it passes `limit` bytes
// (the stream is then wherever reading stopped) or memory runs out.
bool ReadWhole(SSystem::SFileInterface* stream, u64 limit, std::vector<u8>* bytes) {
    constexpr u32 kPiece = 65536;
    try {
        for (;;) {
            const std::size_t used = bytes->size();
            // Tested after each piece, so up to 65536 bytes too many may be read before the answer
            // is false. A stream of exactly the limit passes, because its next read returns 0.
            if (used > limit)
                return false;
            bytes->resize(used + kPiece);
            const u32 got = stream->Read(bytes->data() + used, kPiece);
            bytes->resize(used + got);
            if (got == 0)
                return bytes->size() <= limit;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Holds the process lock for a scope. The destructor unlocks only when the wait succeeded, since
// otherwise the lock is not this holder's to release.
class GraphicsLockHold {
public:
    GraphicsLockHold() : held(SSystem::WaitProcessLock(SSystem::kInfiniteWait) == NBX_SUCCESS) {}
    ~GraphicsLockHold() {
        if (held)
            (void)SSystem::ProcessMutex.Unlock();
    }
    GraphicsLockHold(const GraphicsLockHold&) = delete;
    GraphicsLockHold& operator=(const GraphicsLockHold&) = delete;

private:
    bool held;
};

}  // namespace

ZGLAudioDecodingPlayer::ZGLAudioDecodingPlayer() {
    std::fill(std::begin(volumes), std::end(volumes), 1.0f);
}

ZGLAudioDecodingPlayer::~ZGLAudioDecodingPlayer() {
    Close();
}

u32 ZGLAudioDecodingPlayer::BlockBytes() const {
    return zglSoundBlockSize(format);
}

NBXError ZGLAudioDecodingPlayer::Open(const char16_t* newPath, u64 flags,
                                      SSystem::SEnvironment* /*opener*/) {
    Close();
    if (newPath == nullptr)
        return NBX_FAILURE;
    ZGLAudioDecoderInterface* found = AsAudioDecoder(zglOpenSoundDecoderFile(newPath, 0));
    if (found == nullptr)
        return NBX_FAILURE;
    decoder.reset(found);
    path = newPath;
    mode = kClosed;
    return ChoosePlayback(flags);
}

// With takeOwnership a failed call deletes the stream too, so the caller must not use it
// afterwards.
NBXError ZGLAudioDecodingPlayer::Create(SSystem::SFileInterface* stream, bool takeOwnership,
                                        u64 flags) {
    Close();
    if (stream == nullptr)
        return NBX_FAILURE;
    const u64 length = stream->GetLength();
    // A length that reads negative is unknown: the stream is copied only
    // while it stays within the threshold.
    const bool unknownLength = static_cast<i64>(length) < 0;
    const bool copy = flags == kModeOpenAutoStatic || flags == kModeOpenDynamicOnMemory ||
                      (flags == kModeOpenAuto && (unknownLength || length <= kStaticThreshold));
    if (copy) {
        auto bytes = std::make_shared<std::vector<u8>>();
        // The copy begins at the stream's current position, and a failed copy must return there
        // before the stream can be decoded directly.
        const u64 start = stream->GetPosition();
        // The larger limit is the most that the 32-bit size given to the memory file can express.
        const u64 limit = flags == kModeOpenAuto ? kStaticThreshold : 0xFFFFFFFFu;
        if (ReadWhole(stream, limit, bytes.get())) {
            if (takeOwnership)
                delete stream;
            memoryCopy = std::move(bytes);
            auto* file = new SSystem::SMemoryReferenceFile();
            if (file == nullptr) {
                Close();
                return NBX_FAILURE;
            }
            file->Open(memoryCopy->data(), static_cast<u32>(memoryCopy->size()));
            ZGLAudioDecoderInterface* found = OpenOwnedStream(file);
            if (found == nullptr) {
                Close();
                return NBX_FAILURE;
            }
            decoder.reset(found);
            // Set before ChoosePlayback, which would otherwise mark the player as streaming from a
            // file and send ClonePlayer looking for a stream or path.
            mode = kStreamingFromMemory;
            return ChoosePlayback(flags);
        }
        // Too long (or no memory): stream it from where it started.
        if (!stream->IsSeekable() ||
            stream->Seek(static_cast<i64>(start), SSystem::kSeekBegin) != start) {
            if (takeOwnership)
                delete stream;
            return NBX_FAILURE;
        }
    }
    // The player keeps the stream (clones duplicate it); the decoder only
    // reads it.
    ZGLAudioDecoderInterface* found = AsAudioDecoder(zglOpenSoundDecoder(stream, 0));
    if (found == nullptr) {
        if (takeOwnership)
            delete stream;
        return NBX_FAILURE;
    }
    decoder.reset(found);
    source = stream;
    ownsSource = takeOwnership;
    return ChoosePlayback(flags);
}

NBXError ZGLAudioDecodingPlayer::ChoosePlayback(u64 flags) {
    ZGLSoundFormat read;
    if (decoder->GetFormat(&read) != NBX_SUCCESS) {
        Close();
        return NBX_FAILURE;
    }
    format = read;
    ZGLMediaOptionalRecord record;
    record.flags = 0;
    if (decoder->GetOptinalInfo(&record) == NBX_SUCCESS)
        optionalInfo.Assign(record);
    else
        optionalInfo.Assign(ZGLMediaOptionalRecord{});
    totalLength = decoder->GetTotalLength();
    decodePosition = 0;

    // Judged on the decoded PCM, not on the file: a small compressed file that was copied to
    // memory may still be streamed.
    const bool small = FrameBytes(totalLength, format, ~u64{0}) <= kStaticThreshold;
    const bool isStatic = flags == kModeOpenStatic ||
                          ((flags == kModeOpenAuto || flags == kModeOpenAutoStatic) && small);
    if (isStatic)
        return DecodeWhole();
    if (mode != kStreamingFromMemory)
        mode = kStreamingFromFile;
    // The wrapper takes the decoder over. It is allocated while the member still owns the decoder,
    // so a failure leaks nothing; release must then come before reset, which would otherwise
    // delete the decoder under the wrapper.
    auto* threading = new (std::nothrow) ZGLThreadingAudioDecoder(decoder.get(), true);
    if (threading == nullptr) {
        Close();
        return NBX_FAILURE;
    }
    (void)decoder.release();
    decoder.reset(threading);
    return NBX_SUCCESS;
}

NBXError ZGLAudioDecodingPlayer::DecodeWhole() {
    const u64 wanted = FrameBytes(totalLength, format, ~u64{0});
    // A sound the output could never hold is refused before anything is
    // allocated (a static sound needs one more frame for its guard).
    if (BlockBytes() > sound_output::kLargestBufferBytes ||
        wanted > sound_output::kLargestBufferBytes - BlockBytes()) {
        Close();
        return NBX_FAILURE;
    }
    const u32 size = static_cast<u32>(wanted);
    auto samples = std::make_shared<std::vector<u8>>();
    try {
        // Filled with zeros first, so that frames the decoder does not deliver stay zero when it
        // ends early.
        samples->assign(size, 0);
    } catch (const std::bad_alloc&) {
        Close();
        return NBX_FAILURE;
    }
    if (decoder->SeekPosition(0) == NBX_SUCCESS) {
        u32 filled = 0;
        while (filled < size) {
            const u32 n = decoder->DecodeNext();
            if (n == 0)
                break;
            // Never past the buffer, whatever the decoder claims.
            filled +=
                decoder->ReadDecodedBuffer(samples->data() + filled, std::min(n, size - filled), 0);
        }
    }
    // Static playback needs only the samples, so the decoder and stream go. The format, optional
    // information and length stay for looping and cloning.
    ResetSource();
    decoded = std::move(samples);
    mode = kStatic;
    return NBX_SUCCESS;
}

// The decoder goes first because it may still read from the stream or the memory copy.
void ZGLAudioDecodingPlayer::ResetSource() {
    path = u"";
    decoder.reset();
    if (ownsSource)
        delete source;
    source = nullptr;
    ownsSource = false;
    memoryCopy.reset();
}

NBXError ZGLAudioDecodingPlayer::PrepareOutput() {
    if (outputPrepared)
        return NBX_SUCCESS;
    if (mode == kClosed || output.Open(&format) != NBX_SUCCESS)
        return NBX_FAILURE;
    if (mode == kStatic) {
        const u64 size = decoded ? decoded->size() : 0;
        u64 from = 0;
        u64 to = size;
        // A looping static sound loads only its loop region: with 4-byte frames, a loop from 250
        // to 750 in a 1000-frame sound gives from = 1000 and to = 3000, so 2000 bytes are written.
        if (loop) {
            // Each end capped at the data; an end before the start plays
            // nothing.
            from = FrameBytes(loopStart, format, size);
            to = std::max(FrameBytes(loopEnd, format, size), from);
        }
        const u8* data = decoded ? decoded->data() + from : nullptr;
        if (output.WriteStatic(data, static_cast<u32>(to - from)) != NBX_SUCCESS)
            return NBX_FAILURE;
        output.SetListener(nullptr);
    } else {
        if (output.PrepareStream(0) != NBX_SUCCESS)
            return NBX_FAILURE;
        output.SetListener(this);
    }
    output.SetVolume(volumes, std::min<u32>(format.channels & 0xFFFF, kVolumeChannels));
    outputPrepared = true;
    return NBX_SUCCESS;
}

void ZGLAudioDecodingPlayer::CloseOutput() {
    if (!outputPrepared)
        return;
    // Detached first, so that the closing output has no player to call.
    output.SetListener(nullptr);
    output.Close();
    outputPrepared = false;
}

NBXError ZGLAudioDecodingPlayer::Play(u64 /*flags*/) {
    // A Play while playing starts over, since Stop rewinds to frame 0. A stopped stream keeps the
    // frame set by SeekPosition, which becomes positionBase below.
    if (playing)
        Stop();
    if (mode == kClosed || PrepareOutput() != NBX_SUCCESS)
        return NBX_FAILURE;
    if (mode == kStatic) {
        positionBase = 0;
        wraps.clear();
        if (output.Play(loop ? 1 : 0) != NBX_SUCCESS)
            return NBX_FAILURE;
    } else {
        {
            SSystem::SCriticalSectionLock lock(section);
            // GetPosition adds this to the output's own count: after starting at frame 44100, a
            // count of 100 reads as 44200.
            positionBase = decodePosition;
            wraps.clear();
            samplesStreamed = 0;
        }
        // Loop wraps of a stream are made in OnStream, so the output is not asked to loop as it is
        // for a static sound.
        if (output.Play(0) != NBX_SUCCESS)
            return NBX_FAILURE;
    }
    playing = true;
    paused = false;
    return NBX_SUCCESS;
}

// Hands the pending block to the output and answers whether all of it was taken. If 3000 of 4096
// bytes fit, blockWritten becomes 3000 and the answer is false; the next call offers the other
// 1096. A new block may replace the old one only after true, or the rest would be lost.
bool ZGLAudioDecodingPlayer::FlushBlock() {
    if (blockWritten < blockBuffer.size()) {
        blockWritten += output.Write(blockBuffer.data() + blockWritten,
                                     static_cast<u32>(blockBuffer.size()) - blockWritten);
        if (blockWritten < blockBuffer.size())
            return false;
    }
    blockBuffer.clear();
    blockWritten = 0;
    return true;
}

// Called with the section held. Records that the sound goes on at loopStart from output frame
// samplesStreamed, then moves the decoder there.
void ZGLAudioDecodingPlayer::WrapToLoopStart() {
    // Only wraps still queued in the output, and the one heard last, are
    // kept: at most a ring's worth of them.
    const u64 heard = output.GetPlayingPosition();
    while (wraps.size() > 1 && wraps[1].streamedAt <= heard)
        wraps.pop_front();
    // Without the record only the reported position is off; the sound still loops.
    try {
        wraps.push_back({samplesStreamed, loopStart});
    } catch (const std::bad_alloc&) {
    }
    (void)decoder->SeekPosition(loopStart);
    decodePosition = loopStart;
}

void ZGLAudioDecodingPlayer::OnStream(ZGLSoundPlayerInterface* /*player*/) {
    // Locked by hand, not by a guard, because the end branch must unlock before GetPosition and
    // Stop, which take the section themselves.
    section.Lock();
    if (decoder == nullptr || !FlushBlock()) {
        section.Unlock();
        return;
    }
    u32 n = decoder->DecodeNext();
    // The data can run out before loopEnd is reached, for instance when loopEnd lies past the last
    // frame, so the wrap is made here and decoding is tried once more.
    if (n == 0 && loop) {
        WrapToLoopStart();
        n = decoder->DecodeNext();
    }
    if (n == 0) {
        section.Unlock();
        // Decoding runs ahead of what is heard, so playback stops only once the output has reached
        // the end.
        if (playing && GetPosition() >= totalLength)
            Stop();
        return;
    }
    const u64 frameBits = u64{format.channels & 0xFFFF} * (format.bitsPerSample & 0xFFFF);
    // A block of 4096 bytes in 16-bit stereo is 4096 * 8 / 32 = 1024 frames. The test keeps a zero
    // format from dividing by zero.
    u64 samples = frameBits == 0 ? 0 : u64{n} * 8 / frameBits;
    u32 bytes = n;
    bool wrapAfter = false;
    // The block is cut at the loop end: at frame 900, with 1024 frames decoded and loopEnd 1500,
    // 600 are kept and the rest dropped. A position already at or past loopEnd, as after a seek,
    // keeps none and wraps at once.
    if (loop && decodePosition + samples >= loopEnd) {
        samples = loopEnd > decodePosition ? loopEnd - decodePosition : 0;
        bytes = static_cast<u32>(std::min<u64>(samples * BlockBytes(), n));
        wrapAfter = true;
    }
    decodePosition += samples;
    // Unlike decodePosition, this count does not go back at a wrap. It must be advanced before
    // WrapToLoopStart, which records it as the output frame where the loop restarts.
    samplesStreamed += samples;
    try {
        blockBuffer.resize(bytes);
        blockBuffer.resize(decoder->ReadDecodedBuffer(blockBuffer.data(), bytes, 0));
    } catch (const std::bad_alloc&) {
        blockBuffer.clear();
    }
    blockWritten = 0;
    (void)FlushBlock();
    // An unsent rest of this block stays in blockBuffer and still goes out ahead of the loop
    // start, because the next OnStream flushes before it decodes.
    if (wrapAfter)
        WrapToLoopStart();
    section.Unlock();
}

u64 ZGLAudioDecodingPlayer::GetPosition() {
    if (!playing)
        return decodePosition;
    const u64 p = output.GetPlayingPosition();
    if (mode == kStatic)
        return p;
    SSystem::SCriticalSectionLock lock(section);
    // Wraps heard already give way to the latest of them.
    while (wraps.size() > 1 && wraps[1].streamedAt <= p)
        wraps.pop_front();
    // Counted from the latest wrap heard: with a wrap to frame 100 recorded at output frame 500, p
    // = 520 gives 100 + 20 = 120, while p = 300 comes before it and is counted from positionBase.
    if (!wraps.empty() && wraps.front().streamedAt <= p)
        return wraps.front().frame + (p - wraps.front().streamedAt);
    return positionBase + p;
}

void ZGLAudioDecodingPlayer::SeekPosition(u64 position) {
    if (mode == kClosed)
        return;
    if (mode == kStatic) {
        // The output must be prepared before it can be moved, and it takes a byte offset, not a
        // frame number.
        if (PrepareOutput() == NBX_SUCCESS)
            output.SeekPosition(position * BlockBytes());
        return;
    }
    SSystem::SCriticalSectionLock lock(section);
    if (decoder != nullptr && decoder->SeekPosition(position) == NBX_SUCCESS)
        decodePosition = position;
    // The pending block belongs to the old place and would otherwise be played ahead of the new
    // one.
    blockBuffer.clear();
    blockWritten = 0;
}

NBXError ZGLAudioDecodingPlayer::SetLoop(bool newLoop, i64 start, i64 end) {
    if (!newLoop) {
        loop = false;
        return NBX_SUCCESS;
    }
    // A negative start or end means the sound's own loop point if it has one, else the beginning
    // or end of the sound.
    u64 from = 0;
    if (start >= 0)
        from = static_cast<u64>(start);
    else if ((optionalInfo.m_nFlags & ZGLMediaOptionalInfo::flagLoopStart) != 0)
        from = optionalInfo.m_nLoopStart;
    u64 to = totalLength;
    if (end >= 0)
        to = static_cast<u64>(end);
    else if ((optionalInfo.m_nFlags & ZGLMediaOptionalInfo::flagLoopEnd) != 0)
        to = optionalInfo.m_nLoopEnd;
    // A static output already holds the old region, so a change means closing it and loading
    // again. Streaming needs only the new numbers, which OnStream reads at its next block.
    if (mode == kStatic && (!loop || from != loopStart || to != loopEnd)) {
        const bool wasPrepared = outputPrepared;
        CloseOutput();
        loop = true;
        loopStart = from;
        loopEnd = to;
        if (wasPrepared)
            (void)PrepareOutput();
        return NBX_SUCCESS;
    }
    SSystem::SCriticalSectionLock lock(section);
    loop = true;
    loopStart = from;
    loopEnd = to;
    return NBX_SUCCESS;
}

NBXError ZGLAudioDecodingPlayer::Stop() {
    if (!playing)
        return NBX_SUCCESS;
    // Stopped before the section is taken, so that an OnStream still running can take the section
    // and finish.
    output.Stop();
    SSystem::SCriticalSectionLock lock(section);
    if (mode != kStatic) {
        blockBuffer.clear();
        blockWritten = 0;
    }
    if (decoder != nullptr)
        (void)decoder->SeekPosition(0);
    decodePosition = 0;
    playing = false;
    paused = false;
    return NBX_SUCCESS;
}

NBXError ZGLAudioDecodingPlayer::Pause() {
    if (!playing || output.Pause() != NBX_SUCCESS)
        return NBX_FAILURE;
    paused = true;
    return NBX_SUCCESS;
}

NBXError ZGLAudioDecodingPlayer::Restart() {
    if (!paused || output.Restart() != NBX_SUCCESS)
        return NBX_FAILURE;
    paused = false;
    return NBX_SUCCESS;
}

NBXError ZGLAudioDecodingPlayer::GetVolume(float* out, u32 count) {
    if (outputPrepared)
        (void)output.GetVolume(volumes, std::min<u32>(format.channels & 0xFFFF, kVolumeChannels));
    if (out != nullptr)
        std::copy_n(volumes, std::min(count, kVolumeChannels), out);
    return NBX_SUCCESS;
}

NBXError ZGLAudioDecodingPlayer::SetVolume(const float* in, u32 count) {
    const u32 n = std::min(count, kVolumeChannels);
    // Kept even with no output open, since PrepareOutput applies the stored volumes to the output
    // it opens.
    if (in != nullptr)
        std::copy_n(in, n, volumes);
    if (outputPrepared)
        (void)output.SetVolume(volumes, n);
    return NBX_SUCCESS;
}

bool ZGLAudioDecodingPlayer::IsPlaying() {
    return playing && output.IsPlaying();
}

NBXError ZGLAudioDecodingPlayer::Close() {
    // The output is stopped and closed before ResetSource deletes the decoder that OnStream uses.
    // Loop settings and volumes are left as they are.
    Stop();
    CloseOutput();
    mode = kClosed;
    ResetSource();
    decoded.reset();
    blockBuffer.clear();
    blockWritten = 0;
    decodePosition = 0;
    totalLength = 0;
    return NBX_SUCCESS;
}

ZGLAudioPlayerInterface* ZGLAudioDecodingPlayer::ClonePlayer() {
    auto* clone = new (std::nothrow) ZGLAudioDecodingPlayer();
    if (clone == nullptr)
        return nullptr;
    const auto fail = [clone] {
        delete clone;
        return nullptr;
    };
    if (mode == kClosed)
        return clone;
    if (mode == kStreamingFromFile) {
        if (source != nullptr) {
            SSystem::SFileInterface* duplicate = nullptr;
            {
                GraphicsLockHold hold;
                duplicate = source->Duplicate();
            }
            if (duplicate == nullptr)
                return fail();
            (void)duplicate->Seek(0, SSystem::kSeekBegin);
            // This mode keeps the clone streaming from its own duplicate; reopening by path lets
            // the clone choose again by size.
            if (clone->Create(duplicate, true, kModeOpenDynamicRead) != NBX_SUCCESS)
                return fail();
        } else if (clone->Open(path.GetText(), kModeOpenAuto, nullptr) != NBX_SUCCESS) {
            return fail();
        }
        return clone;
    }
    clone->format = format;
    clone->optionalInfo.Assign(ZGLMediaOptionalRecord{});
    clone->optionalInfo.m_nFlags = optionalInfo.m_nFlags;
    clone->optionalInfo.m_nLoopStart = optionalInfo.m_nLoopStart;
    clone->optionalInfo.m_nLoopEnd = optionalInfo.m_nLoopEnd;
    clone->optionalInfo.m_strTitle = optionalInfo.m_strTitle;
    clone->optionalInfo.m_strPlayer = optionalInfo.m_strPlayer;
    clone->optionalInfo.m_strComposer = optionalInfo.m_strComposer;
    clone->optionalInfo.m_strArranger = optionalInfo.m_strArranger;
    clone->totalLength = totalLength;
    if (mode == kStatic) {
        // The samples are shared, not copied; neither player writes to them after decoding.
        clone->decoded = decoded;
        clone->mode = kStatic;
        (void)clone->PrepareOutput();
        return clone;
    }
    // Streaming from memory: a decoder of its own over the same copy.
    if (!memoryCopy)
        return fail();
    auto* file = new SSystem::SMemoryReferenceFile();
    if (file == nullptr)
        return fail();
    file->Open(memoryCopy->data(), static_cast<u32>(memoryCopy->size()));
    ZGLAudioDecoderInterface* found = OpenOwnedStream(file);
    if (found == nullptr)
        return fail();
    auto* threading = new (std::nothrow) ZGLThreadingAudioDecoder(found, true);
    if (threading == nullptr) {
        // No wrapper has taken this decoder yet, so it is deleted here, and the memory file it
        // owns goes with it.
        delete found;
        return fail();
    }
    clone->decoder.reset(threading);
    // Sharing the copy keeps its bytes alive for the clone's decoder when this player closes
    // first.
    clone->memoryCopy = memoryCopy;
    clone->mode = kStreamingFromMemory;
    return clone;
}

}  // namespace ZerovaGL
