// Pieces shared by the files of ZGLArchiveFile: the lock guard, the streams
// on the current chunk's window and the coder chains of an entry.
#pragma once

#include <memory>

#include "codec/archive/zgl_archive_file.h"

namespace TAVIK {

// Holds the archive's critical section for one scope. The section is
// recursive, so an operation may call others.
class ZGLArchiveFile::Lock {
public:
    explicit Lock(const ZGLArchiveFile& archive) : section_(archive.section) { section_.Lock(); }
    ~Lock() { section_.Unlock(); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    SSystem::SCriticalSection& section_;
};

// The decoders of a coded entry, the CRC stream on top. The members are
// declared from the bottom up so that they are destroyed top first.
struct ZGLArchiveFile::ReadChain {
    std::unique_ptr<ZGLDecrypt32InputStream> cipher;
    std::unique_ptr<ZGLDecodeBitStream> bits;
    std::unique_ptr<ZGLTAVIKNDecodeContext> context;
    std::unique_ptr<ZerovaCL::CRC32InputStream> crc;

    // The chain for the entry reading `source`, or null for a type that
    // cannot be read, a missing check block of an enciphered type, or
    // exhausted memory.
    static std::unique_ptr<ReadChain> Build(const EntryInfo& entry, SSystem::SInputStream* source,
                                            const char16_t* password);
};

struct ZGLArchiveFile::WriteChain {
    std::unique_ptr<ZGLEncrypt32OutputStream> cipher;
    std::unique_ptr<ZGLEncodeBitStream> bits;
    std::unique_ptr<ZGLTAVIKNEncodeContext> context;
    std::unique_ptr<ZerovaCL::CRC32OutputStream> crc;

    // The chain for the entry writing into `sink`; the cipher's stored key
    // goes to extra bytes 4-7. Null as for ReadChain.
    static std::unique_ptr<WriteChain> Build(EntryInfo& entry, SSystem::SOutputStream* sink,
                                             const char16_t* password);
    // Ends the code and the cipher's last block: 0, or 1 on a short write.
    [[nodiscard]] NBXError Finish();
};

// Passes a stream's bytes on and keeps their XOR sum.
class XorSummingInput : public SSystem::SInputStream {
public:
    explicit XorSummingInput(SSystem::SInputStream* source) : source_(source) {}
    u32 Read(void* buffer, u32 bytes) override {
        const u32 got = source_->Read(buffer, bytes);
        sum.Add(buffer, got < bytes ? got : bytes);
        return got;
    }

    ArchiveXorSum sum;

private:
    SSystem::SInputStream* source_;
};

// True for the encode types this class reads and writes.
inline bool IsSupportedEncodeType(u32 type) {
    return type == ZGLArchiveFile::kEncodeStored || type == ZGLArchiveFile::kEncodeCrypt ||
           type == ZGLArchiveFile::kEncodeTAVIKN || type == ZGLArchiveFile::kEncodeCryptTAVIKN;
}

}  // namespace TAVIK
