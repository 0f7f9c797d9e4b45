// PLFunctionPrototype: one overload of a function: its parameters (types,
// names, defaults, variadic flag), return class, and how it runs (a body of
// the code tree, compiled code, or a native function).
#pragma once

#include <atomic>

#include "base/object/object.h"
#include "base/types.h"
#include "runtime/memory/array.h"
#include "runtime/string/string.h"
#include "script/core/pl_object.h"

namespace SSystem {
class SParserErrorInterface;
}

namespace Pellion {

class PLCodeStream;
class PLFunctionObject;
class PLNamespace;
class PLParenthesis;

// The native function of a method: (context, native data, this (already
// dereferenced), arguments (borrowed), count) -> new reference or null.
using PLNativeFunction = PLObject* (*)(PLContext* ctx, std::uintptr_t data, PLObject* thisObject,
                                       PLObject** arguments, u32 count);

// A form of a body that the interpreter makes on the body's first run
// (script/interp); the prototype owns it.
class PLBodyForm {
public:
    virtual ~PLBodyForm() = default;
};

class PLFunctionPrototype : public NBXObject {
    NBX_DECLARE_CLASS()

public:
    enum : u32 {
        kFlagVariadic = 0x1,
        kFlagSynchronized = 0x10,
        kFlagConst = 0x20,
        // The native checks the classes of its arguments itself and answers
        // a wrong one with its own message or result: choosing an overload
        // tests only the number of arguments.
        kFlagNativeChecksArguments = 0x100,
    };

    PLFunctionPrototype() = default;
    PLFunctionPrototype(const PLFunctionPrototype& source);
    PLFunctionPrototype& operator=(const PLFunctionPrototype&) = delete;
    ~PLFunctionPrototype() override;

    // Takes over the reference; the old scope is released.
    void SetScope(PLNamespace* scope);
    void AddParameter(PLClass* type, PLName name);
    // 0, or 1 after reporting the first syntax error.
    int ParseParameters(PLContext* ctx, PLCodeStream& stream,
                        SSystem::SParserErrorInterface* errors);
    int ParseParameterText(PLContext* ctx, const char16_t* text,
                           SSystem::SParserErrorInterface* errors);
    // Same count, variadic flag and class at every position.
    bool Equals(const PLFunctionPrototype& other) const;
    bool Accepts(PLObject** arguments, u32 count) const;
    bool ChecksOwnArguments() const { return (flags_ & kFlagNativeChecksArguments) != 0; }
    SSystem::SString& FormatParameters(SSystem::SString& out) const;

    u32 GetFlags() const { return flags_; }
    void SetFlags(u32 flags) { flags_ = flags; }
    void AddFlags(u32 flags) { flags_ |= flags; }
    bool IsVariadic() const { return (flags_ & kFlagVariadic) != 0; }
    u32 GetParameterCount() const { return names_.GetLength(); }
    PLClass* GetParameterType(u32 index) const {
        return index < types_.GetLength() ? types_[index] : nullptr;
    }
    const SSystem::SString* GetParameterName(u32 index) const { return names_.GetAt(index); }
    PLObject* GetDefaultValue(u32 index) const {
        return index < defaults_.GetLength() ? defaults_[index] : nullptr;
    }
    PLClass* GetReturnClass() const { return returnClass_; }
    void SetReturnClass(PLClass* cls) { returnClass_ = cls; }
    PLNamespace* GetScope() const { return scope_; }
    PLParenthesis* GetBody() const { return body_; }
    // The script tree that holds the body is marked as holding function
    // code (it must outlive the text's run).
    void SetBody(PLParenthesis* body);
    bool HasCompiledCode() const { return codePosition_[0] != ~u32{0}; }
    void SetCompiledCode(u32 offset, u32 segment) {
        codePosition_[0] = offset;
        codePosition_[1] = segment;
    }
    const u32* GetCompiledCode() const { return codePosition_; }
    // Where the compiled code takes its number parameters as pairs, in the
    // code's segment; 0: no such entry.
    void SetCompiledPairEntry(u32 offset) { pairEntry_ = offset; }
    u32 GetCompiledPairEntry() const { return pairEntry_; }
    // Where the code that hands its number result back as a pair takes its
    // number parameters as pairs, in the code's segment; 0: none.
    void SetCompiledPairResultEntry(u32 offset) { pairResultEntry_ = offset; }
    u32 GetCompiledPairResultEntry() const { return pairResultEntry_; }
    // A redeclaration replaced this overload, or the host replaced the
    // global function that held it: code compiled to call it calls what
    // its name gives now instead. Every compiled run open on this thread
    // asks before its next direct calls, and the count of such changes
    // grows, which tells a runner to let go of code made to call it.
    void Supersede();
    bool IsSuperseded() const { return superseded_.load(std::memory_order_relaxed); }
    static u32 GetSupersededCount() { return sSuperseded.load(std::memory_order_relaxed); }
    // Compiled code runs or names this overload: once replaced, it stays
    // with its function (PLFunctionObject::AddPrototype).
    void Pin() { pinned_ = true; }
    bool IsPinned() const { return pinned_; }
    PLNativeFunction GetNative() const { return native_; }
    void SetNative(PLNativeFunction native, std::uintptr_t data) {
        native_ = native;
        nativeData_ = data;
    }
    std::uintptr_t GetNativeData() const { return nativeData_; }
    PLFunctionObject* GetFunction() const { return function_; }
    void SetFunction(PLFunctionObject* function) { function_ = function; }
    PLClass* GetOwnerClass() const { return ownerClass_; }
    void SetOwnerClass(PLClass* cls) { ownerClass_ = cls; }
    // A method of an owner class that is not static: its body may use
    // `this`, and its compiled code binds it.
    bool TakesThis() const;
    // Whether compiled code of this overload takes `this` (dereferenced)
    // as the interpreter does: it binds the body's names to the method's
    // class and casts `this` to it, so a method called with a null `this`
    // or with an object of another class (a class itself, through `::`)
    // runs interpreted, where each use of `this`, and each bare name it
    // would have answered, raises or finds another meaning. A function of
    // no class runs interpreted when called with a `this`: its compiled
    // code keeps none.
    bool CompiledCodeTakesThis(PLObject* thisObject) const;

    // The interpreter's form of the body, null until it was made.
    PLBodyForm* GetBodyForm() const { return bodyForm_.load(std::memory_order_acquire); }
    // Publishes a form (taken over); when another thread published one
    // first, the form is deleted and the first one answered.
    PLBodyForm* PublishBodyForm(PLBodyForm* form);

private:
    void ResetParameters();

    u32 flags_ = 0;
    SSystem::SArray<PLClass*> types_;
    SSystem::SObjectArray<SSystem::SString> names_;
    SSystem::SArray<PLObject*> defaults_;
    PLClass* returnClass_ = nullptr;
    PLNamespace* scope_ = nullptr;
    PLParenthesis* body_ = nullptr;
    u32 codePosition_[2] = {~u32{0}, ~u32{0}};
    u32 pairEntry_ = 0;
    u32 pairResultEntry_ = 0;
    PLNativeFunction native_ = nullptr;
    std::uintptr_t nativeData_ = 0;
    PLFunctionObject* function_ = nullptr;
    PLClass* ownerClass_ = nullptr;
    // Not copied: a copy makes its own.
    std::atomic<PLBodyForm*> bodyForm_{nullptr};
    // Not copied: a copy is another overload.
    std::atomic<bool> superseded_{false};
    bool pinned_ = false;
    static std::atomic<u32> sSuperseded;
};

}  // namespace Pellion
