#include "script/compiler/tests/support/compiler_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "runtime/object/runtime_startup.h"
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
        at += length ? length : 1;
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
    if (from >= size)
        return {};
    return std::vector<u8>(module.codeImage.data + from, module.codeImage.data + size);
}

ScriptWorld::ScriptWorld() {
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
