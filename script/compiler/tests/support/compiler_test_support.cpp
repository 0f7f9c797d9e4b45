/*
 * Turns emitted code and script strings into text that tests can compare, and sets up the machines
 * that code is compiled against or run on. Instructions are decoded one by one, then syscall
 * numbers are swapped for import names, then the lines are joined. A rig builds its world first,
 * then the maker, then the compiler, which is given pointers from both; teardown runs the other
 * way.
 */
#include "script/compiler/tests/support/compiler_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/encoding/encoding.h"
#include "runtime/object/runtime_startup.h"
#include "script/core/context.h"
#include "vm/disasm/listing.h"

namespace compiler_test {

std::vector<std::string> Listing(const ULCZerova2::ExecutableModule& module, u32 from, u32 to) {
    const u32 size = std::min(module.codeImage.size, to);
    std::vector<std::string> lines;
    u32 at = from;
    while (at < size) {
        u32 length = 1;
        lines.push_back(
            ULCZerova2::ListInstruction(module.codeImage.data + at, size - at, &length));
        // A reported length of 0 still advances one byte, so the loop ends.
        at += length ? length : 1;
    }
    return lines;
}

std::vector<std::string> NamedListing(const ULCZerova2::ExecutableModule& module, u32 from,
                                      u32 to) {
    std::vector<std::string> lines = Listing(module, from, to);
    for (std::string& line : lines) {
        if (line.rfind("syscall ", 0) != 0)
            continue;
        // Skips the 8 characters of "syscall "; a number beyond the import table leaves the line
        // as it was.
        const unsigned long number = std::stoul(line.substr(8));
        if (number < module.nativeImports.GetCount()) {
            const SSystem::SString& name = module.nativeImports.GetAt(static_cast<u32>(number));
            // Each UTF-16 unit is narrowed to one char, so only ASCII names come through intact.
            line = "syscall " + std::string(name.GetText(), name.GetText() + name.GetLength());
        }
    }
    return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        if (!text.empty())
            text += "; ";
        text += line;
    }
    return text;
}

std::vector<u8> CodeBytes(const ULCZerova2::ExecutableModule& module, u32 from, u32 to) {
    const u32 size = std::min(module.codeImage.size, to);
    // Without this, a start past the end would give the vector a reversed range.
    if (from >= size)
        return {};
    return std::vector<u8>(module.codeImage.data + from, module.codeImage.data + size);
}

std::string Utf8(const SSystem::SString& text) {
    // Three bytes per UTF-16 unit is enough: a surrogate pair takes 4 bytes for its two units.
    std::string bytes(text.GetLength() * 3 + 4, '\0');
    const int n = nbxUTF16ToUTF8(text.GetText(), static_cast<int>(text.GetLength()), bytes.data(),
                                 static_cast<int>(bytes.size()));
    bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return bytes;
}

std::string PendingMessage(Pellion::PLContext* context) {
    Pellion::PLObject* e = context->GetPendingException();
    if (!e)
        return "";
    SSystem::SString text;
    (void)e->ToString(text);
    return Utf8(text);
}

// The operand's compiler must already be set, since it maps the class to a value type; a null
// value gives a null class.
void MakeConstant(Pellion::PLCompiler::Operand& op, Pellion::PLObject* value) {
    op.SetConstant(value);
    op.inRegister = 0;
    op.valueClass = value ? value->GetClass() : nullptr;
    op.valueType = op.compiler->ClassToValueType(op.valueClass, &op.isPointer);
}

ScriptWorld::ScriptWorld() {
    // EXPECT, because ASSERT returns from the function and cannot be used in a constructor.
    EXPECT_TRUE(SSystem::InitializeRuntime());
    machine_.Initialize(0);
}

ScriptWorld::~ScriptWorld() {
    machine_.Terminate();
}

CompilerRig::CompilerRig()
    : maker(std::make_unique<ULCZerova2::ExecutableModuleMaker>()),
      compiler(std::make_unique<Pellion::PLCompiler>(world.Context(), maker.get())) {
    compiler->PushScope();
}

CompilerRig::~CompilerRig() {
    compiler.reset();
    maker.reset();
}

MakerRunner::MakerRunner(ULCZerova2::ExecutableModuleMaker& maker) {
    machine_.AddModule(&maker);
    shell_ = std::make_unique<ULCZerova2::Testing::TestShell>(machine_);
}

MakerRunner::~MakerRunner() = default;

const char16_t* MakerRunner::Call(u32 offset) {
    return shell_->Call(offset);
}

}  // namespace compiler_test
