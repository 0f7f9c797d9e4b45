/*
 * Moves little-endian integers and raw bytes over streams, and measures or skips what is left in a
 * file. The integer helpers go through ReadExact and WriteExact, so a value is decoded only once
 * all its bytes have arrived. SkipBytes seeks within what RemainingBytes reports, or drains a
 * stream that cannot seek.
 */
#include "vm/object/stream_io.h"

#include "base/byte_order.h"

namespace ULCZerova2 {

bool ReadExact(SSystem::SInputStream* in, void* buffer, u32 bytes) {
    auto* p = static_cast<unsigned char*>(buffer);
    u32 got = 0;
    while (got < bytes) {
        const u32 n = in->Read(p + got, bytes - got);
        // A count above the request would carry got past bytes and end the loop as a success, so
        // it fails like the end of the stream.
        if (n == 0 || n > bytes - got)
            return false;
        got += n;
    }
    return true;
}

bool WriteExact(SSystem::SOutputStream* out, const void* buffer, u32 bytes) {
    return bytes == 0 || out->Write(buffer, bytes) == bytes;
}

bool ReadU32(SSystem::SInputStream* in, u32& value) {
    u8 bytes[4];
    if (!ReadExact(in, bytes, 4))
        return false;
    value = nbxLoadLE32(bytes);
    return true;
}

bool ReadU64(SSystem::SInputStream* in, u64& value) {
    u8 bytes[8];
    if (!ReadExact(in, bytes, 8))
        return false;
    value = nbxLoadLE64(bytes);
    return true;
}

bool WriteU32(SSystem::SOutputStream* out, u32 value) {
    u8 bytes[4];
    nbxStoreLE32(bytes, value);
    return WriteExact(out, bytes, 4);
}

bool WriteU64(SSystem::SOutputStream* out, u64 value) {
    u8 bytes[8];
    nbxStoreLE64(bytes, value);
    return WriteExact(out, bytes, 8);
}

u64 RemainingBytes(SSystem::SFileInterface* file) {
    if (!file->IsSeekable())
        return kUnknownRemaining;
    const u64 length = file->GetLength();
    const u64 position = file->GetPosition();
    return length > position ? length - position : 0;
}

bool SkipBytes(SSystem::SFileInterface* file, u64 bytes) {
    if (bytes == 0)
        return true;
    if (file->IsSeekable()) {
        // Checked first, so the sum below cannot pass the file's length: at position 10 of 100,
        // skipping 90 passes and 91 fails.
        if (bytes > RemainingBytes(file))
            return false;
        const u64 target = file->GetPosition() + bytes;
        return file->Seek(static_cast<i64>(target), SSystem::kSeekBegin) == target;
    }
    u8 scratch[512];
    while (bytes) {
        const u32 n = bytes < sizeof scratch ? static_cast<u32>(bytes) : sizeof scratch;
        if (!ReadExact(file, scratch, n))
            return false;
        bytes -= n;
    }
    return true;
}

}  // namespace ULCZerova2
