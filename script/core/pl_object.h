// PLObject: the root of every value of the Pellion script language. The
// header (monitor, class, type code, attribute word, atomic reference count)
// and the 75 virtual operations every value class inherits, in slot order.
//
// Ownership: an operation's PLObject* result is a new reference owned by the
// caller (null when there is none) except Dereference, which is borrowed.
// Values handed to SetElementAt, SetMember and DefineMember are consumed;
// operator operands and the argument of Equals are borrowed. Errors are
// raised on the context (PLContext::RaiseError) and the operation answers
// null, false or -1.
//
// The default slots that ask the value's class (GetTypeName, IsInstanceOf,
// IsInstanceOfName, Finalize, FindMethod) and PLPointer::Assign are defined
// with the classes, in class/object_class_slots.cpp.
#pragma once

#include <atomic>
#include <string_view>

#include "base/types.h"
#include "runtime/object/object.h"
#include "runtime/string/string.h"

namespace SSystem {
class SFileInterface;
class SInputStream;
class SOutputStream;
class SXMLDocument;
}  // namespace SSystem

namespace Pellion {

class PLClass;
class PLContext;
class PLFunctionObject;
class PLObject;

// Names of members and classes: a view of UTF-16 units. Member tables
// order names unit by unit, a prefix before its extensions.
using PLName = std::u16string_view;
inline PLName NameOf(const SSystem::SString& text) {
    return PLName(text.GetText(), text.GetLength());
}

// Type codes of the header: what kind of value an object is.
enum PLTypeCode : u32 {
    kTypeNumber = 0,
    kTypeInteger = 1,
    kTypeBoolean = 2,
    kTypeString = 3,
    kTypeArray = 4,
    kTypeReference = 5,
    kTypePointer = 6,
    kTypeReferenceNumber = 7,
    kTypeTypedArrayPointer = 8,
    kTypeStructuredPointer = 9,
    kTypeNamespace = 10,
    kTypeFunction = 11,
    kTypeClass = 12,
    kTypeDynamicObject = 13,
    kTypeGenericObject = 14,
    kTypeOther = 15,
};

// Attribute word: access level in the low two bits, declaration flags above.
enum PLAttribute : u32 {
    kAccessPublic = 0,
    kAccessProtected = 1,
    kAccessPrivate = 2,
    kAccessBasePrivate = 3,  // private member of a base class
    kAccessMask = 3,
    kAttributeStatic = 0x100,
    kAttributeAbstract = 0x200,
    kAttributeConst = 0x400,
    kAttributeNative = 0x800,
    kAttributeSynchronized = 0x1000,
    kAttributeExtern = 0x2000,
};

// The call routine and function object that FindMethod fills.
struct PLInvoker {
    using Routine = PLObject* (*)(PLContext* ctx, PLFunctionObject* function, PLObject* thisObject,
                                  PLObject** arguments, u32 count);
    Routine routine = nullptr;
    PLFunctionObject* function = nullptr;  // one reference, owned by the caller
};

// The owner record of a held monitor; lives with the caller that entered.
struct PLMonitorOwner {
    PLContext* owner = nullptr;
    i32 count = 0;
};

class PLObject : public SSystem::SObject {
public:
    class Monitor;

    static const NBXClassInfo classInfo;
    const NBXClassInfo* GetClassInfo() const override { return &classInfo; }
    const char* GetClassName() const override { return classInfo.className; }
    bool IsKindOf(const NBXClassInfo* record) const override {
        return nbxRecordIsKindOf(&classInfo, record);
    }
    void* DynamicCast(const NBXClassInfo* record) override {
        return IsKindOf(record) ? static_cast<void*>(this) : nullptr;
    }

