// PLContext: class, function, variable and constructor declarations.
#include "script/builtins/memory/structure_class.h"
#include "script/class/class.h"
#include "script/class/function_object.h"
#include "script/core/context.h"
#include "script/core/generic_object.h"
#include "script/core/machine_services.h"
#include "script/parse/code.h"
#include "script/parse/code_stream.h"

namespace Pellion {

namespace {

// Runs class, function, variable and constructor declarations as they are read from the token
// stream. The modifier and type keyword entries gather attributes and a type, then DeclareMember
// looks at the next tokens to choose between function, variable and constructor. The owner
// argument decides where the result goes: without one it is defined in the current scope, with one
// it lands in the class's function table, its static members, its instance template or a structure
// field. A class body is run as statements in a frame of its own, with the class passed along as
// owner. Errors are raised on the context and noticed through pendingException_, so references
// held locally are given up before returning.
SSystem::SString WithSuffix(const SSystem::SString& name, const char16_t* suffix) {
    SSystem::SString message(name);
    message += suffix;
    return message;
}

// "synchronized" and "const" of a declaration become the prototype's flags
// and leave the modifier word.
u32 MoveCallFlags(PLFunctionPrototype* prototype, u32 modifiers) {
    // The two flags belong to a prototype rather than to the function object, because one function
    // object can collect several prototypes, each with its own setting.
    if (modifiers & kAttributeSynchronized)
        prototype->AddFlags(PLFunctionPrototype::kFlagSynchronized);
    if (modifiers & kAttributeConst)
        prototype->AddFlags(PLFunctionPrototype::kFlagConst);
    return modifiers & ~(kAttributeSynchronized | kAttributeConst);
}

// The cast is unchecked, so pass only a token that MatchSymbol returned or whose kind was tested
// as kCodeSymbol. The result is a reference into the token, not a copy.
const SSystem::SString& SymbolName(PLCode* token) {
    return static_cast<PLCodeSymbol*>(token)->GetName();
}

}  // namespace

// Runs the curly group as statements with cls as their owner, which is how member declarations
// inside the body reach the class. If there is no group it raises missingMessage, so each caller
// can word its own error.
void PLContext::DefineBody(PLCodeStream& stream, PLClass* cls, const char16_t* missingMessage) {
    PLParenthesis* body = stream.MatchGroup(kBracketCurly);
    if (!body) {
        RaiseError(missingMessage);
        return;
    }
    // No release matches this in the method: the reference goes to the frame together with cls.
    cls->AddRef();
    PushFrame(nullptr, cls, kAccessPrivate, false, nullptr);
    PLCodeStream inner(body);
    ExecuteStatements(inner, cls);
    // The frame is popped even when the body raised, which keeps the frame stack balanced.
    // AfterDeclare is run only for a body that finished without an exception.
    PopFrame();
    if (!pendingException_)
        cls->AfterDeclare(this);
    stream.SkipOptional(kOpSemicolon);
}

// On success holder owns a reference that the caller must release. On failure that reference has
// already been released here, so the caller must return without touching holder or cls.
bool PLContext::DefineDeclaredClass(PLClass* cls, const SSystem::SString& name, PLClass* owner,
                                    PLObject*& holder) {
    cls->SetDeclaredInScript(machine_);
    // Two references are in play: one goes with DefineVariable into the scope, this one stays in
    // holder and keeps cls alive for the caller.
    cls->AddRef();
    holder = cls;
    DefineVariable(NameOf(name), cls);
    if (pendingException_) {
        ReleaseObject(holder);
        return false;
    }
    cls->SetOuterClass(owner);
    return true;
}

// Handles three forms: a forward declaration such as `class A;`, a qualified one such as `class
// A.B;`, and a full definition with a body. Throughout, holder owns the reference and cls is only
// a typed view of it, so once the look-up is done each return has to release holder, here or in
// DefineDeclaredClass.
void PLContext::ExecuteClassDeclaration(PLCodeStream& stream, PLClass* owner) {
    const bool native = stream.MatchKeyword(kKeywordNative) != nullptr;
    PLCode* symbol = stream.MatchSymbol(nullptr);
    if (!symbol) {
        RaiseError(u"クラス名が指定されていません");
        return;
    }
    const SSystem::SString& name = SymbolName(symbol);
    PLClass* cls = nullptr;
    // A variable in scope is preferred to a class found by FindClass. The look-up can also fail
    // with an exception, which is not the same as finding nothing, hence the test that follows.
    PLObject* holder = LookupVariable(NameOf(name));
    if (pendingException_) {
        ReleaseObject(holder);
        return;
    }
    if (holder) {
        // The name may belong to a variable that points at a class, so the type test is made on
        // the target.
        PLObject* target = holder->Dereference();
        if (!target || target->GetTypeCode() != kTypeClass) {
            ReleaseObject(holder);
            RaiseError(WithSuffix(name, u" はクラスではありません"));
            return;
        }
        cls = static_cast<PLClass*>(target);
    } else {
        cls = FindClass(NameOf(name));
    }
    bool made = false;
    if (!cls) {
        cls = new PLClass(classCache_[kCacheClass], NameOf(name));
        if (!DefineDeclaredClass(cls, name, owner, holder))
            return;
        // The native keyword counts only for a class created here; on one that already existed it
        // is read and has no effect.
        cls->SetNative(native);
        made = true;
    } else if (!holder) {
        // FindClass gives a class without a reference for the caller, so one is added to let
        // holder be released the same way on all paths.
        cls->AddRef();
        holder = cls;
    }
    // An initialized class may be named again only as `class A;`, which is accepted quietly;
    // `class A {` raises the duplicate error. A following member or scope operator is let through,
    // since A is then just the start of a path to a nested class.
    if (!made && cls->IsInitialized() && !PLCodeStream::IsOperator(stream.Peek(0), kOpMember) &&
        !PLCodeStream::IsOperator(stream.Peek(0), kOpScope)) {
        if (!stream.MatchOperator(kOpSemicolon))
            RaiseError(WithSuffix(name, u" クラスが二重定義されています"));
        ReleaseObject(holder);
        return;
    }
    bool qualified = false;
    // Walks the path one name at a time and creates what is missing: for `class A.B.C;` B is
    // looked up or made in A, then C in B. After each step holder and cls stand for the class just
    // reached.
    while (stream.MatchOperator(kOpMember) || stream.MatchOperator(kOpScope)) {
        qualified = true;
        PLCode* part = stream.MatchSymbol(nullptr);
        if (!part) {
            RaiseError(u"クラス名が指定されていません");
            ReleaseObject(holder);
            return;
        }
        PLObject* member = cls->FindMember(this, NameOf(SymbolName(part)));
        if (member && member->GetTypeCode() != kTypeClass) {
            ReleaseObject(member);
            RaiseError(WithSuffix(SymbolName(part), u" はクラス名ではありません"));
            ReleaseObject(holder);
            return;
        }
        if (!member) {
            auto* nested = new PLClass(classCache_[kCacheClass], NameOf(SymbolName(part)));
            nested->SetDeclaredInScript(machine_);
            // DefineMember returns a counted reference that becomes the next holder, or null when
            // the definition failed.
            member = cls->DefineMember(this, NameOf(SymbolName(part)), nested);
            if (!member) {
                ReleaseObject(holder);
                return;
            }
        }
        // The outer class is released only now, because until this point cls was needed for the
        // search and the definition.
        ReleaseObject(holder);
        holder = member;
        cls = static_cast<PLClass*>(member);
    }
    // A qualified name can only declare. It has to end with a semicolon, so a body cannot be given
    // through a path.
    if (qualified) {
        if (!stream.MatchOperator(kOpSemicolon))
            RaiseError(u"クラス宣言の文末に ';' がありません");
        ReleaseObject(holder);
        return;
    }
    // Leaves before Initialize is reached, so a later declaration of the same class can still
    // supply the base and the body.
    if (stream.MatchOperator(kOpSemicolon)) {
        ReleaseObject(holder);
        return;
    }
    PLClass* superClass = classCache_[kCacheObject];
    if (stream.MatchKeyword(kKeywordExtends)) {
        superClass = ParseType(stream);
        if (!superClass) {
            RaiseError(u"派生元クラスの指定が不正です");
            ReleaseObject(holder);
            return;
        }
        if (AsStructureClass(superClass)) {
            RaiseError(u"クラスが構造体から派生しています");
            ReleaseObject(holder);
            return;
        }
    }
    // An existing base is kept, and a class is not made its own base, which would otherwise happen
    // when the class in the kCacheObject slot is itself being declared.
    if (superClass && superClass != cls && !cls->GetSuperClass())
        cls->SetSuperClass(this, superClass);
    // Errors in this list only break out of the loop; the pending exception is then handled once,
    // below, where holder is released.
    if (!pendingException_ && stream.MatchKeyword(kKeywordImplements)) {
        do {
            PLClass* implemented = ParseType(stream);
            if (!implemented) {
                RaiseError(u"実装インターフェースの指定が不正です");
                break;
            }
            if (AsStructureClass(implemented)) {
                RaiseError(u"クラスが構造体から派生しています");
                break;
            }
            cls->AddInterface(this, implemented);
        } while (!pendingException_ && stream.MatchOperator(kOpComma));
    }
    if (pendingException_) {
        ReleaseObject(holder);
        return;
    }
    cls->Initialize(this);
    // The template has to exist before the body runs, because non-static variables of the body are
    // defined in it. One that is already there is kept.
    if (!cls->GetInstanceTemplate())
        cls->SetInstanceTemplate(this, new PLGenericObject(cls, kTypeGenericObject));
    DefineBody(stream, cls, u"クラス実装がありません");
    ReleaseObject(holder);
}

void PLContext::ExecuteFunctionDeclaration(PLCodeStream& stream, PLClass* owner) {
    PLClass* returnClass = nullptr;
    // A round group as the second token means the first one is the name: `function f(a)` has no
    // type and gets the var class. In `function int f(a)` the second token is f, so a type is read
    // first. After void, returnClass stays null.
    if (PLCodeStream::IsGroup(stream.Peek(1), kBracketRound)) {
        returnClass = classCache_[kCacheVar];
    } else if (!stream.MatchKeyword(kKeywordVoid)) {
        returnClass = ParseType(stream);
        if (!returnClass) {
            RaiseError(u"関数の評価型が不正です");
            return;
        }
    }
    PLCode* symbol = stream.MatchSymbol(nullptr);
    PLParenthesis* parameters = symbol ? stream.MatchGroup(kBracketRound) : nullptr;
    if (!symbol || !parameters) {
        RaiseError(u"関数名がありません");
        return;
    }
    PLFunctionPrototype* prototype = ParsePrototypeGroup(parameters, u"関数の引数の書式が不正です");
    if (!prototype)
        return;
    prototype->SetReturnClass(returnClass);
    PLParenthesis* body = stream.MatchGroup(kBracketCurly);
    if (!body) {
        // Nothing else owns the prototype until it is handed to a function object, so earlier
        // exits must delete it.
        delete prototype;
        RaiseError(u"関数の実装がありません");
        return;
    }
    prototype->SetBody(body);
    prototype->SetScope(GetCurrentScope());
    stream.SkipOptional(kOpSemicolon);
    const PLName name = NameOf(SymbolName(symbol));
    if (owner) {
        prototype->SetOwnerClass(owner);
        // Declarations of one name in a class share a function object and add a prototype each, so
        // `f(int)` and a later `f(String)` both remain available.
        PLFunctionObject* function = owner->FindFunction(name);
        if (!function) {
            function = NewScriptFunction(nullptr, classCache_[kCacheFunction]);
            // One reference goes to the class with SetFunction, the other is the local one
            // released below. That makes a new object and one returned by FindFunction end the
            // same way.
            function->AddRef();
            owner->SetFunction(this, name, function);
        }
        function->AddPrototype(prototype, true);
        ReleaseObject(function);
        return;
    }
    // Outside a class nothing is merged: each declaration makes a new function object and defines
    // it under the name.
    PLFunctionObject* function = NewScriptFunction(prototype, classCache_[kCacheFunction]);
    function->SetName(name);
    DefineVariable(name, function);
}

// Collects modifiers until a type or some other keyword appears, then hands over to a single
// declaration. The first modifier was already consumed by the caller and arrives as keyword.
void PLContext::ExecuteModifiers(PLCodeStream& stream, u32 keyword, PLClass* owner) {
    u32 modifiers = 0;
    // Returns false for a keyword that is not a modifier, which ends the collecting. Access levels
    // share the bits of kAccessMask and the last one wins: private followed by protected leaves
    // kAccessProtected, and public is the zero value of the mask.
    auto apply = [&modifiers](u32 k) {
        switch (k) {
            case kKeywordSynchronized:
                modifiers |= kAttributeSynchronized;
                return true;
            case kKeywordStatic:
                modifiers |= kAttributeStatic;
                return true;
            case kKeywordAbstract:
                modifiers |= kAttributeAbstract;
                return true;
            case kKeywordNative:
                modifiers |= kAttributeNative;
                return true;
            case kKeywordConst:
                modifiers |= kAttributeConst;
                return true;
            case kKeywordExtern:
                modifiers |= kAttributeExtern;
                return true;
            case kKeywordPublic:
                modifiers &= ~kAccessMask;
                return true;
            case kKeywordProtected:
                modifiers = (modifiers & ~kAccessMask) | kAccessProtected;
                return true;
            case kKeywordPrivate:
                modifiers = (modifiers & ~kAccessMask) | kAccessPrivate;
                return true;
            default:
                return false;
        }
    };
    apply(keyword);
    while (true) {
        PLCode* token = stream.Peek(0);
        if (token && token->GetKind() == kCodeControl) {
            const u32 next = static_cast<PLCodeControl*>(token)->GetKeyword();
            stream.Skip();
            if (apply(next))
                continue;
            if (next == kKeywordVar) {
                DeclareMember(stream, modifiers, classCache_[kCacheVar], 3, owner);
            } else if (next == kKeywordVoid) {
                // A null type stands for void: functions accept it, DeclareVariables rejects it.
                DeclareMember(stream, modifiers, nullptr, 3, owner);
            } else if (next >= kKeywordBoolean && next <= kKeywordDouble) {
                // Works only while the keywords from boolean to double and the cache slots from
                // kCacheBoolean keep the same order.
                PLClass* type =
                    ParseArraySuffix(stream, classCache_[kCacheBoolean + (next - kKeywordBoolean)]);
                DeclareMember(stream, modifiers, type, 3, owner);
            } else {
                // The stream has already moved past this keyword, so its position is recorded from
                // the token and the keyword is passed by value. The modifiers gathered so far are
                // not passed on.
                currentIndex_ = token->GetPosition();
                ExecuteKeywordStatement(stream, next, owner);
            }
            return;
        }
        if (PLClass* type = ParseType(stream))
            DeclareMember(stream, modifiers, type, 3, owner);
        else if (!pendingException_)
            RaiseError(u"アクセス修飾子が無効です");
        return;
    }
}

void PLContext::ExecuteTypeKeyword(PLCodeStream& stream, u32 keyword, PLClass* owner) {
    PLClass* type = nullptr;
    if (keyword == kKeywordVar)
        type = classCache_[kCacheVar];
    else if (keyword != kKeywordVoid)
        type = ParseArraySuffix(stream, classCache_[kCacheBoolean + (keyword - kKeywordBoolean)]);
    DeclareMember(stream, 0, type, 3, owner);
}

// The allowed argument is a bit set: 1 permits variables and 2 permits functions and constructors,
// so the callers' 3 permits both. The type is already consumed, and the stream stands at the name.
void PLContext::DeclareMember(PLCodeStream& stream, u32 modifiers, PLClass* type, u32 allowed,
                              PLClass* owner) {
    PLCode* name = stream.Peek(0);
    if (name && name->GetKind() == kCodeSymbol) {
        // The token after the name decides: `int f(` is a function, `int n = 1` or `int n;` a
        // variable list.
        if ((allowed & 2) && PLCodeStream::IsGroup(stream.Peek(1), kBracketRound)) {
            stream.Skip();
            PLParenthesis* group = stream.MatchGroup(kBracketRound);
            DeclareFunctionMember(stream, modifiers, type, owner, NameOf(SymbolName(name)), group);
            return;
        }
        DeclareVariables(stream, modifiers, type, allowed, owner);
        return;
    }
    // In `A(int n) { }` inside class A, the A has already been read as a type. A type equal to the
    // owner, followed by a round group instead of a name, is therefore a constructor.
    if (owner && type == owner && (allowed & 2)) {
        if (PLParenthesis* group = stream.MatchGroup(kBracketRound)) {
            DeclareConstructor(stream, modifiers, owner, group);
            return;
        }
    }
    RaiseError(u"定義名が記述されていません");
}

void PLContext::DeclareFunctionMember(PLCodeStream& stream, u32 modifiers, PLClass* type,
                                      PLClass* owner, PLName name, PLParenthesis* group) {
    PLFunctionPrototype* prototype = ParsePrototypeGroup(group, u"関数の引数の書式が不正です");
    if (!prototype)
        return;
    modifiers = MoveCallFlags(prototype, modifiers);
    prototype->SetReturnClass(type);
    prototype->SetScope(GetCurrentScope());
    prototype->SetOwnerClass(owner);
    // Abstract and native functions are declared without a body; the others must have one.
    if (!(modifiers & (kAttributeAbstract | kAttributeNative))) {
        PLParenthesis* body = stream.MatchGroup(kBracketCurly);
        if (!body) {
            delete prototype;
            RaiseError(u"関数の実装がありません");
            return;
        }
        prototype->SetBody(body);
    }
    stream.SkipOptional(kOpSemicolon);
    // This marks the function object itself as constant. A const written in the declaration is a
    // separate matter and was moved to the prototype by MoveCallFlags.
    const u32 attributes = modifiers | kAttributeConst;
    if (owner && (modifiers & kAttributeStatic)) {
        // Static functions live among the class's members, where variables live too, so the name
        // may already belong to something that is not a function.
        PLObject* found = owner->FindMember(this, name);
        if (found && found->GetTypeCode() != kTypeFunction) {
            ReleaseObject(found);
            delete prototype;
            RaiseError(u"関数名が重複しています");
            return;
        }
        if (!found) {
            PLFunctionObject* function = NewScriptFunction(nullptr, classCache_[kCacheFunction]);
            function->SetName(name);
            // Attributes are set only when the object is made. Further overloads of the name add a
            // prototype and keep the attributes of the first.
            function->SetAttributes(attributes);
            found = owner->DefineMember(this, name, function);
            if (!found) {
                delete prototype;
                return;
            }
        }
        static_cast<PLFunctionObject*>(found)->AddPrototype(prototype, true);
        ReleaseObject(found);
        return;
    }
    if (owner) {
        PLFunctionObject* function = owner->FindFunction(name);
        if (!function) {
            function = NewScriptFunction(nullptr, classCache_[kCacheFunction]);
            function->SetAttributes(attributes);
            function->AddRef();
            owner->SetFunction(this, name, function);
        }
        function->AddPrototype(prototype, true);
        ReleaseObject(function);
        return;
    }
    PLFunctionObject* function = NewScriptFunction(prototype, classCache_[kCacheFunction]);
    function->SetName(name);
    function->SetAttributes(attributes);
    DefineVariable(name, function);
}

// Constructors have no return class and always need a body, whatever the modifiers say.
void PLContext::DeclareConstructor(PLCodeStream& stream, u32 modifiers, PLClass* owner,
                                   PLParenthesis* group) {
    PLFunctionPrototype* prototype = ParsePrototypeGroup(group, u"構築関数の引数の書式が不正です");
    if (!prototype)
        return;
    modifiers = MoveCallFlags(prototype, modifiers);
    prototype->SetScope(GetCurrentScope());
    prototype->SetOwnerClass(owner);
    PLParenthesis* body = stream.MatchGroup(kBracketCurly);
    if (!body) {
        delete prototype;
        RaiseError(u"関数の実装がありません");
        return;
    }
    prototype->SetBody(body);
    stream.SkipOptional(kOpSemicolon);
    // All constructors of a class are prototypes of one function object kept under this name. Its
    // attributes are set anew each time, so those of the latest declaration apply to all.
    PLFunctionObject* function = owner->FindFunction(u"<init>");
    if (!function) {
        function = NewScriptFunction(nullptr, classCache_[kCacheFunction]);
        function->AddRef();
        owner->SetFunction(this, u"<init>", function);
    }
    function->SetAttributes(modifiers);
    function->AddPrototype(prototype, true);
    ReleaseObject(function);
}

// Returns false only if the type could make no variable. Other errors, for example in the
// initializer, return true and show in pendingException_, so the caller has to test both.
bool PLContext::DeclareVariable(PLCodeStream& stream, u32 modifiers, PLClass* type, PLClass* owner,
                                PLName name) {
    PLObject* variable = type->NewVariable(this);
    if (!variable)
        return false;
    variable->SetAttributes(modifiers);
    // The definition takes one reference; this second one keeps the variable usable for the
    // initializer below.
    variable->AddRef();
    if (!owner) {
        DefineVariable(name, variable);
        if (modifiers & kAttributeStatic)
            RaiseError(u"static は不正な修飾です");
    } else if (modifiers & kAttributeStatic) {
        ReleaseObject(owner->DefineMember(this, name, variable));
    } else {
        // Instance variables go into the class's template object rather than into the class. The
        // template is made here if the class has none yet.
        PLObject* instanceTemplate = owner->GetInstanceTemplate();
        if (!instanceTemplate) {
            instanceTemplate = new PLGenericObject(owner, kTypeGenericObject);
            owner->SetInstanceTemplate(this, instanceTemplate);
        }
        ReleaseObject(instanceTemplate->DefineMember(this, name, variable));
    }
    // The variable is defined before its initializer runs, and an error raised above suppresses
    // the initializer. Evaluating at precedence 1 leaves a comma unread, so in `a = 1, b = 2` it
    // remains for DeclareVariables.
    if (!pendingException_ && stream.MatchOperator(kOpAssign)) {
        PLObject* value = Evaluate(stream, 1);
        if (!pendingException_ && value)
            ReleaseObject(variable->Assign(this, value));
        ReleaseObject(value);
    }
    ReleaseObject(variable);
    return true;
}

void PLContext::DeclareVariables(PLCodeStream& stream, u32 modifiers, PLClass* type, u32 allowed,
                                 PLClass* owner) {
    if (!type || !(allowed & 1)) {
        RaiseError(u"void 変数は定義できません");
        return;
    }
    while (true) {
        PLCode* symbol = stream.MatchSymbol(nullptr);
        if (!symbol) {
            RaiseError(u"変数定義で、',' の後に変数名がありません");
            return;
        }
        const PLName name = NameOf(SymbolName(symbol));
        // A non-static variable of a structure class becomes a field of the structure. Static ones
        // take the ordinary route even there.
        PLStructuredPointerClass* structure =
            owner && !(modifiers & kAttributeStatic) ? AsStructureClass(owner) : nullptr;
        if (structure)
            DeclareStructField(stream, modifiers, type, structure, name);
        else if (!DeclareVariable(stream, modifiers, type, owner, name))
            return;
        if (pendingException_)
            return;
        // After a comma the loop requires another name, so `int a, ;` raises an error.
        if (stream.MatchOperator(kOpComma))
            continue;
        // The end of the stream serves as well as a semicolon, so the last declaration in a group
        // may omit it.
        if (!stream.AtEnd() && !stream.MatchOperator(kOpSemicolon))
            RaiseError(u"変数の初期値と次の変数が ',' で区切られていません");
        return;
    }
}

}  // namespace Pellion
