// The reader and writer families of the stream classes: the natives that
// InputStream, OutputStream and RandomAccessFile declare (and the classes
// derived from them inherit). Each works on whatever engine stream the
// wrapper holds: a buffered or raw file, a memory buffer, an HTTP
// response, an archive entry or a cipher stream. Raw values are
// little-endian.
#pragma once

#include <cstdint>

#include "runtime/file/stream.h"
#include "script/class/class.h"

namespace Pellion {

// The family accessors: the wrapper's engine stream, or null after raising
// "this が InputStream ではありません" / "this が OutputStream ではありません".
SSystem::SInputStream* ReaderThis(PLContext* ctx, PLObject* self);
SSystem::SOutputStream* WriterThis(PLContext* ctx, PLObject* self);

// Fixed-size values, the data word of ReadValue and WriteValue.
enum PLStreamValue : std::uintptr_t {
    kStreamBoolean,
    kStreamByte,
    kStreamChar,
    kStreamShort,
    kStreamInt,
    kStreamLong,
    kStreamUnsignedByte,
    kStreamUnsignedShort,
    kStreamFloat,
    kStreamDouble,
    kStreamWriteOneByte,  // write (int b)
};

#define PL_STREAM_NATIVE(name) \
    PLObject* name(PLContext* ctx, std::uintptr_t data, PLObject* self, PLObject** args, u32 count)

// ---- reader family ----
PL_STREAM_NATIVE(StreamReadBuffer);      // (Uint8Pointer | ArrayBuffer b, int off, int len)
PL_STREAM_NATIVE(StreamReadOne);         // ()
PL_STREAM_NATIVE(StreamReadArray);       // (byte[] b)
PL_STREAM_NATIVE(StreamReadArrayRange);  // (byte[] b, int off, int len)
PL_STREAM_NATIVE(StreamSkip);
PL_STREAM_NATIVE(StreamAvailable);
PL_STREAM_NATIVE(StreamCloseInput);
PL_STREAM_NATIVE(StreamMark);
PL_STREAM_NATIVE(StreamReset);
PL_STREAM_NATIVE(StreamMarkSupported);
PL_STREAM_NATIVE(StreamReadValue);  // data: PLStreamValue
PL_STREAM_NATIVE(StreamReadLine);   // buffered files only
PL_STREAM_NATIVE(StreamReadUTF);

// ---- writer family ----
PL_STREAM_NATIVE(StreamWriteBuffer);      // (Uint8Pointer | ArrayBuffer b, int off, int len)
PL_STREAM_NATIVE(StreamWriteArray);       // (byte[] b)
PL_STREAM_NATIVE(StreamWriteArrayRange);  // (byte[] b, int off, int len)
PL_STREAM_NATIVE(StreamFlush);
PL_STREAM_NATIVE(StreamCloseOutput);
PL_STREAM_NATIVE(StreamWriteValue);  // data: PLStreamValue
PL_STREAM_NATIVE(StreamWriteChars);
PL_STREAM_NATIVE(StreamWriteUTF);
PL_STREAM_NATIVE(StreamPrintf);

#undef PL_STREAM_NATIVE

// The family tables in declaration order. The fixed-value readers come
// without readLine, which each class places itself.
extern const PLMethodEntry kStreamReadMethods[5];
extern const PLMethodEntry kStreamValueReaders[10];
extern const PLMethodEntry kStreamWriteMethods[5];
extern const PLMethodEntry kStreamValueWriters[10];

}  // namespace Pellion
