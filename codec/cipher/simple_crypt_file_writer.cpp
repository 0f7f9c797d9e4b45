/*
 * Enciphers a stream of plaintext into a file whose header is written twice. Open writes a header
 * with length 0, Write collects 32-byte blocks, enciphers them into a queue and drains that queue
 * in large pieces, and Close pads the last block, empties the queue and goes back to store the
 * final length. The inner file therefore has to support seeking, although the writer itself does
 * not offer it.
 */
#include <algorithm>
#include <cstring>
#include <limits>

#include "codec/cipher/simple_crypt_file.h"

NBX_IMPLEMENT_CLASS(TAVIK::ZGLEncrypt32FileWriter, SSystem::SFileInterface);

namespace TAVIK {

namespace {

constexpr u32 kBlock = ZGLSimpleCrypt32Context::kBlockSize;

[[nodiscard]] bool WriteAll(SSystem::SFileInterface* file, const u8* bytes, u32 n) {
    return file->Write(bytes, n) == n;
}

}  // namespace

ZGLEncrypt32FileWriter::~ZGLEncrypt32FileWriter() {
    NBX_IGNORE_STATUS(Close(), "a destructor has nobody to tell; writers close first");
}

void ZGLEncrypt32FileWriter::Forget() {
    if (inner_ && ownsInner_)
        delete inner_;
    inner_ = nullptr;
    ownsInner_ = false;
    // The queue is emptied by reading into a scratch buffer, so bytes that never reached the inner
    // file are dropped here and cannot leak into the next file.
    u8 discard[256];
    while (queue_.Read(discard, sizeof(discard))) {
    }
    headerPosition_ = 0;
    context_ = ZGLSimpleCrypt32Context();
    header_ = ZGLEncrypt32FileHeader();
}

NBXError ZGLEncrypt32FileWriter::Open(SSystem::SFileInterface* inner, bool ownsInner,
                                      const char16_t* password) {
    NBX_IGNORE_STATUS(Close(), "a stream left open is its writer's to close: Open starts over");
    if (!inner)
        return NBX_FAILURE;
    inner_ = inner;
    ownsInner_ = ownsInner;
    headerPosition_ = inner->GetPosition();
    context_.Initialize(password);
    std::memcpy(header_.tag, ZGLEncrypt32FileHeader::kTag, 4);
    // Needs the check value from Initialize; the context keeps the inverse for enciphering, the
    // header the masked multiplier.
    header_.storedKey = context_.GenerateKey();
    header_.length = 0;
    u8 bytes[ZGLEncrypt32FileHeader::kSize];
    header_.Store(bytes);
    if (!WriteAll(inner, bytes, sizeof(bytes))) {
        Forget();
        return NBX_FAILURE;
    }
    return NBX_SUCCESS;
}

bool ZGLEncrypt32FileWriter::Drain(u32 bytes) {
    while (bytes > 0) {
        u32 size = bytes;
        u8* head = queue_.GetReadBuffer(size);
        if (!head || size == 0)
            return false;
        u32 written = inner_->Write(head, size);
        written = std::min(written, size);
        // Releases just what was written, so a later Drain resumes at the first byte still
        // missing.
        queue_.ReleaseReadBuffer(static_cast<int>(written));
        if (written < size)
            return false;
        bytes -= size;
    }
    return true;
}

u32 ZGLEncrypt32FileWriter::Write(const void* data, u32 n) {
    if (!inner_ || n == 0)
        return 0;
    const u8* p = static_cast<const u8*>(data);
    u32 taken = 0;
    while (taken < n) {
        // A queue still full after an earlier short write must get out
        // before more is taken, so that it cannot grow without end.
        if (queue_.GetLength() >= kWriteSize && !Drain(kWriteSize))
            return taken;
        const u32 before = context_.fill;
        // With 20 bytes waiting, a call with 50 is split into 12, which completes a block, then
        // 32, then 6 that wait for the next call.
        const u32 k = std::min(kBlock - before, n - taken);
        std::memcpy(context_.block + context_.fill, p + taken, k);
        context_.fill += k;
        taken += k;
        header_.length += k;
        if (context_.fill == kBlock) {
            context_.EncryptBlock();
            if (queue_.Write(context_.block, kBlock) != kBlock) {
                // Out of memory: the block is lost, so the header must not
                // count it, and this call took only what came before it.
                header_.length -= kBlock;
                return taken - (kBlock - before);
            }
            if (queue_.GetLength() >= kWriteSize && !Drain(kWriteSize))
                return taken;
        }
    }
    return taken;
}

NBXError ZGLEncrypt32FileWriter::Close() {
    if (!inner_) {
        Forget();
        return NBX_SUCCESS;
    }
    bool ok = true;
    if (context_.fill) {
        // Enciphering rounds up to whole words, so stale bytes after the fill would reach the
        // file. A fill of 5 writes 8 bytes, while the header length counts only the 5.
        std::memset(context_.block + context_.fill, 0, kBlock - context_.fill);
        const u32 bytes = context_.EncryptBlock();
        ok = queue_.Write(context_.block, bytes) == bytes;
    }
    const u64 queued = queue_.GetLength();
    // Drain stands before ok so that it runs even when queuing the last block failed.
    ok = Drain(static_cast<u32>(std::min<u64>(queued, std::numeric_limits<u32>::max()))) && ok;
    ok = ok && queue_.GetLength() == 0;

    // The final length goes into the header, where the writer started.
    const u64 end = inner_->GetPosition();
    u8 bytes[ZGLEncrypt32FileHeader::kSize];
    header_.Store(bytes);
    if (headerPosition_ > static_cast<u64>(std::numeric_limits<i64>::max()) ||
        inner_->Seek(static_cast<i64>(headerPosition_), SSystem::kSeekBegin) != headerPosition_ ||
        !WriteAll(inner_, bytes, sizeof(bytes)))
        ok = false;
    // Back to the end, where the owner of the file goes on writing.
    if (end > static_cast<u64>(std::numeric_limits<i64>::max()) ||
        inner_->Seek(static_cast<i64>(end), SSystem::kSeekBegin) != end)
        ok = false;
    // Runs on failure too: the inner file is released if owned, and a second Close finds nothing
    // to do.
    Forget();
    return ok ? NBX_SUCCESS : NBX_FAILURE;
}

SSystem::SFileInterface* ZGLEncrypt32FileWriter::Duplicate() {
    return new ZGLEncrypt32FileWriter();
}

}  // namespace TAVIK
