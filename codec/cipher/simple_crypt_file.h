// The "scpd" enciphered file: a 24-byte header and the data enciphered with
// the password cipher (simple_crypt.h), written by ZGLEncrypt32FileWriter and
// read with random access by ZGLDecrypt32File.
//
//   0   4    tag "scpd"
//   4   u32  stored key (multiplier XOR the password's CRC-32)
//   8   u64  plaintext length
//   16  8    zero
//   24  ...  32-byte cipher blocks, the last one rounded up to 4 bytes
//
// The format is kept for compatibility only; it gives no confidentiality and
// a wrong password is not detected (the data decipher to other bytes).
#pragma once

#include "base/types.h"
#include "codec/cipher/simple_crypt.h"
#include "runtime/file/stream.h"
#include "runtime/memory/queue_buffer.h"

namespace TAVIK {

struct ZGLEncrypt32FileHeader {
    static constexpr u32 kSize = 24;
    static constexpr char kTag[4] = {'s', 'c', 'p', 'd'};

    char tag[4] = {};
    u32 storedKey = 0;
    u64 length = 0;  // plaintext bytes

    void Store(u8 out[kSize]) const;
    void Load(const u8 in[kSize]);
    bool HasTag() const;
};

// Reads an enciphered file: a seekable file of the plaintext. Read-only.
class ZGLDecrypt32File : public SSystem::SFileInterface {
    NBX_DECLARE_FILE_CLASS(SSystem::SFileInterface)

public:
    static constexpr u32 kCacheSize = 4096;

    ZGLDecrypt32File() = default;
    ~ZGLDecrypt32File() override;
    ZGLDecrypt32File(const ZGLDecrypt32File&) = delete;
    ZGLDecrypt32File& operator=(const ZGLDecrypt32File&) = delete;

    // Reads the header at the inner file's position. 1 (and closed) when
    // there is no inner file, the header is cut short, its tag is not
    // "scpd", or it claims more data than the inner file holds. The inner
    // file is deleted with this one when `ownsInner`, also on failure.
    [[nodiscard]] NBXError Open(SSystem::SFileInterface* inner, bool ownsInner,
                                const char16_t* password);
    void Close();
    bool IsOpen() const { return inner_ != nullptr; }
    const ZGLEncrypt32FileHeader& GetHeader() const { return header_; }

    [[nodiscard]] u32 Read(void* buffer, u32 n) override;
    [[nodiscard]] u32 Write(const void*, u32) override { return 0; }

    // On the inner file's duplicate, at position 0; null when closed or the
    // inner file cannot be duplicated.
    [[nodiscard]] SSystem::SFileInterface* Duplicate() override;
    bool IsSeekable() override { return true; }
    u64 GetLength() override { return inner_ ? header_.length : 0; }
    // Kept within 0 .. length.
    [[nodiscard]] u64 Seek(i64 offset, u32 origin) override;
    u64 GetPosition() override { return position_; }
    [[nodiscard]] NBXError SetEndOfFile() override { return NBX_FAILURE; }

private:
    // Deciphers the 32-byte block that starts at `blockStart` (plaintext
    // offset); false when its data is not there.
    [[nodiscard]] bool LoadBlock(u64 blockStart);
    [[nodiscard]] bool FillCache(u64 offset);

    SSystem::SFileInterface* inner_ = nullptr;
    bool ownsInner_ = false;
    ZGLEncrypt32FileHeader header_;
    u64 dataStart_ = 0;  // inner position of the first cipher byte
    ZGLSimpleCrypt32Context context_;
    u64 position_ = 0;

    u8* cache_ = nullptr;  // kCacheSize bytes once used
    u64 cacheOffset_ = 0;  // cipher offset of cache_[0], a multiple of 256
    u32 cacheRead_ = 0;    // bytes really read into the cache

    u8 plain_[ZGLSimpleCrypt32Context::kBlockSize] = {};
    u64 plainOffset_ = 0;
    u32 plainValid_ = 0;
};

// Writes an enciphered file from where the inner file stands. Not seekable:
// the length and position operations give the plaintext bytes written.
// Close (also at destruction) writes the rest and the final header.
class ZGLEncrypt32FileWriter : public SSystem::SFileInterface {
    NBX_DECLARE_FILE_CLASS(SSystem::SFileInterface)

public:
    static constexpr u32 kWriteSize = 0x10000;

    ZGLEncrypt32FileWriter() = default;
    ~ZGLEncrypt32FileWriter() override;
    ZGLEncrypt32FileWriter(const ZGLEncrypt32FileWriter&) = delete;
    ZGLEncrypt32FileWriter& operator=(const ZGLEncrypt32FileWriter&) = delete;

    // Writes a provisional header with a new key. 1 when there is no inner
    // file or the header cannot be written (the inner file is then deleted
    // when owned, and the writer stays closed).
    [[nodiscard]] NBXError Open(SSystem::SFileInterface* inner, bool ownsInner,
                                const char16_t* password);
    // Writes the last block and the final header; 1 when any of it could
    // not be written (or seeking back to the header failed). Closed after.
    [[nodiscard]] NBXError Close();
    bool IsOpen() const { return inner_ != nullptr; }
    const ZGLEncrypt32FileHeader& GetHeader() const { return header_; }

    // Bytes taken; fewer when the inner file refused a write.
    [[nodiscard]] u32 Write(const void* data, u32 n) override;
    [[nodiscard]] u32 Read(void*, u32) override { return 0; }

    // A new writer that is not open.
    [[nodiscard]] SSystem::SFileInterface* Duplicate() override;
    bool IsSeekable() override { return false; }
    u64 GetLength() override { return header_.length; }
    [[nodiscard]] u64 Seek(i64, u32) override { return header_.length; }
    u64 GetPosition() override { return header_.length; }
    [[nodiscard]] NBXError SetEndOfFile() override { return NBX_FAILURE; }

private:
    // Writes up to `bytes` queued bytes to the inner file; false on a short
    // write (what went out leaves the queue).
    [[nodiscard]] bool Drain(u32 bytes);
    void Forget();

    SSystem::SFileInterface* inner_ = nullptr;
    bool ownsInner_ = false;
    SSystem::SQueueBuffer queue_;  // enciphered bytes not yet written
    u64 headerPosition_ = 0;
    ZGLSimpleCrypt32Context context_;
    ZGLEncrypt32FileHeader header_;
};

}  // namespace TAVIK
