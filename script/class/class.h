// PLClass: a class of the script language (type code 12). It is a scope
// holding the static members, and carries the super class, the implemented
// interfaces, the instance template from which instances are copied and the
// function table of the instance methods. Engine code binds its facilities
// as subclasses that override Initialize and DeclareMembers and declare
// their members with the operations below.
#pragma once

#include <functional>
#include <span>

#include "runtime/memory/array.h"
#include "runtime/string/string.h"
#include "script/class/function_prototype.h"
#include "script/class/namespace.h"
#include "script/core/member_table.h"

namespace SSystem {
class SParserErrorInterface;
}

namespace Pellion {

class PLFunctionObject;
class PLMachineServices;

// The flag of a method callable on a constant object.
inline constexpr u32 kConstMethod = PLFunctionPrototype::kFlagConst;
// A method whose native answers arguments of the wrong class itself.
inline constexpr u32 kNativeChecksArguments = PLFunctionPrototype::kFlagNativeChecksArguments;

// One built-in method of a class binding, an entry of the tables that
// PLClass::DeclareMethods and PLClass::DeclareStaticMethods declare.
struct PLMethodEntry {
    const char16_t* name;
    u32 arity;  // the parameters `parameters` declares; a closing "..." is not one
    // 0, or kConstMethod, PLFunctionPrototype::kFlagSynchronized and
    // kNativeChecksArguments combined; static: 0
    u32 flags;
    PLNativeFunction native;
    const char16_t* returnType;  // a class path or type text; null: returns nothing
    const char16_t* parameters;  // the prototype text ("int x, int y"); empty: none
    std::uintptr_t data = 0;     // the native's data word
};

class PLClass : public PLNamespace {
    PL_DECLARE_CLASS()

public:
    // Conversion modes.
    enum : u32 {
        kConvertImplicit = 0,
        kConvertExplicit = 1,
    };

    // `classOfClasses` is the class "Class" (null for that class itself).
    PLClass(PLClass* classOfClasses, PLName name);
    ~PLClass() override;

    // ---- overrides of the value slots ----
    const char16_t* GetTypeName() override { return name_.GetText(); }
    PLObject* IsInstanceOfName(PLName name) override;
    void Reset(PLContext* ctx) override;
    PLObject* FindMember(PLContext* ctx, PLName name) override;
    PLObject* DefineMember(PLContext* ctx, PLName name, PLObject* value) override;

    // ---- slots 75 to 81 ----
    virtual void Initialize(PLContext* ctx);
    // Initialize of a built-in class derived from another built-in class:
    // the named class (looked up in the context) becomes the super class,
    // then the members are declared and the class is initialised. A super
    // class that is missing or not yet initialised raises
    // "派生元クラスが未定義です" and leaves the class without it.
    void InitializeDerived(PLContext* ctx, PLName superClassName);
    virtual void DeclareMembers(PLContext* ctx);
    virtual void AfterDeclare(PLContext* ctx);
    virtual PLObject* Construct(PLContext* ctx, PLObject* arguments);
    virtual PLObject* NewVariable(PLContext* ctx);
    virtual bool CanAssign(PLObject* value, u32 mode);
    virtual PLObject* ConvertValue(PLContext* ctx, PLObject* value, u32 mode);

    // ---- class operations ----
    const SSystem::SString& GetName() const { return name_; }
    SSystem::SString GetFullName() const;
    // True for the classes of arrays.
    virtual bool IsArrayClass() const { return false; }
    bool IsKindOfClass(const PLClass* other) const;
    bool IsKindOfClassName(PLName name) const;
    // True when the test holds for this class or any class it derives from
    // or implements. The test may run more than once on a class.
    bool AnyAncestor(const std::function<bool(const PLClass*)>& test) const;
    void SetSuperClass(PLContext* ctx, PLClass* superClass);
    void AddInterface(PLContext* ctx, PLClass* interfaceClass);
    // Installs a function object made by the interpreter (one reference
    // taken over) under the name.
    void SetFunction(PLContext* ctx, PLName name, PLFunctionObject* function);
    PLFunctionPrototype* DeclareMethod(PLContext* ctx, SSystem::SParserErrorInterface* errors,
                                       PLName name, const char16_t* returnTypeText,
                                       const char16_t* prototypeText, PLNativeFunction native,
                                       u32 flags);
    PLFunctionPrototype* DeclareStaticMethod(PLContext* ctx, SSystem::SParserErrorInterface* errors,
                                             PLName name, const char16_t* returnTypeText,
                                             const char16_t* prototypeText,
                                             PLNativeFunction native);
    // Declare a table of methods, or of static methods, in order, one
    // overload an entry. An entry not declared as written (a text that does
    // not parse, a prototype of another arity, flags a method may not have)
    // is still declared where it can be, and the first such entry of the
    // class is kept for GetDeclarationFailure.
    void DeclareMethods(PLContext* ctx, SSystem::SParserErrorInterface* errors,
                        std::span<const PLMethodEntry> table);
    void DeclareStaticMethods(PLContext* ctx, SSystem::SParserErrorInterface* errors,
                              std::span<const PLMethodEntry> table);
    // "name(parameters)" of the first table entry that was not declared as
    // written; a null string when there is none.
    const SSystem::SString& GetDeclarationFailure() const { return declarationFailure_; }
    // Adds an overload to the function table entry of the name.
    void AddMethodOverload(PLContext* ctx, PLName name, PLFunctionPrototype* prototype,
                           bool replace);
    // Removes (and releases) the function table entry of the name.
    void RemoveMethod(PLName name);
    // Drops everything the class holds so that cycles fall apart.
    void BreakReferences();
    // Releases the static members of a class declared by a script, those
    // of its nested script classes first: an instance kept there holds its
    // class, a loop that shutdown opens this way. Other classes keep theirs.
    void DropScriptStatics();

