/*
 * Answers the archiver's system-dependent needs with Win32 calls. Paths are already UTF-16 here,
 * so names pass between wchar_t and char16_t through AsUnits and AsWide without a change of
 * encoding. Both rename functions use MoveFileExW and differ in whether an existing name may be
 * replaced. Console events arrive through OnConsoleEvent, which passes them on as RequestInterrupt
 * once CatchInterrupts has registered it.
 */
#include <windows.h>
// After windows.h:
#include <io.h>

#include <cstdio>
#include <cstring>

#include "base/platform/wide_cast.h"
#include "codec/archive/archive_entry_name.h"
#include "tools/archiver/archiver.h"
#include "tools/archiver/archiver_platform.h"

namespace archiver {

bool FileNameOfPath(const std::filesystem::path& path, std::u16string& name) {
    // The name is set before it is judged, so after a false result it holds the refused text.
    name = nbx::platform::AsUnits(path.filename().c_str());
    return TAVIK::IsSafeArchiveEntryName(name);
}

std::filesystem::path PathFromName(const std::u16string& name) {
    return std::filesystem::path(nbx::platform::AsWide(name));
}

std::u16string NameOfPath(const std::filesystem::path& path) {
    return nbx::platform::AsUnits(path.c_str());
}

bool ErrorStreamIsTerminal() {
    return _isatty(_fileno(stderr)) != 0;
}

void FileTimeStamp(const std::filesystem::path& path, u8 out[8]) {
    std::memset(out, 0, 8);
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return;
    FILETIME local;
    SYSTEMTIME time;
    if (!FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) ||
        !FileTimeToSystemTime(&local, &time))
        return;
    out[0] = static_cast<u8>(time.wSecond);
    out[1] = static_cast<u8>(time.wMinute);
    out[2] = static_cast<u8>(time.wHour);
    out[3] = static_cast<u8>(time.wDayOfWeek);
    out[4] = static_cast<u8>(time.wDay);
    out[5] = static_cast<u8>(time.wMonth);
    out[6] = static_cast<u8>(time.wYear & 0xFF);
    out[7] = static_cast<u8>(time.wYear >> 8);
}

NBXError OpenRawFile(ERawFile& file, const std::filesystem::path& path, u32 flags) {
    return file.Open(nbx::platform::AsUnits(path.c_str()), flags);
}

bool ReplaceByRename(const std::filesystem::path& from, const std::filesystem::path& to) {
    // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of becoming a copy,
    // which could be seen half done. WRITE_THROUGH returns only after the move has reached the
    // disk.
    return MoveFileExW(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool RenameToNewName(const std::filesystem::path& from, const std::filesystem::path& to) {
    // Without MOVEFILE_REPLACE_EXISTING the move fails on any existing name.
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
}

namespace {

// Windows calls this on a thread of its own, so the command keeps running and can notice the
// request. TRUE keeps the default handler, which would end the process, from running.
BOOL WINAPI OnConsoleEvent(DWORD event) {
    RequestInterrupt();
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT)
        return TRUE;
    // The console is closing: the program ends when this returns, so the
    // command gets a moment to clean up first.
    Sleep(3000);
    return TRUE;
}

}  // namespace

void CatchInterrupts() {
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

}  // namespace archiver
