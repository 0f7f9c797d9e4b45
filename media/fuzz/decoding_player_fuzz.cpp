// The decoding player and the optional information it reads, driven by a
// decoder whose every answer comes from the input: format, length, loop
// range and texts, block sizes (which may claim more than they hold) and
// their bytes. The input then picks the open mode, a loop range, seeks and
// plays on a device that keeps what it is given. Nothing may read or write
// out of bounds, allocate without limit or hang.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "media/audio_decoding_player.h"
#include "media/sound_device.h"
#include "runtime/file/memory_reference_file.h"
#include "testing/fuzz_check.h"

namespace {

using namespace ZerovaGL;

// The decoder's fixed fields take 38 bytes and the skip after them 6, so the smallest accepted
// input still leaves four bytes for title and payload.
constexpr std::size_t kHeader = 48;

class Input {
public:
    Input(const u8* data, std::size_t size) : data(data), size(size) {}
    template <class T>
    T Take() {
        T value{};
        // Near the end of the input only the remaining bytes are copied: with two left, a u32
        // fills two and keeps the others zero. The cursor still moves by the full size, which is
        // why Left and Here clamp it.
        const std::size_t n = std::min(sizeof(T), size - std::min(size, at));
        std::memcpy(&value, data + at, n);
        at += sizeof(T);
        return value;
    }
    std::size_t Left() const { return at < size ? size - at : 0; }
    const u8* Here() const { return data + std::min(at, size); }
    void Skip(std::size_t n) { at += n; }

private:
    const u8* data;
    std::size_t size;
    std::size_t at = 0;
};

// Everything is parsed once in OpenStream. After that DecodeNext picks a block size from the
// payload, and ReadDecodedBuffer serves that block until the next DecodeNext.
class FuzzDecoder : public ZGLAudioDecoderInterface {
public:
    NBXError OpenFile(const char16_t*, u32) override { return NBX_FAILURE; }
    NBXError OpenStream(SSystem::SFileInterface* stream, u32 flags) override {
        const u64 length = stream->GetLength();
        // Checked before the resize, so the stream's length cannot ask for more than 1 MiB.
        if (length < kHeader || length > (1u << 20))
            return NBX_FAILURE;
        bytes.resize(static_cast<std::size_t>(length));
        if (stream->Read(bytes.data(), static_cast<u32>(length)) != length)
            return NBX_FAILURE;
        Input in(bytes.data(), bytes.size());
        format.channels = in.Take<u16>();
        format.bitsPerSample = in.Take<u16>();
        format.frequency = in.Take<u32>() % 200000;
        total = in.Take<u64>() % (u64{1} << 26);
        // The flags stay unmasked, so the player also meets unknown bits and flags for texts that
        // this decoder leaves null.
        info.flags = in.Take<u32>();
        info.loopStart = in.Take<u64>();
        info.loopEnd = in.Take<u64>();
        claimFactor = in.Take<u8>() % 3;
        const u8 titleLength = in.Take<u8>() % 16;
        in.Skip(6);
        for (u8 i = 0; i < titleLength && in.Left() > 0; ++i)
            title.push_back(static_cast<char16_t>(in.Take<u8>()));
        // The terminator is needed because GetOptinalInfo hands out a bare pointer; the string is
        // a member so that the pointer outlives the call.
        title.push_back(0);
        payload.assign(in.Here(), in.Here() + in.Left());
        // Only a successful open deletes the stream; the failing returns above leave it with the
        // caller. The payload is already copied, so nothing here needs it later.
        if ((flags & kOwnsStream) != 0)
            delete stream;
        return NBX_SUCCESS;
    }
    bool IsSupportedExtension(const char16_t*) override { return false; }
    ZGLAudioDecoderInterface* NewDecoder() override { return new FuzzDecoder(); }
    NBXError Close() override { return NBX_SUCCESS; }
    NBXError GetFormat(ZGLSoundFormat* out) override {
        *out = format;
        return NBX_SUCCESS;
    }
    NBXError GetOptinalInfo(ZGLMediaOptionalRecord* out) override {
        *out = info;
        out->title = title.data();
        return NBX_SUCCESS;
    }
    u64 GetTotalLength() override { return total; }
    NBXError SeekPosition(u64 frame) override {
        // The block sequence restarts even when the seek is refused. A seek to exactly the total
        // length succeeds.
        block = 0;
        return frame <= total ? NBX_SUCCESS : NBX_FAILURE;
    }
    u32 DecodeNext() override {
        // The cap of 64 blocks between seeks gives the decoder an end, whatever total length it
        // reports.
        if (payload.empty() || block >= 64)
            return 0;
        const std::size_t at = (block * 7) % payload.size();
        ++block;
        // Sizes run from 1 to 8192 bytes. A payload byte of 10 holds 371, and with a claim factor
        // of 2 the block is reported as 1113.
        held = std::min<std::size_t>(payload[at] * 37u + 1, 8192);
        // A decoder may claim more than it can hand out.
        return static_cast<u32>(held * (claimFactor + 1));
    }
    u32 ReadDecodedBuffer(void* destination, u32 count, u32 offset) override {
        // Reads stop at what is held, not at what was claimed: with 371 held, asking for 100 at
        // offset 300 gives 71, and any offset from 371 on gives 0.
        if (offset >= held)
            return 0;
        const u32 n = std::min<u32>(count, static_cast<u32>(held) - offset);
        // The payload repeats to fill the block. DecodeNext sets a held size only after finding a
        // payload, which keeps this modulo from dividing by zero.
        for (u32 i = 0; i < n; ++i)
            static_cast<u8*>(destination)[i] = payload[(offset + i) % payload.size()];
        return n;
    }

private:
    std::vector<u8> bytes;
    std::vector<u8> payload;
    std::u16string title;
    ZGLSoundFormat format;
    ZGLMediaOptionalRecord info;
    u64 total = 0;
    u8 claimFactor = 0;
    std::size_t block = 0;
    std::size_t held = 0;
};

class Factory : public ZGLSoundDecoderFactory {
public:
    bool IsSupportedExtension(const char16_t*) override { return false; }
    ZGLSoundDecoderInterface* CreateDecoder() override { return new FuzzDecoder(); }
};

// Keeps every copy within its buffer and lets the cursor run ahead.
class Buffer : public sound_output::SoundBuffer {
public:
    explicit Buffer(u32 size) : bytes(size) {}
    u32 Size() const override { return static_cast<u32>(bytes.size()); }
    bool Play(bool) override { return true; }
    bool Stop() override { return true; }
    bool GetCursor(u32* out) override {
        // Each query moves the cursor, playing or not: a 10000-byte buffer reports 4096, 8192,
        // then 2288.
        cursor = (cursor + 4096) % std::max<u32>(Size(), 1);
        *out = cursor;
        return true;
    }
    bool SetCursor(u32 value) override { return value < Size(); }
    bool IsLost() override { return false; }
    bool Restore() override { return true; }
    i32 GetVolume() override { return 0; }
    i32 GetPan() override { return 0; }
    bool SetVolumePan(i32, i32) override { return true; }
    void CopyToBuffer(u32 offset, const u8* data, u32 count) override {
        // Comparing with the remaining space instead of adding offset and count keeps a huge count
        // from wrapping past the check.
        nbx_test::Check(offset <= bytes.size() && count <= bytes.size() - offset);
        std::memcpy(bytes.data() + offset, data, count);
    }

private:
    std::vector<u8> bytes;
    u32 cursor = 0;
};

class Device : public sound_output::SoundDevice {
public:
    void SetPrimaryFormat(const ZGLSoundFormat&) override {}
    std::unique_ptr<sound_output::SoundBuffer> CreateBuffer(const ZGLSoundFormat&,
                                                            u32 bytes) override {
        // A refused size returns null, so the player must also cope with a device that gives it no
        // buffer.
        return bytes != 0 && bytes <= (64u << 20) ? std::make_unique<Buffer>(bytes) : nullptr;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Device device;
    // The fuzzer calls this function many times in one process, so the device and the factory are
    // installed on the first call only.
    static const bool installed = [] {
        sound_output::ReplaceSoundDevice(&device);
        return zglRegisterSoundDecoderFactory(new Factory());
    }();
    // The lower bound also guarantees the 16 steering bytes at the end.
    if (!installed || size < kHeader || size > (1u << 16))
        return 0;
    // The last bytes steer the player; the decoder reads them as payload.
    Input steer(data + size - 16, 16);
    const u64 mode = steer.Take<u8>() % 6;
    const bool loop = steer.Take<u8>() % 2 != 0;
    // Signed 16-bit values allow negative and reversed loop ranges.
    const i64 loopStart = steer.Take<i16>();
    const i64 loopEnd = steer.Take<i16>();
    const u64 seek = steer.Take<u32>();

    auto* file = new SSystem::SMemoryReferenceFile();
    file->Open(const_cast<std::uint8_t*>(data), static_cast<u32>(size));
    ZGLAudioDecodingPlayer player;
    // The player is told to own the file, so it is not deleted here on either path.
    if (player.Create(file, true, mode) != NBX_SUCCESS)
        return 0;
    const ZGLMediaOptionalInfo& info = player.GetOptionalInfo();
    nbx_test::Check(((info.m_nFlags & ZGLMediaOptionalInfo::flagTitle) != 0) ||
                    info.m_strTitle.GetLength() == 0);
    player.SetLoop(loop, loopStart, loopEnd);
    player.SeekPosition(seek);
    if (player.Play(0) == NBX_SUCCESS) {
        // A fixed number of direct OnStream calls keeps the input from stretching the run.
        for (int i = 0; i < 8; ++i) {
            player.OnStream(nullptr);
            (void)player.GetPosition();
        }
    }
    // The clone is made while the player is open but played after Close, so it has to work without
    // the original's open source.
    std::unique_ptr<ZGLAudioPlayerInterface> clone(player.ClonePlayer());
    player.Close();
    if (clone != nullptr && clone->Play(0) == NBX_SUCCESS)
        (void)clone->GetPosition();
    return 0;
}
