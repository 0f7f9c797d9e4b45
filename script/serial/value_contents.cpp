// Serialised contents of the value classes: numbers, booleans, integers,
// strings, arrays, references and typed variables, in bytes and in XML.
#include <cstring>

#include "runtime/xml/xml_document.h"
#include "script/builtins/array.h"
#include "script/builtins/number.h"
#include "script/builtins/string.h"
#include "script/class/class.h"
#include "script/core/byte_stream.h"
#include "script/core/context.h"
#include "script/core/reference.h"
#include "script/serial/serial_scope.h"

namespace Pellion {

namespace {

// A record takes at least 5 bytes: its length and its tag.
constexpr u32 kMinRecordBytes = 5;

// Appends one restored element; a refusal (limit, conversion) is taken
// back so readers never leave an exception of their own.
bool AppendRestored(PLContext* ctx, PLArray* array, PLObject* value) {
    // Remembers an error that was pending before the append, so that only an exception raised by
    // this append is cleared below and the caller's own error stays.
    const bool hadError = ctx->HasPendingException();
    if (array->AppendElement(ctx, value))
        return true;
    if (!hadError && ctx->HasPendingException())
        ctx->ClearException();
    return false;
}

// The first child that is an element, or null.
SSystem::SXMLDocument* FirstChildElement(SSystem::SXMLDocument* element) {
    // Nodes of another kind, such as text between the tags, can stand before the element, so the
    // child at index 0 can't simply be taken.
    for (u32 i = 0; i < element->GetChildCount(); ++i) {
        SSystem::SXMLDocument* child = element->GetChildAt(i);
        if (child->GetKind() == SSystem::SXMLDocument::typeElement)
            return child;
    }
    return nullptr;
}

// The kind has to be set as well as the tag, because FirstChildElement and PLArray::ReadXMLContent
// pass over children that aren't typeElement.
SSystem::SXMLDocument* NewElement(const char16_t* tag) {
    auto* element = new SSystem::SXMLDocument;
    element->SetKind(SSystem::SXMLDocument::typeElement);
    element->SetTag(tag);
    return element;
}

}  // namespace

// ---- Number ----

NBXError PLNumber::WriteContent(PLContext*, SSystem::SOutputStream* stream) {
    // The leading byte tells ReadContent which form follows: 1 is followed by 4 bytes, 5 in all,
    // and 0 by 8 bytes, 9 in all.
    if (!WriteU8(stream, isInteger_ ? 1 : 0))
        return NBX_FAILURE;
    if (isInteger_)
        return WriteU32(stream, static_cast<u32>(int_)) ? NBX_SUCCESS : NBX_FAILURE;
    u64 bits = 0;
    // Copying the bits instead of converting the value keeps a real exact, including negative
    // zero, infinities and NaN.
    std::memcpy(&bits, &real_, sizeof bits);
    return WriteU64(stream, bits) ? NBX_SUCCESS : NBX_FAILURE;
}

// Reverses WriteContent; a non-zero first byte selects the integer form. The value is set only
// after its bytes have been read in full, so a short stream leaves the number as it was.
NBXError PLNumber::ReadContent(PLContext*, SSystem::SInputStream* stream) {
    u8 integerForm = 0;
    if (!ReadU8(stream, integerForm))
        return NBX_FAILURE;
    if (integerForm) {
        u32 value = 0;
        if (!ReadU32(stream, value))
            return NBX_FAILURE;
        SetInteger(static_cast<i32>(value));
        return NBX_SUCCESS;
    }
    u64 bits = 0;
    if (!ReadU64(stream, bits))
        return NBX_FAILURE;
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    SetReal(value);
    return NBX_SUCCESS;
}

NBXError PLNumber::WriteXMLContent(PLContext*, SSystem::SXMLDocument* element) {
    if (isInteger_) {
        element->SetAttribute(u"type", u"int32");
        element->SetAttributeInteger(u"int32", int_);
    } else {
        element->SetAttribute(u"type", u"double");
        element->SetAttributeReal(real_, u"double");
    }
    return NBX_SUCCESS;
}

// Only "int32" selects the integer form. A missing or different type is read as a real, and a
// missing value gives 0 in either form.
NBXError PLNumber::ReadXMLContent(PLContext*, SSystem::SXMLDocument* element) {
    const SSystem::SString* type = element->GetAttribute(u"type");
    if (type && *type == SSystem::SString(u"int32"))
        SetInteger(static_cast<i32>(element->GetAttributeInteger(u"int32", 0)));
    else
        SetReal(element->GetAttributeReal(0.0, u"double"));
    return NBX_SUCCESS;
}

// ---- Boolean ----

NBXError PLBoolean::WriteXMLContent(PLContext*, SSystem::SXMLDocument* element) {
    element->SetAttribute(u"boolean", GetTruth() ? u"true" : u"false");
    return NBX_SUCCESS;
}

// The stream form is the number's; SetTruth then reduces it to a truth value, so an integer 5 and
// a real 0.5 both come back as true. It runs even when the read failed, on the number still held,
// and the error is returned after it.
NBXError PLBoolean::ReadContent(PLContext* ctx, SSystem::SInputStream* stream) {
    const NBXError error = PLNumber::ReadContent(ctx, stream);
    SetTruth(isInteger_ ? int_ != 0 : real_ != 0);
    return error;
}

// Only the text "true" gives true; a missing attribute or another text, such as "1", gives false.
NBXError PLBoolean::ReadXMLContent(PLContext*, SSystem::SXMLDocument* element) {
    const SSystem::SString* value = element->GetAttribute(u"boolean");
    SetTruth(value && *value == SSystem::SString(u"true"));
    return NBX_SUCCESS;
}

// ---- Integer ----

NBXError PLInteger::WriteContent(PLContext*, SSystem::SOutputStream* stream) {
    // The conditional covers both writes, as && binds tighter than ?:. The content takes 12 bytes,
    // 8 for the value and 4 for the type.
    return WriteU64(stream, static_cast<u64>(value_)) && WriteU32(stream, type_) ? NBX_SUCCESS
                                                                                 : NBX_FAILURE;
}

NBXError PLInteger::ReadContent(PLContext*, SSystem::SInputStream* stream) {
    u64 value = 0;
    u32 type = 0;
    if (!ReadU64(stream, value) || !ReadU32(stream, type))
        return NBX_FAILURE;
    SetValue(static_cast<i64>(value), type);
    return NBX_SUCCESS;
}

NBXError PLInteger::WriteXMLContent(PLContext*, SSystem::SXMLDocument* element) {
    // The hexadecimal form carries the 64-bit pattern as unsigned, so a negative value needs no
    // sign: -1 has all 64 bits set.
    element->SetAttributeHex(u"int64", static_cast<u64>(value_));
    element->SetAttributeInteger(u"type", type_);
    return NBX_SUCCESS;
}

NBXError PLInteger::ReadXMLContent(PLContext*, SSystem::SXMLDocument* element) {
    const i64 value = element->GetAttributeHex(u"int64", 0);
    const i64 type = element->GetAttributeInteger(u"type", 0);
    SetValue(value, static_cast<u32>(type));
    return NBX_SUCCESS;
}

// ---- String ----

NBXError PLString::WriteContent(PLContext*, SSystem::SOutputStream* stream) {
    return stream->WriteString(text_);
}

NBXError PLString::ReadContent(PLContext*, SSystem::SInputStream* stream) {
    return stream->ReadString(text_);
}

NBXError PLString::WriteXMLContent(PLContext*, SSystem::SXMLDocument* element) {
    element->SetContents(text_);
    return NBX_SUCCESS;
}

// An element without contents gives an empty string, so text_ doesn't keep its former value.
NBXError PLString::ReadXMLContent(PLContext*, SSystem::SXMLDocument* element) {
    const SSystem::SString* text = element->GetContents();
    text_ = text ? text->GetText() : u"";
    return NBX_SUCCESS;
}

// ---- Array ----

NBXError PLArray::WriteContent(PLContext* ctx, SSystem::SOutputStream* stream) {
    // An array without an element class still writes a name, an empty one, so the limit and the
    // length after it stay where ReadContent expects them. The elements follow in index order,
    // each as a full record.
    const SSystem::SString noName;
    if (stream->WriteString(elementClass_ ? elementClass_->GetName() : noName) != 0 ||
        !WriteU32(stream, limit_) || !WriteU32(stream, GetLength()))
        return NBX_FAILURE;
    NBXError result = NBX_SUCCESS;
    for (u32 i = 0; i < GetLength(); ++i) {
        if (WriteToStream(elements_[i], ctx, stream) != NBX_SUCCESS)
            result = NBX_FAILURE;  // the other elements are still written
    }
    return result;
}

// Reads the whole header before touching the array, so a stream that ends inside it leaves the old
// contents alone. A later failure leaves the array cleared and filled only as far as reading got.
NBXError PLArray::ReadContent(PLContext* ctx, SSystem::SInputStream* stream) {
    SSystem::SString className;
    u32 limit = 0;
    u32 count = 0;
    if (stream->ReadString(className) != 0 || !ReadU32(stream, limit) || !ReadU32(stream, count))
        return NBX_FAILURE;
    // The old elements go first, and the class and limit are set before the loop, so each append
    // is checked against the restored values.
    Truncate(ctx, 0);
    elementClass_ = FindRestorableClass(ctx, className);
    limit_ = limit;
    // Checks the stream's count before the loop: with 12 bytes left, at most 12 / 5 = 2 records
    // can follow, so a count of 3 is refused. Dividing the bytes instead of multiplying the count
    // avoids a 32-bit overflow.
    if (count > BytesLeft(stream) / kMinRecordBytes || count > kMaxScriptArrayLength)
        return NBX_FAILURE;
    for (u32 i = 0; i < count; ++i) {
        if (!AppendRestored(ctx, this, ReadFromStream(ctx, stream)))
            return NBX_FAILURE;
    }
    return NBX_SUCCESS;
}

NBXError PLArray::WriteXMLContent(PLContext* ctx, SSystem::SXMLDocument* element) {
    element->SetAttributeInteger(u"limit", limit_);
    if (elementClass_) {
        SSystem::SXMLDocument* prototype = NewElement(u"prototype");
        prototype->SetAttribute(u"class", elementClass_->GetName());
        AddChildElement(element, prototype);
    }
    SSystem::SXMLDocument* list = NewElement(u"elements");
    list->SetAttributeInteger(u"length", GetLength());
    for (u32 i = 0; i < GetLength(); ++i)
        AddChildElement(list, WriteToXML(elements_[i], ctx));
    AddChildElement(element, list);
    return NBX_SUCCESS;
}

NBXError PLArray::ReadXMLContent(PLContext* ctx, SSystem::SXMLDocument* element) {
    Truncate(ctx, 0);
    const i64 limit = element->GetAttributeInteger(u"limit", 0);
    // Clamps the 64-bit attribute to the range of limit_: -1 becomes 0 and 5000000000 becomes
    // 0xFFFFFFFF, where a plain cast would wrap.
    limit_ = limit < 0 ? 0 : (limit > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<u32>(limit));
    // Without a prototype child the array ends up with no element class, whatever class it had
    // before.
    elementClass_ = nullptr;
    if (SSystem::SXMLDocument* prototype = element->GetChildByTag(u"prototype")) {
        SSystem::SString name;
        elementClass_ =
            FindRestorableClass(ctx, prototype->GetAttributeString(name, u"class", u""));
    }
    // The elements present decide the length, whatever "length" claims.
    SSystem::SXMLDocument* list = element->GetChildByTag(u"elements");
    // A missing list gives an empty array and still succeeds.
    for (u32 i = 0; list && i < list->GetChildCount(); ++i) {
        SSystem::SXMLDocument* child = list->GetChildAt(i);
        if (child->GetKind() != SSystem::SXMLDocument::typeElement)
            continue;
        if (!AppendRestored(ctx, this, ReadFromXML(ctx, child)))
            return NBX_FAILURE;
    }
    return NBX_SUCCESS;
}

// ---- Reference and typed variable ----

NBXError PLReference::WriteContent(PLContext* ctx, SSystem::SOutputStream* stream) {
    // The target is written as a full record nested in this one, so ReadContent gets it back with
    // one ReadFromStream call.
    return WriteToStream(target_, ctx, stream);
}

NBXError PLReference::ReadContent(PLContext* ctx, SSystem::SInputStream* stream) {
    SetTarget(ctx, ReadFromStream(ctx, stream));
    return NBX_SUCCESS;
}

NBXError PLReference::WriteXMLContent(PLContext* ctx, SSystem::SXMLDocument* element) {
    element->SetTag(u"Reference");
    AddChildElement(element, WriteToXML(target_, ctx));
    return NBX_SUCCESS;
}

NBXError PLReference::ReadXMLContent(PLContext* ctx, SSystem::SXMLDocument* element) {
    SSystem::SXMLDocument* child = FirstChildElement(element);
    // An element with no child element restores to a null target.
    SetTarget(ctx, child ? ReadFromXML(ctx, child) : nullptr);
    return NBX_SUCCESS;
}

NBXError PLPointer::WriteXMLContent(PLContext* ctx, SSystem::SXMLDocument* element) {
    NBX_IGNORE_STATUS(PLReference::WriteXMLContent(ctx, element),
                      "a reference's content always writes; the tag is replaced next");
    element->SetTag(u"Pointer");
    if (declaredClass_)
        element->SetAttribute(u"type", declaredClass_->GetName());
    return NBX_SUCCESS;
}

NBXError PLPointer::ReadXMLContent(PLContext* ctx, SSystem::SXMLDocument* element) {
    SSystem::SString name;
    // The declared class is restored before the base reads the target, so it is already in place
    // when SetTarget runs.
    declaredClass_ = FindRestorableClass(ctx, element->GetAttributeString(name, u"type", u""));
    return PLReference::ReadXMLContent(ctx, element);
}

}  // namespace Pellion
