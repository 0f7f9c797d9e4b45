// Stream filters of the password cipher (simple_crypt.h): the archives
// chain them under their CRC streams. Like the cipher, they give no
// confidentiality.
#pragma once

#include "codec/cipher/simple_crypt.h"
#include "codec/entropy/context_stream_class.h"
#include "runtime/file/stream.h"

namespace TAVIK {

// Enciphers in 32-byte blocks into its sink (not owned). Flush after the
// last Write: it writes the partial block, rounded up to whole words.
class ZGLEncrypt32OutputStream : public SSystem::SOutputStream, public ZGLSimpleCrypt32Context {
    NBX_DECLARE_CONTEXT_STREAM_CLASS(ZGLSimpleCrypt32Context)

public:
    explicit ZGLEncrypt32OutputStream(SSystem::SOutputStream* sink = nullptr) : sink_(sink) {}

    void SetSink(SSystem::SOutputStream* sink) { sink_ = sink; }

    // Bytes taken: n, or fewer when the sink refused a block (the stream is
    // then unusable; the bytes of that block are lost).
    [[nodiscard]] u32 Write(const void* data, u32 n) override;
    // 0 ok; 1 when the sink took fewer bytes than the last block.
    [[nodiscard]] NBXError Flush();

private:
    SSystem::SOutputStream* sink_;
};

// Deciphers what its source (not owned) delivers. The data end brings the
// partial block's whole words: the plaintext and up to 3 padding bytes.
class ZGLDecrypt32InputStream : public SSystem::SInputStream, public ZGLSimpleCrypt32Context {
    NBX_DECLARE_CONTEXT_STREAM_CLASS(ZGLSimpleCrypt32Context)

public:
    static constexpr u32 kRefillSize = 512;

    explicit ZGLDecrypt32InputStream(SSystem::SInputStream* source = nullptr) : source_(source) {}

    void SetSource(SSystem::SInputStream* source) { source_ = source; }

    [[nodiscard]] u32 Read(void* buffer, u32 n) override;

private:
    // Reads from the source and deciphers into the output buffer; false at
    // the end of the data.
    [[nodiscard]] bool Refill();

    SSystem::SInputStream* source_;
    u8 output_[kRefillSize + kBlockSize] = {};
    u32 available_ = 0;
    u32 readIndex_ = 0;
    u32 ended_ = 0;
};

}  // namespace TAVIK
