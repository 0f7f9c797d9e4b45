/*
 * Answers the archiver's system-dependent needs with POSIX calls. Entry names are UTF-16 inside
 * the program and UTF-8 bytes in a path, so the name functions convert between the two.
 * FileTimeStamp turns a write time into the eight bytes of an entry, and the rename functions give
 * a finished file its name. CatchInterrupts installs a handler that passes a signal on as
 * RequestInterrupt, so it has to run before the command starts.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "codec/archive/archive_entry_name.h"
#include "tools/archiver/archiver.h"
#include "tools/archiver/archiver_platform.h"

namespace archiver {

bool FileNameOfPath(const std::filesystem::path& path, std::u16string& name) {
    return TAVIK::DecodeArchiveEntryNameUTF8(path.filename().native(), name);
}

std::filesystem::path PathFromName(const std::u16string& name) {
    return std::filesystem::path(ToUTF8(name));
}

std::u16string NameOfPath(const std::filesystem::path& path) {
    return FromUTF8(path.native());
}

bool ErrorStreamIsTerminal() {
    return isatty(STDERR_FILENO) != 0;
}

void FileTimeStamp(const std::filesystem::path& path, u8 out[8]) {
    std::memset(out, 0, 8);
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return;
    struct tm local;
    const time_t when = info.st_mtime;
    if (!localtime_r(&when, &local))
        return;
    const int year = local.tm_year + 1900;
    out[0] = static_cast<u8>(local.tm_sec);
    out[1] = static_cast<u8>(local.tm_min);
    out[2] = static_cast<u8>(local.tm_hour);
    out[3] = static_cast<u8>(local.tm_wday);
    out[4] = static_cast<u8>(local.tm_mday);
    // struct tm counts months from 0 and years from 1900, while the stamp wants 1-12 and the full
    // year low byte first: 2024 is 0x07E8, stored as E8 07.
    out[5] = static_cast<u8>(local.tm_mon + 1);
    out[6] = static_cast<u8>(year & 0xFF);
    out[7] = static_cast<u8>((year >> 8) & 0xFF);
}

NBXError OpenRawFile(ERawFile& file, const std::filesystem::path& path, u32 flags) {
    return file.Open(path.c_str(), flags);
}

bool ReplaceByRename(const std::filesystem::path& from, const std::filesystem::path& to) {
    return rename(from.c_str(), to.c_str()) == 0;
}

bool RenameToNewName(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // EINVAL and ENOSYS mean that the file system or the kernel lacks the no-replace rename;
    // another error, such as EEXIST, is the final answer.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the flag: a second name (which fails on any
    // existing one), then the first one goes.
    if (link(from.c_str(), to.c_str()) != 0)
        return false;
    unlink(from.c_str());
    return true;
}

namespace {

void OnInterrupt(int) {
    RequestInterrupt();
}

}  // namespace

void CatchInterrupts() {
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // A second interrupt ends the program the usual way.
    action.sa_flags = SA_RESETHAND;
    // SA_RESETHAND works per signal: after one SIGINT a second one ends the program, but a first
    // SIGTERM is still caught.
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
}

}  // namespace archiver
