#include "script/compiler/tests/support/statement_harness.h"

#include <map>
#include <sstream>

#include "base/encoding/encoding.h"
#include "runtime/object/runtime_startup.h"
#include "runtime/parse/parser_error.h"
#include "script/compiler/compiler.h"
#include "script/compiler/emit/module_maker.h"
#include "script/interp/context.h"
#include "script/parse/code.h"
#include "script/parse/code_stream.h"
#include "vm/disasm/listing.h"
#include "vm/tests/support/program.h"

namespace statement_test {

namespace {

std::u16string Utf16(const std::string& utf8) {
    std::u16string wide(utf8.size() + 1, u'\0');
    const int n = nbxUTF8ToUTF16(utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                                 static_cast<int>(wide.size()));
    wide.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return wide;
}

std::string Utf8(const char16_t* text, size_t length) {
    std::string bytes(length * 3 + 4, '\0');
    const int n = nbxUTF16ToUTF8(text, static_cast<int>(length), bytes.data(),
                                 static_cast<int>(bytes.size()));
    bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return bytes;
}

std::string Utf8(const char16_t* text) {
    size_t length = 0;
    while (text && text[length])
        ++length;
    return Utf8(text, length);
}

class MessageList : public SSystem::SParserErrorInterface {
public:
    void OutputError(SSystem::SStringParser*, const char16_t* message) override {
        messages.push_back(Utf8(message));
    }
    std::vector<std::string> messages;
};

i32 Rel32(const unsigned char* p) {
    return static_cast<i32>(static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 |
                            static_cast<u32>(p[2]) << 16 | static_cast<u32>(p[3]) << 24);
}

// The target of a jump at `offset` (opcodes 0xD0, 0xD2, 0xD3), or -1.
i64 JumpTarget(const unsigned char* code, u32 offset, u32 length) {
    const unsigned char op = code[offset];
    if (op == 0xD0 && length == 5)
        return static_cast<i64>(offset) + 5 + Rel32(code + offset + 1);
    if ((op == 0xD2 || op == 0xD3) && length == 6)
        return static_cast<i64>(offset) + 6 + Rel32(code + offset + 2);
    return -1;
}

}  // namespace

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
        if (length == 0)
            length = 1;
        lines.push_back({offset, length, text});
        const i64 target = JumpTarget(code, offset, length);
        if (target >= 0)
            labels[target] = 0;
        offset += length;
    }
    int next = 1;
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
            text =
                op == 0xD0 ? text.substr(0, space) + " " + name : text.substr(0, comma + 1) + name;
        } else if (op == 0xD6 && line.length == 5) {
            const u32 index = static_cast<u32>(Rel32(code + line.offset + 1));
            if (index < natives.size())
                text = "syscall " + natives[index];
        }
        out << text << "\n";
    }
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

size_t CountOccurrences(const std::string& listing, const std::string& text) {
    size_t count = 0;
    for (size_t at = listing.find(text); at != std::string::npos;
         at = listing.find(text, at + text.size()))
        ++count;
    return count;
}

StatementHarness::StatementHarness() {
    (void)SSystem::InitializeRuntime();
    machine_.Initialize(0);
}

StatementHarness::~StatementHarness() {
    machine_.Terminate();
}

bool StatementHarness::RunSetup(const std::string& utf8Text) {
    Pellion::PLContext* ctx = Context();
    Pellion::PLScript* script = machine_.RunScriptText(
        ctx, SSystem::SString(Utf16(utf8Text).c_str()), SSystem::SString(u"setup"));
    const bool ok = script != nullptr && !ctx->HasPendingException();
    ctx->ClearException();
    return ok;
}

CompiledBody StatementHarness::Compile(const std::string& utf8Body, const BodyOptions& options) {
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

    ULCZerova2::ExecutableModuleMaker maker;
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
            compiler.thisVariable = compiler.DeclareVariable(SSystem::SString(u"this"),
                                                             ctx->FindClass(Pellion::PLName(name)));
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
        if (!compiler.scopes.empty()) {
            for (const auto& entry : compiler.scopes.front()->variables) {
                const Pellion::PLCompiler::Variable& v = entry->variable;
                result.slots.push_back(
                    {Utf8(entry->name.GetText(), entry->name.GetLength()), v.slotOffset,
                     Pellion::PLCompiler::WidthOfType(v.valueType, v.isPointer != 0)});
            }
        }
    }
    for (const std::string& message : listener.messages)
        result.errors.push_back(message);
    std::vector<std::string> natives;
    for (u32 i = 0; i < maker.nativeImports.GetCount(); ++i) {
        const SSystem::SString& name = maker.nativeImports.GetAt(i);
        natives.push_back(Utf8(name.GetText(), name.GetLength()));
    }
    result.listing = LabelledListing(maker.codeImage.data, maker.codeImage.size, natives);
    result.code.assign(maker.codeImage.data, maker.codeImage.data + maker.codeImage.size);
    std::istringstream lines(result.listing);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("syscall ", 0) == 0)
            result.syscalls.push_back(line.substr(8));
    }
    ctx->ClearException();
    ctx->SetCurrentPosition(nullptr, 0);
    delete script;
    return result;
}

BodyRun StatementHarness::Run(const std::string& utf8Body, const std::string& variable) {
    BodyRun run;
    const CompiledBody body = Compile(utf8Body);
    if (!body.errors.empty() || body.stopped) {
        run.error = body.stopped ? "stopped" : body.errors.front();
        return run;
    }
    const CompiledBody::Slot* slot = nullptr;
    for (const CompiledBody::Slot& s : body.slots) {
        if (s.name == variable)
            slot = &s;
    }
    if (!slot) {
        run.error = "no variable " + variable;
        return run;
    }
    using namespace ULCZerova2;
    // The frame a caller of compiled code sets up: bp and tp pushed as a
    // pair, bp = sp, the frame reserved below it.
    ExecutableModuleMaker prologue;
    prologue.EmitPushRange(Reg::kBp, 2);
    prologue.EmitMove(Reg::kBp, Reg::kSp);
    (void)prologue.EmitAddSp(-static_cast<i32>(body.frameSize));
    ExecutableModuleMaker epilogue;
    epilogue.EmitLoad(Reg::kAcc, slot->width, Reg::kBp, slot->slotOffset);
    epilogue.EmitMove(Reg::kSp, Reg::kBp);
    epilogue.Emit3(0xDF, Reg::kBp, 2);  // pop bp, 2
    std::vector<u8> code(prologue.codeImage.data,
                         prologue.codeImage.data + prologue.codeImage.size);
    code.insert(code.end(), body.code.begin(), body.code.end());
    code.insert(code.end(), epilogue.codeImage.data,
                epilogue.codeImage.data + epilogue.codeImage.size);
    code.push_back(0xD8);  // ret
    const std::string source = ListCode(code.data(), static_cast<u32>(code.size()));
    Testing::Program program(source);
    if (!program.Ok()) {
        run.error = "assembly: " + program.error;
        return run;
    }
    if (const char16_t* message = program.shell->Call(0)) {
        run.error = "raised: " + Utf8(message);
        return run;
    }
    run.value = program.Context().r[Reg::kAcc];
    return run;
}

}  // namespace statement_test