    // The function of the name in the function table, with a reference
    // added, or null (also when the entry is no function object).
    PLFunctionObject* FindFunction(PLName name) const;

    bool IsInitialized() const { return initialized_; }
    void SetInitialized() { initialized_ = true; }
    PLClass* GetOuterClass() const { return outerClass_; }
    void SetOuterClass(PLClass* outer) { outerClass_ = outer; }
    PLClass* GetSuperClass() const { return superClass_; }
    u32 GetInterfaceCount() const { return interfaces_.GetLength(); }
    PLClass* GetInterface(u32 index) const { return interfaces_.GetAt(index); }
    PLObject* GetInstanceTemplate() const { return template_; }
    // Takes over the reference; the old template is released.
    void SetInstanceTemplate(PLContext* ctx, PLObject* instanceTemplate);
    PLMemberTable& GetFunctionTable() { return functions_; }
    const PLMemberTable& GetFunctionTable() const { return functions_; }
    PLFunctionObject* GetConstructor() const { return init_; }
    PLFunctionObject* GetFinalizer() const { return finalize_; }
    PLClass* GetCachedArrayClass() const { return arrayClass_; }
    void SetCachedArrayClass(PLClass* cls) { arrayClass_ = cls; }
    PLClass* GetCachedHashMapClass() const { return hashMapClass_; }
    void SetCachedHashMapClass(PLClass* cls) { hashMapClass_ = cls; }
    // ---- source listing (class_source.cpp) ----
    // Replaces `out` with the listing: header, then static members,
    // instance members and methods, one declaration a line.
    void WriteSource(PLContext* ctx, SSystem::SString& out);
    void WriteStaticMembers(PLContext* ctx, SSystem::SString& out);
    virtual void WriteInstanceMembers(PLContext* ctx, SSystem::SString& out);
    void WriteMethods(PLContext* ctx, SSystem::SString& out);
    // Replaces `out` with the declaration of one member; its flags are the
    // extra flags with the value's attribute word.
    static void FormatMember(SSystem::SString& out, PLName name, PLObject* value, u32 extraFlags);
    static SSystem::SString ModifierText(u32 flags);
    // Appends the text with a tab at the start of every line.
    static void AppendIndented(SSystem::SString& out, const SSystem::SString& text);

    // Classes a script declared (restoring serialised objects may build
    // them by name).
    bool IsDeclaredInScript() const { return declaredInScript_; }
    // Marks the class as declared by a script and enters it in the
    // machine's list of such classes (when a machine is given), which it
    // leaves when destroyed.
    void SetDeclaredInScript(PLMachineServices* machine);
    // Leaves the machine's list without being destroyed (the machine is
    // going away).
    void ForgetMachine() { machine_ = nullptr; }
    bool IsNative() const { return native_; }
    void SetNative(bool native) { native_ = native; }

protected:
    // Makes a prototype for a declaration: return type and parameter text
    // parsed; null (errors reported) when either fails.
    PLFunctionPrototype* MakeDeclaredPrototype(PLContext* ctx,
                                               SSystem::SParserErrorInterface* errors,
                                               const char16_t* returnTypeText,
                                               const char16_t* prototypeText,
                                               PLNativeFunction native, bool* failed);
    // Keeps the "<init>" and "finalize" fields in step with the table entry.
    void NoteSpecialFunction(PLName name, PLFunctionObject* function);
    void DropTemplateAndFunctions(PLContext* ctx);
    // Keeps the first failure of a table entry.
    void NoteDeclarationFailure(const PLMethodEntry& entry);

    bool initialized_ = false;
    SSystem::SString name_;
    PLClass* outerClass_ = nullptr;
    PLClass* superClass_ = nullptr;
    SSystem::SPointerArray<PLClass> interfaces_;
    PLObject* template_ = nullptr;
    PLMemberTable functions_;
    PLFunctionObject* init_ = nullptr;
    PLFunctionObject* finalize_ = nullptr;
    PLClass* arrayClass_ = nullptr;
    PLClass* hashMapClass_ = nullptr;
    bool native_ = false;
    bool declaredInScript_ = false;
    PLMachineServices* machine_ = nullptr;
    SSystem::SString declarationFailure_;
};

}  // namespace Pellion
