/*
 * Compiles script expressions into one hand-built bytecode function, then lists or runs the code.
 * The constructor starts the machine and compiler and emits the prologue; the Set methods and
 * Compile append to the same module, and Run adds the epilogue, fixes the frame size and executes.
 * Variables therefore need their values set before the expression that reads them is compiled, and
 * Run comes last, because it ends the function with a return.
 */
#include "script/compiler/tests/support/expression_fixture.h"

#include "base/encoding/encoding.h"
#include "runtime/object/runtime_startup.h"
#include "script/builtins/exception.h"
#include "script/class/class.h"
#include "script/compiler/tests/support/compiler_test_support.h"
#include "script/core/context.h"
#include "script/parse/code_stream.h"
#include "vm/disasm/decoded_instruction.h"

namespace Pellion::Testing {

namespace Reg = ULCZerova2::Reg;

namespace {

// A UTF-16 unit needs at most three UTF-8 bytes, so two units get 10 bytes of room. A conversion
// result of zero or less gives an empty string.
std::string Utf8(const char16_t* text, int length) {
    std::string bytes(static_cast<size_t>(length) * 3 + 4, '\0');
    const int n = nbxUTF16ToUTF8(text, length, bytes.data(), static_cast<int>(bytes.size()));
    bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return bytes;
}

constexpr u32 kPopRange = 0xDF;

}  // namespace

ExpressionFixture::ExpressionFixture() {
    (void)SSystem::InitializeRuntime();
    machine.Initialize(kMachineGroupSystem);
    context = machine.GetMainContext();
    compiler = std::make_unique<PLCompiler>(context, &module);
    (void)compiler->PushScope();
    // The prologue: bp and tp pushed as a pair, the frame reserved below.
    module.EmitPushRange(Reg::kBp, 2);
    module.EmitMove(Reg::kBp, Reg::kSp);
    // The frame size is still unknown, so 0 is emitted and the place of the immediate kept for Run
    // to patch.
    frameImmediate_ = module.EmitAddSp(0);
}

// The compiler goes first: its sourceNode points into scripts_ and its context belongs to the
// machine.
ExpressionFixture::~ExpressionFixture() {
    compiler->FreePendingThis();
    compiler.reset();
    scripts_.clear();
    machine.Terminate();
}

// The keywords from boolean to double map to cached classes by their distance from
// kKeywordBoolean, so both enumerations must keep the same order. Other names go through
// FindClass.
PLClass* ExpressionFixture::Class(const char16_t* name) {
    const int keyword = PLScript::FindKeyword(name);
    if (keyword >= static_cast<int>(kKeywordBoolean) && keyword <= static_cast<int>(kKeywordDouble))
        return context->GetCachedClass(kCacheBoolean + static_cast<u32>(keyword - kKeywordBoolean));
    return context->FindClass(name);
}

bool ExpressionFixture::RunScript(const char16_t* text) {
    return machine.RunScriptText(context, SSystem::SString(text), SSystem::SString(u"test")) !=
               nullptr &&
           !context->HasPendingException();
}

PLCompiler::Variable* ExpressionFixture::Declare(const char16_t* name, const char16_t* className) {
    PLCompiler::Variable* v =
        compiler->DeclareVariable(SSystem::SString(name), Class(className), false, declarations_++);
    compiler->InitializeVariable(v);
    if (!v->linked)
        compiler->CacheStore(v, Reg::kZero);
    return v;
}

// Declared as a long and then retyped, so DeclareVariable handles it as a long while later
// expressions see a double.
PLCompiler::Variable* ExpressionFixture::DeclareMachineReal(const char16_t* name) {
    PLCompiler::Variable* v =
        compiler->DeclareVariable(SSystem::SString(name), Class(u"long"), false, declarations_++);
    v->valueType = PLCompiler::kTypeDouble;
    v->declaredClass = Class(u"double");
    compiler->CacheStore(v, Reg::kZero);
    return v;
}

void ExpressionFixture::SetInteger(PLCompiler::Variable* v, i64 value) {
    // The store below bypasses the compiler, so a cached copy of the variable must not outlive it.
    compiler->CacheForget(v);
    module.EmitMoveInteger(Reg::kAcc, value);
    module.EmitStore(Reg::kAcc, 0, Reg::kBp, v->slotOffset);
}

void ExpressionFixture::SetReal(PLCompiler::Variable* v, double value) {
    compiler->CacheForget(v);
    module.EmitMoveReal(Reg::kAcc, value);
    module.EmitStore(Reg::kAcc, 0, Reg::kBp, v->slotOffset);
}

// Writes the variable's refOffset, not the slotOffset that SetInteger and SetReal fill.
void ExpressionFixture::SetOwned(PLCompiler::Variable* v, u64 value) {
    module.EmitMoveImmediate64(Reg::kAcc, value);
    module.EmitStore(Reg::kAcc, 0, Reg::kBp, v->refOffset);
}

bool ExpressionFixture::Compile(const std::u16string& text, PLCompiler::Operand& result) {
    auto script = std::make_unique<PLScript>();
    if (script->LoadText(context, SSystem::SString(text.c_str()), &errors) != 0)
        return false;
    PLCodeStream stream(script.get());
    compiler->sourceNode = script.get();
    listingStart_ = module.GetCodePosition();
    const bool ok = compiler->CompileExpression(result, stream, 0);
    // Kept even when compilation fails, since sourceNode still points at the script.
    scripts_.push_back(std::move(script));
    return ok;
}

std::string ExpressionFixture::Listing() const {
    return compiler_test::Joined(compiler_test::Listing(module, listingStart_));
}

std::vector<std::string> ExpressionFixture::NativesCalled() const {
    std::vector<std::string> names;
    const unsigned char* code = module.codeImage.data;
    for (u32 at = listingStart_; at < module.GetCodePosition();) {
        ULCZerova2::DecodedInstruction record{};
        // Stops at bytes that do not decode; a zero length would loop forever.
        if (!ULCZerova2::DecodeInstruction(&record, code + at, module.GetCodePosition() - at,
                                           false) ||
            record.length == 0)
            break;
        if (code[at] == 0xD6 && record.length == 5) {
            // The import index follows the opcode, low byte first: 02 01 00 00 is 258.
            const u32 index = code[at + 1] | code[at + 2] << 8 | code[at + 3] << 16 |
                              static_cast<u32>(code[at + 4]) << 24;
            const SSystem::SString& name = module.nativeImports.GetAt(index);
            names.push_back(Utf8(name.GetText(), name.GetLength()));
        }
        // The test of the pending-exception register after a native.
        if (code[at] == ULCZerova2::Op::kJumpIfClear &&
            code[at + 1] == ULCZerova2::Reg::kPendingException)
            names.push_back(kExceptionCheck);
        at += record.length;
    }
    return names;
}

// Empty without a pending exception, "?" for an object that is not a PLException.
std::string ExpressionFixture::Error() const {
    PLObject* exception = context->GetPendingException();
    if (!exception)
        return "";
    if (!exception->IsKindOf(&PLException::classInfo))
        return "?";
    const SSystem::SString& text = static_cast<PLException*>(exception)->GetMessage();
    return Utf8(text.GetText(), text.GetLength());
}

bool ExpressionFixture::Run(PLCompiler::Operand& result, u64* value) {
    if (!compiler->LoadOperand(result, false))
        return false;
    module.EmitMove(Reg::kAcc, static_cast<u32>(result.reg));
    compiler->FreeOperand(result);
    // Drops the frame whatever its size, leaving sp at the pair the prologue pushed.
    module.EmitMove(Reg::kSp, Reg::kBp);
    module.Emit3(kPopRange, Reg::kBp, 2);
    module.Emit2(0xD8, 0xFE);  // ret; nop
    // Patched after LoadOperand, which may still emit code; a frameSize of 32 is stored as -32, or
    // 0xFFFFFFE0.
    module.PatchWord(frameImmediate_, static_cast<u32>(-static_cast<i32>(compiler->frameSize)));
    compiler_test::MakerRunner runner(module);
    const char16_t* message = runner.Call(0);
    *value = runner.Context().r[0];
    return message == nullptr;
}

}  // namespace Pellion::Testing
