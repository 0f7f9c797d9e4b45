/*
 * Buffers one file through a small state machine held in mode, count and index. Read and ReadText
 * share the loop in ReadBytes, WriteText goes through Write, and ReadLine scans the buffer itself.
 * A change of direction passes through Flush, which leaves the buffer idle whatever it returns.
 * Flush is virtual, so plain calls to it in the base class reach the locking override when the
 * object is an SSyncBufferedFile.
 */
#include "runtime/file/buffered_file.h"

#include <algorithm>
#include <cstring>

#include "runtime/string/text_encoding.h"
#include "runtime/thread/process_locks.h"

NBX_IMPLEMENT_CLASS(SSystem::SBufferedFile, SSystem::SSmartFile);
NBX_IMPLEMENT_CLASS(SSystem::SSyncBufferedFile, SSystem::SBufferedFile);

namespace SSystem {

// Until a file is attached, reads and writes on these two streams return 0.
SSyncBufferedFile ConsoleInputFile(nullptr, nullptr, false);
SSyncBufferedFile ConsoleOutputFile(nullptr, nullptr, false);

SBufferedFile::SBufferedFile(SObject* owner, SFileInterface* file, bool ownsFile)
    : SSmartFile(owner, file, ownsFile) {}

SBufferedFile::~SBufferedFile() {
    // Runs before the SSmartFile destructor, while the file is still held.
    NBX_IGNORE_STATUS(SBufferedFile::Flush(),
                      "a destructor has nobody to tell; callers who care flush first");
}

bool SBufferedFile::Refill() {
    // Drops whatever the buffer holds, so pending writes must be flushed before a refill;
    // ReadBytes and ReadLine both do so.
    ResetBuffer();
    if (!file)
        return false;
    const u32 got = file->Read(buffer, kBufferSize);
    // A file that claims more than it was asked for is treated as ended.
    if (got == 0 || got > kBufferSize)
        return false;
    count = got;
    mode = kReading;
    return true;
}

// With count 256 and index 100 in reading mode, the file stands 156 bytes ahead of the reader, so
// it is moved by -156. Only the writing branch can produce a failure.
NBXError SBufferedFile::Flush() {
    NBXError result = NBX_SUCCESS;
    if (mode == kWriting) {
        if (count && (!file || file->Write(buffer, count) != count))
            result = NBX_FAILURE;
    } else if (mode == kReading) {
        // Give the read-ahead back so that the file stands where the reader
        // thinks it is.
        if (index < count && file)
            NBX_IGNORE_STATUS(file->Seek(-static_cast<i64>(count - index), kSeekCurrent),
                              "the new position is no status; a file that cannot step back "
                              "stays where it is");
    }
    ResetBuffer();
    return result;
}

// Each pass copies from the buffer, flushes pending writes, or fetches more. With 10 bytes
// buffered, a binary read of 300 copies those 10 and asks the file directly for 290; a read of 100
// copies 10, refills, and copies 90.
u32 SBufferedFile::ReadBytes(void* out, u32 bytes, bool text) {
    auto* target = static_cast<unsigned char*>(out);
    u32 done = 0;
    while (done < bytes) {
        if (mode == kReading) {
            u32 k = std::min(bytes - done, count - index);
            bool endOfText = false;
            if (text) {
                const void* mark = std::memchr(buffer + index, kEndOfText, k);
                if (mark) {
                    // With index 10 and the mark at buffer[12], k becomes 3, so the mark itself is
                    // copied and the bytes after it stay buffered.
                    k = static_cast<u32>(static_cast<const unsigned char*>(mark) -
                                         (buffer + index)) +
                        1;
                    endOfText = true;
                }
            }
            std::memcpy(target + done, buffer + index, k);
            index += k;
            done += k;
            // Reading mode ends as soon as the buffer runs out, so it implies at least one unread
            // byte. ReadLine relies on this when it sets consumed.
            if (index == count)
                ResetBuffer();
            if (endOfText)
                break;
        } else if (mode == kWriting) {
            // Bytes written before a read reach the file first, or nothing
            // is read.
            if (Flush() != NBX_SUCCESS)
                break;
        } else {
            ResetBuffer();
            if (!file)
                break;
            const u32 wanted = bytes - done;
            if (!text && wanted >= kBufferSize) {
                // Nothing to scan for: a large request is read straight
                // into the caller's memory instead of through the buffer.
                const u32 got = file->Read(target + done, wanted);
                // A short count is no end, since the loop asks again. A count above the request
                // would push done past bytes.
                if (got == 0 || got > wanted)
                    break;
                done += got;
                continue;
            }
            if (!Refill())
                break;
        }
    }
    return done;
}

u32 SBufferedFile::Read(void* out, u32 bytes) {
    return ReadBytes(out, bytes, false);
}

u32 SBufferedFile::ReadText(void* out, u32 bytes) {
    return ReadBytes(out, bytes, true);
}

// With 200 bytes pending, a write of 300 copies 56, flushes the full 256, then buffers the other
// 244. It returns 300 although those 244 have not reached the file.
u32 SBufferedFile::Write(const void* data, u32 bytes) {
    const auto* source = static_cast<const unsigned char*>(data);
    u32 done = 0;
    while (done < bytes) {
        if (mode == kWriting) {
            const u32 k = std::min(bytes - done, kBufferSize - count);
            std::memcpy(buffer + count, source + done, k);
            count += k;
            done += k;
            // A full buffer the file does not take loses this call's last
            // bytes: they are not counted as written.
            if (count == kBufferSize && Flush() != NBX_SUCCESS)
                return done - k;
        } else if (mode == kReading) {
            // Without stepping back over the read-ahead, the new bytes would land after it instead
            // of where the reader stopped.
            if (Flush() != NBX_SUCCESS)
                break;
        } else {
            if (!file)
                break;
            const u32 wanted = bytes - done;
            if (wanted >= kBufferSize) {
                // A direct write ends the call even when it is short; unlike the direct read, it
                // is not retried.
                const u32 written = file->Write(source + done, wanted);
                return done + std::min(written, wanted);
            }
            count = 0;
            index = 0;
            mode = kWriting;
        }
    }
    return done;
}

u64 SBufferedFile::GetLength() {
    if (!file)
        return 0;
    const u64 fileLength = file->GetLength();
    // With a file of 1000 bytes, 50 pending bytes at position 990 give 1040, while at position 100
    // the length stays 1000.
    if (mode == kWriting)
        return std::max(fileLength, GetPosition());
    return fileLength;
}

u64 SBufferedFile::Seek(i64 offset, u32 origin) {
    // Flushing first also makes relative seeks count from the logical position: after 100 of 256
    // buffered bytes, a seek of +10 from the current position lands on 110, not 266.
    NBX_IGNORE_STATUS(Flush(),
                      "a seek has no status; Flush first to know whether the buffered "
                      "bytes were written");
    return file ? file->Seek(offset, origin) : 0;
}

u64 SBufferedFile::GetPosition() {
    if (!file)
        return 0;
    const u64 position = file->GetPosition();
    if (mode == kWriting)
        return position + count;
    if (mode == kReading) {
        const u32 ahead = count - index;
        // The comparison keeps the unsigned subtraction from wrapping when the file reports a
        // position smaller than the read-ahead.
        return position >= ahead ? position - ahead : 0;
    }
    return position;
}

NBXError SBufferedFile::SetEndOfFile() {
    // Puts the file at the logical position before its end is set; if pending bytes are lost, the
    // end is left alone.
    if (Flush() != NBX_SUCCESS)
        return NBX_FAILURE;
    return file ? file->SetEndOfFile() : NBX_FAILURE;
}

void SBufferedFile::DetachFile() {
    // Must come before the file is let go, or pending bytes would have nowhere to go. It also
    // keeps old read-ahead from being served after another file is attached.
    NBX_IGNORE_STATUS(Flush(),
                      "detaching has no status; Flush first to know whether the "
                      "buffered bytes were written");
    SSmartFile::DetachFile();
}

u32 SBufferedFile::WriteText(const char16_t* text, int length) {
    SArray<unsigned char> bytes;
    const int n = EncodeText(bytes, static_cast<int>(encoding), text, length);
    if (n <= 0)
        return 0;
    const u32 written = Write(bytes.GetData(), static_cast<u32>(n));
    // The scan covers everything pending, including bytes from earlier calls. Text without a line
    // feed waits for a later one, a full buffer or a Flush.
    if (mode == kWriting && std::memchr(buffer, 0x0A, count) && Flush() != NBX_SUCCESS)
        return 0;  // the line did not reach the file
    return written;
}

// Pieces are gathered as raw bytes and decoded once, so a character split across two refills stays
// whole. A 300-byte line starting at index 0 is collected as 256 and then 44 bytes. A last line
// without a line feed is still delivered.
int SBufferedFile::ReadLine(SString& out) {
    if (mode == kWriting)
        NBX_IGNORE_STATUS(Flush(),
                          "lost bytes leave nothing more to read; the read below "
                          "reports what it finds");
    SArray<unsigned char> collected;
    // Tells a line whose bytes could not be stored (returns 1 with empty text) from the end of the
    // file (returns 0).
    bool consumed = false;
    for (;;) {
        if (mode != kReading && !Refill())
            break;
        const unsigned char* from = buffer + index;
        const void* feed = std::memchr(from, 0x0A, count - index);
        // One past the line feed, as a buffer offset: with index 10 and the feed at 14, end is 15
        // and taken is 5.
        const u32 end =
            feed ? static_cast<u32>(static_cast<const unsigned char*>(feed) - buffer) + 1 : count;
        const u32 taken = end - index;
        consumed = true;
        if (feed && collected.IsEmpty()) {
            // The whole line lies in the buffer: decode it in place.
            NBX_IGNORE_STATUS(
                DecodeText(out, static_cast<int>(encoding), from, static_cast<int>(taken)),
                "the count is not a status: a line that cannot be decoded arrives empty");
            index = end;
            if (index == count)
                ResetBuffer();
            return 1;
        }
        // After a failed append, index still moves past the piece, so the next call does not meet
        // the same bytes again.
        if (collected.AppendPlain(from, taken) < 0) {
            // A line longer than memory allows: deliver what fits.
            index = end;
            if (index == count)
                ResetBuffer();
            break;
        }
        index = end;
        if (index == count)
            ResetBuffer();
        if (feed)
            break;
    }
    if (collected.IsEmpty()) {
        NBX_IGNORE_STATUS(out.SetLength(0), "shortening never fails");
        return consumed ? 1 : 0;
    }
    NBX_IGNORE_STATUS(DecodeText(out, static_cast<int>(encoding), collected.GetData(),
                                 static_cast<int>(collected.GetLength())),
                      "the count is not a status: a line that cannot be decoded arrives empty");
    return 1;
}

// ---- SSyncBufferedFile ----

namespace {

// Holds ProcessMutex for one scope (the mutex is recursive, so a locked
// operation may call another).
class ProcessMutexHold {
public:
    // The result is kept so that the destructor unlocks only what this scope locked.
    ProcessMutexHold() { locked_ = WaitProcessLock(kInfiniteWait) == NBX_SUCCESS; }
    ~ProcessMutexHold() {
        if (locked_)
            NBX_IGNORE_STATUS(ProcessMutex.Unlock(), "this scope holds the lock");
    }
    // A copy would unlock the mutex a second time.
    ProcessMutexHold(const ProcessMutexHold&) = delete;
    ProcessMutexHold& operator=(const ProcessMutexHold&) = delete;

private:
    bool locked_;
};

}  // namespace

// Flushes here because the base destructor would do it without the lock; the base then finds an
// idle buffer.
SSyncBufferedFile::~SSyncBufferedFile() {
    // Only a buffer with something in it needs the lock.
    if (mode != kIdle)
        NBX_IGNORE_STATUS(SSyncBufferedFile::Flush(),
                          "a destructor has nobody to tell; callers who care flush first");
}

// The base read may call Flush, which takes the mutex again through the override, so this depends
// on the mutex being recursive.
u32 SSyncBufferedFile::Read(void* out, u32 bytes) {
    ProcessMutexHold hold;
    return SBufferedFile::Read(out, bytes);
}

u32 SSyncBufferedFile::ReadText(void* out, u32 bytes) {
    ProcessMutexHold hold;
    return SBufferedFile::ReadText(out, bytes);
}

u32 SSyncBufferedFile::Write(const void* data, u32 bytes) {
    ProcessMutexHold hold;
    return SBufferedFile::Write(data, bytes);
}

// Seek, SetEndOfFile and DetachFile have no override in this class; they take the mutex here, for
// their flush step.
NBXError SSyncBufferedFile::Flush() {
    ProcessMutexHold hold;
    return SBufferedFile::Flush();
}

}  // namespace SSystem
