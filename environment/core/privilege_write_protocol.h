// The messages between the privileged write client and its writer process.
// Both sides include this file; the records are read and written across
// processes in the natural x64 layout.
#pragma once

#include <cstddef>

#include "base/types.h"

namespace ZerovaGL::privilege_write {

inline constexpr u32 kQuit = 0x8000;  // posted: the writer ends
// lParam = the client's process id; answered with kIdentification.
inline constexpr u32 kIdentify = 0x8001;
inline constexpr u32 kOpen = 0x8003;       // lParam = OpenRecord*
inline constexpr u32 kWrite = 0x8005;      // lParam = WriteRecord*
inline constexpr u32 kSeek = 0x8007;       // wParam = origin, lParam = SeekRecord*
inline constexpr u32 kGetLength = 0x8008;  // lParam = LengthRecord*
inline constexpr u32 kCut = 0x8009;
inline constexpr u32 kDelete = 0x800A;  // lParam = DeleteRecord*

// The writer's window proves itself with this answer to kIdentify.
inline constexpr u32 kIdentification = 0x5157'4B34;  // "QWK4"

// Registered with RegisterWindowMessage; posted to the writing thread with
// the bytes written in wParam.
inline constexpr char kCompletionMessageName[] = "QuarnVKS4_WriteAsync_Done";

struct OpenRecord {
    const wchar_t* path;
    u32 pathLength;  // in characters
    u32 flags;
    u32 reserved;
};

struct WriteRecord {
    const void* data;
    u32 bytes;
    u32 threadId;
    u32 completionMessage;
    u32 reserved;
};

struct SeekRecord {
    i64 offset;
};

struct LengthRecord {
    u64 length;
};

struct DeleteRecord {
    const wchar_t* path;
    u32 pathLength;
};

static_assert(sizeof(void*) != 8 || (offsetof(OpenRecord, pathLength) == 8 &&
                                     offsetof(OpenRecord, flags) == 12 && sizeof(OpenRecord) == 24),
              "the writer reads the open record in the x64 layout");
static_assert(sizeof(void*) != 8 ||
                  (offsetof(WriteRecord, threadId) == 12 &&
                   offsetof(WriteRecord, completionMessage) == 16 && sizeof(WriteRecord) == 24),
              "the writer reads the write record in the x64 layout");

}  // namespace ZerovaGL::privilege_write
