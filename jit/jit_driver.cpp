/*
 * Compiles a loaded module's native functions to x86 code and installs the result in the module,
 * or leaves its bytecode as it was loaded. Two buffers on one arena are filled by a main and a
 * side assembler, which a single compiler drives function by function; the arena then turns
 * executable and the module takes the buffers. InstallNativeCompiler registers CompileModule as
 * the machine's native compiler, and the mode is read once at the start of each compile.
 */
#include "jit/jit_driver.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "base/string/text_cast.h"
#include "jit/native_compiler.h"
#include "jit/perf_map.h"
#include "jit/x86_sse2_assembler.h"
#include "vm/disasm/listing.h"
#include "vm/module/executable_module.h"

namespace ULCZerova2JIT {

namespace {

std::atomic<JitMode> g_mode{JitMode::kAuto};

// Room for the code of a module: generous per byte of bytecode (memory
// accesses take some 60 bytes with their exits), in one range.
std::size_t ArenaSize(u32 codeBytes) {
    // The four extra blocks let both buffers open a block and grow even for a tiny module: 1000
    // bytes of bytecode get 160000 + 262144 = 422144 bytes.
    return std::size_t{codeBytes} * 160 + 4 * CodeBuffer::kBlockSize;
}

// No instruction's own code is this long: a longer run crossed into
// another block of the arena.
constexpr u32 kLongestInstructionCode = 4096;

// The perf map's lines of one compiled function (see perf_map.h); `bytecode`
// is the function's unpatched bytecode.
std::string PerfMapLines(const NativeCompiler& compiler, const std::string& function,
                         const unsigned char* bytecode, u32 length) {
    std::string lines;
    for (const NativeCompiler::InstructionCode& code : compiler.InstructionCodes()) {
        if (code.size > kLongestInstructionCode || code.position >= length)
            continue;
        u32 listed = 0;
        char offset[24];
        std::snprintf(offset, sizeof offset, "+0x%x ", code.position);
        const std::string name =
            "zvm " + function + offset +
            ULCZerova2::ListInstruction(bytecode + code.position, length - code.position, &listed);
        lines += PerfMapLine(code.start, code.size, name);
    }
    return lines;
}

}  // namespace

// Affects only compiles that start afterwards; code already installed stays.
void SetJitMode(JitMode mode) {
    g_mode.store(mode);
}

JitMode GetJitMode() {
    return g_mode.load();
}

void CompileModule(ULCZerova2::ExecutableModule& module, int omitRangeChecks, u32 featureMask,
                   u32) {
    using Module = ULCZerova2::ExecutableModule;
    const JitMode mode = GetJitMode();
    // A filled first slot means the module already holds compiled code, so a second call changes
    // nothing.
    if (mode == JitMode::kOff || module.nativeCode[0])
        return;
    ULCZerova2::DualBufferObject& image = module.codeImage;
    const u32 codeBytes = image.size;
    bool any = false;
    for (const Module::FunctionRecord& f : module.functions)
        any |= (f.flags & Module::kFunctionNative) && f.codeSize != Module::kNoBody;
    if (!any || !image.data || codeBytes == 0)
        return;
    if (image.CreateShadows() != 0 || !image.shadow1 || !image.shadow2)
        return;
    // Shadow 0: the native-code table; shadow 1: the unpatched bytecode.
    std::memset(image.shadow1, 0, image.capacity);
    // This copy serves both the perf map's listing and the restore further down, so it is taken
    // before the compiler is given image.data.
    std::memcpy(image.shadow2, image.data, image.capacity);

    auto arena = std::make_shared<CodeArena>(ArenaSize(codeBytes));
    if (!arena->Ok())
        return;
    // Must come before either buffer takes a block: once part of the arena is used, DescribeFrame
    // does nothing.
    arena->DescribeFrame(X86GenericAssembler::Frame());
    auto* mainBuffer = new X86CodeBuffer(arena);
    auto* sideBuffer = new X86CodeBuffer(arena);
    if (!mainBuffer || !sideBuffer) {
        delete mainBuffer;
        delete sideBuffer;
        return;
    }
    // kSSE2 selects the SSE2 form whatever featureMask says, kAuto needs the feature bit, and any
    // other mode gets the generic form.
    const bool sse2 =
        mode == JitMode::kSSE2 || (mode == JitMode::kAuto && (featureMask & kFeatureSSE2));
    std::unique_ptr<X86GenericAssembler> mainAsm;
    std::unique_ptr<X86GenericAssembler> sideAsm;
    if (sse2) {
        mainAsm = std::make_unique<X86SSE2Assembler>(mainBuffer, sideBuffer);
        sideAsm = std::make_unique<X86SSE2Assembler>(sideBuffer, nullptr);
    } else {
        mainAsm = std::make_unique<X86GenericAssembler>(mainBuffer, sideBuffer);
        sideAsm = std::make_unique<X86GenericAssembler>(sideBuffer, nullptr);
    }
    mainAsm->rangeChecksOmitted = sideAsm->rangeChecksOmitted = omitRangeChecks != 0;
    // The epilogue routine is emitted into the side buffer first, because the main assembler
    // copies the resulting epilogue and enterAtIp before any function is compiled.
    sideAsm->EmitEpilogueRoutine();
    mainAsm->epilogue = sideAsm->epilogue;
    mainAsm->enterAtIp = sideAsm->enterAtIp;

    NativeCompiler compiler;
    compiler.Attach(mainAsm.get(), sideAsm.get());
    compiler.SetArenaBase(arena->Base());
    const std::string mapPath = PerfMapPath();
    compiler.SetRecordCode(!mapPath.empty());
    std::string mapLines;
    bool compiled = false;
    for (const Module::FunctionRecord& f : module.functions) {
        if (!(f.flags & Module::kFunctionNative) || f.codeSize == Module::kNoBody ||
            f.codeSize == 0)
            continue;
        // A function must lie inside the code image.
        if (f.codeOffset > codeBytes || f.codeSize > codeBytes - f.codeOffset)
            continue;
        compiler.SetFunction(image.data + f.codeOffset, image.shadow1 + f.codeOffset, f.codeOffset,
                             f.codeSize);
        // A function that fails analysis is skipped alone, while a failed compile ends the loop;
        // functions with entries compiled before it can still be installed.
        if (!compiler.Analyse())
            continue;
        if (!compiler.Compile())
            break;
        compiled |= !compiler.EntryPositions().empty();
        if (!mapPath.empty())
            mapLines += PerfMapLines(compiler, nbxToUTF8(f.name.GetText()),
                                     image.shadow2 + f.codeOffset, f.codeSize);
    }
    if (!compiled || !arena->Finish()) {
        // Nothing entered, or the code cannot be made executable: the module
        // stays as loaded.
        std::memcpy(image.data, image.shadow2, image.capacity);
        std::memset(image.shadow1, 0, image.capacity);
        delete mainBuffer;
        delete sideBuffer;
        return;
    }
    // Written only once the code is certain to be kept; a failed write does not undo the compile.
    if (!mapLines.empty())
        (void)AppendPerfMap(mapPath, mapLines);
    // From here the module owns the buffers, and their shared pointers keep the arena alive after
    // this function returns.
    module.nativeCode[0] = mainBuffer;
    module.nativeCode[1] = sideBuffer;
    module.ownsNativeCode[0] = module.ownsNativeCode[1] = true;
    image.nativeCodeArena = arena->Base();
}

void InstallNativeCompiler() {
    ULCZerova2::SetNativeCompiler(&CompileModule);
}

}  // namespace ULCZerova2JIT
