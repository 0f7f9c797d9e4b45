// Local storage: bringing the copies in. Each entry not up to date is copied
// or downloaded block by block with its CRC computed on the way, recorded in
// the installation log, and deleted again when it turns out wrong.
#include <chrono>
#include <memory>
#include <new>
#include <thread>

#include "codec/checksum/crc32.h"
#include "environment/core/environment.h"
#include "environment/core/local_storage_internal.h"
#include "environment/core/named_file.h"
#include "environment/core/privilege_write_client.h"
#include "environment/core/setup_file_manager.h"
#include "runtime/net/internet_file.h"
#include "runtime/system/platform_utilities.h"

namespace SSystem {

namespace {

// DownloadToLocalStorage walks localStorage in order and hands each entry not marked upToDate to
// FetchEntry, which pumps blocks from an HTTP or file source into the target. One TargetWriter
// serves the whole run, so targets, deletions and the log share one route, the writer process or
// this one. Size and CRC are judged after the copy loop, and a match sets upToDate. The first
// cancel or failure ends the run with 1, and entries finished before it stay finished.
constexpr u32 kFetchBlockSize = 65536;
// Eight failed tries with a pause after each hold the run up for about 800 ms per entry, then the
// log goes without it.
constexpr int kLogTries = 8;
constexpr auto kLogPause = std::chrono::milliseconds(100);

// Both cancelled and failed stop the run, but only failed deletes the target and shows an error
// text.
enum class FetchResult { done, cancelled, failed };

// Where the copies are written: the writer process when it started, else
// the process-wide open dispatch.
class TargetWriter {
public:
    explicit TargetWriter(ZerovaGL::ZGLPrivilegeWriteClient* client) : client(client) {}
    bool IsPrivileged() const { return client != nullptr; }
    // Null when the open fails; otherwise the caller owns the object.
    SFileInterface* Open(const SString& path) const {
        return client ? client->OpenFile(path.GetText(), SEnvironment::kOpenWrite)
                      : OpenNamedFile(path.GetText(), SEnvironment::kOpenWrite);
    }
    void Delete(const SString& path) const {
        // A target that cannot be deleted is found incomplete next time.
        if (client)
            NBX_IGNORE_STATUS(client->DeleteFile(path.GetText()), "found incomplete next time");
        else
            NBX_IGNORE_STATUS(SFileOpener::GlobalDeleteFile(path.GetText()),
                              "found incomplete next time");
    }

private:
    // Not owned, and null selects the route inside this process. The client must outlive this
    // object.
    ZerovaGL::ZGLPrivilegeWriteClient* client;
};

SString Number(u64 value) {
    return SString(static_cast<i64>(value), 0, 10);
}

// Adds the target to the installation log, retrying a log in use.
void RecordInInstallLog(const SString& logPath, const SString& target, const TargetWriter& writer) {
    ZerovaGL::ZGLSetupFileManager log;
    // Only the write is retried: a log that does not load is given up at once.
    if (log.Load(logPath.GetText()) != 0)
        return;
    NBX_IGNORE_STATUS(log.AddFile(target),
                      "an element that cannot be made leaves the log as it was");
    for (int attempt = 0; attempt < kLogTries; ++attempt) {
        bool written;
        if (writer.IsPrivileged()) {
            SFileInterface* file = writer.Open(logPath);
            // A failed open counts as a failed attempt, and the delete below accepts null.
            written = file && log.GetDocument().Write(file) == 0;
            delete file;
        } else {
            written = log.Save(logPath.GetText()) == 0;
        }
        if (written)
            return;
        std::this_thread::sleep_for(kLogPause);
    }
}

}  // namespace

// True means the server answered with status 200, not that the document parsed; the caller has to
// look into out.
bool SEnvironment::FetchFileInformation(const SString& url, SXMLDocument& out) {
    SFileInterface* file = OpenDownloadSource(url);
    if (!file)
        return false;
    SParserErrorTracer tracer;
    NBX_IGNORE_STATUS(out.Read(file, &tracer), "what was read decides: a file element or not");
    delete file;
    return true;
}

SFileInterface* SEnvironment::OpenDownloadSource(const SString& url) {
    auto* file = new SHttpFile;
    u32 status = 0;
    // Any status but 200 is refused, so the body of an error page such as a 404 is never taken for
    // the file.
    if (!file || file->Request(url.GetText(), nullptr, nullptr, 0, nullptr, 0) != NBX_SUCCESS ||
        file->QueryStatusCode(status) != NBX_SUCCESS || status != 200) {
        delete file;
        return nullptr;
    }
    return file;
}

namespace {

// Copies one entry: done, cancelled (the partial target stays), or failed
// with the text to show.
FetchResult FetchEntry(SEnvironment& environment, SEnvironment::ArchiveEntry& entry, u32 index,
                       u32 count, SProgressiveUserInterface* ui, const TargetWriter& writer,
                       const char16_t*& error) {
    const bool download = IsDownloadSource(entry.source);
    const char16_t* readError = download ? kTextDownloadFailed : kTextCopyFailed;
    // Without nothrow, running out of memory would throw past the caller's cleanup instead of
    // becoming a failed entry.
    std::unique_ptr<u8[]> buffer(new (std::nothrow) u8[kFetchBlockSize]);
    if (!buffer) {
        error = readError;
        return FetchResult::failed;
    }
    // A relative target lands in the save directory, whose opener makes
    // the folders; only a full path gets its folders made here.
    const SString folder = entry.target.GetFileDirectory(0);
    // IsFullPath is false for an empty path, so the length minus one below cannot go negative.
    if (IsFullPath(folder))
        NBX_IGNORE_STATUS(environment.CreateDirectories(
                              folder.Left(static_cast<int>(folder.GetLength()) - 1).GetText()),
                          "an existing level fails its step; the open below decides");
    // Opened before the source, so a target that cannot be created costs no request.
    std::unique_ptr<SFileInterface> target(writer.Open(entry.target));
    if (!target) {
        error = kTextCannotCreateTarget;
        return FetchResult::failed;
    }
    std::unique_ptr<SFileInterface> source(
        download ? environment.OpenDownloadSource(entry.source)
                 : OpenNamedFile(entry.source.GetText(), SEnvironment::kOpenRead));
    if (!source) {
        error = readError;
        return FetchResult::failed;
    }
    SString caption(download ? kTextDownloadingOf : kTextCopyingOf);
    // The count covers entries already up to date too: with the first of three skipped, the
    // caption starts at "2/3]".
    caption += Number(index + 1);
    caption += u"/";
    caption += Number(count);
    caption += u"]";
    NBX_IGNORE_STATUS(ui->SetCaption(caption.GetText()), "the progress window shows what it can");
    const SString name = EntryName(entry).ConcatWide(u"... ");
    NBX_IGNORE_STATUS(ui->SetMessage(name.GetText()), "the progress window shows what it can");

    ZerovaCL::CRC32Context crc;
    u64 copied = 0;
    u64 shownKib = 0;
    // Rounded down like doneKib: 150000 bytes read in full blocks show 64/146, 128/146 and
    // 146/146.
    const u64 totalKib = entry.size / 1024;
    bool shortWrite = false;
    for (;;) {
        // Zero ends the loop whatever caused it; the size comparison below catches a source that
        // stopped early.
        const u32 got = source->Read(buffer.get(), kFetchBlockSize);
        if (got == 0)
            break;
        if (target->Write(buffer.get(), got) != got) {
            shortWrite = true;
            break;
        }
        crc.Update(buffer.get(), got);
        copied += got;
        const u64 doneKib = copied / 1024;
        NBX_IGNORE_STATUS(ui->SetStatus(static_cast<u32>(doneKib), static_cast<u32>(totalKib)),
                          "the progress window shows what it can");
        // Reads too small to complete another KiB leave the message as it is.
        if (doneKib > shownKib) {
            shownKib = doneKib;
            SString message = name;
            message += Number(doneKib);
            message += u"/";
            message += Number(totalKib);
            message += u"[kb]";
            NBX_IGNORE_STATUS(ui->SetMessage(message.GetText()),
                              "the progress window shows what it can");
        }
        // Asked after every block, the last one included, so a cancel then still counts. The
        // entry's flags are untouched, and a later run takes it up again.
        if (ui->IsCanceled())
            return FetchResult::cancelled;
        // A source longer than announced is wrong already; reading on
        // would only fill the disk.
        if (copied > entry.size)
            break;
    }
    // Set before the verdict, so both failure returns below leave the entry marked for checking.
    entry.needsCheck = true;
    if (shortWrite) {
        error = kTextWriteFailed;
        return FetchResult::failed;
    }
    // For an entry of 1000 bytes, a 70000-byte source leaves the loop after its first block and
    // fails here on size.
    if (copied != entry.size || crc.GetValue() != entry.crc) {
        error = readError;
        return FetchResult::failed;
    }
    // Checked while it was written: the count that follows need not read
    // it again.
    entry.needsCheck = false;
    entry.upToDate = true;
    return FetchResult::done;
}

}  // namespace

int SEnvironment::DownloadToLocalStorage(SProgressiveUserInterface* ui) {
    // Restored at the single exit below; a return added in between would leave the flag changed.
    const bool keptAcceptOtherDir = acceptOtherDir;
    acceptOtherDir = true;
    NBX_IGNORE_STATUS(ui->SetCaption(kTextDownloading), "the progress window shows what it can");
    NBX_IGNORE_STATUS(ui->SetMessage(u""), "the progress window shows what it can");
    NBX_IGNORE_STATUS(ui->SetStatus(0, 1), "the progress window shows what it can");

    ZerovaGL::ZGLPrivilegeWriteClient client;
    // Must precede any write: it registers the completion message that the client's Write waits
    // for.
    client.SetUp();
    SString commandLine;
    // Start fails where no writer exists, and the copies are then written without privileges.
    const bool privileged = GetSetting(commandLine, u"vantrel\\update\\serv_cmd_line") &&
                            client.Start(commandLine.GetText()) == NBX_SUCCESS;
    const TargetWriter writer(privileged ? &client : nullptr);
    SString logPath;
    const bool hasLog = GetSetting(logPath, u"vantrel\\install\\log_file");

    int result = 0;
    const u32 count = static_cast<u32>(localStorage.size());
    for (u32 i = 0; i < count && result == 0; ++i) {
        ArchiveEntry& entry = *localStorage[i];
        if (entry.upToDate)
            continue;
        const char16_t* error = nullptr;
        // Every failed return sets error, so Ask below never gets the initial null.
        switch (FetchEntry(*this, entry, i, count, ui, writer, error)) {
            case FetchResult::done:
                // FetchEntry has released its target by now. That order matters, since the writer
                // process works on the file it opened last, and opening the log earlier would
                // divert the target's writes.
                if (hasLog)
                    RecordInInstallLog(logPath, entry.target, writer);
                break;
            case FetchResult::cancelled:
                result = 1;
                break;
            case FetchResult::failed:
                // Deleted before the message, so the wrong copy does not linger while the user
                // reads it.
                writer.Delete(entry.target);
                NBX_IGNORE_STATUS(ui->Ask(error, caption.GetText(), kMessageOk),
                                  "the progress window shows what it can");
                result = 1;
                break;
        }
    }
    acceptOtherDir = keptAcceptOtherDir;
    if (privileged)
        client.Stop();
    return result;
}

}  // namespace SSystem
