/*
 * Compiles script text as a function body and turns the emitted bytes into a listing that tests
 * can search. Text passes through the tokeniser into a PLScript, then through PLCompiler into a
 * module maker, whose code bytes and native import names feed LabelledListing. Compile stops
 * there, while Run also has a frame and a return put around the body and executes it. Both share
 * CompileInto and the world's main context, whose pending exception is cleared before and after
 * each compilation.
 */
#include "script/compiler/tests/support/statement_harness.h"

#include "script/class/class.h"

#include <map>
#include <sstream>

#include "base/encoding/encoding.h"
#include "runtime/parse/parser_error.h"
#include "script/class/class.h"
#include "script/compiler/compiler.h"
#include "script/compiler/emit/module_maker.h"
#include "script/core/context.h"
#include "script/parse/code.h"
#include "script/parse/code_stream.h"
#include "vm/disasm/listing.h"

namespace statement_test {

namespace {

std::u16string Utf16(const std::string& utf8) {
    // UTF-8 never needs more UTF-16 units than it has bytes, so this size is enough with one unit
    // to spare. A count of zero or less gives empty text.
    std::u16string wide(utf8.size() + 1, u'\0');
    const int n = nbxUTF8ToUTF16(utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                                 static_cast<int>(wide.size()));
    wide.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return wide;
}

std::string Utf8(const char16_t* text) {
    return compiler_test::Utf8(SSystem::SString(text));
}

// Copies each message to UTF-8 as it arrives, so the list keeps the order of reporting and does
// not depend on the caller's buffer.
class MessageList : public SSystem::SParserErrorInterface {
public:
    void OutputError(SSystem::SStringParser*, const char16_t* message) override {
        messages.push_back(Utf8(message));
    }
    std::vector<std::string> messages;
};

i32 Rel32(const unsigned char* p) {
    // Little-endian, so FB FF FF FF gives -5. Widening to u32 before shifting keeps a high top
    // byte from being shifted into the sign of an int.
    return static_cast<i32>(static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 |
                            static_cast<u32>(p[2]) << 16 | static_cast<u32>(p[3]) << 24);
}

// The target of a jump at `offset` (opcodes 0xD0, 0xD2, 0xD3), or -1.
i64 JumpTarget(const unsigned char* code, u32 offset, u32 length) {
    const unsigned char op = code[offset];
    // Displacements count from the end of the instruction: a 0xD0 at offset 10 with displacement 5
    // targets 10 + 5 + 5 = 20. The other two forms have one more byte before the displacement.
    if (op == 0xD0 && length == 5)
        return static_cast<i64>(offset) + 5 + Rel32(code + offset + 1);
    if ((op == 0xD2 || op == 0xD3) && length == 6)
        return static_cast<i64>(offset) + 6 + Rel32(code + offset + 2);
    return -1;
}

}  // namespace

// Works in two passes, because a forward jump can only be named once the targets are known: the
// first splits the code into lines and gathers targets, the second writes labels and rewrites
// operands.
std::string LabelledListing(const unsigned char* code, u32 size,
                            const std::vector<std::string>& natives) {
    struct Line {
        u32 offset;
        u32 length;
        std::string text;
    };
    std::vector<Line> lines;
    std::map<i64, int> labels;
    for (u32 offset = 0; offset < size;) {
        u32 length = 0;
        std::string text = ULCZerova2::ListInstruction(code + offset, size - offset, &length);
        // Advances by at least one byte, so that bytes the disassembler gives no length for cannot
        // stall the loop.
        if (length == 0)
            length = 1;
        lines.push_back({offset, length, text});
        const i64 target = JumpTarget(code, offset, length);
        if (target >= 0)
            labels[target] = 0;
        offset += length;
    }
    int next = 1;
    // The map is ordered by offset, so targets 12 and 40 become L1 and L2 whichever jump was met
    // first.
    for (auto& label : labels)
        label.second = next++;
    std::ostringstream out;
    for (const Line& line : lines) {
        auto at = labels.find(line.offset);
        if (at != labels.end())
            out << "L" << at->second << ":\n";
        const unsigned char op = code[line.offset];
        const i64 target = JumpTarget(code, line.offset, line.length);
        std::string text = line.text;
        if (target >= 0) {
            const std::string name = "L" + std::to_string(labels[target]);
            const size_t space = text.find(' ');
            const size_t comma = text.rfind(',');
            // The unconditional form keeps only its mnemonic; the others keep everything up to the
            // last comma, so just the target operand is replaced.
            text =
                op == 0xD0 ? text.substr(0, space) + " " + name : text.substr(0, comma + 1) + name;
        } else if (op == 0xD6 && line.length == 5) {
            const u32 index = static_cast<u32>(Rel32(code + line.offset + 1));
            // An index beyond the names given keeps the disassembler's own text.
            if (index < natives.size())
                text = "syscall " + natives[index];
        }
        out << text << "\n";
    }
    // A jump to just past the last instruction matches no line in the loop, so its label is
    // written here.
    auto end = labels.find(size);
    if (end != labels.end())
        out << "L" << end->second << ":\n";
    return out.str();
}

std::string ListingFrom(const std::string& listing, const std::string& from) {
    const size_t at = listing.find(from);
    if (at == std::string::npos)
        return std::string();
    const size_t start = listing.rfind('\n', at);
    return listing.substr(start == std::string::npos ? 0 : start + 1);
}

// Counts occurrences that do not overlap: "aa" occurs twice in "aaaa". The text must not be empty,
// or the search would never advance.
size_t CountOccurrences(const std::string& listing, const std::string& text) {
    size_t count = 0;
    for (size_t at = listing.find(text); at != std::string::npos;
         at = listing.find(text, at + text.size()))
        ++count;
    return count;
}

StatementHarness::StatementHarness() = default;

StatementHarness::~StatementHarness() = default;

bool StatementHarness::RunSetup(const std::string& utf8Text) {
    Pellion::PLContext* ctx = Context();
    Pellion::PLScript* script = world_.Machine().RunScriptText(
        ctx, SSystem::SString(Utf16(utf8Text).c_str()), SSystem::SString(u"setup"));
    const bool ok = script != nullptr && !ctx->HasPendingException();
    // Cleared after the outcome is taken, so an exception from the setup does not carry over into
    // later work on this context.
    ctx->ClearException();
    return ok;
}

CompiledBody StatementHarness::Compile(const std::string& utf8Body, const BodyOptions& options) {
    ULCZerova2::ExecutableModuleMaker maker;
    return CompileInto(maker, utf8Body, options, nullptr);
}

CompiledBody StatementHarness::CompileInto(ULCZerova2::ExecutableModuleMaker& maker,
                                           const std::string& utf8Body, const BodyOptions& options,
                                           const std::string* runVariable) {
    namespace Reg = ULCZerova2::Reg;
    namespace Op = ULCZerova2::Op;
    CompiledBody result;
    Pellion::PLContext* ctx = Context();
    ctx->ClearException();
    MessageList tokeniserErrors;
    auto* script = new Pellion::PLScript();
    (void)script->LoadText(ctx, SSystem::SString(Utf16(utf8Body).c_str()), &tokeniserErrors);
    for (const std::string& message : tokeniserErrors.messages)
        result.errors.push_back("tokeniser: " + message);
    if (options.prepare)
        options.prepare(script);

    // The frame a caller of compiled code sets up: bp and tp pushed as a
    // pair, bp = sp, the frame reserved below it once its size is known.
    u32 reserve = 0;
    if (runVariable) {
        maker.EmitPushRange(Reg::kBp, 2);
        maker.EmitMove(Reg::kBp, Reg::kSp);
        // Adds 0 for now; the offset kept here lets the real size be patched in after the
        // statements have been compiled.
        reserve = maker.EmitAddSp(0);
    }
    MessageList listener;
    {
        Pellion::PLCompiler compiler(ctx, &maker);
        compiler.errorListener = &listener;
        compiler.sourceNode = script;
        compiler.function.returnClass = options.returnClass;
        compiler.function.flags = options.functionFlags;
        compiler.PushScope();
        if (!options.thisClass.empty()) {
            const std::u16string name = Utf16(options.thisClass);
            Pellion::PLClass* cls = ctx->FindClass(Pellion::PLName(name));
            // Declared ahead of the statements, so the body can already find `this` when it is
            // compiled.
            compiler.thisVariable = compiler.DeclareVariable(SSystem::SString(u"this"), cls);
            if (options.constructor && cls) {
                compiler.function.function = cls->GetConstructor();
                compiler.function.constructor = cls->GetConstructor();
            }
        }
        ctx->SetCurrentPosition(script, 0);
        Pellion::PLCodeStream stream(script);
        compiler.CompileStatements(stream);
        // A body that falls off its end is followed by the shape of
        // `return;`, which writes the register cache back first.
        compiler.Flush();
        compiler.ReportPendingError();
        result.stopped = compiler.stopped != 0;
        result.frameSize = compiler.frameSize;
        if (runVariable) {
            const std::u16string name = Utf16(*runVariable);
            // The lookup has to happen while the compiler and its scope still exist, since the
            // variable's slot and type are needed for the load.
            const Pellion::PLCompiler::Variable* v = compiler.FindVariable(Pellion::PLName(name));
            if (!v) {
                result.errors.push_back("no variable " + *runVariable);
            } else {
                // The stack grows down, so a frame of 32 bytes is patched in as -32.
                maker.PatchWord(reserve, static_cast<u32>(-static_cast<i32>(compiler.frameSize)));
                maker.EmitLoad(Reg::kAcc,
                               Pellion::PLCompiler::WidthOfType(v->valueType, v->isPointer != 0),
                               Reg::kBp, v->slotOffset);
                // Undoes the prologue in reverse: the frame is dropped, the saved pair popped, and
                // acc still holds the loaded variable.
                maker.EmitMove(Reg::kSp, Reg::kBp);
                maker.Emit3(Op::kPopRange, Reg::kBp, 2);
                maker.Emit1(Op::kRet);
            }
        }
    }
    for (const std::string& message : listener.messages)
        result.errors.push_back(message);
    std::vector<std::string> natives;
    // Names are taken in import order, since a syscall's operand is used as an index into this
    // list.
    for (u32 i = 0; i < maker.nativeImports.GetCount(); ++i)
        natives.push_back(compiler_test::Utf8(maker.nativeImports.GetAt(i)));
    result.listing = LabelledListing(maker.codeImage.data, maker.codeImage.size, natives);
    std::istringstream lines(result.listing);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("syscall ", 0) == 0)
            result.syscalls.push_back(line.substr(8));
    }
    ctx->ClearException();
    // The context lets go of its position in the script before the script is deleted.
    ctx->SetCurrentPosition(nullptr, 0);
    delete script;
    return result;
}

BodyRun StatementHarness::Run(const std::string& utf8Body, const std::string& variable) {
    BodyRun run;
    ULCZerova2::ExecutableModuleMaker maker;
    const CompiledBody body = CompileInto(maker, utf8Body, BodyOptions(), &variable);
    // Code with errors is not run: when the variable was not found, for one, the frame size was
    // never patched and no return was emitted.
    if (!body.errors.empty() || body.stopped) {
        run.error = body.stopped ? "stopped" : body.errors.front();
        return run;
    }
    compiler_test::MakerRunner runner(maker);
    if (const char16_t* message = runner.Call(0)) {
        run.error = "raised: " + Utf8(message);
        return run;
    }
    run.value = runner.Context().r[ULCZerova2::Reg::kAcc];
    return run;
}

}  // namespace statement_test