    // ---- reference counting ----
    void AddRef() { refCount_.fetch_add(1, std::memory_order_relaxed); }
    // One more reference unless the count has dropped to zero (the object
    // is on its way out): for objects that other threads reach without a
    // reference of their own, such as the engine's listener bridges.
    [[nodiscard]] bool TryAddRef() {
        i32 count = refCount_.load(std::memory_order_acquire);
        while (count > 0) {
            if (refCount_.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel))
                return true;
        }
        return false;
    }
    // At zero the object is destroyed; no finalizer runs on this path.
    void Release();
    static void AddRef(PLObject* object) {
        if (object)
            object->AddRef();
    }
    static void Release(PLObject* object) {
        if (object)
            object->Release();
    }
    i32 GetReferenceCount() const { return refCount_.load(std::memory_order_relaxed); }
    // Objects constructed and not yet destroyed, process-wide (tests check
    // that code releases everything it made).
    static i64 GetLiveCount();

    // ---- header ----
    PLClass* GetOwnClass() const { return class_; }
    // Replaces the class; the reference of HoldOwnClass, when held, moves
    // to the new class (when that is one to hold).
    void SetOwnClass(PLClass* cls) {
        if (holdsClass_) [[unlikely]]
            ChangeHeldClass(cls);
        else
            class_ = cls;
    }
    // Instances of classes declared by scripts hold a reference to their
    // class, so that a class declared in a function outlives its scope
    // while an instance lives. Nothing is done for other classes or when
    // the object holds its class already. The reference is given up after
    // the finalizer and the member reset, or by the destructor.
    void HoldOwnClass();
    bool HoldsOwnClass() const { return holdsClass_; }
    u32 GetTypeCode() const { return typeCode_; }
    u32 GetAttributes() const { return attributes_; }
    void SetAttributes(u32 attributes) { attributes_ = attributes; }
    u32 GetAccessLevel() const { return attributes_ & kAccessMask; }
    bool IsConstant() const { return (attributes_ & kAttributeConst) != 0; }

    // ---- slots 6 to 74 ----
    // The name of the value's class, null without one.
    virtual const char16_t* GetTypeName();
    virtual PLObject* IsInstanceOf(const PLClass* cls);
    virtual PLObject* IsInstanceOfName(PLName name);
    virtual bool IsInteger();
    virtual bool IsReal();
    virtual bool IsString();
    virtual bool IsObject();
    virtual bool GetInteger(i64& out);
    virtual bool GetNumber(double& out);
    virtual bool IsTrue();
    virtual bool ToString(SSystem::SString& out);
    virtual bool Equals(PLObject* other);
    // Writes the value's text in UTF-8 to the stream's output side. The
    // level limits how far references are followed.
    virtual void Dump(SSystem::SFileInterface* stream, int level, const SSystem::SString& indent);
    // Runs the class's "finalize" function once, then Reset. Answers false
    // when the finalizer kept a reference: the object then lives on and
    // must not be destroyed by the caller.
    virtual bool Finalize(PLContext* ctx);
    virtual void Reset(PLContext* ctx);
    virtual PLObject* Clone(PLContext* ctx);
    virtual PLObject* Instantiate(PLContext* ctx);
    virtual PLObject* Dereference();
    virtual PLClass* GetClass();
    virtual PLObject* GetElementAt(PLContext* ctx, u32 index);
    // The index-th member name into out; false when there is none.
    virtual bool GetElementName(u32 index, SSystem::SString& out);
    virtual PLObject* SetElementAt(PLContext* ctx, u32 index, PLObject* value);
    virtual u32 GetElementCount();
    virtual u32 GetIndexLimit();
    virtual PLObject* FindMember(PLContext* ctx, PLName name);
    virtual PLObject* SetMember(PLContext* ctx, PLName name, PLObject* value);
    virtual PLObject* DefineMember(PLContext* ctx, PLName name, PLObject* value);
    virtual PLObject* RemoveMember(PLContext* ctx, PLName name);
    virtual PLInvoker* FindMethod(PLContext* ctx, PLName name, PLInvoker& out);

