// SBufferedFile: a smart file with a 256-byte buffer for small reads and
// writes, line reading and text writing in a chosen encoding.
// SSyncBufferedFile: the same, with its buffer operations under
// ProcessMutex, for streams shared between threads (the script console).
//
// The buffer is either reading (read-ahead from the file), writing (bytes
// not yet written) or idle. Position queries give the logical position, and
// a switch of direction first gives the read-ahead back to the file (by
// seeking) or writes the pending bytes.
#pragma once

#include "base/types.h"
#include "runtime/file/smart_file.h"
#include "runtime/memory/array.h"
#include "runtime/string/string.h"

namespace SSystem {

class SBufferedFile : public SSmartFile {
    NBX_DECLARE_FILE_CLASS(SSmartFile)

public:
    static constexpr u32 kBufferSize = 256;
    // The end-of-text byte that ends a text read (ReadText).
    static constexpr unsigned char kEndOfText = 0x1A;

    enum Mode : u32 { kIdle = 0, kReading = 1, kWriting = 2 };

    // As SSmartFile; idle, empty buffer, encoding 1 (UTF-8).
    SBufferedFile(SObject* owner, SFileInterface* file, bool ownsFile);
    // Writes what is pending, then lets go of the file as SSmartFile does.
    ~SBufferedFile() override;

    // Binary read: up to `bytes` bytes, all of them when the file has them.
    [[nodiscard]] u32 Read(void* buffer, u32 bytes) override;
    // Text read: as Read, but stops right after a 0x1A byte (which is
    // delivered); the next call continues after it.
    [[nodiscard]] virtual u32 ReadText(void* buffer, u32 bytes);
    // Buffers small writes; a write of more than 255 bytes while idle goes
    // straight to the file. Returns the bytes accepted.
    [[nodiscard]] u32 Write(const void* buffer, u32 bytes) override;

    // Writing: the larger of the file's length and the logical position.
    u64 GetLength() override;
    [[nodiscard]] u64 Seek(i64 offset, u32 origin) override;
    u64 GetPosition() override;
    [[nodiscard]] NBXError SetEndOfFile() override;
    void DetachFile() override;

    // Writing: writes the buffered bytes to the file. Reading: gives unread
    // read-ahead back by seeking the file. Then idle. 0, or 1 when the file
    // took fewer bytes than were pending (the buffer is emptied all the
    // same, so a failed write is reported once, here).
    [[nodiscard]] virtual NBXError Flush();

    // Encodes the text (length -1: up to the terminator) in the file's
    // encoding and writes it through Write; a line feed in the buffer then
    // flushes it. Returns the bytes Write accepted.
    [[nodiscard]] u32 WriteText(const char16_t* text, int length);
    // The bytes up to and including the next line feed (or to the end of
    // the file), decoded in the file's encoding; line ends stay in the text
    // and 0x1A is an ordinary byte here. Nonzero when at least one byte was
    // consumed, 0 at the end of the file (`out` empty).
    [[nodiscard]] int ReadLine(SString& out);

    // Text-encoding code of text_encoding.h (1 = UTF-8 at construction).
    u32 GetEncoding() const { return encoding; }
    void SetEncoding(u32 code) { encoding = code; }
    Mode GetMode() const { return static_cast<Mode>(mode); }

protected:
    // The shared read loop; `text` applies the end-of-text rule.
    [[nodiscard]] u32 ReadBytes(void* buffer, u32 bytes, bool text);
    // One read of up to kBufferSize bytes into the buffer; enters reading
    // mode when it yields something. False at the end of the file.
    [[nodiscard]] bool Refill();
    // Empties the buffer without touching the file.
    void ResetBuffer() {
        count = 0;
        index = 0;
        mode = kIdle;
    }

    u32 mode = kIdle;
    u32 count = 0;  // bytes valid in the buffer
    u32 index = 0;  // next unread byte while reading
    unsigned char buffer[kBufferSize] = {};
    u32 encoding = 1;
};

class SSyncBufferedFile : public SBufferedFile {
    NBX_DECLARE_FILE_CLASS(SBufferedFile)

public:
    SSyncBufferedFile(SObject* owner, SFileInterface* file, bool ownsFile)
        : SBufferedFile(owner, file, ownsFile) {}
    ~SSyncBufferedFile() override;

    // The same operations, each holding ProcessMutex (an unlimited wait).
    [[nodiscard]] u32 Read(void* buffer, u32 bytes) override;
    [[nodiscard]] u32 ReadText(void* buffer, u32 bytes) override;
    [[nodiscard]] u32 Write(const void* buffer, u32 bytes) override;
    [[nodiscard]] NBXError Flush() override;
};

// The second script language's console: input and output streams built at
// start-up with no owner and no file; they hold a file once one is attached.
extern SSyncBufferedFile ConsoleInputFile;
extern SSyncBufferedFile ConsoleOutputFile;

}  // namespace SSystem
