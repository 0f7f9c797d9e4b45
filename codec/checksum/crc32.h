// CRC-32 (the reflected IEEE 802.3 code, polynomial 0xEDB88320) as the
// archives and the password ciphers use it, and the two stream filters that
// compute it on the data passing through.
#pragma once

#include <cstddef>

#include "base/object/object.h"
#include "base/types.h"
#include "codec/entropy/context_stream_class.h"
#include "runtime/file/stream.h"

namespace ZerovaCL {

// The running register is kept complemented: a computation starts from all
// ones and the CRC-32 of the data is the complement of the register.
class CRC32Context {
public:
    static const NBXClassInfo classInfo;

    static constexpr u32 kInitialState = 0xFFFFFFFFu;

    u32 state = kInitialState;

    // Runs the bytes through the register; returns n.
    u32 Update(const u8* bytes, u32 n);
    // Starts a new computation.
    void Reset() { state = kInitialState; }
    // The CRC-32 of everything taken since the start.
    u32 GetValue() const { return ~state; }

    // The register after `bytes` starting from `state` (not complemented).
    static u32 UpdateState(u32 state, const void* bytes, std::size_t n);
    // The CRC-32 of a whole buffer.
    static u32 Calculate(const void* bytes, std::size_t n) {
        return ~UpdateState(kInitialState, bytes, n);
    }
};

// Reads from its source (not owned) and checksums what the source delivered.
class CRC32InputStream : public SSystem::SInputStream, public CRC32Context {
    NBX_DECLARE_CONTEXT_STREAM_CLASS(CRC32Context)

public:
    explicit CRC32InputStream(SSystem::SInputStream* source = nullptr) : source_(source) {}

    void SetSource(SSystem::SInputStream* source) { source_ = source; }
    SSystem::SInputStream* GetSource() const { return source_; }

    // 0 for n = 0 or without a source; else what the source read.
    [[nodiscard]] u32 Read(void* buffer, u32 n) override;

private:
    SSystem::SInputStream* source_;
};

// Writes to its sink (not owned) and checksums what the sink accepted.
class CRC32OutputStream : public SSystem::SOutputStream, public CRC32Context {
    NBX_DECLARE_CONTEXT_STREAM_CLASS(CRC32Context)

public:
    explicit CRC32OutputStream(SSystem::SOutputStream* sink = nullptr) : sink_(sink) {}

    void SetSink(SSystem::SOutputStream* sink) { sink_ = sink; }
    SSystem::SOutputStream* GetSink() const { return sink_; }

    // 0 for n = 0 or without a sink; else what the sink wrote.
    [[nodiscard]] u32 Write(const void* buffer, u32 n) override;

private:
    SSystem::SOutputStream* sink_;
};

}  // namespace ZerovaCL