    virtual PLObject* UnaryPlus(PLContext* ctx);
    virtual PLObject* Negate(PLContext* ctx);
    virtual PLObject* BitNot(PLContext* ctx);
    virtual PLObject* Increment(PLContext* ctx);
    virtual PLObject* Decrement(PLContext* ctx);
    virtual PLObject* Multiply(PLContext* ctx, PLObject* other);
    virtual PLObject* Divide(PLContext* ctx, PLObject* other);
    virtual PLObject* Modulo(PLContext* ctx, PLObject* other);
    virtual PLObject* Add(PLContext* ctx, PLObject* other);
    virtual PLObject* Subtract(PLContext* ctx, PLObject* other);
    virtual PLObject* ShiftLeft(PLContext* ctx, PLObject* other);
    virtual PLObject* ShiftRight(PLContext* ctx, PLObject* other);
    virtual PLObject* ShiftRightUnsigned(PLContext* ctx, PLObject* other);
    virtual PLObject* BitAnd(PLContext* ctx, PLObject* other);
    virtual PLObject* BitOr(PLContext* ctx, PLObject* other);
    virtual PLObject* BitXor(PLContext* ctx, PLObject* other);
    virtual PLObject* IsEqual(PLContext* ctx, PLObject* other);
    virtual PLObject* IsNotEqual(PLContext* ctx, PLObject* other);
    virtual PLObject* IsGreaterOrEqual(PLContext* ctx, PLObject* other);
    virtual PLObject* IsGreater(PLContext* ctx, PLObject* other);
    virtual PLObject* IsLessOrEqual(PLContext* ctx, PLObject* other);
    virtual PLObject* IsLess(PLContext* ctx, PLObject* other);
    virtual PLObject* Assign(PLContext* ctx, PLObject* value);
    virtual PLObject* MultiplyAssign(PLContext* ctx, PLObject* other);
    virtual PLObject* DivideAssign(PLContext* ctx, PLObject* other);
    virtual PLObject* ModuloAssign(PLContext* ctx, PLObject* other);
    virtual PLObject* AddAssign(PLContext* ctx, PLObject* other);
    virtual PLObject* SubtractAssign(PLContext* ctx, PLObject* other);
    virtual PLObject* ShiftLeftAssign(PLContext* ctx, PLObject* other);
    virtual PLObject* ShiftRightAssign(PLContext* ctx, PLObject* other);
    virtual PLObject* ShiftRightUnsignedAssign(PLContext* ctx, PLObject* other);
    virtual PLObject* BitAndAssign(PLContext* ctx, PLObject* other);
    virtual PLObject* BitOrAssign(PLContext* ctx, PLObject* other);
    virtual PLObject* BitXorAssign(PLContext* ctx, PLObject* other);

    virtual PLObject* CopyValue(PLContext* ctx);
    // Serialisation: 0 or an error; -1 for values that are not serialisable.
    virtual NBXError WriteContent(PLContext* ctx, SSystem::SOutputStream* stream);
    virtual NBXError WriteXMLContent(PLContext* ctx, SSystem::SXMLDocument* element);
    // 0, or 1 when nothing was done.
    virtual int AssignMembersFrom(PLContext* ctx, PLObject* source);
    virtual NBXError ReadContent(PLContext* ctx, SSystem::SInputStream* stream);
    virtual NBXError ReadXMLContent(PLContext* ctx, SSystem::SXMLDocument* element);

    // ---- serialisation (script/serial) ----
    // One framed record {u32 length, record} appended to the stream: 0, 1
    // when a write fails or the value nests too deep or contains itself,
    // -1 when a value in it is not serialisable.
    [[nodiscard]] static NBXError WriteToStream(PLObject* value, PLContext* ctx,
                                                SSystem::SOutputStream* stream);
    // The record without its length frame: tag, class name, content.
    [[nodiscard]] static NBXError WriteRecord(PLObject* value, PLContext* ctx,
                                              SSystem::SOutputStream* stream);
    // A new value from one framed record / one record; null for a null
    // record and for anything that cannot be made.
    static PLObject* ReadFromStream(PLContext* ctx, SSystem::SInputStream* stream);
    static PLObject* ReadRecord(PLContext* ctx, SSystem::SInputStream* stream);
    // A new element (owned by the caller) holding the value's XML form;
    // null when the value nests too deep or contains itself.
    static SSystem::SXMLDocument* WriteToXML(PLObject* value, PLContext* ctx);
    // A new value from one element, or null.
    static PLObject* ReadFromXML(PLContext* ctx, SSystem::SXMLDocument* element);

