// Checked big-endian reads from the stream of a Photoshop document.
#pragma once

#include "base/types.h"
#include "runtime/file/stream.h"

namespace PSD::detail {

class Input {
public:
    explicit Input(SSystem::SFileInterface* stream) : stream_(stream) {}

    // True only when all `bytes` arrived.
    bool Read(void* buffer, u32 bytes) { return stream_->Read(buffer, bytes) == bytes; }
    bool U8(u32* out) {
        u8 b;
        if (!Read(&b, 1))
            return false;
        *out = b;
        return true;
    }
    bool U16(u32* out) {
        u8 b[2];
        if (!Read(b, 2))
            return false;
        *out = u32{b[0]} << 8 | b[1];
        return true;
    }
    bool U32(u32* out) {
        u8 b[4];
        if (!Read(b, 4))
            return false;
        *out = u32{b[0]} << 24 | u32{b[1]} << 16 | u32{b[2]} << 8 | b[3];
        return true;
    }
    u64 Position() { return stream_->GetPosition(); }
    u64 Length() { return stream_->GetLength(); }
    // Bytes from the position to the end of the stream.
    u64 Remaining() {
        const u64 length = Length(), position = Position();
        return position < length ? length - position : 0;
    }
    // True when the stream lands exactly at `position`, inside the data.
    bool SeekTo(u64 position) {
        if (position > Length() || position > u64{0x7FFFFFFFFFFFFFFF})
            return false;
        return stream_->Seek(static_cast<i64>(position), SSystem::kSeekBegin) == position;
    }

private:
    SSystem::SFileInterface* stream_;
};

inline u32 LoadBE32(const u8* p) {
    return u32{p[0]} << 24 | u32{p[1]} << 16 | u32{p[2]} << 8 | p[3];
}
inline u32 LoadBE16(const u8* p) {
    return u32{p[0]} << 8 | p[1];
}

}  // namespace PSD::detail
