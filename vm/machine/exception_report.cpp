// The report of an exception no script frame took: a handler may take it;
// otherwise the context stops, the debugger output receives the message,
// the registers, the call trace and dumps of the objects behind tp and the
// arguments, and a message box shows the message, the address and the
// first eight lines of the trace.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/memory/array.h"
#include "runtime/string/string.h"
#include "runtime/system/platform_utilities.h"
#include "vm/machine/exception_report.h"
#include "vm/machine/standard_vm.h"

namespace ULCZerova2 {

using namespace ULCZerova2Processor;

namespace {

ReportBoxHook reportBoxHook = nullptr;

// Eight digits with leading zeros, so the addresses and ranges built from this line up.
std::string Hex8(u32 value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

// The high half is the object handle and the low half the offset: 0x0000001200000040 gives
// 00000012:00000040.
std::string Address(u64 value) {
    return Hex8(static_cast<u32>(value >> 32)) + ":" + Hex8(static_cast<u32>(value));
}

// Text for the debugger output, in the ANSI code page.
std::string Ansi(const std::u16string& text) {
    // bytes holds the converted text that converted points into, so the result is copied into a
    // std::string before bytes goes out of scope.
    SSystem::SArray<unsigned char> bytes;
    const char* converted = SSystem::SString(text.c_str()).ToAnsi(bytes);
    return converted ? std::string(converted, bytes.GetLength()) : std::string();
}

// Each byte becomes one UTF-16 unit with no code page involved, which is right only for ASCII
// text.
std::u16string Widen(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

// Looks only at the handle in the high half. The offset is not checked, so a value past the end of
// a live object still counts, and handle 0 names nothing.
bool NamesObject(StandardVM* vm, u64 value) {
    MachineLock hold(vm);
    const u32 h = static_cast<u32>(value >> 32);
    return h != 0 && vm->GetObject(h) != nullptr;
}

// Asks for all 8 bytes to be mapped before any is read. On failure out is left as it was, which is
// why callers set it to 0 first; the copy by memcpy puts no alignment demand on the address.
bool ReadU64At(VirtualMachine* vm, u64 address, u64& out) {
    const void* p = vm->MapPointer(address, 8);
    if (!p)
        return false;
    std::memcpy(&out, p, 8);
    return true;
}

// The bytecode of a module as compiled code does not change it: the copy
// taken before compilation when there is one.
const unsigned char* Bytecode(ExecutableModule* module) {
    return module->codeImage.shadow1 ? module->codeImage.shadow1 : module->codeImage.data;
}

}  // namespace

// An argument is a bare 64-bit word with no type, so its kind is guessed from its value. The order
// of the tests matters: small integers, then reals, larger negative integers, object addresses,
// and last plain 32-bit hex.
std::string FormatArgument(StandardVM* vm, u64 value) {
    const i64 s = static_cast<i64>(value);
    if (s >= -1000000 && s <= 1000000)
        return std::to_string(s);
    const u32 high = static_cast<u32>(value >> 32), low = static_cast<u32>(value);
    double x;
    std::memcpy(&x, &value, 8);
    // A high half above 0xFFFFF has some exponent bit or the sign set, as 1.5 does with
    // 0x3FF80000. The range limits drop NaN, huge and tiny values, which are more likely to be
    // bits of something else, and a word whose high half is a live handle is left to print as an
    // address.
    if (high > 0xFFFFF && x >= -1000000.0 && x <= 1000000.0 && std::fabs(x) >= 0.01 &&
        !NamesObject(vm, value)) {
        SSystem::SString text;
        NBX_IGNORE_STATUS(text.SetReal(x, -1), "a number that could not be written prints empty");
        std::string out;
        for (u32 i = 0; i < text.GetLength(); ++i)
            out.push_back(static_cast<char>(text.GetText()[i]));
        return out;
    }
    char out[40];
    // Negative values that fit 32 bits but lie below -1000000 print as a signed magnitude:
    // -2000000 gives -0x1E8480 rather than an address with handle FFFFFFFF.
    if (high == 0xFFFFFFFF && static_cast<i32>(low) < 0) {
        std::snprintf(out, sizeof out, "-0x%llX", static_cast<unsigned long long>(-s));
        return out;
    }
    if (high != 0)
        return "0x" + Address(value);
    std::snprintf(out, sizeof out, "0x%X", low);
    return out;
}

// Shows 64 bytes from the offset in value, as four rows of 16. The row label is the row number,
// not a byte offset. A value that names no live object gives an empty string. The machine lock is
// held throughout, as the object and its host bytes are used until the last row; the report calls
// this with the lock already held by the same thread.
std::string DumpObject(StandardVM* vm, const std::string& name, u64 value) {
    const u32 h = static_cast<u32>(value >> 32), low = static_cast<u32>(value);
    MachineLock hold(vm);
    Object* object = h ? vm->GetObject(h) : nullptr;
    if (!object)
        return {};
    std::string out = name + "=" + Address(value) + "\nObject #" + Hex8(h) + " : ";
    const char16_t* className = object->GetScriptClassName();
    out += className ? Ansi(className) : std::string();
    MemoryBlockInfo info = {};
    const bool memory = vm->QueryObjectMemory(&info, h) && info.host;
    if (memory)
        out += "; " + Hex8(info.base) + "-" + Hex8(info.base + info.length);
    for (u32 line = 0; line < 4; ++line) {
        char head[8];
        std::snprintf(head, sizeof head, "%02X", line);
        out += "\n" + name + "+" + head + " :";
        for (u32 i = 0; i < 16; ++i) {
            const u32 at = low + 16 * line + i;
            char byte[4] = "??";
            if (memory && BlockHolds(info, at, 1))
                std::snprintf(byte, sizeof byte, "%02X", info.host[at - info.base]);
            out += std::string(" ") + byte;
        }
    }
    return out + "\n";
}

// Follows the chain of saved frame pointers from the innermost level outward, starting at ip and
// BP. The walk ends at a return offset of 0xFFFFFFFF, at code or stack it cannot resolve, or at
// maxLevels, which also bounds a damaged chain that loops.
std::vector<FrameInfo> WalkFrames(StandardVM* vm, Context* context, u32 maxLevels) {
    std::vector<FrameInfo> frames;
    u64 address = context->ip, frame = context->r[kRegBp];
    bool retried = false;
    while (frames.size() < maxLevels) {
        FrameInfo level;
        bool ok = static_cast<u32>(address) != 0xFFFFFFFF;
        ExecutableModule* module = nullptr;
        const ExecutableModule::FunctionRecord* record = nullptr;
        // The function must start inside the code image, because its first bytes are read below to
        // find the return address.
        if (ok)
            ok = vm->GetFunctionAt(&module, &record, static_cast<u32>(address),
                                   static_cast<u32>(address >> 32)) == 0 &&
                 record->codeOffset < module->codeImage.size;
        u64 callerFrame = 0, ret = 0;
        if (ok) {
            level.name = record->name.GetText() ? record->name.GetText() : u"";
            level.address = address;
            ok = ReadU64At(vm, frame, callerFrame);
            u64 retAt = frame + 8;
            const unsigned char* code = Bytecode(module);
            // The caller's frame pointer is at frame and the return address normally one word
            // above. If the function begins with 0xDE, kRegBp and a count byte, the return address
            // is that many words above instead: a count of 3 gives frame + 24.
            if (record->codeOffset + 3 <= module->codeImage.size &&
                code[record->codeOffset] == 0xDE && code[record->codeOffset + 1] == kRegBp)
                retAt = frame + 8 * u64{code[record->codeOffset + 2]};
            ok = ok && ReadU64At(vm, retAt, ret);
            if (ok) {
                ExecutableModule* caller = nullptr;
                const ExecutableModule::FunctionRecord* callerRecord = nullptr;
                // The argument count is not stored in the frame; it is taken from the caller's
                // instruction at the return address. If that is 0x9A, its 32-bit operand is a byte
                // count, so 24 means three arguments, the first just above the return address.
                // Otherwise the count stays 0 and the level is still listed, without arguments.
                if (static_cast<u32>(ret) != 0xFFFFFFFF &&
                    vm->GetFunctionAt(&caller, &callerRecord, static_cast<u32>(ret),
                                      static_cast<u32>(ret >> 32)) == 0) {
                    const u32 at = static_cast<u32>(ret);
                    if (at + 5 <= caller->codeImage.size && Bytecode(caller)[at] == 0x9A) {
                        u32 adjust;
                        std::memcpy(&adjust, Bytecode(caller) + at + 1, 4);
                        level.argumentAddress = retAt + 8;
                        level.argumentCount = adjust / 8;
                    }
                }
            }
        }
        if (!ok) {
            // This second try is made once, and only for the innermost level. If the function is
            // known, it is listed first and the walk goes on from the address at SP; if ip lies in
            // no known code, only the caller is taken from SP. frame is left alone in both cases,
            // since BP still belongs to the caller.
            if (frames.empty() && !retried) {
                // A function that has not set up its frame: the return
                // address sits at SP.
                retried = true;
                if (!level.name.empty()) {
                    u64 r = 0;
                    if (ReadU64At(vm, context->r[kRegSp], r)) {
                        frames.push_back(level);
                        address = r;
                        continue;
                    }
                }
                u64 r = 0;
                if (!ReadU64At(vm, context->r[kRegSp], r))
                    break;
                address = r;
                continue;
            }
            // The function was found but its frame could not be read, so it is kept as the last
            // line of the trace.
            if (!level.name.empty())
                frames.push_back(level);
            break;
        }
        frames.push_back(level);
        if (static_cast<u32>(ret) == 0xFFFFFFFF)
            break;
        address = ret;
        frame = callerFrame;
    }
    return frames;
}

// A null hook brings the message box back.
void SetReportBoxHook(ReportBoxHook hook) {
    reportBoxHook = hook;
}

void StandardVM::ReportUnhandledException(Context* context, const char16_t* message) {
    // A handler that returns true takes over entirely: the context is not stopped here and nothing
    // is printed.
    if (exceptionHandler && exceptionHandler->HandleException(this, context, message))
        return;
    // The mode is stored before the change is raised, so code that reacts to the flag finds
    // kRunFinished.
    context->StoreRunMode(kRunFinished);
    context->RaiseState(kStateRunModeChange);
    const std::u16string text16 = message ? message : u"";
    SSystem::DebugPrint("unhandle exception error\n");
    // The message is passed as an argument, never as the format, so a percent sign in it prints as
    // it stands.
    SSystem::DebugPrint("%s\n\n", Ansi(text16).c_str());
    context->DumpRegisters();
    std::u16string text =
        u"例外エラーが発生しました (" + Widen(Address(context->ip)) + u")\n" + text16 + u"\n\n";
    {
        // The lock covers the walk and the dumps, so that objects stay put between being found and
        // being printed. The scope ends before the hook or the box, which would otherwise hold up
        // the machine until the user answers.
        MachineLock hold(this);
        SSystem::DebugPrint("\ncall trace;\n");
        text += u"call trace;\n";
        const std::vector<FrameInfo> frames = WalkFrames(this, context, 256);
        for (std::size_t level = 0; level < frames.size(); ++level) {
            const FrameInfo& f = frames[level];
            std::string arguments;
            for (u32 j = 0; j < f.argumentCount; ++j) {
                u64 v = 0;
                NBX_IGNORE_STATUS(ReadU64At(this, f.argumentAddress + 8 * u64{j}, v),
                                  "an unreadable argument shows as 0");
                arguments += (j ? ", " : "") + FormatArgument(this, v);
            }
            const std::u16string line =
                f.name + u"( " + Widen(arguments) + u" ) at " + Widen(Address(f.address));
            SSystem::DebugPrint("%s\n", Ansi(line).c_str());
            // The debugger output gets every level walked; the box gets levels 0 to 7 and a single
            // mark at level 8 if there are more.
            if (level < 8)
                text += line + u"\n";
            else if (level == 8)
                text += u"...";
        }
        SSystem::DebugPrint("\n");
        const u64 tp = context->r[kRegTp];
        // The dump of tp goes to both outputs, while the argument dumps below go to the debugger
        // output only.
        if (NamesObject(this, tp)) {
            const std::string dump = DumpObject(this, "tp", tp);
            text += u"\n" + Widen(dump);
            SSystem::DebugPrint("%s\n", dump.c_str());
        }
        if (!frames.empty()) {
            // Only the innermost level's arguments are dumped. One equal to tp is skipped because
            // it has just been printed.
            for (u32 j = 0; j < frames[0].argumentCount; ++j) {
                u64 v = 0;
                if (!ReadU64At(this, frames[0].argumentAddress + 8 * u64{j}, v) || v == tp ||
                    !NamesObject(this, v))
                    continue;
                SSystem::DebugPrint("\n%s\n",
                                    DumpObject(this, "arg[" + std::to_string(j) + "]", v).c_str());
            }
        }
    }
    if (reportBoxHook) {
        reportBoxHook(text.c_str());
        return;
    }
    NBX_IGNORE_STATUS(
        SSystem::ShowMessage(text.c_str(), u"QuarnVKS4 - Zerova2VM", SSystem::kMessageOk, nullptr),
        "the box has only its OK button");
}

}  // namespace ULCZerova2
