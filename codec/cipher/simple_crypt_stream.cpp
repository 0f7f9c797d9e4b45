/*
 * Filters that encipher on the way to a sink and decipher on the way from a source, both
 * collecting bytes in the inherited block until 32 are there. The sink or source has to be set
 * before data can flow, and the plaintext length is not carried in the stream, so a reader has to
 * know it to drop the padding.
 */
#include "codec/cipher/simple_crypt_stream.h"

#include <algorithm>
#include <cstring>

NBX_IMPLEMENT_CLASS(TAVIK::ZGLEncrypt32OutputStream, SSystem::SOutputStream);
NBX_IMPLEMENT_CLASS(TAVIK::ZGLDecrypt32InputStream, SSystem::SInputStream);

namespace TAVIK {

u32 ZGLEncrypt32OutputStream::Write(const void* data, u32 n) {
    if (n == 0 || !sink_)
        return 0;
    const u8* p = static_cast<const u8*>(data);
    u32 taken = 0;
    while (taken < n) {
        const u32 before = fill;
        const u32 k = std::min(kBlockSize - fill, n - taken);
        std::memcpy(block + fill, p + taken, k);
        fill += k;
        taken += k;
        if (fill == kBlockSize) {
            EncryptBlock();
            if (sink_->Write(block, kBlockSize) != kBlockSize) {
                // Report the failure: what this call put into the lost
                // block does not count as taken.
                return taken - (kBlockSize - before);
            }
        }
    }
    return n;
}

NBXError ZGLEncrypt32OutputStream::Flush() {
    std::memset(block + fill, 0, kBlockSize - fill);
    if (!sink_)
        return NBX_SUCCESS;
    // Empties the block, so a second Flush writes nothing. Data written after a flushed partial
    // block would start again at key word 0, out of step with a reader that counts 32-byte blocks.
    const u32 bytes = EncryptBlock();
    if (bytes == 0)
        return NBX_SUCCESS;
    return sink_->Write(block, bytes) == bytes ? NBX_SUCCESS : NBX_FAILURE;
}

bool ZGLDecrypt32InputStream::Refill() {
    if (ended_ || !source_)
        return false;
    u8 incoming[kRefillSize];
    u32 got = source_->Read(incoming, kRefillSize);
    if (got > kRefillSize)
        got = kRefillSize;
    // Resetting is harmless because Read calls this only once the earlier output is used up.
    available_ = 0;
    readIndex_ = 0;
    if (got == 0) {
        ended_ = 1;
        if (fill) {
            std::memset(block + fill, 0, kBlockSize - fill);
            // Six bytes left over come out as 8, the last 2 deciphered from the zeros filled in
            // above.
            const u32 bytes = DecryptBlock();
            std::memcpy(output_, block, bytes);
            available_ = bytes;
        }
        return available_ != 0;
    }
    // At most 31 waiting bytes plus 512 new ones make 16 whole blocks, which fit the output
    // buffer.
    for (u32 i = 0; i < got;) {
        const u32 k = std::min(kBlockSize - fill, got - i);
        std::memcpy(block + fill, incoming + i, k);
        fill += k;
        i += k;
        if (fill == kBlockSize) {
            DecryptBlock();
            std::memcpy(output_ + available_, block, kBlockSize);
            available_ += kBlockSize;
        }
    }
    return true;
}

u32 ZGLDecrypt32InputStream::Read(void* buffer, u32 n) {
    u8* out = static_cast<u8*>(buffer);
    u32 done = 0;
    while (done < n) {
        if (readIndex_ >= available_) {
            if (!Refill())
                break;
            continue;  // a refill may produce no whole block yet
        }
        const u32 k = std::min(available_ - readIndex_, n - done);
        std::memcpy(out + done, output_ + readIndex_, k);
        readIndex_ += k;
        done += k;
    }
    return done;
}

}  // namespace TAVIK
