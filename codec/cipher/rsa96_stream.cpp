/*
 * Adapts the block cipher to streams by collecting input until a batch of twelve blocks is full.
 * The writer enciphers each full batch into its sink and leaves the remainder to Flush; the reader
 * refills its plain buffer whenever Read has used it up. The key must be set up before data flows.
 */
#include "codec/cipher/rsa96_stream.h"

#include <algorithm>
#include <cstring>

NBX_IMPLEMENT_CLASS(TAVIK::ZGLEncryptRSA96OutputStream, SSystem::SOutputStream);
NBX_IMPLEMENT_CLASS(TAVIK::ZGLDecryptRSA96InputStream, SSystem::SInputStream);

namespace TAVIK {

u32 ZGLEncryptRSA96OutputStream::Write(const void* data, u32 n) {
    if (!sink_)
        return 0;
    const u8* p = static_cast<const u8*>(data);
    u32 taken = 0;
    while (taken < n) {
        const u32 before = pending_;
        const u32 k = std::min(kInputSize - pending_, n - taken);
        std::memcpy(input_ + pending_, p + taken, k);
        pending_ += k;
        taken += k;
        if (pending_ == kInputSize) {
            for (u32 b = 0; b < kBlocks; ++b)
                EncryptBlock(input_ + b * kPlainBlock, output_ + b * kCipherBlock);
            pending_ = 0;
            // k was kInputSize - before, so this takes back just this call's share. With 100 bytes
            // pending and 200 written, 32 fill the batch and a refusal returns 32 - 32 = 0.
            if (sink_->Write(output_, kOutputSize) != kOutputSize)
                return taken - (kInputSize - before);  // this call's part of the batch is lost
        }
    }
    return n;
}

u32 ZGLEncryptRSA96OutputStream::Flush() {
    if (!sink_ || pending_ == 0) {
        pending_ = 0;
        return 0;
    }
    // With 25 bytes pending, rest is 3, so 8 padding bytes complete the third block and 36 cipher
    // bytes go out.
    const u32 rest = pending_ % kPlainBlock;
    if (rest)
        std::memset(input_ + pending_, 0xFF, kPlainBlock - rest);
    const u32 blocks = (pending_ + kPlainBlock - 1) / kPlainBlock;
    for (u32 b = 0; b < blocks; ++b)
        EncryptBlock(input_ + b * kPlainBlock, output_ + b * kCipherBlock);
    pending_ = 0;
    return sink_->Write(output_, blocks * kCipherBlock);
}

bool ZGLDecryptRSA96InputStream::Refill() {
    if (ended_ || !source_)
        return false;
    u32 got = source_->Read(input_ + pending_, kInputSize - pending_);
    if (got == 0) {
        // Latches the end, so later calls do not ask the source again. A partial cipher block
        // still pending is never delivered.
        ended_ = 1;
        return false;
    }
    got = std::min(got, kInputSize - pending_);
    pending_ += got;
    const u32 blocks = pending_ / kCipherBlock;
    for (u32 b = 0; b < blocks; ++b)
        DecryptBlock(input_ + b * kCipherBlock, output_ + b * kPlainBlock);
    const u32 used = blocks * kCipherBlock;
    // Sources may deliver any length: the tail of an incomplete block moves to the front, and the
    // next read appends to it.
    std::memmove(input_, input_ + used, pending_ - used);
    pending_ -= used;
    available_ = blocks * kPlainBlock;
    readIndex_ = 0;
    return true;
}

u32 ZGLDecryptRSA96InputStream::Read(void* buffer, u32 n) {
    u8* out = static_cast<u8*>(buffer);
    u32 done = 0;
    while (done < n) {
        if (readIndex_ >= available_) {
            if (!Refill())
                break;
            // A refill of less than one whole block succeeds with nothing available, so the loop
            // tests again and reads more.
            continue;
        }
        const u32 k = std::min(available_ - readIndex_, n - done);
        std::memcpy(out + done, output_ + readIndex_, k);
        readIndex_ += k;
        done += k;
    }
    return done;
}

}  // namespace TAVIK
