// Field-by-field little-endian writing and reading of the sprite library's
// stored forms. A writer or reader remembers the first short transfer, so a
// stored form is written or read in one run and checked once at its end.
#pragma once

#include <cstddef>

#include "base/byte_order.h"
#include "base/types.h"
#include "runtime/file/stream.h"
#include "runtime/string/string.h"

namespace ZerovaGL::sprite_stream {

class Writer {
public:
    explicit Writer(SSystem::SFileInterface* stream) : stream(stream) {}

    void Bytes(const void* data, u32 count) {
        if (ok && stream->Write(data, count) != count)
            ok = false;
    }
    void U32(u32 value) {
        u8 bytes[4];
        nbxStoreLE32(bytes, value);
        Bytes(bytes, 4);
    }
    void I32(i32 value) { U32(static_cast<u32>(value)); }
    void U64(u64 value) {
        u8 bytes[8];
        nbxStoreLE64(bytes, value);
        Bytes(bytes, 8);
    }
    void F64(double value) {
        u8 bytes[8];
        nbxStoreLEF64(bytes, value);
        Bytes(bytes, 8);
    }
    void F32(float value) {
        u8 bytes[4];
        nbxStoreLEF32(bytes, value);
        Bytes(bytes, 4);
    }
    // Many values in few writes: a mesh of thousands of points is one
    // stored form, not a stream call per coordinate.
    void F32Array(const float* values, std::size_t count) {
        u8 bytes[1024];
        while (ok && count > 0) {
            const std::size_t n = count < sizeof bytes / 4 ? count : sizeof bytes / 4;
            for (std::size_t i = 0; i < n; ++i)
                nbxStoreLEF32(bytes + 4 * i, values[i]);
            Bytes(bytes, static_cast<u32>(4 * n));
            values += n;
            count -= n;
        }
    }
    void String(const SSystem::SString& text) {
        if (ok && stream->WriteString(text) != 0)
            ok = false;
    }
    void Fail() { ok = false; }
    // 0 when everything was written, else 1.
    int Result() const { return ok ? 0 : 1; }
    bool Ok() const { return ok; }
    SSystem::SFileInterface* Stream() const { return stream; }

private:
    SSystem::SFileInterface* stream;
    bool ok = true;
};

class Reader {
public:
    explicit Reader(SSystem::SFileInterface* stream) : stream(stream) {}

    // A short read zero-fills the rest and marks the reader failed.
    void Bytes(void* data, u32 count) {
        const u32 got = ok ? stream->Read(data, count) : 0;
        if (got != count) {
            ok = false;
            for (u32 i = got; i < count; ++i)
                static_cast<u8*>(data)[i] = 0;
        }
    }
    u32 U32() {
        u8 bytes[4];
        Bytes(bytes, 4);
        return nbxLoadLE32(bytes);
    }
    i32 I32() { return static_cast<i32>(U32()); }
    u64 U64() {
        u8 bytes[8];
        Bytes(bytes, 8);
        return nbxLoadLE64(bytes);
    }
    double F64() {
        u8 bytes[8];
        Bytes(bytes, 8);
        return nbxLoadLEF64(bytes);
    }
    float F32() {
        u8 bytes[4];
        Bytes(bytes, 4);
        return nbxLoadLEF32(bytes);
    }
    void String(SSystem::SString& out) {
        if (ok && stream->ReadString(out) != 0)
            ok = false;
    }
    // Whether `count` records of at least `unit` bytes each can still come:
    // a stream of known length must hold them. Marks the reader failed when
    // not.
    bool CanHold(u64 count, u64 unit) {
        if (!ok)
            return false;
        if (stream->IsSeekable()) {
            const u64 position = stream->GetPosition();
            const u64 length = stream->GetLength();
            if (position > length || count * unit > length - position)
                ok = false;
        }
        return ok;
    }
    void Fail() { ok = false; }
    int Result() const { return ok ? 0 : 1; }
    bool Ok() const { return ok; }
    SSystem::SFileInterface* Stream() const { return stream; }

private:
    SSystem::SFileInterface* stream;
    bool ok = true;
};

}  // namespace ZerovaGL::sprite_stream
