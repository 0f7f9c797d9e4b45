// PLContext: structure declarations and the fields of their bodies.
#include "script/builtins/memory/structure_class.h"
#include "script/core/context.h"
#include "script/parse/code.h"
#include "script/parse/code_stream.h"

namespace Pellion {

namespace {

// Declares script structures and adds fields to them. ExecuteStructDeclaration finds or creates
// the class for a name, links its bases, initialises it and then hands the body to DefineBody, in
// that order. DeclareStructField reads the array length or initial value after a field name and
// passes the result to the owner's AddField. Errors are left in pendingException_, which is tested
// after the steps that evaluate script code.
SSystem::SString StructNameWithSuffix(const SSystem::SString& name, const char16_t* suffix) {
    SSystem::SString message(name);
    message += suffix;
    return message;
}

}  // namespace

void PLContext::ExecuteStructDeclaration(PLCodeStream& stream, PLClass* owner) {
    PLCode* symbol = stream.MatchSymbol(nullptr);
    if (!symbol) {
        RaiseError(u"構造体名が指定されていません");
        return;
    }
    const SSystem::SString& name = static_cast<PLCodeSymbol*>(symbol)->GetName();
    PLObject* holder = LookupVariable(NameOf(name));
    if (pendingException_) {
        ReleaseObject(holder);
        return;
    }
    PLStructuredPointerClass* cls =
        holder ? AsStructureClass(holder) : AsStructureClass(FindClass(NameOf(name)));
    // The name is already taken by something other than a structure, either as a variable or as a
    // class.
    if (!cls && (holder || FindClass(NameOf(name)))) {
        ReleaseObject(holder);
        RaiseError(StructNameWithSuffix(name, u" は構造体ではありません"));
        return;
    }
    if (!cls) {
        cls = new PLStructuredPointerClass(classCache_[kCacheClass], NameOf(name));
        if (!DefineDeclaredClass(cls, name, owner, holder))
            return;
    } else if (!holder) {
        // An existing class gets a reference of its own, so the exits below can release holder in
        // the same way for old and new classes.
        cls->AddRef();
        holder = cls;
    }
    // "struct A;" only makes the name known. The class stays uninitialised, so a later declaration
    // can still supply the body.
    if (stream.MatchOperator(kOpSemicolon)) {
        ReleaseObject(holder);
        return;
    }
    if (cls->IsInitialized()) {
        RaiseError(StructNameWithSuffix(name, u" 構造体が二重定義されています"));
        ReleaseObject(holder);
        return;
    }
    if (stream.MatchKeyword(kKeywordExtends)) {
        bool first = true;
        do {
            PLStructuredPointerClass* base = AsStructureClass(ParseType(stream));
            if (!base) {
                RaiseError(u"派生元構造体が不正です");
                break;
            }
            // In "struct C extends A, B", A becomes the super structure and B is added as a
            // further base.
            if (first)
                cls->SetSuperStructure(this, base);
            else
                cls->AddBaseStructure(this, base);
            first = false;
        } while (!pendingException_ && stream.MatchOperator(kOpComma));
    }
    if (pendingException_) {
        ReleaseObject(holder);
        return;
    }
    // From here on IsInitialized blocks a second definition, so the bases have to be set before
    // this call.
    cls->Initialize(this);
    DefineBody(stream, cls, u"構造体実装がありません");
    ReleaseObject(holder);
}

// A count of 0 means a plain field. A length and an initial value are never passed together, as
// they come from separate branches.
void PLContext::DeclareStructField(PLCodeStream& stream, u32 modifiers, PLClass* type,
                                   PLStructuredPointerClass* owner, PLName name) {
    u32 count = 0;
    PLObject* initialValue = nullptr;
    if (PLParenthesis* group = stream.MatchGroup(kBracketSquare)) {
        PLCodeStream inner(group);
        PLObject* value = Evaluate(inner, 0);
        if (pendingException_) {
            ReleaseObject(value);
            return;
        }
        i64 n = 0;
        const bool integral = value && value->IsInteger() && value->GetInteger(n);
        ReleaseObject(value);
        // A count must give at least one element and fit the layout's
        // 32-bit sizes.
        if (!integral || n <= 0 || n > 0xFFFFFFFF) {
            RaiseError(u"構造体メンバの配列長が不正です");
            return;
        }
        // The range check makes this cast exact: 4294967295 still fits, while 4294967296 would
        // wrap to 0 and read as a plain field.
        count = static_cast<u32>(n);
        if (stream.MatchGroup(kBracketSquare)) {
            RaiseError(u"構造体メンバに多次元配列は使用できません");
            return;
        }
    } else if (stream.MatchOperator(kOpAssign)) {
        initialValue = Evaluate(stream, 1);
        if (pendingException_) {
            ReleaseObject(initialValue);
            return;
        }
    }
    owner->AddField(this, name, type, modifiers, count, initialValue);
    ReleaseObject(initialValue);
    // An array takes no initial value. This is found after the field has been added, so the error
    // does not take the field back out.
    if (!pendingException_ && count && PLCodeStream::IsOperator(stream.Peek(0), kOpAssign))
        RaiseError(u"構造体メンバの初期値が記述されています");
}

}  // namespace Pellion
