// nbx_zvm: assembles script modules and lists them again.
//   nbx_zvm asm <source> <module>    assemble a source into a module file
//   nbx_zvm disasm <module>          list a module as assembler source
//   nbx_zvm run [--jit=MODE] <module>
//                                    run its initialiser and main; prints
//                                    any report and r0 (where main returned
//                                    or raised), exits with main's result
//                                    (1 when main or an initialiser raised).
//                                    Functions marked for native code are
//                                    compiled first: MODE auto (the
//                                    default), generic, sse2 or off.
//   nbx_zvm start <place> [argument] start the program of a settings folder
//                                    or an archive holding "vantrel.xml";
//                                    exits with main's result (1 when main
//                                    raised; the report goes to the error
//                                    output)
// The engine's start-up (startup/engine_startup.h) runs first: the program
// exports every native and factory, and hosted programs find the OpenGL
// renderer and every script and object class.
// Texts are UTF-8; a Windows console gets them through the wide call.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "base/platform/standard_text.h"
#include "base/string/text_cast.h"
#include "host/hosted_start.h"
#include "jit/jit_driver.h"
#include "runtime/file/memory_reference_file.h"
#include "runtime/system/platform_utilities_command_line.h"
#include "runtime/thread/script_stack.h"
#include "startup/engine_startup.h"
#include "vm/machine/exception_report.h"
#include "vm/module/executable_module.h"
#include "vm/tools/assembler.h"
#include "vm/tools/module_listing.h"
#include "vm/tools/module_runner.h"
#include "vm/tools/module_writer.h"