    // ---- monitor (monitor.cpp) ----
    // 0 once the context owns the monitor; non-zero when the wait failed or
    // the context was asked to stop (the caller then skips its call).
    NBXError EnterMonitor(PLMonitorOwner* ownerRecord, PLContext* ctx);
    // True when this call freed the monitor.
    bool ExitMonitor(PLContext* ctx);
    // 0 notified, 4 time-out, 2 stopped, 1 error. Time-out 0 waits forever.
    NBXError WaitMonitor(PLContext* ctx, i64 timeout);
    void NotifyOne();
    void NotifyAll(u32 kind);
    void RemoveWaiter(Monitor* event);
    // The context holding the monitor, or null (read under the lock).
    PLContext* GetMonitorOwner();

    // ---- member helpers for natives (pl_object_native.cpp) ----
    // Each answers true when the store raised an error, which is then
    // removed from the context again.
    bool SetElementInteger(PLContext* ctx, u32 index, i64 value);
    bool SetElementNumber(PLContext* ctx, u32 index, double value);
    bool SetElementString(PLContext* ctx, u32 index, const SSystem::SString& text);
    bool SetMemberInteger(PLContext* ctx, PLName name, i64 value);
    bool SetMemberNumber(PLContext* ctx, PLName name, double value);
    bool SetMemberString(PLContext* ctx, PLName name, const SSystem::SString& text);
    bool DefineIntegerMember(PLContext* ctx, PLName name, i64 value, u32 attributes);
    bool DefineNumberMember(PLContext* ctx, PLName name, u32 attributes, double value);
    bool DefineStringMember(PLContext* ctx, PLName name, const SSystem::SString& text,
                            u32 attributes);
    i64 GetElementInteger(PLContext* ctx, u32 index);
    i64 GetMemberInteger(PLContext* ctx, PLName name, i64 defaultValue);
    SSystem::SString& GetMemberString(SSystem::SString& out, PLContext* ctx, PLName name,
                                      const char16_t* defaultText);

    // Writes UTF-8 of the text to the stream's output side (the dumps of
    // objects, member tables and frames).
    static void WriteDumpText(SSystem::SFileInterface* stream, const SSystem::SString& text);

protected:
    PLObject(PLClass* cls, u32 typeCode);
    ~PLObject() override;
    // Raises a default operator's message and answers null.
    PLObject* Undefined(PLContext* ctx, const char16_t* message);

private:
    friend class PLContext;

    PLMonitorOwner* monitorOwner_ = nullptr;
    Monitor* monitorWaiters_ = nullptr;
    PLClass* class_;
    u32 typeCode_;
    u32 attributes_ = 0;
    std::atomic<i32> refCount_{1};
    // The finalizer has run; a later last release destroys without it.
    bool finalized_ = false;
    // One reference to class_ is held (HoldOwnClass).
    bool holdsClass_ = false;
    // Link of the deferred-release lists (pl_object.cpp).
    PLObject* releaseNext_ = nullptr;

    // Gives up the reference of HoldOwnClass, through the context when
    // there is one; the object is left without a class.
    void ReleaseOwnClass(PLContext* ctx);
    void ChangeHeldClass(PLClass* cls);
    // The zero-count path of Release and PLContext::ReleaseObject.
    static void DestroyDeferred(PLObject* object);
    // Gives up one reference; true when it was the last. The holder of the
    // only reference is the only thread that can reach the object, so that
    // case (every temporary value) needs no atomic read-modify-write; the
    // count is left at 1, which the pools and the finalizer expect.
    bool DropReference() {
        return refCount_.load(std::memory_order_acquire) == 1 ||
               refCount_.fetch_sub(1, std::memory_order_acq_rel) == 1;
    }
};

