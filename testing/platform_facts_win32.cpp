/*
 * Answers the platform questions with Win32 calls, an environment variable or a constant.
 * RunProgram does the most work: it turns the arguments into one quoted command line, opens two
 * inheritable output files, starts the child through StartProcess and waits for it. The functions
 * share no state beyond what the process itself holds.
 */
#include "testing/platform_facts.h"
#include "testing/process_start.h"

#include <cstdio>

#include <windows.h>

#include <cstdlib>

namespace nbx_test {

unsigned ExpectedCodePage() {
    const char* expected = std::getenv("NBX_EXPECT_CODEPAGE");
    return expected ? static_cast<unsigned>(std::atoi(expected)) : 1252;
}

std::filesystem::path ExpectedFullPath(const std::filesystem::path& path) {
    return std::filesystem::absolute(path);
}

namespace {

// One argument as the C runtime's command-line parser gives it back:
// quoted, with the backslashes before a quote (or the closing one) doubled
// and quotes escaped.
std::wstring Quoted(const std::wstring& argument) {
    std::wstring quoted = L"\"";
    // The loop has no end condition because the end of the argument is handled inside, after its
    // trailing backslashes are counted. An empty argument still gives a pair of quotes, so it is
    // not lost.
    for (std::size_t i = 0;; ++i) {
        std::size_t backslashes = 0;
        for (; i < argument.size() && argument[i] == L'\\'; ++i)
            ++backslashes;
        if (i == argument.size()) {
            quoted.append(backslashes * 2, L'\\');
            break;
        }
        // Backslashes are special only before a quote. In a\b the one backslash stays single; in
        // a\"b it becomes three, two for the backslash itself and one to escape the quote.
        quoted.append(argument[i] == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        quoted.push_back(argument[i]);
    }
    return quoted + L"\"";
}

HANDLE InheritableOutputFile(const std::filesystem::path& path) {
    // TRUE makes the handle inheritable; without it the child could not use the file as its
    // standard output or error.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(path.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

int RunProgram(const std::string& program, const std::vector<std::filesystem::path>& arguments,
               const std::filesystem::path& out, const std::filesystem::path& err) {
    std::wstring path = std::filesystem::path(program).wstring();
    // A Unix path such as /build/tool becomes Z:/build/tool here and Z:\build\tool after the loop
    // below.
    if (!path.empty() && path[0] == L'/')
        path = L"Z:" + path;
    for (wchar_t& c : path) {
        if (c == L'/')
            c = L'\\';
    }
    // The program's path comes first, since the child takes the first word as its own name.
    std::wstring commandLine = Quoted(path);
    for (const std::filesystem::path& argument : arguments)
        commandLine += L" " + Quoted(argument.wstring());
    HANDLE outFile = InheritableOutputFile(out);
    HANDLE errFile = InheritableOutputFile(err);
    int code = -1;
    // A start that fails now and then under wine: the test's output names
    // which call failed and the system's reason.
    if (outFile == INVALID_HANDLE_VALUE || errFile == INVALID_HANDLE_VALUE)
        std::fprintf(stderr, "RunProgram: the output files of %s cannot be made: error %lu\n",
                     program.c_str(), GetLastError());
    if (outFile != INVALID_HANDLE_VALUE && errFile != INVALID_HANDLE_VALUE) {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = outFile;
        startup.hStdError = errFile;
        PROCESS_INFORMATION process{};
        // No console of its own: its output goes only to the two files.
        if (StartProcess(path.c_str(), commandLine, TRUE, DETACHED_PROCESS, nullptr, startup,
                         process)) {
            DWORD exitCode = 0;
            // The exit code is unsigned and is returned as an int, so a child ended by exception
            // 0xC0000005 gives -1073741819.
            if (WaitForSingleObject(process.hProcess, INFINITE) == WAIT_OBJECT_0 &&
                GetExitCodeProcess(process.hProcess, &exitCode))
                code = static_cast<int>(exitCode);
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        } else {
            std::fprintf(stderr, "RunProgram: %s did not start: error %lu\n", program.c_str(),
                         GetLastError());
        }
    }
    // Reached on every outcome, so a file that did open is closed even when the other did not.
    if (outFile != INVALID_HANDLE_VALUE)
        CloseHandle(outFile);
    if (errFile != INVALID_HANDLE_VALUE)
        CloseHandle(errFile);
    return code;
}

std::filesystem::path RunningProgramPath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        // A path that does not fit is cut and the buffer's full size is returned, so only a
        // smaller length means a whole path. Otherwise the buffer doubles, from 260 to 520
        // characters and so on.
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

bool EngineWindowsExist() {
    return true;
}

bool FilesKeepPosixPermissions() {
    return false;
}

unsigned SystemProcessorCount() {
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors;
}

unsigned long long PeakVirtualBytes() {
    return 0;
}

void EndCallingThread() {
    ExitThread(3);
}

}  // namespace nbx_test
