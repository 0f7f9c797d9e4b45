// PLObject: reference counting and the default behaviour of the 75 slots.
#include "script/core/pl_object.h"

#include "runtime/file/stream.h"
#include "runtime/string/text_encoding.h"
#include "script/core/context.h"

// Implements the lifetime of script values and the fallback behaviour that value classes inherit
// when they override nothing. A last release goes through a per-thread destruction depth and
// queue, which bound the recursion when values own other values. The default slots describe an
// opaque object: it is true, equals only itself, has no elements or members, and refuses the other
// operators by raising an error. Compound assignments are built from the plain operator and
// Assign, so overriding those two is enough. The holder at the end gives back the reference it
// keeps.
PL_IMPLEMENT_CLASS(PLObject, SSystem::SObject);

namespace Pellion {

namespace {

// Releases that reach zero while this many destructions are already under
// way on the thread are queued and run by the outermost one, so that a long
// chain of nested values never recurses deeply.
constexpr u32 kMaxNestedDestruction = 32;

// Destructions now running on this thread, nested ones included; the queue below is linked through
// releaseNext_, so queuing allocates nothing.
thread_local u32 tDestructionDepth = 0;
thread_local PLObject* tDestructionQueue = nullptr;

// A compound assignment: the operator, then "=" with its result.
PLObject* CompoundAssign(PLObject* self, PLContext* ctx, PLObject* other,
                         PLObject* (PLObject::*op)(PLContext*, PLObject*)) {
    // The call through a member pointer is still virtual, so the operator of the value's own class
    // runs.
    PLObject* result = (self->*op)(ctx, other);
    // The operator failed, and the target keeps its old value.
    if (!result)
        return nullptr;
    PLObject* assigned = self->Assign(ctx, result);
    // Assign only borrows its operand, so the temporary is given back here whether or not the
    // assignment worked.
    ctx->ReleaseObject(result);
    return assigned;
}

}  // namespace

namespace {
// A plain tally that orders no other memory, hence the relaxed accesses.
std::atomic<i64> liveObjects{0};
}  // namespace

PLObject::PLObject(PLClass* cls, u32 typeCode) : class_(cls), typeCode_(typeCode) {
    liveObjects.fetch_add(1, std::memory_order_relaxed);
}

PLObject::~PLObject() {
    // No context is at hand in a destructor, so the class reference is given up without one.
    if (holdsClass_)
        ReleaseOwnClass(nullptr);
    liveObjects.fetch_sub(1, std::memory_order_relaxed);
}

i64 PLObject::GetLiveCount() {
    return liveObjects.load(std::memory_order_relaxed);
}

void PLObject::Release() {
    if (DropReference())
        DestroyDeferred(this);
}

// In a chain of 100 values, each owning the next, values 1 to 32 are destroyed inside one another
// and value 33 is queued. Once the stack has unwound to the first, the loop deletes 33, which
// nests down to 64 and queues 65, and so on.
void PLObject::DestroyDeferred(PLObject* object) {
    if (tDestructionDepth >= kMaxNestedDestruction) {
        object->releaseNext_ = tDestructionQueue;
        tDestructionQueue = object;
        return;
    }
    ++tDestructionDepth;
    delete object;
    // Only the outermost destruction empties the queue. The depth stays at 1 meanwhile, so
    // releases made by the queued values nest or queue instead of starting a loop of their own.
    if (tDestructionDepth == 1) {
        while (PLObject* queued = tDestructionQueue) {
            // Taken off the list before the delete, which frees the link and may itself push new
            // entries.
            tDestructionQueue = queued->releaseNext_;
            delete queued;
        }
    }
    --tDestructionDepth;
}

// ---- slots ----

bool PLObject::IsInteger() {
    return false;
}
bool PLObject::IsReal() {
    return false;
}
bool PLObject::IsString() {
    return false;
}
bool PLObject::IsObject() {
    return true;
}

bool PLObject::GetInteger(i64& out) {
    // The output is set even on failure, so a caller that ignores the answer reads 0.
    out = 0;
    return false;
}

bool PLObject::GetNumber(double& out) {
    out = 0.0;
    return false;
}

bool PLObject::IsTrue() {
    return true;
}

bool PLObject::ToString(SSystem::SString& out) {
    // The placeholder text is filled in although the answer is false; Dump goes by the answer and
    // writes nothing for it.
    out = u"<abstract object>";
    return false;
}

bool PLObject::Equals(PLObject* other) {
    // Compares identity after following the other side, so a reference to this object counts as
    // equal. Null is never equal.
    return other && other->Dereference() == this;
}

void PLObject::Dump(SSystem::SFileInterface* stream, int /*level*/,
                    const SSystem::SString& /*indent*/) {
    SSystem::SString text;
    if (ToString(text))
        WriteDumpText(stream, text);
}

void PLObject::Reset(PLContext* /*ctx*/) {
    // This also clears the access bits, which leaves the object public.
    attributes_ = 0;
}

PLObject* PLObject::Clone(PLContext* ctx) {
    // A copy is just a new instance unless a class overrides this, and the default Instantiate
    // below makes none.
    return Instantiate(ctx);
}

PLObject* PLObject::Instantiate(PLContext* /*ctx*/) {
    return nullptr;
}

PLObject* PLObject::Dereference() {
    return this;
}

PLClass* PLObject::GetClass() {
    PLObject* target = Dereference();
    // Asks the object referred to, so a reference answers with its target's class; one without a
    // target falls back to its own.
    return target ? target->class_ : class_;
}

PLObject* PLObject::GetElementAt(PLContext* /*ctx*/, u32 /*index*/) {
    return nullptr;
}

bool PLObject::GetElementName(u32 /*index*/, SSystem::SString& /*out*/) {
    return false;
}

PLObject* PLObject::SetElementAt(PLContext* ctx, u32 /*index*/, PLObject* value) {
    // The value is consumed even though nothing is stored, or it would leak. Unlike SetMember,
    // this refuses without raising an error.
    ctx->ReleaseObject(value);
    return nullptr;
}

u32 PLObject::GetElementCount() {
    return 0;
}

u32 PLObject::GetIndexLimit() {
    return 0;
}

PLObject* PLObject::FindMember(PLContext* /*ctx*/, PLName /*name*/) {
    return nullptr;
}

PLObject* PLObject::SetMember(PLContext* ctx, PLName /*name*/, PLObject* value) {
    // The caller has handed over its reference, so the refusal must release it too.
    ctx->ReleaseObject(value);
    ctx->RaiseError(u"メンバの変更は禁止されています");
    return nullptr;
}

PLObject* PLObject::DefineMember(PLContext* ctx, PLName /*name*/, PLObject* value) {
    ctx->ReleaseObject(value);
    ctx->RaiseError(u"メンバの作成は禁止されています");
    return nullptr;
}

PLObject* PLObject::RemoveMember(PLContext* ctx, PLName /*name*/) {
    ctx->RaiseError(u"メンバの削除は禁止されています");
    return nullptr;
}

PLObject* PLObject::Undefined(PLContext* ctx, const char16_t* message) {
    // Without a context the operator still fails, but only the null result tells.
    if (ctx)
        ctx->RaiseError(message);
    return nullptr;
}

PLObject* PLObject::UnaryPlus(PLContext* ctx) {
    // The defaults from here to Decrement, and the binary ones after them, raise a message naming
    // the operator and answer null. Operands are borrowed, so there is nothing to release.
    return Undefined(ctx, u"未定義の前置 + 演算子です");
}
PLObject* PLObject::Negate(PLContext* ctx) {
    return Undefined(ctx, u"未定義の前置 - 演算子です");
}
PLObject* PLObject::BitNot(PLContext* ctx) {
    return Undefined(ctx, u"未定義の前置 ~ 演算子です");
}
PLObject* PLObject::Increment(PLContext* ctx) {
    return Undefined(ctx, u"未定義のインクリメント演算子です");
}
PLObject* PLObject::Decrement(PLContext* ctx) {
    return Undefined(ctx, u"未定義のデクリメント演算子です");
}
PLObject* PLObject::Multiply(PLContext* ctx, PLObject*) {
    return Undefined(ctx, u"未定義の * 演算子です");
}
PLObject* PLObject::Divide(PLContext* ctx, PLObject*) {
    return Undefined(ctx, u"未定義の / 演算子です");
}
PLObject* PLObject::Modulo(PLContext* ctx, PLObject*) {
    return Undefined(ctx, u"未定義の % 演算子です");
}
PLObject* PLObject::Add(PLContext* ctx, PLObject*) {
    return Undefined(ctx, u"未定義の + 演算子です");
}
PLObject* PLObject::Subtract(PLContext* ctx, PLObject*) {
    return Undefined(ctx, u"未定義の - 演算子です");
}
PLObject* PLObject::ShiftLeft(PLContext* ctx, PLObject*) {
    return Undefined(ctx, u"未定義の << 演算子です");
}
PLObject* PLObject::ShiftRight(PLContext* ctx, PLObject*) {
    return Undefined(ctx, u"未定義の >> 演算子です");
}
PLObject* PLObject::ShiftRightUnsigned(PLContext* ctx, PLObject*) {
    return Undefined(ctx, u"未定義の >>> 演算子です");
}
PLObject* PLObject::BitAnd(PLContext* ctx, PLObject*) {
    return Undefined(ctx, u"未定義の & 演算子です");
}
PLObject* PLObject::BitOr(PLContext* ctx, PLObject*) {
    return Undefined(ctx, u"未定義の | 演算子です");
}
PLObject* PLObject::BitXor(PLContext* ctx, PLObject*) {
    return Undefined(ctx, u"未定義の ^ 演算子です");
}
PLObject* PLObject::IsEqual(PLContext* ctx, PLObject* other) {
    // Equality is defined for every object, by the same identity test as Equals, but answers with
    // a new boolean owned by the caller. It needs a context to make it.
    return ctx->NewBoolean(other && other->Dereference() == this);
}
PLObject* PLObject::IsNotEqual(PLContext* ctx, PLObject* other) {
    // The negation covers the null test too, so comparing with null answers true.
    return ctx->NewBoolean(!(other && other->Dereference() == this));
}
PLObject* PLObject::IsGreaterOrEqual(PLContext* ctx, PLObject*) {
    return Undefined(ctx, u"未定義の >= 演算子です");
}
PLObject* PLObject::IsGreater(PLContext* ctx, PLObject*) {
    return Undefined(ctx, u"未定義の > 演算子です");
}
PLObject* PLObject::IsLessOrEqual(PLContext* ctx, PLObject*) {
    return Undefined(ctx, u"未定義の <= 演算子です");
}
PLObject* PLObject::IsLess(PLContext* ctx, PLObject*) {
    return Undefined(ctx, u"未定義の < 演算子です");
}
PLObject* PLObject::Assign(PLContext* ctx, PLObject*) {
    // A class that overrides an operator but not this one computes the result of a compound
    // assignment and then fails here.
    return Undefined(ctx, u"未定義の代入演算子です");
}

PLObject* PLObject::MultiplyAssign(PLContext* ctx, PLObject* other) {
    return CompoundAssign(this, ctx, other, &PLObject::Multiply);
}
PLObject* PLObject::DivideAssign(PLContext* ctx, PLObject* other) {
    return CompoundAssign(this, ctx, other, &PLObject::Divide);
}
PLObject* PLObject::ModuloAssign(PLContext* ctx, PLObject* other) {
    return CompoundAssign(this, ctx, other, &PLObject::Modulo);
}
PLObject* PLObject::AddAssign(PLContext* ctx, PLObject* other) {
    return CompoundAssign(this, ctx, other, &PLObject::Add);
}
PLObject* PLObject::SubtractAssign(PLContext* ctx, PLObject* other) {
    return CompoundAssign(this, ctx, other, &PLObject::Subtract);
}
PLObject* PLObject::ShiftLeftAssign(PLContext* ctx, PLObject* other) {
    return CompoundAssign(this, ctx, other, &PLObject::ShiftLeft);
}
PLObject* PLObject::ShiftRightAssign(PLContext* ctx, PLObject* other) {
    return CompoundAssign(this, ctx, other, &PLObject::ShiftRight);
}
PLObject* PLObject::ShiftRightUnsignedAssign(PLContext* ctx, PLObject* other) {
    return CompoundAssign(this, ctx, other, &PLObject::ShiftRightUnsigned);
}
PLObject* PLObject::BitAndAssign(PLContext* ctx, PLObject* other) {
    return CompoundAssign(this, ctx, other, &PLObject::BitAnd);
}
PLObject* PLObject::BitOrAssign(PLContext* ctx, PLObject* other) {
    return CompoundAssign(this, ctx, other, &PLObject::BitOr);
}
PLObject* PLObject::BitXorAssign(PLContext* ctx, PLObject* other) {
    return CompoundAssign(this, ctx, other, &PLObject::BitXor);
}

PLObject* PLObject::CopyValue(PLContext* ctx) {
    // Chosen by the type code in the header: these three kinds answer null even when their class
    // overrides Instantiate. For the others the result may still be null, as the default
    // Instantiate is.
    switch (typeCode_) {
        case kTypeReferenceNumber:
        case kTypeTypedArrayPointer:
        case kTypeStructuredPointer:
            return nullptr;
        default:
            return Instantiate(ctx);
    }
}

NBXError PLObject::WriteContent(PLContext*, SSystem::SOutputStream*) {
    // Values are not serialisable until their class overrides the content slots; this answer tells
    // that apart from a failed write.
    return NBX_UNSUPPORTED;
}
NBXError PLObject::WriteXMLContent(PLContext*, SSystem::SXMLDocument*) {
    return NBX_UNSUPPORTED;
}
int PLObject::AssignMembersFrom(PLContext*, PLObject*) {
    return 0;
}
NBXError PLObject::ReadContent(PLContext*, SSystem::SInputStream*) {
    return NBX_UNSUPPORTED;
}
NBXError PLObject::ReadXMLContent(PLContext*, SSystem::SXMLDocument*) {
    return NBX_UNSUPPORTED;
}

void PLObject::WriteDumpText(SSystem::SFileInterface* stream, const SSystem::SString& text) {
    // A missing stream makes the dump do nothing.
    if (!stream)
        return;
    NBX_IGNORE_STATUS(
        stream->AsOutputStream()->WriteText(text.GetText(), static_cast<int>(text.GetLength()),
                                            SSystem::kEncodingUTF8),
        "a dump is debug output; a short write loses nothing else");
}

// ---- holder ----

void PLObjectHolder::Drop() {
    PLObject* object = object_;
    // Cleared before the release, since destroying the object may run code that comes back to this
    // holder; it then finds it empty and cannot release twice.
    object_ = nullptr;
    if (object)
        DropOne(object);
}

void PLObjectHolder::DropOne(PLObject* object) {
    // Shared by Drop and by assigning the object already held, where the surplus reference goes
    // and the pointer stays. Without a context the plain Release destroys without running a
    // finalizer.
    if (ctx_)
        ctx_->ReleaseObject(object);
    else
        object->Release();
}

}  // namespace Pellion