// Scope holder: releases what it holds (through the context when one is
// set) when destroyed or given a new object. Assigning takes over the
// caller's reference.
class PLObjectHolder {
public:
    PLObjectHolder() = default;
    explicit PLObjectHolder(PLObject* object, PLContext* ctx = nullptr)
        : object_(object), ctx_(ctx) {}
    ~PLObjectHolder() { Drop(); }
    PLObjectHolder(const PLObjectHolder&) = delete;
    PLObjectHolder& operator=(const PLObjectHolder&) = delete;

    PLObjectHolder& operator=(PLObject* object) {
        if (object != object_) {
            Drop();
            object_ = object;
        } else if (object) {
            // The same object again: the holder keeps one reference.
            DropOne(object);
        }
        return *this;
    }
    PLObject* Get() const { return object_; }
    PLObject* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    // Gives the reference up to the caller.
    PLObject* Detach() {
        PLObject* object = object_;
        object_ = nullptr;
        return object;
    }
    void SetContext(PLContext* ctx) { ctx_ = ctx; }

private:
    void Drop();
    void DropOne(PLObject* object);

    PLObject* object_ = nullptr;
    PLContext* ctx_ = nullptr;
};

}  // namespace Pellion

// Defines the class record "Pellion::<Class>" with `Base` as its base.
#define PL_IMPLEMENT_CLASS(Class, Base) \
    const NBXClassInfo Pellion::Class::classInfo = {"Pellion::" #Class, &Base::classInfo, nullptr}

// Declares the record and class-information overrides of a value class.
#define PL_DECLARE_CLASS() NBX_DECLARE_CLASS()

// PLObject's operators by their form, as lists of X(Name).
// clang-format off
#define PL_UNARY_OPERATORS(X) \
    X(UnaryPlus) X(Negate) X(BitNot) X(Increment) X(Decrement)
#define PL_BINARY_OPERATORS(X) \
    X(Multiply) X(Divide) X(Modulo) X(Add) X(Subtract) \
    X(ShiftLeft) X(ShiftRight) X(ShiftRightUnsigned) X(BitAnd) X(BitOr) X(BitXor)
#define PL_COMPARISONS(X) \
    X(IsEqual) X(IsNotEqual) X(IsGreaterOrEqual) X(IsGreater) X(IsLessOrEqual) X(IsLess)
// clang-format on

// The operators declared as overrides, by group, for the value classes that
// implement a whole group (the rules of each are PLObject's).
// PL_OPERATOR_OVERRIDES() declares every operator but the compound
// assignments.
#define PL_UNARY_OVERRIDE(Name) PLObject* Name(PLContext* ctx) override;
#define PL_BINARY_OVERRIDE(Name) PLObject* Name(PLContext* ctx, PLObject* other) override;
#define PL_UNARY_OPERATOR_OVERRIDES() PL_UNARY_OPERATORS(PL_UNARY_OVERRIDE)
#define PL_BINARY_OPERATOR_OVERRIDES() PL_BINARY_OPERATORS(PL_BINARY_OVERRIDE)
#define PL_COMPARISON_OVERRIDES() PL_COMPARISONS(PL_BINARY_OVERRIDE)
#define PL_OPERATOR_OVERRIDES()    \
    PL_UNARY_OPERATOR_OVERRIDES()  \
    PL_BINARY_OPERATOR_OVERRIDES() \
    PL_COMPARISON_OVERRIDES()      \
    PLObject* Assign(PLContext* ctx, PLObject* value) override;

// The serialised content (script/serial).
#define PL_CONTENT_OVERRIDES()                                                         \
    NBXError WriteContent(PLContext* ctx, SSystem::SOutputStream* stream) override;    \
    NBXError WriteXMLContent(PLContext* ctx, SSystem::SXMLDocument* element) override; \
    NBXError ReadContent(PLContext* ctx, SSystem::SInputStream* stream) override;      \
    NBXError ReadXMLContent(PLContext* ctx, SSystem::SXMLDocument* element) override;