namespace {

namespace fs = std::filesystem;

// A path as typed, and as UTF-8 for the messages.
struct Argument {
    explicit Argument(const std::u16string& text) : path(text), name(nbxToUTF8(text.c_str())) {}
    fs::path path;
    std::string name;
};

bool ReadFile(const fs::path& path, std::vector<char>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

int Usage() {
    std::fputs(
        "usage: nbx_zvm asm <source> <module>\n"
        "       nbx_zvm disasm <module>\n"
        "       nbx_zvm run [--jit=auto|generic|sse2|off] <module>\n"
        "       nbx_zvm start <settings folder or archive> [argument]\n",
        stderr);
    return 2;
}

void Print(nbx::platform::StandardStream stream, const std::string& text) {
    nbx::platform::WriteStandardText(stream, text);
}

void PrintError(const std::string& text) {
    Print(nbx::platform::StandardStream::Error, "nbx_zvm: " + text + "\n");
}

int AssembleFile(const Argument& sourcePath, const Argument& modulePath) {
    std::vector<char> source;
    if (!ReadFile(sourcePath.path, source)) {
        PrintError("cannot read " + sourcePath.name);
        return 1;
    }
    const auto assembly =
        ULCZerova2::Tools::Assemble(std::string_view(source.data(), source.size()));
    if (!assembly.Ok()) {
        std::fprintf(stderr, "%s", assembly.ErrorText().c_str());
        return 1;
    }
    const std::vector<u8> bytes = ULCZerova2::Tools::ModuleBytes(assembly.image);
    std::ofstream out(modulePath.path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (bytes.empty() || !out.good()) {
        PrintError("cannot write " + modulePath.name);
        return 1;
    }
    return 0;
}

// Reads and loads a module file; false (with the reason printed) when it
// cannot.
bool LoadModuleFile(const Argument& modulePath, ULCZerova2::ExecutableModule& module) {
    std::vector<char> bytes;
    if (!ReadFile(modulePath.path, bytes)) {
        PrintError("cannot read " + modulePath.name);
        return false;
    }
    SSystem::SMemoryReferenceFile file;
    file.Open(bytes.data(), static_cast<u32>(bytes.size()));
    if (module.Load(&file) != 0) {
        PrintError(modulePath.name + " is not a readable module");
        return false;
    }
    return true;
}

int ListFile(const Argument& modulePath) {
    ULCZerova2::ExecutableModule module;
    if (!LoadModuleFile(modulePath, module))
        return 1;
    const std::string listing =
        ULCZerova2::Tools::ListModule(ULCZerova2::Tools::ReadModuleImage(module));
    std::fwrite(listing.data(), 1, listing.size(), stdout);
    return 0;
}

int RunFile(const Argument& modulePath) {
    using nbx::platform::StandardStream;
    ULCZerova2::ExecutableModule module;
    if (!LoadModuleFile(modulePath, module))
        return 1;
    // Every x86-64 processor has SSE2.
    const ULCZerova2::Tools::RunResult run =
        ULCZerova2::Tools::RunModule(module, ULCZerova2JIT::kFeatureSSE2);
    Print(StandardStream::Output, run.messages);
    const std::string& name = modulePath.name;
    if (run.initialiserRaised) {
        Print(StandardStream::Error,
              "nbx_zvm: " + name + ": an initialisation function raised an exception\n");
        return 1;
    }
    if (!run.ran) {
        Print(StandardStream::Error, "nbx_zvm: " + name + " has no main\n");
        return 1;
    }
    char r0[32];
    std::snprintf(r0, sizeof r0, "r0=%016llX\n", static_cast<unsigned long long>(run.result));
    Print(StandardStream::Output, r0);
    if (run.raised) {
        Print(StandardStream::Error,
              "nbx_zvm: " + name + ": main raised an unhandled exception (exit value 1)\n");
    }
    return static_cast<int>(run.ExitValue());
}

bool SetJit(const std::u16string& option) {
    using ULCZerova2JIT::JitMode;
    static const std::pair<const char*, JitMode> kModes[] = {{"--jit=auto", JitMode::kAuto},
                                                             {"--jit=generic", JitMode::kGeneric},
                                                             {"--jit=sse2", JitMode::kSSE2},
                                                             {"--jit=off", JitMode::kOff}};
    for (const auto& [name, mode] : kModes) {
        if (nbxToUTF8(option.c_str()) == name) {
            ULCZerova2JIT::SetJitMode(mode);
            return true;
        }
    }
    return false;
}

int StartProgram(const std::u16string& place, const std::u16string& argument) {
    // A command of the console: the report of an exception that no script
    // frame took goes to the error output, not to a message box.
    ULCZerova2::SetReportBoxHook([](const char16_t* text) { PrintError(nbxToUTF8(text)); });
    const ULCZerova2::HostedRun run = ULCZerova2::RunHostedProgram(place.c_str(), argument.c_str());
    if (!run.errorText.empty())
        PrintError(nbxToUTF8(place.c_str()) + " cannot start (" + nbxToUTF8(run.errorText.c_str()) +
                   ")");
    return run.exitCode;
}

int RunCommand(const std::vector<std::u16string>& a) {
    const std::size_t n = a.size();
    const std::u16string command = n > 0 ? a[0] : std::u16string();
    if (n == 3 && command == u"run" && SetJit(a[1]))
        return RunFile(Argument(a[2]));
    if (n == 3 && command == u"asm")
        return AssembleFile(Argument(a[1]), Argument(a[2]));
    if (n == 2 && command == u"disasm")
        return ListFile(Argument(a[1]));
    if (n == 2 && command == u"run")
        return RunFile(Argument(a[1]));
    if ((n == 2 || n == 3) && command == u"start")
        return StartProgram(a[1], n == 3 ? a[2] : std::u16string());
    return Usage();
}

}  // namespace

int main(int argc, char** argv) {
    // The natives, renderers and classes of the engine; among them the
    // machine's native compiler, so that marked functions run as x86-64 code.
    if (!nbx::StartEngine()) {
        PrintError("the engine could not start");
        return 1;
    }
    const std::vector<std::u16string> arguments = SSystem::ProgramArguments(argc, argv);
    // Programs and their scripts run on a thread with a script thread's
    // stack, whatever the system gives the main thread.
    int status = 1;
    if (!SSystem::RunOnScriptStack([&] { status = RunCommand(arguments); }))
        PrintError("no thread could be started for the command");
    return status;
}
