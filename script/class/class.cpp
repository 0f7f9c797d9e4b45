// PLClass: class objects, derivation, lookup, construction and the
// declaration operations of native class bindings.
#include "script/class/class.h"

#include <functional>
#include <unordered_set>
#include <vector>

#include "runtime/parse/parser_error.h"
#include "script/class/dynamic_object.h"
#include "script/class/function_object.h"
#include "script/core/context.h"
#include "script/core/machine_services.h"
#include "script/core/nesting_guard.h"
#include "script/core/reference.h"
#include "script/parse/code.h"
#include "script/parse/code_stream.h"

PL_IMPLEMENT_CLASS(PLClass, PLNamespace);

namespace Pellion {

namespace {

// Guards the casts to PLFunctionObject in this file; null counts as no function.
bool IsFunctionObject(PLObject* value) {
    return value && value->GetTypeCode() == kTypeFunction;
}

}  // namespace

PLClass::PLClass(PLClass* classOfClasses, PLName name)
    : PLNamespace(classOfClasses, kTypeClass), name_(name.data(), static_cast<int>(name.size())) {}

PLClass::~PLClass() {
    // Leaves the machine's list first, so that it keeps no pointer to a destroyed class. The field
    // is null if the class was never entered or the machine has gone.
    if (machine_)
        machine_->ForgetScriptClass(this);
    DropTemplateAndFunctions(nullptr);
}

void PLClass::SetDeclaredInScript(PLMachineServices* machine) {
    declaredInScript_ = true;
    // A class is entered once: later calls find machine_ set. A call without a machine sets just
    // the flag, and a later one can still enter the class.
    if (machine && !machine_) {
        machine_ = machine;
        machine->NoteScriptClass(this);
    }
}

// Moves each field to a local and clears it before the first release. A release may destroy
// objects that lead back to this class, and they must find empty fields rather than pointers about
// to be dropped.
void PLClass::DropTemplateAndFunctions(PLContext* ctx) {
    // The destructor and BreakReferences have no context, so a null `ctx` selects the plain
    // release.
    auto drop = [ctx](PLObject* object) {
        if (ctx)
            ctx->ReleaseObject(object);
        else
            PLObject::Release(object);
    };
    PLObject* instanceTemplate = template_;
    PLFunctionObject* init = init_;
    PLFunctionObject* finalizer = finalize_;
    PLClass* superClass = superClass_;
    template_ = nullptr;
    init_ = nullptr;
    finalize_ = nullptr;
    superClass_ = nullptr;
    SSystem::SPointerArray<PLClass> interfaces(std::move(interfaces_));
    interfaces_ = SSystem::SPointerArray<PLClass>();
    functions_.ClearWithContext(ctx);
    drop(instanceTemplate);
    drop(init);
    drop(finalizer);
    for (u32 i = 0; i < interfaces.GetLength(); ++i)
        drop(interfaces[i]);
    drop(superClass);
}

PLObject* PLClass::IsInstanceOfName(PLName name) {
    // A class object answers to "Class" directly; other names are tested against the class of
    // classes, not against what this class derives from. The result carries no added reference.
    if (name == PLName(u"Class"))
        return this;
    PLClass* cls = GetOwnClass();
    return cls && cls->IsKindOfClassName(name) ? this : nullptr;
}

void PLClass::Reset(PLContext* ctx) {
    members_.ClearWithContext(ctx);
    DropParents(ctx);
    SetAttributes(0);
    DropTemplateAndFunctions(ctx);
}

// Looks in this class first, then up the super class, then through the interfaces in the order
// they were added. The first hit wins, so a static member here hides one of the same name further
// up.
PLObject* PLClass::FindMember(PLContext* ctx, PLName name) {
    if (PLObject* found = PLNamespace::FindMember(ctx, name))
        return found;
    // The search recurses once per level of derivation. Past the nesting limit it answers null,
    // which callers cannot tell from a missing name.
    PLNestingGuard guard(nullptr);
    if (guard.Exceeded())
        return nullptr;
    if (superClass_) {
        if (PLObject* found = superClass_->FindMember(ctx, name))
            return found;
    }
    for (u32 i = 0; i < interfaces_.GetLength(); ++i) {
        if (PLObject* found = interfaces_[i]->FindMember(ctx, name))
            return found;
    }
    return nullptr;
}

PLObject* PLClass::DefineMember(PLContext* ctx, PLName name, PLObject* value) {
    PLObject* defined = PLGenericObject::DefineMember(ctx, name, value);
    // A class defined inside this one learns its outer class, from which GetFullName builds the
    // path. The link back holds no reference, so the two do not keep each other alive.
    if (defined && defined->GetTypeCode() == kTypeClass)
        static_cast<PLClass*>(defined)->SetOuterClass(this);
    return defined;
}

// ---- slots 75 to 81 ----

void PLClass::Initialize(PLContext* ctx) {
    // A class that already has a super class skips this block, its members included, and is just
    // marked initialised; InitializeDerived declares members itself.
    if (!superClass_) {
        PLClass* object = ctx->GetCachedClass(kCacheObject);
        // The class Object must not derive from itself, and it may not be cached yet while the
        // first classes are set up.
        if (object && object != this)
            SetSuperClass(ctx, object);
        DeclareMembers(ctx);
    }
    initialized_ = true;
}

// The super class is set before the members are declared because SetSuperClass discards the
// current template and copies the inherited functions. Done the other way round, a template
// installed by DeclareMembers would be lost.
void PLClass::InitializeDerived(PLContext* ctx, PLName superClassName) {
    PLClass* superClass = ctx->FindClass(superClassName);
    if (!superClass || !superClass->IsInitialized())
        ctx->RaiseError(u"派生元クラスが未定義です");
    else
        SetSuperClass(ctx, superClass);
    DeclareMembers(ctx);
    initialized_ = true;
}

void PLClass::DeclareMembers(PLContext*) {}

void PLClass::AfterDeclare(PLContext*) {}

// Copies the instance template, or makes a bare dynamic object when there is none, then runs
// "<init>" on it. The caller owns the returned reference.
PLObject* PLClass::Construct(PLContext* ctx, PLObject* arguments) {
    PLObject* instance =
        template_ ? template_->Instantiate(ctx) : new PLDynamicObject(this, kTypeDynamicObject);
    if (!instance)
        return nullptr;
    instance->HoldOwnClass();
    if (init_) {
        bool matched = false;
        PLObject* result = ctx->CallWithArray(init_, instance, arguments, false, &matched);
        // Arguments that fit no constructor prototype are an error, but an unmatched call without
        // arguments passes silently. With just "<init>(int x)" declared, constructing with no
        // argument yields an instance whose constructor has not run. A class without "<init>"
        // ignores its arguments.
        if (!matched && arguments && arguments->GetElementCount() > 0)
            ctx->RaiseError(u"構築関数の呼び出しで引数がプロトタイプに一致しません");
        // A constructor that returns a value replaces the new instance, which is released here.
        if (result) {
            ctx->ReleaseObject(instance);
            return result;
        }
    }
    return instance;
}

PLObject* PLClass::NewVariable(PLContext* ctx) {
    return ctx->NewPointer(nullptr, this);
}

// Null, or a pointer to nothing, can be assigned to a variable of any class; otherwise the value's
// class must be this one, derive from it or implement it. The mode makes no difference here.
bool PLClass::CanAssign(PLObject* value, u32) {
    PLObject* target = value ? value->Dereference() : nullptr;
    if (!target)
        return true;
    PLClass* cls = target->GetOwnClass();
    return cls && cls->IsKindOfClass(this);
}

// Follows the same rule as CanAssign, but null becomes a typed null pointer and a value of an
// unrelated class gives a null result.
PLObject* PLClass::ConvertValue(PLContext* ctx, PLObject* value, u32) {
    PLObject* target = value ? value->Dereference() : nullptr;
    if (!target)
        return ctx->NewPointer(nullptr, this);
    PLClass* cls = target->GetOwnClass();
    if (cls && cls->IsKindOfClass(this)) {
        // The other successful path returns a new object, so this one adds a reference to let the
        // caller release either alike.
        target->AddRef();
        return target;
    }
    return nullptr;
}

// ---- class operations ----

SSystem::SString PLClass::GetFullName() const {
    // The recursion ends at the outermost class. For C inside B inside A the calls return "A",
    // then "A.B", then "A.B.C".
    if (!outerClass_)
        return name_;
    SSystem::SString full = outerClass_->GetFullName();
    if (!full.AppendChar(u'.') || !full.Append(name_))
        return SSystem::SString();  // null, never a part of the name
    return full;
}

// Compares identity, and a class counts as a kind of itself.
bool PLClass::IsKindOfClass(const PLClass* other) const {
    return AnyAncestor([other](const PLClass* cls) { return cls == other; });
}

// Compares the simple name, not the full one, so classes of the same name in different outer
// classes both match.
bool PLClass::IsKindOfClassName(PLName name) const {
    return AnyAncestor([name](const PLClass* cls) { return NameOf(cls->name_) == name; });
}

bool PLClass::AnyAncestor(const std::function<bool(const PLClass*)>& test) const {
    // Most classes implement nothing: a short walk up the super classes
    // answers without allocating. Past an interface or a long chain, the
    // full walk below answers.
    constexpr int kShortChain = 32;
    const PLClass* chain = this;
    // Stops with `chain` null when the top was reached without meeting an interface, and non-null
    // when the full walk is needed. A plain chain of 32 classes ends here; with 33 the last one is
    // still untested and the walk below starts again from this class.
    for (int depth = 0; chain && depth < kShortChain; ++depth, chain = chain->superClass_) {
        if (test(chain))
            return true;
        if (chain->interfaces_.GetLength() != 0)
            break;
    }
    if (!chain)
        return false;
    // This class, its super classes and interfaces, each visited once and
    // without recursion: derivation chains may be long, and interfaces
    // shared along many paths would otherwise be walked once per path.
    std::vector<const PLClass*> pending{this};
    // Classes are marked when pushed, not when popped, so none is pending twice and even a loop
    // would end.
    std::unordered_set<const PLClass*> seen{this};
    while (!pending.empty()) {
        const PLClass* cls = pending.back();
        pending.pop_back();
        if (test(cls))
            return true;
        // The stack pops the last push first, so interfaces go in backwards and the super class
        // last. With super class S and interfaces I0 and I1 the pushes are I1, I0, S, and S is
        // tested next.
        for (u32 i = cls->interfaces_.GetLength(); i-- > 0;) {
            if (seen.insert(cls->interfaces_[i]).second)
                pending.push_back(cls->interfaces_[i]);
        }
        if (cls->superClass_ && seen.insert(cls->superClass_).second)
            pending.push_back(cls->superClass_);
    }
    return false;
}

// Derivation copies: the template and function table of the super class are duplicated as they
// stand now, so the super class must be complete beforehand. Can succeed once per class, until the
// super class is dropped.
void PLClass::SetSuperClass(PLContext* ctx, PLClass* superClass) {
    if (!superClass)
        return;
    if (superClass_) {
        ctx->RaiseError(u"クラスの多重派生は出来ません");
        return;
    }
    // The first test stops a loop, including a class deriving from itself; the second refuses a
    // class that is already an ancestor, for instance through an interface.
    if (superClass->IsKindOfClass(this) || IsKindOfClass(superClass)) {
        ctx->RaiseError(u"派生元クラスが循環しています");
        return;
    }
    if (!superClass->IsInitialized()) {
        ctx->RaiseError(u"派生元クラスが未定義です");
        return;
    }
    superClass->AddRef();
    superClass_ = superClass;

    PLObject* oldTemplate = template_;
    // The field is cleared before the release, so nothing run by the release can reach the old
    // template through it.
    template_ = nullptr;
    ctx->ReleaseObject(oldTemplate);
    if (PLObject* base = superClass->template_) {
        PLObject* copy = base->Instantiate(ctx);
        if (copy) {
            // The copy still names the super class as its own class. Without this, instances made
            // from it would report the wrong class.
            copy->SetOwnClass(this);
            // Just these two kinds of object count members as elements; for other templates the
            // count is taken as 0 and the loop is skipped.
            const u32 count = copy->GetTypeCode() == kTypeGenericObject ||
                                      copy->GetTypeCode() == kTypeDynamicObject
                                  ? copy->GetElementCount()
                                  : 0;
            for (u32 i = 0; i < count; ++i) {
                PLObject* member = copy->GetElementAt(ctx, i);
                // A private member of the super class stays in the instance but must not pass for
                // a private member of this class, so its access bits are exchanged and the other
                // attributes kept.
                if (member && member->GetAccessLevel() == kAccessPrivate)
                    member->SetAttributes((member->GetAttributes() & ~kAccessMask) |
                                          kAccessBasePrivate);
                ctx->ReleaseObject(member);
            }
        }
        template_ = copy;
    }

    functions_.CloneFrom(ctx, superClass->functions_);
    for (u32 i = 0; i < functions_.GetCount(); ++i) {
        PLObject* value = functions_.GetEntry(i)->value;
        // The copied functions now belong to this class, so their owner is changed from the super
        // class.
        if (IsFunctionObject(value))
            static_cast<PLFunctionObject*>(value)->SetOwnerClass(this);
    }
    // The cloned table may bring other special functions, so both fields are read again.
    // FindFunction adds the reference each field owns, hence the release of the old ones first.
    ctx->ReleaseObject(init_);
    ctx->ReleaseObject(finalize_);
    init_ = FindFunction(u"<init>");
    finalize_ = FindFunction(u"finalize");
}

// Takes over the method prototypes of an interface. Interfaces may carry methods but no member
// variables, and one that this class already implements or inherits is refused.
void PLClass::AddInterface(PLContext* ctx, PLClass* interfaceClass) {
    if (!interfaceClass)
        return;
    if (interfaceClass->IsKindOfClass(this) || IsKindOfClass(interfaceClass)) {
        ctx->RaiseError(u"実装インターフェースが循環しています");
        return;
    }
    if (!interfaceClass->IsInitialized()) {
        ctx->RaiseError(u"派生元クラスが未定義です");
        return;
    }
    interfaceClass->AddRef();
    // The reference was added for the array, so it is taken back when the array cannot grow.
    if (interfaces_.Add(interfaceClass) < 0) {
        interfaceClass->Release();
        return;
    }
    // Member variables live in object templates; a pointer template (typed
    // pointers and structures) counts elements, not members.
    const PLObject* model = interfaceClass->template_;
    const bool pointerTemplate = model && (model->GetTypeCode() == kTypeTypedArrayPointer ||
                                           model->GetTypeCode() == kTypeStructuredPointer);
    if (model && !pointerTemplate && interfaceClass->template_->GetElementCount() > 0) {
        ctx->RaiseError(u"実装インターフェースにメンバ変数が含まれています");
        return;
    }
    const PLMemberTable& table = interfaceClass->functions_;
    // Each prototype is copied, since this class's function object takes ownership of what it is
    // given. `replace` is false here, whereas DeclareMethod passes true.
    for (u32 i = 0; i < table.GetCount(); ++i) {
        const PLMemberTable::Entry* entry = table.GetEntry(i);
        if (!IsFunctionObject(entry->value))
            continue;
        auto* function = static_cast<PLFunctionObject*>(entry->value);
        for (u32 k = 0; k < function->GetPrototypeCount(); ++k)
            AddMethodOverload(ctx, NameOf(entry->name),
                              new PLFunctionPrototype(*function->GetPrototype(k)), false);
    }
}

void PLClass::NoteSpecialFunction(PLName name, PLFunctionObject* function) {
    PLFunctionObject** field = nullptr;
    if (name == PLName(u"<init>"))
        field = &init_;
    else if (name == PLName(u"finalize"))
        field = &finalize_;
    // Names other than the two special ones have no field. A field that already holds this
    // function is left alone, so repeated overloads do not add references.
    if (!field || *field == function)
        return;
    // The new reference is taken before the old one is dropped. Null is a valid argument and
    // empties the field, as RemoveMethod does.
    PLObject::AddRef(function);
    PLFunctionObject* old = *field;
    *field = function;
    PLObject::Release(old);
}

void PLClass::SetFunction(PLContext* ctx, PLName name, PLFunctionObject* function) {
    function->SetName(name);
    function->SetOwnerClass(this);
    // Set returns the entry it displaced, which is released here. The table keeps the reference
    // passed in, and NoteSpecialFunction adds a separate one for its field.
    ctx->ReleaseObject(functions_.Set(ctx, name, function));
    NoteSpecialFunction(name, function);
}

PLFunctionObject* PLClass::FindFunction(PLName name) const {
    PLObject* found = functions_.Find(name);
    // Find has already added a reference, so an entry of another type must be released before it
    // is refused.
    if (found && !IsFunctionObject(found)) {
        PLObject::Release(found);
        return nullptr;
    }
    return static_cast<PLFunctionObject*>(found);
}

// Resolves the return type before it allocates the prototype, so those failures have nothing to
// free. `failed` stays true until the last step, and each failure also returns null.
PLFunctionPrototype* PLClass::MakeDeclaredPrototype(PLContext* ctx,
                                                    SSystem::SParserErrorInterface* errors,
                                                    const char16_t* returnTypeText,
                                                    const char16_t* prototypeText,
                                                    PLNativeFunction native, bool* failed) {
    *failed = true;
    PLClass* returnClass = nullptr;
    if (returnTypeText) {
        returnClass = ctx->FindClass(PLName(returnTypeText));
        // A text that is not the name of a known class is parsed as a type expression instead.
        // Load errors go to a silent sink, but an exception raised while parsing is reported to
        // `errors`.
        if (!returnClass) {
            PLScript script;
            SSystem::SParserErrorInterface silent;
            NBX_IGNORE_STATUS(script.LoadText(ctx, SSystem::SString(returnTypeText), &silent),
                              "a type name that does not parse leaves no class, checked below");
            PLCodeStream stream(&script);
            returnClass = ctx->ParseType(stream);
            if (ctx->HasPendingException()) {
                ctx->ReportException(errors);
                return nullptr;
            }
            if (!returnClass)
                return nullptr;
        }
    }
    auto* prototype = new PLFunctionPrototype;
    if (prototype->ParseParameterText(ctx, prototypeText, errors) != 0) {
        delete prototype;
        return nullptr;
    }
    prototype->SetReturnClass(returnClass);
    prototype->SetOwnerClass(this);
    prototype->SetBody(nullptr);
    // The data word starts as 0; the table declarations set the real one afterwards.
    prototype->SetNative(native, 0);
    *failed = false;
    return prototype;
}

// Adds to the function object of the name, creating it on first use. The prototype then belongs to
// that object.
void PLClass::AddMethodOverload(PLContext* ctx, PLName name, PLFunctionPrototype* prototype,
                                bool replace) {
    PLFunctionObject* function = FindFunction(name);
    if (!function) {
        function = new PLFunctionObject(ctx->GetCachedClass(kCacheFunction));
        function->SetName(name);
        function->SetOwnerClass(this);
        // A new function object has one reference, which the table takes. The second one matches
        // what FindFunction adds for an existing entry, so the release at the end is right on both
        // paths.
        function->AddRef();
        ctx->ReleaseObject(functions_.Set(ctx, name, function));
    }
    function->AddPrototype(prototype, replace);
    NoteSpecialFunction(name, function);
    ctx->ReleaseObject(function);
}

PLFunctionPrototype* PLClass::DeclareMethod(PLContext* ctx, SSystem::SParserErrorInterface* errors,
                                            PLName name, const char16_t* returnTypeText,
                                            const char16_t* prototypeText, PLNativeFunction native,
                                            u32 flags) {
    bool failed = false;
    // A text that does not parse stops here, before the function table is touched.
    PLFunctionPrototype* prototype =
        MakeDeclaredPrototype(ctx, errors, returnTypeText, prototypeText, native, &failed);
    if (!prototype)
        return nullptr;
    // The returned prototype remains owned by the function object; callers may adjust it but must
    // not delete it.
    prototype->AddFlags(flags);
    AddMethodOverload(ctx, name, prototype, true);
    return prototype;
}

PLFunctionPrototype* PLClass::DeclareStaticMethod(PLContext* ctx,
                                                  SSystem::SParserErrorInterface* errors,
                                                  PLName name, const char16_t* returnTypeText,
                                                  const char16_t* prototypeText,
                                                  PLNativeFunction native) {
    bool failed = false;
    PLFunctionPrototype* prototype =
        MakeDeclaredPrototype(ctx, errors, returnTypeText, prototypeText, native, &failed);
    if (!prototype)
        return nullptr;
    PLObject* found = FindMember(ctx, name);
    if (!IsFunctionObject(found)) {
        ctx->ReleaseObject(found);
        auto* function = new PLFunctionObject(ctx->GetCachedClass(kCacheFunction));
        function->SetName(name);
        // DefineMember may raise an exception when the name is taken. It is cleared below only if
        // none was pending before, so an earlier error is not lost.
        const bool hadError = ctx->HasPendingException();
        found = DefineMember(ctx, name, function);
        if (!found) {
            // The name holds something else: the declaration fails.
            if (!hadError)
                ctx->ClearException();
            // The prototype has not been handed to a function object yet, so it is still freed
            // here.
            delete prototype;
            return nullptr;
        }
    }
    static_cast<PLFunctionObject*>(found)->AddPrototype(prototype, true);
    ctx->ReleaseObject(found);
    return prototype;
}

void PLClass::DeclareMethods(PLContext* ctx, SSystem::SParserErrorInterface* errors,
                             std::span<const PLMethodEntry> table) {
    constexpr u32 kMethodFlags = kConstMethod | PLFunctionPrototype::kFlagSynchronized |
                                 PLFunctionPrototype::kFlagNativeChecksArguments;
    for (const PLMethodEntry& entry : table) {
        // Flags outside the mask are stripped before the declaration and then counted as a failure
        // below, so the method exists without them.
        PLFunctionPrototype* prototype =
            DeclareMethod(ctx, errors, PLName(entry.name), entry.returnType, entry.parameters,
                          entry.native, entry.flags & kMethodFlags);
        // DeclareMethod has no parameter for the data word, so the native is set again together
        // with it.
        if (prototype)
            prototype->SetNative(entry.native, entry.data);
        // The arity checks the parameter text: "long millis" parses to one parameter and matches
        // an arity of 1. With an arity of 0 the method would still be declared, but the entry
        // would be noted as failed.
        if (!prototype || prototype->GetParameterCount() != entry.arity ||
            (entry.flags & ~kMethodFlags) != 0)
            NoteDeclarationFailure(entry);
    }
}

void PLClass::DeclareStaticMethods(PLContext* ctx, SSystem::SParserErrorInterface* errors,
                                   std::span<const PLMethodEntry> table) {
    for (const PLMethodEntry& entry : table) {
        PLFunctionPrototype* prototype = DeclareStaticMethod(
            ctx, errors, PLName(entry.name), entry.returnType, entry.parameters, entry.native);
        if (prototype)
            prototype->SetNative(entry.native, entry.data);
        // Flags are not passed on for static methods, so a non-zero value is itself a failure.
        if (!prototype || prototype->GetParameterCount() != entry.arity || entry.flags != 0)
            NoteDeclarationFailure(entry);
    }
}

void PLClass::NoteDeclarationFailure(const PLMethodEntry& entry) {
    // A null string means no failure so far, and later ones leave the first in place. A failing
    // "sleep" entry of Thread would be kept as "sleep(long millis)".
    if (!declarationFailure_.IsNull())
        return;
    declarationFailure_ = entry.name;
    declarationFailure_ += u"(";
    declarationFailure_ += entry.parameters;
    declarationFailure_ += u")";
}

void PLClass::RemoveMethod(PLName name) {
    const int at = functions_.FindIndex(name);
    // RemoveAt hands the table's reference to the caller, who releases it.
    if (at >= 0)
        PLObject::Release(functions_.RemoveAt(static_cast<u32>(at)));
    // init_ holds its own reference, so without this Construct would go on calling the removed
    // constructor.
    if (name == PLName(u"<init>"))
        NoteSpecialFunction(name, nullptr);
}

void PLClass::SetInstanceTemplate(PLContext* ctx, PLObject* instanceTemplate) {
    PLObject* old = template_;
    // The new template is in place before the old one is released, so code run by the release sees
    // the new one.
    template_ = instanceTemplate;
    if (ctx)
        ctx->ReleaseObject(old);
    else
        PLObject::Release(old);
}

void PLClass::BreakReferences() {
    // Prototypes can hold scopes that lead back to this class. They are released first, because
    // the function table is emptied below and its functions could no longer be reached from here.
    auto dropScopes = [](PLObject* value) {
        if (IsFunctionObject(value))
            static_cast<PLFunctionObject*>(value)->ReleasePrototypeScopes();
    };
    for (u32 i = 0; i < members_.GetCount(); ++i)
        dropScopes(members_.GetEntry(i)->value);
    for (u32 i = 0; i < functions_.GetCount(); ++i)
        dropScopes(functions_.GetEntry(i)->value);
    DropTemplateAndFunctions(nullptr);
    DropParents(nullptr);
}

void PLClass::DropScriptStatics() {
    // The recursion ends here for built-in classes nested in a script class, which keep their
    // members.
    if (!declaredInScript_)
        return;
    // The table is emptied before the classes in it are visited, so that
    // classes naming each other are visited once.
    std::vector<PLClass*> nested;
    for (u32 i = 0; i < members_.GetCount(); ++i) {
        PLObject* value = members_.GetEntry(i)->value;
        if (value && value->GetTypeCode() == kTypeClass) {
            // Clearing the table drops its references, so each nested class is held here until it
            // has been visited.
            value->AddRef();
            nested.push_back(static_cast<PLClass*>(value));
        }
    }
    members_.Clear();
    for (PLClass* cls : nested) {
        cls->DropScriptStatics();
        cls->Release();
    }
}

}  // namespace Pellion
