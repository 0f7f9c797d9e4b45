// Stream filters of the 96-bit RSA scheme (rsa96.h): 11 plaintext bytes
// become 12 cipher bytes. Like the scheme, they give no confidentiality.
#pragma once

#include "codec/cipher/rsa96.h"
#include "codec/entropy/context_stream_class.h"
#include "runtime/file/stream.h"

namespace TAVIK {

// Enciphers into its sink (not owned) twelve blocks at a time. Flush after
// the last Write: the partial block is padded with 0xFF bytes.
class ZGLEncryptRSA96OutputStream : public SSystem::SOutputStream, public RSA96CryptContext {
    NBX_DECLARE_CONTEXT_STREAM_CLASS(RSA96CryptContext)

public:
    static constexpr u32 kBlocks = 12;
    static constexpr u32 kInputSize = kBlocks * kPlainBlock;    // 132
    static constexpr u32 kOutputSize = kBlocks * kCipherBlock;  // 144

    explicit ZGLEncryptRSA96OutputStream(SSystem::SOutputStream* sink = nullptr) : sink_(sink) {}

    void SetSink(SSystem::SOutputStream* sink) { sink_ = sink; }

    // Bytes taken: n, or fewer when the sink refused a batch (whose bytes
    // are lost); 0 without a sink.
    [[nodiscard]] u32 Write(const void* data, u32 n) override;
    // Enciphers what is pending; the sink's result (0 when nothing was
    // pending or there is no sink).
    [[nodiscard]] u32 Flush();

private:
    SSystem::SOutputStream* sink_;
    u8 input_[kInputSize] = {};
    u8 output_[kOutputSize] = {};
    u32 pending_ = 0;
};

// Deciphers what its source (not owned) delivers, 12 bytes into 11. The
// 0xFF padding of the last block is delivered like data.
class ZGLDecryptRSA96InputStream : public SSystem::SInputStream, public RSA96CryptContext {
    NBX_DECLARE_CONTEXT_STREAM_CLASS(RSA96CryptContext)

public:
    static constexpr u32 kBlocks = 12;
    static constexpr u32 kInputSize = kBlocks * kCipherBlock;  // 144
    static constexpr u32 kOutputSize = kBlocks * kPlainBlock;  // 132

    explicit ZGLDecryptRSA96InputStream(SSystem::SInputStream* source = nullptr)
        : source_(source) {}

    void SetSource(SSystem::SInputStream* source) { source_ = source; }

    [[nodiscard]] u32 Read(void* buffer, u32 n) override;

private:
    [[nodiscard]] bool Refill();

    SSystem::SInputStream* source_;
    u8 input_[kInputSize] = {};
    u8 output_[kOutputSize] = {};
    u32 pending_ = 0;
    u32 available_ = 0;
    u32 readIndex_ = 0;
    u32 ended_ = 0;
};

}  // namespace TAVIK
