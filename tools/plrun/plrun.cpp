/*
 * Turns a list of arguments into one script run and a text report. RunTool has the arguments
 * parsed into an Options, answers a help request itself, and otherwise runs RunScript on a
 * script-sized stack. RunScript sets up the optional hosted environment, the optional bytecode
 * machine and then the script machine, runs the text or the file, and turns the outcome into the
 * exit status. Report and errors are appended to the caller's out and err. The console text and
 * the globals have to be collected before the machine is terminated, and the machines are then
 * taken down in a fixed order.
 */
#include "tools/plrun/plrun.h"

#include <cstdlib>
#include <memory>

#include "base/encoding/encoding.h"
#include "host/environment_vm.h"
#include "host/hosted_start.h"
#include "runtime/file/buffered_file.h"
#include "runtime/memory/smart_buffer.h"
#include "runtime/string/string.h"
#include "runtime/thread/script_stack.h"
#include "script/builtins/exception.h"
#include "script/compiler/compile_driver.h"
#include "script/core/context.h"
#include "script/machine/virtual_machine.h"
#include "vm/machine/standard_vm.h"

namespace plrun {

namespace {

std::string Utf8(const SSystem::SString& text) {
    return ToUtf8(text.GetText(), static_cast<int>(text.GetLength()));
}

std::string Utf8(const std::u16string& text) {
    return ToUtf8(text.data(), static_cast<int>(text.size()));
}

struct Options {
    unsigned flags = 1;
    std::vector<std::u16string> printed;
    std::u16string evalText;
    std::u16string path;
    std::u16string program;  // settings folder or archive of a hosted program
    // Kept apart from evalText so that an empty TEXT still counts as a script that was given.
    bool haveEval = false;
    bool help = false;
    bool compile = false;  // script functions run compiled on the bytecode machine
    bool jit = false;      // ... and as native code
};

constexpr char kUsage[] =
    "usage: nbx_plrun [--flags N] [--program PLACE] [--compile | --jit] [--print NAME]...\n"
    "                 (--eval TEXT | FILE)\n"
    "       nbx_plrun --help\n";

constexpr char kHelp[] =
    "Runs a script of the second script language in a fresh script machine.\n"
    "\n"
    "  --flags N       the machine's class groups (default 1), bits ORed:\n"
    "                  0x1 System, Console, Math, Date, File, streams, Thread;\n"
    "                  0x2 StringParser, UsageMatcher, Window, file classes, HTTP,\n"
    "                  Dialog (Windows); 0x4 checksums, digests, Randomizer,\n"
    "                  cipher streams;\n"
    "                  0x8 sound, audio and media stream classes; 0x10 geometry,\n"
    "                  3D vectors, fonts and lettering, Image, PaintContext;\n"
    "                  0x10|0x20 materials, libraries, ModelBuffer;\n"
    "                  0x10|0x40 sprites, listeners, actions, widgets, skins,\n"
    "                  ImageComposition, VirtualInput, WindowSprite\n"
    "  --program PLACE run inside the hosted program of a settings folder or an\n"
    "                  archive holding \"vantrel.xml\", as nbx_zvm start loads it:\n"
    "                  its settings apply (fonts, sound, renderer, archives), its\n"
    "                  local storage is prepared, and file paths (File,\n"
    "                  InputStream, script files) reach its save folder, its\n"
    "                  archives and its folder before the local file system\n"
    "  --compile       run each script function that compiles as bytecode\n"
    "  --jit           ... and as native code\n"
    "  --print NAME    print a global after the run, as \"NAME = TEXT\"\n"
    "  --eval TEXT     run TEXT; otherwise the script FILE\n"
    "\n"
    "Without --program the scripts see no hosted program: no settings, no\n"
    "archives and no local storage; paths are files of the local file system,\n"
    "relative to the current folder.\n"
    "\n"
    "Exit status: 0 success; 1 an uncaught exception (\"FILE:LINE: CLASS:\n"
    "MESSAGE\"); 2 the script does not parse (\"FILE:LINE:COLUMN: MESSAGE\");\n"
    "3 a bad command line; 4 the program of --program does not start.\n";

// Fills options from left to right; on a bad command line it adds the usage to err and returns
// false. An option with a value takes the next argument whatever it looks like: "--eval --jit"
// runs the text "--jit". An option whose value is missing at the end matches no branch but the
// last, which refuses it.
bool ParseArguments(const std::vector<std::u16string>& arguments, Options& options,
                    std::string& err) {
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::u16string& a = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        if (a == u"--help" && arguments.size() == 1) {
            options.help = true;
            return true;
        } else if (a == u"--flags" && hasValue) {
            // Base 0 accepts decimal and prefixed numbers alike: 0x11 and 17 both select groups
            // 0x1 and 0x10.
            options.flags =
                static_cast<unsigned>(std::strtoul(Utf8(arguments[++i]).c_str(), nullptr, 0));
        } else if (a == u"--program" && hasValue) {
            options.program = arguments[++i];
        } else if (a == u"--print" && hasValue) {
            options.printed.push_back(arguments[++i]);
        } else if (a == u"--compile") {
            options.compile = true;
        } else if (a == u"--jit") {
            // RunScript looks at jit only when it has a bytecode machine, so this option has to
            // turn on compile as well.
            options.compile = true;
            options.jit = true;
        } else if (a == u"--eval" && hasValue) {
            options.evalText = arguments[++i];
            options.haveEval = true;
        } else if (!a.empty() && a[0] != u'-' && options.path.empty()) {
            // The branch requires an empty path, so a second bare word ends in the usage error
            // instead of replacing the first.
            options.path = a;
        } else {
            err += kUsage;
            return false;
        }
    }
    // True when both sources are given (true == true) or neither is (false == false); exactly one
    // of --eval and FILE must be present.
    if (options.haveEval == !options.path.empty()) {
        err += kUsage;
        return false;
    }
    return true;
}

void ReportErrors(Pellion::PLVirtualMachine& machine, std::string& err) {
    for (u32 i = 0; i < machine.GetErrorCount(); ++i) {
        const Pellion::PLScriptError* error = machine.GetError(i);
        err += Utf8(error->fileName) + ":" + std::to_string(error->line) + ":" +
               std::to_string(error->column) + ": " + Utf8(error->message) + "\n";
    }
}

// Needs a pending exception on ctx, since it is used without a null check; RunScript tests for one
// first and clears it afterwards.
void ReportException(Pellion::PLContext* ctx, std::string& err) {
    Pellion::PLObject* exception = ctx->GetPendingException();
    SSystem::SString message;
    if (!exception->ToString(message))
        message = u"";
    Pellion::PLClass* cls = exception->GetClass();
    SSystem::SString file, lineText;
    u32 index = 0;
    int line = 0;
    (void)ctx->GetErrorPosition(file, lineText, index, line);
    err += Utf8(file) + ":" + std::to_string(line) + ": " +
           (cls ? Utf8(cls->GetName()) : std::string("Exception")) + ": " + Utf8(message) + "\n";
    if (lineText.GetLength())
        err += "    " + Utf8(lineText) + "\n";
}

// Appends one line for each --print, in command line order and with repeats. A name that is not
// found keeps the text "undefined"; a value that cannot give its text prints as "<abstract
// object>". The value is released only after its text has been taken.
void PrintGlobals(Pellion::PLVirtualMachine& machine, const Options& options, std::string& out) {
    Pellion::PLContext* ctx = machine.GetMainContext();
    for (const std::u16string& name : options.printed) {
        Pellion::PLObject* value = machine.FindMember(ctx, Pellion::PLName(name));
        SSystem::SString text(u"undefined");
        if (value && !value->ToString(text))
            text = u"<abstract object>";
        ctx->ReleaseObject(value);
        out += Utf8(name) + " = " + Utf8(text) + "\n";
    }
}

int RunScript(const Options& options, std::string& out, std::string& err,
              const std::string* input) {
    // Declared first: the script machine's contexts hand their processor
    // contexts back to it when they go. A hosted program's environment
    // machine is the current environment while the script runs, and the
    // machine of its compiled code.
    std::unique_ptr<ULCZerova2::EnvironmentVM> host;
    if (!options.program.empty()) {
        host = std::make_unique<ULCZerova2::EnvironmentVM>();
        std::u16string reason;
        if (ULCZerova2::LoadHostedEnvironment(*host, options.program.c_str(), &reason) != 0) {
            err += "nbx_plrun: " + Utf8(options.program) + " cannot start" +
                   (reason.empty() ? std::string() : " (" + Utf8(reason) + ")") + "\n";
            return 4;
        }
    }
    // bytecode does not own anything: it points to the hosted environment machine if there is one,
    // else to ownBytecode. Without --compile it stays null, and the later steps that test it are
    // skipped.
    std::unique_ptr<ULCZerova2::StandardVM> ownBytecode;
    ULCZerova2::StandardVM* bytecode = nullptr;
    if (options.compile) {
        if (!host)
            ownBytecode = std::make_unique<ULCZerova2::StandardVM>();
        bytecode = host ? host.get() : ownBytecode.get();
    }
    Pellion::PLVirtualMachine machine;
    // The console's output is gathered in memory and leads the report.
    auto* console = new SSystem::SSmartBuffer;
    // The pointer is kept because the text is read back through it after the run, before
    // Terminate.
    machine.SetStandardOutput(console);
    if (input) {
        // Rewound after the write, so that scripts read from the first byte.
        auto* in = new SSystem::SSmartBuffer;
        (void)in->Write(input->data(), static_cast<u32>(input->size()));
        (void)in->Seek(0, SSystem::kSeekBegin);
        machine.SetStandardInput(in);
    }
    machine.Initialize(options.flags);
    std::unique_ptr<Pellion::PLCompileDriver> driver;
    if (bytecode) {
        Pellion::PLCompileOptions compileOptions;
        compileOptions.jit = options.jit;
        compileOptions.compileOnFirstCall = true;
        driver = std::make_unique<Pellion::PLCompileDriver>(&machine, bytecode, compileOptions);
    }
    Pellion::PLContext* ctx = machine.GetMainContext();
    Pellion::PLScript* script = nullptr;
    if (options.haveEval) {
        script = machine.RunScriptText(ctx, SSystem::SString(options.evalText.c_str()),
                                       SSystem::SString(u"<eval>"));
    } else {
        script = machine.LoadScript(ctx, SSystem::SString(options.path.c_str()));
    }
    int status = 0;
    // No script object means the text was not accepted, and the machine's error list tells why.
    // Only a script that was loaded is checked for an uncaught exception.
    if (!script) {
        ReportErrors(machine, err);
        status = 2;
    } else if (ctx->HasPendingException()) {
        ReportException(ctx, err);
        // Cleared once reported, because PrintGlobals goes on to use the same context for its
        // lookups.
        ctx->ClearException();
        status = 1;
    }
    // The machine writes through a buffered stream on top of console. Without the flush, the last
    // output could still be in that stream when the length is taken below.
    if (SSystem::SBufferedFile* stream = machine.GetStandardOutput())
        (void)stream->Flush();
    std::string written(static_cast<size_t>(console->GetLength()), '\0');
    (void)console->ReadAt(0, written.data(), static_cast<u32>(written.size()));
    out += written;
    // Runs whatever the status is, so the requested globals are also printed after an exception or
    // a parse error.
    PrintGlobals(machine, options, out);
    // The order matters: the driver was given pointers to both machines, so it goes after the
    // script machine has terminated but while both objects still exist. The bytecode machine is
    // stopped last, when no driver uses it any more.
    machine.Terminate();
    driver.reset();
    if (bytecode)
        bytecode->StopAll();
    return status;
}

}  // namespace

