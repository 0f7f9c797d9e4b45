// Scopes and local variables: frame slots below bp, linked slots chained
// through yp, and the code that initialises and releases them.
//
// A linked slot (object references and typed pointers) is four words from
// its lowest address: the value, the link to the previous yp, the kind (1
// object, 0 typed pointer) and the reference the variable owns. yp points
// at the link word of the newest linked slot.
#include <algorithm>
#include <cstdint>

#include "script/compiler/compiler.h"
#include "script/compiler/emit/module_maker.h"

namespace Pellion {

namespace {

using ULCZerova2::Reg::kAcc;
using ULCZerova2::Reg::kBp;
using ULCZerova2::Reg::kOne;
using ULCZerova2::Reg::kYp;
using ULCZerova2::Reg::kZero;

constexpr u32 kWide = 0;  // the "64" memory type
constexpr i32 kLinkedSize = 32;
constexpr i32 kPlainSize = 8;
constexpr i32 kPairSize = 16;

bool NameBefore(const std::unique_ptr<PLCompiler::NamedVariable>& entry, PLName name) {
    return NameOf(entry->name) < name;
}

}  // namespace

PLCompiler::Scope* PLCompiler::PushScope() {
    i32 used = 0;
    for (const Scope* s : scopes)
        used += s->size;
    auto* scope = new Scope();
    scope->base = -used;
    scopes.push_back(scope);
    return scope;
}

PLCompiler::Scope* PLCompiler::PopScope() {
    if (scopes.empty())
        return nullptr;
    Scope* scope = scopes.back();
    scopes.pop_back();
    return scope;
}

PLCompiler::Variable* PLCompiler::DeclareVariable(const SSystem::SString& name, PLClass* cls,
                                                  bool numberPair, u32 declaration) {
    if (scopes.empty())
        PushScope();
    Scope* scope = scopes.back();
    Variable v;
    v.valueType = ClassToValueType(cls, &v.isPointer);
    v.declaration = declaration;
    if (!numberPair && !v.isPointer && v.valueType >= kTypeInt8 && v.valueType <= kTypeInt64 &&
        declaration != kNoDeclaration &&
        std::binary_search(integerObjects.begin(), integerObjects.end(), declaration)) {
        v.valueType = kTypeObject;
        v.integerObject = 1;
        integerObjectsDeclared = 1;
    }
    v.numberPair = numberPair ? 1 : 0;
    numberPairsDeclared |= v.numberPair;
    v.linked = !numberPair && (v.isPointer || v.valueType == kTypeObject);
    v.size = v.linked ? kLinkedSize : (numberPair ? kPairSize : kPlainSize);
    v.declaredClass = cls;
    v.slotOffset = scope->base - scope->size - static_cast<i32>(v.size);
    v.refOffset = v.linked ? v.slotOffset + 24 : v.slotOffset;
    scope->size += static_cast<i32>(v.size);
    frameSize = std::max(frameSize, static_cast<u32>(scope->size - scope->base));

    const PLName key = NameOf(name);
    auto place =
        std::lower_bound(scope->variables.begin(), scope->variables.end(), key, NameBefore);
    if (!key.empty() && place != scope->variables.end() && NameOf((*place)->name) == key) {
        SSystem::SString message(name);
        message += u" は二重定義です";
        RaiseError(message);
    }
    auto entry = std::make_unique<NamedVariable>();
    entry->name = name;
    entry->variable = v;
    Variable* result = &entry->variable;
    scope->variables.insert(place, std::move(entry));
    return result;
}

PLCompiler::Variable* PLCompiler::FindVariable(PLName name) const {
    for (auto s = scopes.rbegin(); s != scopes.rend(); ++s) {
        const auto& vars = (*s)->variables;
        auto place = std::lower_bound(vars.begin(), vars.end(), name, NameBefore);
        if (place != vars.end() && NameOf((*place)->name) == name)
            return &(*place)->variable;
    }
    return nullptr;
}

void PLCompiler::BorrowVariable(Variable* v) {
    // Its slot keeps the size it was declared with; only the word at the
    // slot's start is used.
    v->linked = 0;
    v->borrowed = 1;
    v->refOffset = v->slotOffset;
}

void PLCompiler::InitializeVariable(Variable* v, bool withNumber) {
    if (v->numberPair) {
        // 0.0, the number classes' value of a fresh variable: a real form
        // (0) and a double of all bits clear.
        module->EmitStore(kZero, kWide, kBp, v->slotOffset);
        module->EmitStore(kZero, kWide, kBp, v->slotOffset + 8);
        return;
    }
    if (!v->linked)
        return;
    CacheStore(v, kZero);
    module->EmitStore(kZero, kWide, kBp, v->refOffset);
    module->EmitStore(kYp, kWide, kBp, v->slotOffset + 8);
    module->EmitStore(v->isPointer ? kZero : kOne, kWide, kBp, v->slotOffset + 16);
    module->EmitAddImmediate(kYp, kBp, v->slotOffset + 8);
    if (withNumber && OwnsItsValue(v))
        EmitNewNumberVariable(v);
}

bool PLCompiler::OwnsItsValue(const Variable* v) const {
    return v && v->linked && !v->isPointer && !v->numberPair && !v->borrowed &&
           (v->integerObject || IsNumberClass(v->declaredClass));
}

// As the interpreter's variable of a number class, the variable owns a
// number of its own from the start (the class's null value, 0.0 of that
// class); assignments change that number in place, so no two variables
// ever share one. An integer object variable owns the integer of its class
// (0, or false for a boolean) in the same way.
void PLCompiler::EmitNewNumberVariable(Variable* v) {
    Flush();
    TemporaryState saved;
    SaveTemporaries(saved);
    module->EmitMove(kAcc, kZero);
    module->EmitPush(kAcc);
    module->EmitMoveImmediate64(
        kAcc, static_cast<u64>(reinterpret_cast<std::uintptr_t>(v->declaredClass)));
    module->EmitPush(kAcc);
    EmitNativeCall(u"__npl_new_Object", 2);
    RestoreTemporaries(saved);
    module->EmitStore(kAcc, kWide, kBp, v->refOffset);
    CacheStore(v, kAcc);
}

void PLCompiler::ReleaseVariable(Variable* v) {
    if (v->linked) {
        // Skips the release when the variable owns nothing.
        const i32 t = AllocTemporary();
        module->EmitLoad(ULCZerova2::Reg::kAcc, kWide, kBp, v->refOffset);
        module->EmitMove(static_cast<u32>(t), ULCZerova2::Reg::kAcc);
        module->Emit3(ULCZerova2::Op::kCmpEq, static_cast<u32>(t), kZero);
        const u32 skip = module->EmitConditionalJump(static_cast<u32>(t), 0);
        FreeTemporary(t);
        CacheFlush(false);
        module->EmitStore(kZero, kWide, kBp, v->refOffset);
        EmitReleaseReference(ULCZerova2::Reg::kAcc, !v->isPointer);
        CacheReload();
        module->PatchJump(skip, module->GetCodePosition());
        module->EmitLoad(kYp, kWide, kYp, 0);
    }
    CacheForget(v);
}

void PLCompiler::ReleaseVariables(const std::vector<Variable*>& variables) {
    // Runs of object variables go to one native each; a typed pointer's
    // variable ends a run, so the releases keep their order.
    std::vector<Variable*> run;
    auto flush = [&] {
        if (run.size() == 1)
            ReleaseVariable(run[0]);
        else if (!run.empty())
            ReleaseObjectVariables(run);
        run.clear();
    };
    for (Variable* v : variables) {
        if (!v->linked) {
            CacheForget(v);
            continue;
        }
        if (v->isPointer) {
            flush();
            ReleaseVariable(v);
            continue;
        }
        run.push_back(v);
        if (run.size() == kReleaseRunLimit)
            flush();
    }
    flush();
}

// The owned words of the variables, read and cleared, go to one
// "__npl_release_refs" (pushed in order, so the first variable's word lies
// deepest; the native releases from there and skips words that are 0);
// then the variables leave the yp chain, one link each.
void PLCompiler::ReleaseObjectVariables(const std::vector<Variable*>& variables) {
    CacheFlush(false);
    const u32 n = static_cast<u32>(temporaries.count);
    if (n)
        module->EmitPushRange(ULCZerova2::Reg::kFirstTemporary, n);
    for (Variable* v : variables) {
        module->EmitLoad(ULCZerova2::Reg::kAcc, kWide, kBp, v->refOffset);
        module->EmitPush(ULCZerova2::Reg::kAcc);
        module->EmitStore(kZero, kWide, kBp, v->refOffset);
    }
    module->EmitMoveInteger(ULCZerova2::Reg::kAcc, static_cast<i64>(variables.size()));
    module->EmitPush(ULCZerova2::Reg::kAcc);
    EmitNativeCall(u"__npl_release_refs", static_cast<u32>(variables.size()) + 1);
    if (n)
        module->Emit3(ULCZerova2::Op::kPopRange, ULCZerova2::Reg::kFirstTemporary, n);
    CacheReload();
    for (Variable* v : variables) {
        module->EmitLoad(kYp, kWide, kYp, 0);
        CacheForget(v);
    }
}

void PLCompiler::ReleaseScopeVariables(Scope* scope) {
    std::vector<Variable*> variables;
    for (const auto& entry : scope->variables)
        variables.push_back(&entry->variable);
    ReleaseVariables(variables);
}

void PLCompiler::ReleaseAllVariables() {
    std::vector<Variable*> variables;
    for (auto s = scopes.rbegin(); s != scopes.rend(); ++s)
        for (const auto& entry : (*s)->variables)
            variables.push_back(&entry->variable);
    ReleaseVariables(variables);
}

}  // namespace Pellion
