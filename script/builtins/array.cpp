// Array values and the undefined-element placeholder.
#include "script/builtins/array.h"

#include "runtime/file/stream.h"
#include "runtime/string/text_encoding.h"
#include "script/class/class.h"
#include "script/core/context.h"
#include "script/core/nesting_guard.h"

// Stores script values in a list of owned references, where a null entry is an empty slot. Stores
// pass through conversion when an element class is set, then through GrowTo, which lengthens the
// list on demand. Reading an empty slot below the limit creates a variable if the array is typed;
// otherwise it returns a placeholder holding the array and index, and assigning to that
// placeholder runs SetElementAt on the array. Failures are raised on the context, and a value that
// cannot be stored is released or handed back, so each reference keeps one owner.
PL_IMPLEMENT_CLASS(PLArray, PLObject);
PL_IMPLEMENT_CLASS(PLReferenceElement, PLObject);

namespace Pellion {

namespace {

void RaiseCannotGrow(PLContext* ctx) {
    ctx->RaiseError(u"配列長を拡張できません", u"ArrayIndexOutOfBoundsException");
}

}  // namespace

PLArray::~PLArray() {
    for (u32 i = 0; i < elements_.GetLength(); ++i)
        PLObject::Release(elements_[i]);
}

bool PLArray::GrowTo(PLContext* ctx, u32 n) {
    // Never shortens the list. With the cap at 1 << 22 = 4194304, storing at index 4194303 asks
    // for n = 4194304 and may pass, while index 4194304 asks for one more and raises.
    if (n <= elements_.GetLength())
        return true;
    // Growth a script asks for is bounded: an exception, never an abort.
    if (n > kMaxScriptArrayLength || !elements_.SetLength(n)) {
        RaiseCannotGrow(ctx);
        return false;
    }
    return true;
}

bool PLArray::AppendElement(PLContext* ctx, PLObject* value) {
    // Checks the script-wide cap but not limit_, which only the indexed reads and stores consult.
    // The value's reference is consumed on failure too, so a caller must not release it again.
    if (elements_.GetLength() >= kMaxScriptArrayLength || elements_.Add(value) < 0) {
        ctx->ReleaseObject(value);
        RaiseCannotGrow(ctx);
        return false;
    }
    return true;
}

bool PLArray::InsertElement(PLContext* ctx, u32 index, PLObject* value) {
    if (elements_.GetLength() >= kMaxScriptArrayLength || !elements_.InsertAt(index, value)) {
        ctx->ReleaseObject(value);
        RaiseCannotGrow(ctx);
        return false;
    }
    return true;
}

PLObject* PLArray::RemoveElement(u32 index) {
    if (index >= elements_.GetLength())
        return nullptr;
    // The slot is removed without a release: the reference the array held now belongs to the
    // caller.
    PLObject* value = elements_[index];
    elements_.RemoveAt(index);
    return value;
}

void PLArray::Truncate(PLContext* ctx, u32 n) {
    // Only the array's references go: values held elsewhere stay intact.
    while (elements_.GetLength() > n) {
        // The slot leaves the list before its value is released, so whatever the release sets off
        // no longer finds it here. The length is read afresh on each pass.
        PLObject* value = elements_[elements_.GetLength() - 1];
        elements_.RemoveAt(elements_.GetLength() - 1);
        ctx->ReleaseObject(value);
    }
}

PLObject* PLArray::ConvertForElement(PLContext* ctx, PLObject* value) {
    if (!elementClass_)
        return value;
    PLObject* converted = elementClass_->ConvertValue(ctx, value, PLClass::kConvertImplicit);
    // The incoming reference is dropped whether or not the conversion succeeded; from here on only
    // the converted object may be used.
    ctx->ReleaseObject(value);
    if (!converted) {
        SSystem::SString message(elementClass_->GetName());
        message += u" へ型変換できません";
        ctx->RaiseError(message);
    }
    return converted;
}

PLObject* PLArray::IsInstanceOf(const PLClass* cls) {
    PLClass* own = GetOwnClass();
    // The answer is this array itself with no reference added, so the caller must not release it.
    return own && own->IsKindOfClass(cls) ? this : nullptr;
}

PLObject* PLArray::IsInstanceOfName(PLName name) {
    return name == PLName(u"Array") ? this : nullptr;
}

bool PLArray::ToString(SSystem::SString& out) {
    PLNestingGuard guard(nullptr);
    if (guard.Exceeded())
        return false;
    // Without memory for the whole text there is no text.
    SSystem::SString text(u"[");
    bool whole = true;
    for (u32 i = 0; whole && i < elements_.GetLength(); ++i) {
        // The comma goes in before the element is examined, so an empty slot still keeps its
        // place: 1, empty, 2 gives [1,,2].
        if (i && !text.AppendChar(u','))
            return false;
        PLObject* element = elements_[i];
        SSystem::SString part;
        if (!element || !element->ToString(part))
            continue;
        // The type is judged on the dereferenced target, so a reference to a string is quoted and
        // escaped like the string itself.
        PLObject* target = element->Dereference();
        if (target && target->GetTypeCode() == kTypeString) {
            SSystem::SString escaped;
            SSystem::EscapeText(escaped, part.GetText(), static_cast<int>(part.GetLength()));
            whole = text.AppendChar(u'"') && text.Append(escaped) && text.AppendChar(u'"');
        } else {
            whole = text.Append(part);
        }
    }
    if (!whole || !text.AppendChar(u']'))
        return false;
    // out is assigned only once the text is complete; every earlier return leaves it untouched.
    out = std::move(text);
    return true;
}

void PLArray::Dump(SSystem::SFileInterface* stream, int level, const SSystem::SString& indent) {
    if (!stream)
        return;
    PLNestingGuard guard(nullptr);
    if (guard.Exceeded())
        return;
    SSystem::SString deeper(indent);
    deeper += u"\t";
    for (u32 i = 0; i < elements_.GetLength(); ++i) {
        PLObject* element = elements_[i];
        if (!element)
            continue;
        SSystem::SString line(u"\r\n");
        line += indent;
        line += u"[";
        SSystem::SString number;
        NBX_IGNORE_STATUS(number.SetInteger(i, 0, 10),
                          "a listing line lacks only its index when the text cannot grow");
        line += number;
        line += u"] ";
        const char16_t* type = element->GetTypeName();
        line += type ? type : u"";
        line += u" : ";
        PLObject::WriteDumpText(stream, line);
        element->Dump(stream, level, deeper);
    }
}

void PLArray::Reset(PLContext* ctx) {
    // The list is moved out first, so releases that reach back into this array find it empty
    // rather than half released.
    SSystem::SArray<PLObject*> taken(std::move(elements_));
    elements_ = SSystem::SArray<PLObject*>();
    for (u32 i = 0; i < taken.GetLength(); ++i)
        ctx->ReleaseObject(taken[i]);
    // A pooled array comes back as the next call's argument list: a small
    // buffer stays for it.
    if (elements_.GetCapacity() == 0 && taken.GetCapacity() <= kKeptCapacity) {
        NBX_IGNORE_STATUS(taken.SetLength(0), "shrinking never fails");
        elements_ = std::move(taken);
    }
    SetAttributes(0);
}

PLObject* PLArray::CopyWith(PLContext* ctx, bool instantiate) {
    PLNestingGuard guard(ctx);
    if (guard.Exceeded())
        return nullptr;
    auto* copy = new PLArray(GetOwnClass(), limit_, elementClass_);
    // Copying stops at the first pending exception and the partial copy is still returned. Empty
    // slots are skipped, so the copy reaches no further than the last filled one.
    for (u32 i = 0; i < elements_.GetLength() && !ctx->HasPendingException(); ++i) {
        PLObject* element = elements_[i];
        if (!element)
            continue;
        PLObject* duplicate = instantiate ? element->Instantiate(ctx) : element->Clone(ctx);
        // SetElementAt consumes the duplicate and answers with an extra reference, or with the
        // value itself when refused; releasing the result settles both cases.
        ctx->ReleaseObject(copy->SetElementAt(ctx, i, duplicate));
    }
    return copy;
}

PLObject* PLArray::Clone(PLContext* ctx) {
    return CopyWith(ctx, false);
}

PLObject* PLArray::Instantiate(PLContext* ctx) {
    return CopyWith(ctx, true);
}

PLObject* PLArray::GetElementAt(PLContext* ctx, u32 index) {
    // Filled slots are answered before the limit is tested, so values stored before SetLimit
    // lowered it stay readable.
    if (index < elements_.GetLength() && elements_[index]) {
        elements_[index]->AddRef();
        return elements_[index];
    }
    if (index >= limit_) {
        ctx->RaiseError(u"配列の指標が範囲を超えています");
        return ctx->NewReference(nullptr);
    }
    if (elementClass_) {
        if (!GrowTo(ctx, index + 1))
            return nullptr;
        PLObject* value = elementClass_->NewVariable(ctx);
        // The new variable's first reference stays with the slot; the AddRef below supplies the
        // caller's.
        elements_[index] = value;
        PLObject::AddRef(value);
        return value;
    }
    // This reference is for the placeholder, which releases it when destroyed. The list does not
    // grow until something is assigned.
    AddRef();
    return new PLReferenceElement(this, index);
}

void PLArray::TakeElement(PLContext* ctx, u32 index, PLObject* value) {
    if (index >= limit_) {
        ctx->ReleaseObject(value);
        return;
    }
    if (elementClass_)
        value = ConvertForElement(ctx, value);
    // index is below limit_ here, so index + 1 cannot wrap to 0.
    if (!GrowTo(ctx, index + 1)) {
        ctx->ReleaseObject(value);
        return;
    }
    // The new value is in place before the old one is released, so code run by that release sees
    // the updated slot.
    PLObject* old = elements_[index];
    elements_[index] = value;
    ctx->ReleaseObject(old);
}

PLObject* PLArray::SetElementAt(PLContext* ctx, u32 index, PLObject* value) {
    // Past the limit nothing is stored or raised: the caller gets its own reference back and still
    // has to release it.
    if (index >= limit_)
        return value;
    if (elementClass_)
        value = ConvertForElement(ctx, value);
    if (!GrowTo(ctx, index + 1)) {
        ctx->ReleaseObject(value);
        return nullptr;
    }
    PLObject* old = elements_[index];
    elements_[index] = value;
    ctx->ReleaseObject(old);
    PLObject::AddRef(value);
    return value;
}

int PLArray::AssignMembersFrom(PLContext* ctx, PLObject* source) {
    auto* other =
        source ? static_cast<PLArray*>(source->DynamicCast(&PLArray::classInfo)) : nullptr;
    if (!other)
        return 1;
    // The element class is taken over before the loop so that SetElementAt converts to the
    // source's class. limit_ stays as it was, and elements at or beyond it are dropped.
    elementClass_ = other->elementClass_;
    Truncate(ctx, other->GetLength());
    for (u32 i = 0; i < other->GetLength(); ++i) {
        PLObject* element = other->elements_[i];
        ctx->ReleaseObject(SetElementAt(ctx, i, element ? element->Instantiate(ctx) : nullptr));
    }
    return 0;
}

// ---- the element placeholder ----

PLReferenceElement::~PLReferenceElement() {
    PLObject::Release(array_);
}

bool PLReferenceElement::ToString(SSystem::SString& out) {
    out = u"undefined";
    return true;
}

void PLReferenceElement::Reset(PLContext*) {
    SetAttributes(0);
}

PLObject* PLReferenceElement::Clone(PLContext*) {
    // The copy shares the same array and index, so it needs its own reference to the array.
    PLObject::AddRef(array_);
    return new PLReferenceElement(array_, index_);
}

PLObject* PLReferenceElement::Instantiate(PLContext* ctx) {
    return Clone(ctx);
}

PLObject* PLReferenceElement::IsEqual(PLContext* ctx, PLObject* other) {
    // Equal to a null pointer and to anything that dereferences to null, including another
    // placeholder.
    return ctx->NewBoolean(!other || !other->Dereference());
}

PLObject* PLReferenceElement::IsNotEqual(PLContext* ctx, PLObject* other) {
    return ctx->NewBoolean(other && other->Dereference());
}

PLObject* PLReferenceElement::Assign(PLContext* ctx, PLObject* value) {
    if (!array_) {
        ctx->RaiseError(u"null 要素への代入を実行しようとしています");
        return nullptr;
    }
    // SetElementAt consumes one reference, so one is added here and the caller's own stays valid.
    PLObject::AddRef(value);
    return array_->SetElementAt(ctx, index_, value);
}

}  // namespace Pellion