std::string ToUtf8(const char16_t* text, int length) {
    if (length <= 0)
        return std::string();
    // Three bytes for each UTF-16 unit is the upper bound: a single unit needs at most 3, a
    // surrogate pair 4 for its two units. For "ab" the buffer has 2 * 3 + 4 = 10 bytes and is cut
    // to the 2 written. A count of 0 or less gives an empty string.
    std::string bytes(static_cast<size_t>(length) * 3 + 4, '\0');
    const int n = nbxUTF16ToUTF8(text, length, bytes.data(), static_cast<int>(bytes.size()));
    bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return bytes;
}

int RunTool(const std::vector<std::u16string>& arguments, std::string& out, std::string& err,
            const std::string* input) {
    Options options;
    if (!ParseArguments(arguments, options, err))
        return 3;
    if (options.help) {
        out += kUsage;
        out += "\n";
        out += kHelp;
        return 0;
    }
    // The script's calls nest on the native stack: it runs on a thread
    // sized for the machine's call bound, not on the caller's, whose size
    // the system chooses.
    int status = 1;
    // The lambda uses this frame's variables by reference and status is returned right after, so
    // the call must not return before the script has finished. If no thread starts, status keeps
    // its initial 1.
    if (!SSystem::RunOnScriptStack([&] { status = RunScript(options, out, err, input); }))
        err += "nbx_plrun: no thread could be started for the script\n";
    return status;
}

}  // namespace plrun
