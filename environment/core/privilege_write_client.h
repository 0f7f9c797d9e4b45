// ZerovaGL::ZGLPrivilegeWriteClient: writes through a separate writer
// process with higher rights (named by "vantrel\update\serv_cmd_line"), for
// folders the program itself may not change. Every operation is a window
// message to the writer's window; a write's result comes back as the
// registered completion message posted to the caller's thread.
//
// Records passed by address (the writer reads and writes them with
// ReadProcessMemory / WriteProcessMemory) have the natural x64 layout,
// pointer first; the message numbers and records are in
// privilege_write_protocol.h, shared with the test-side writer.
//
// Only Windows has a writer: elsewhere Start answers 1 and the client stays
// not started, so its user writes without privileges.
#pragma once

#include "base/object/object.h"
#include "base/types.h"
#include "runtime/file/stream.h"

// The system headers name their DeleteFile macro like the client's member:
// wherever this class is seen, the member is meant.
#undef DeleteFile

namespace ZerovaGL {

class ZGLPrivilegeWriteClient : public NBXObject {
    NBX_DECLARE_CLASS()

public:
    // Give up starting a writer that neither shows its window nor ends
    // within this time.
    static constexpr u32 kStartTimeoutMs = 10000;
    // Stop waits this long for the writer to end.
    static constexpr u32 kStopTimeoutMs = 3000;

    // A write-only file whose operations the writer process carries out on
    // the file it opened last.
    class File : public SSystem::SFileInterface {
        NBX_DECLARE_FILE_CLASS(SSystem::SFileInterface)

    public:
        explicit File(ZGLPrivilegeWriteClient* client) : client(client) {}
        SSystem::SFileInterface* Duplicate() override { return new File(client); }
        bool IsSeekable() override { return true; }
        u64 GetLength() override;
        u64 Seek(i64 offset, u32 origin) override;
        u64 GetPosition() override { return Seek(0, 1); }
        [[nodiscard]] NBXError SetEndOfFile() override;
        u32 Read(void*, u32) override { return 0; }  // write-only
        u32 Write(const void* buffer, u32 bytes) override;

    private:
        ZGLPrivilegeWriteClient* client;  // not owned
    };

    ZGLPrivilegeWriteClient() = default;
    ZGLPrivilegeWriteClient(const ZGLPrivilegeWriteClient&) = delete;
    ZGLPrivilegeWriteClient& operator=(const ZGLPrivilegeWriteClient&) = delete;
    // Stops a writer still known.
    ~ZGLPrivilegeWriteClient() override;

    // Registers the completion message and lets it through the message
    // filter, so that a writer with higher rights may post it.
    void SetUp();
    // Starts the writer and finds its window: 0 started, 1 not (already
    // started, not startable, ended first, or silent for kStartTimeoutMs).
    [[nodiscard]] NBXError Start(const char16_t* commandLine);
    // Asks the writer to end, waits up to kStopTimeoutMs, forgets it.
    void Stop();
    bool IsStarted() const { return window != nullptr; }

    // Opens the path in the writer: a new file object, or null.
    SSystem::SFileInterface* OpenFile(const char16_t* path, u32 flags);
    // 0 deleted; 1 without a writer or when the writer refuses.
    [[nodiscard]] NBXError DeleteFile(const char16_t* path);
    // Bytes the writer reports written; 0 on failure or when the writer
    // ended before it answered.
    u32 Write(const void* data, u32 bytes);

    // The message operations the file uses: the writer's answer, with the
    // value a record carries back.
    [[nodiscard]] NBXError SeekFile(i64& offset, u32 origin);
    [[nodiscard]] NBXError QueryLength(u64& length);
    [[nodiscard]] NBXError CutFile();

    // Tests shorten the start time-out.
    void SetStartTimeout(u32 milliseconds) { startTimeoutMs = milliseconds; }
    u32 GetCompletionMessage() const { return completionMessage; }
    u32 GetProcessId() const { return processId; }

private:
    void* process = nullptr;  // the writer's process handle
    u32 processId = 0;
    void* window = nullptr;  // the writer's window
    u32 completionMessage = 0;
    u32 startTimeoutMs = kStartTimeoutMs;
};

}  // namespace ZerovaGL
