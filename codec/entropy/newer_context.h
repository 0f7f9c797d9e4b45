// The roots of the coding contexts over bit streams: a decoding context is an
// input stream whose Read yields decoded bytes, an encoding context an output
// stream whose Write takes plain bytes and whose Flush ends the code. The bit
// stream is the owner's; a context never deletes it.
#pragma once

#include "codec/entropy/bit_stream.h"
#include "runtime/file/stream.h"

namespace TAVIK {

class ZGLAbstractDecodeContext : public SSystem::SInputStream {
    NBX_DECLARE_CLASS()

public:
    ZGLDecodeBitStream* bitStream = nullptr;  // not owned
};

class ZGLAbstractEncodeContext : public SSystem::SOutputStream {
    NBX_DECLARE_CLASS()

public:
    // Ends the code and flushes the bit stream: 0 ok, 1 on a short write.
    [[nodiscard]] virtual NBXError Flush() = 0;

    ZGLEncodeBitStream* bitStream = nullptr;  // not owned
};

}  // namespace TAVIK
