// SXMLDocument: the node itself, its attributes, flag words, children and
// path lookups, and its class information.
#include "runtime/xml/xml_document.h"

#include <cstring>
#include <new>

#include "runtime/parse/string_parser.h"

namespace SSystem {

// The parent link leads to SObject alone. The error-sink base is not on this chain, so IsKindOf
// and DynamicCast test for it separately.
const NBXClassInfo SXMLDocument::classInfo = {"SSystem::SXMLDocument", &SObject::classInfo,
                                              nullptr};

namespace {

constexpr char16_t kFlagsAttribute[] = u"flags";

// A null text compares as the empty one, which lets FindChild take null for nodes without a tag.
bool SameText(const SString& a, const char16_t* b) {
    return a.CompareWide(b ? b : u"") == 0;
}

}  // namespace

// ---- construction ----

SXMLDocument::SXMLDocument(const SXMLDocument& source)
    : SObject(), SParserErrorTracer(), kind(source.kind), tag(source.tag), text(source.text) {
    // A null value is copied as null. An attribute whose value finds no memory is left out
    // altogether, so the two cases stay distinct in the copy.
    for (u32 i = 0; i < source.attributes.GetLength(); ++i) {
        const SString* value = source.attributes.GetValueAt(i);
        SString* copy = value ? new (std::nothrow) SString(*value) : nullptr;
        if (value && !copy)
            continue;
        NBX_IGNORE_STATUS(attributes.Add(source.attributes.GetTagAt(i)->GetData(), copy),
                          "a constructor has no result: without memory the copy lacks it");
    }
    // Each child is copied by this same constructor, so the recursion goes as deep as the tree.
    // Empty slots are skipped, and child indexes may therefore differ from the source's.
    for (u32 i = 0; i < source.children.GetLength(); ++i) {
        const SXMLDocument* child = source.children.GetAt(i);
        if (child)
            NBX_IGNORE_STATUS(AddChild(new SXMLDocument(*child)),
                              "a constructor has no result: without memory the copy lacks it");
    }
}

SXMLDocument::~SXMLDocument() {
    // One batch takes the returned buffers of the whole subtree. FreeContents leaves the members
    // empty, so their own destructors, which run after it, have nothing more to give back.
    SBufferReturns returns;
    FreeContents(returns);
}

void SXMLDocument::RemoveContents() {
    kind = typeDocument;
    SBufferReturns returns;
    tag.RemoveAll(returns);
    text.RemoveAll(returns);
    attributes.RemoveAll(returns);
    FreeChildren(returns);
    // The attached object goes last here, while FreeContents deletes it first. Its destructor
    // therefore runs when this node is already empty.
    delete attached;
    attached = nullptr;
}

// Works in turn with FreeChildren, which calls it for each child, so a tree is taken down depth
// first with one batch passed along. The kind is left as it was, unlike in RemoveContents.
void SXMLDocument::FreeContents(SBufferReturns& returns) {
    delete attached;
    attached = nullptr;
    FreeChildren(returns);
    attributes.RemoveAll(returns);
    text.RemoveAll(returns);
    tag.RemoveAll(returns);
}

void SXMLDocument::FreeChildren(SBufferReturns& returns) {
    // In document order, the order the reader lent the nodes and their
    // strings in. Each slot is cleared before its child goes, so that
    // nothing deleted meanwhile sees a deleted node there.
    const u32 count = children.GetLength();
    for (u32 i = 0; i < count; ++i) {
        SXMLDocument* child = children[i];
        if (!child)
            continue;
        children[i] = nullptr;
        // Emptying the child first puts its buffers into the caller's batch. The child's
        // destructor opens a batch of its own, but by then finds nothing left to return.
        child->FreeContents(returns);
        delete child;
    }
    // The slots are all null by now, so this drops the list without deleting any child a second
    // time.
    children.RemoveAll(returns);
}

void SXMLDocument::SetAttachedObject(SObject* object) {
    // Setting the object already held must do nothing: the delete below would otherwise leave the
    // node pointing at a deleted object.
    if (object == attached)
        return;
    delete attached;
    attached = object;
}

// ---- attributes ----

const SString* SXMLDocument::GetAttribute(const char16_t* name) const {
    const SString* value = attributes.GetAs(name);
    // The rule that a null value reads as absent is kept here, and the typed getters and the flag
    // and path lookups get it by coming through this method.
    return value && !value->IsNull() ? value : nullptr;
}

SString& SXMLDocument::GetAttributeString(SString& out, const char16_t* name,
                                          const char16_t* defaultText) const {
    const SString* value = GetAttribute(name);
    // The reference form has no result: without memory out is null.
    if (value)
        NBX_IGNORE_STATUS(out.Assign(*value), "out is null without memory");
    else
        NBX_IGNORE_STATUS(out.Assign(defaultText), "out is null without memory");
    return out;
}

i64 SXMLDocument::GetAttributeInteger(const char16_t* name, i64 defaultValue) const {
    const SString* value = GetAttribute(name);
    if (!value)
        return defaultValue;
    bool error = false;
    const i64 result = value->ParseInteger(10, true, &error);
    // A text that does not parse gives the default, never a partly read number.
    return error ? defaultValue : result;
}

i64 SXMLDocument::GetAttributeHex(const char16_t* name, i64 defaultValue) const {
    const SString* value = GetAttribute(name);
    if (!value)
        return defaultValue;
    bool error = false;
    const i64 result = value->ParseInteger(16, false, &error);
    return error ? defaultValue : result;
}

i64 SXMLDocument::GetAttributeNumber(const char16_t* name, i64 defaultValue) const {
    const SString* value = GetAttribute(name);
    if (!value)
        return defaultValue;
    SStringParser parser;
    parser.AttachString(*value);
    // The check settles which literal form the text has, and ReadInteger then has to be given that
    // same form to read it in the right radix.
    const int numberKind = parser.CheckNumber(SStringParser::ctrlCStyleNumber);
    if (numberKind == SStringParser::numberInvalid)
        return defaultValue;
    return parser.ReadInteger(numberKind);
}

double SXMLDocument::GetAttributeReal(double defaultValue, const char16_t* name) const {
    const SString* value = GetAttribute(name);
    // There is no error check as in the integer getters: for a present value the result is
    // whatever ParseReal makes of the text, and the default is not used.
    return value ? value->ParseReal() : defaultValue;
}

void SXMLDocument::SetAttribute(const char16_t* name, const char16_t* value) {
    // The new value is built before the table is touched, so a failed allocation leaves the old
    // one in place.
    SString* stored = new (std::nothrow) SString(value);
    if (stored)
        NBX_IGNORE_STATUS(attributes.SetAs(name, stored),
                          "a setter has no result: without memory the node keeps what it had");
}

void SXMLDocument::SetAttribute(const char16_t* name, const SString& value) {
    // Copying first also allows value to be a reference to this attribute's own stored string,
    // which the replacement may do away with.
    SString* stored = new (std::nothrow) SString(value);
    if (stored)
        NBX_IGNORE_STATUS(attributes.SetAs(name, stored),
                          "a setter has no result: without memory the node keeps what it had");
}

void SXMLDocument::SetAttributeInteger(const char16_t* name, i64 value) {
    SString number;
    if (number.SetInteger(value, 0, 10))
        SetAttribute(name, number);  // without memory the attribute stays as it was
}

void SXMLDocument::SetAttributeHex(const char16_t* name, u64 value) {
    SString number;
    if (number.SetHex(value, 0))
        SetAttribute(name, number);  // without memory the attribute stays as it was
}

void SXMLDocument::SetAttributeReal(double value, const char16_t* name) {
    SString number;
    if (number.SetReal(value, 0))
        SetAttribute(name, number);  // without memory the attribute stays as it was
}

void SXMLDocument::RemoveAttribute(const char16_t* name) {
    // The search gives a place in name order whether or not the name is there, so the name found
    // at that place must be compared before removing. Otherwise a missing name could cost its
    // neighbour. Past the end the tag is null and nothing happens.
    const u32 index = attributes.FindPosition(name);
    const SString* found = attributes.GetTagAt(index);
    if (found && SameText(*found, name))
        attributes.RemoveAt(index);
}

// ---- flag words ----

u64 SXMLDocument::GetEnumFlags(const FlagName* table) const {
    const SString* value = GetAttribute(kFlagsAttribute);
    if (!value || !table)
        return 0;
    // The first match wins. An entry of value 0 gives the same result as no match, so callers
    // cannot tell these apart.
    for (const FlagName* entry = table; entry->name; ++entry) {
        if (SameText(*value, entry->name))
            return entry->value;
    }
    return 0;
}

u64 SXMLDocument::GetBitFlags(const FlagName* table) const {
    const SString* value = GetAttribute(kFlagsAttribute);
    if (!value || !table)
        return 0;
    SStringParser parser;
    parser.AttachString(*value);
    u64 result = 0;
    SString token;
    // Each round takes one token, looks it up and passes at most one separator. With names bold =
    // 1 and italic = 4, the text "bold italic" gives 1 | 4 = 5. A name listed twice changes
    // nothing, since the values are ORed.
    while (parser.SkipBlanks()) {
        const u32 start = parser.GetPosition();
        parser.SkipTokenChars();
        if (parser.GetPosition() == start)
            parser.GetChar();  // a tokeniser that passes nothing must not stall the loop
        // A token that finds no memory is left out, never matched stale.
        if (!token.Assign(parser.GetParsedText() + start,
                          static_cast<int>(parser.GetPosition() - start)))
            continue;
        for (const FlagName* entry = table; entry->name; ++entry) {
            if (SameText(token, entry->name)) {
                result |= entry->value;
                break;
            }
        }
        parser.ReadCharOf(u",|");
    }
    return result;
}

int SXMLDocument::SetEnumFlags(const FlagName* table, u64 value) {
    // A null table has no entries, so it goes straight to removing the attribute and returning 1.
    for (const FlagName* entry = table; entry && entry->name; ++entry) {
        if (entry->value == value) {
            SetAttribute(kFlagsAttribute, entry->name);
            return 0;
        }
    }
    RemoveAttribute(kFlagsAttribute);
    return 1;
}

int SXMLDocument::SetBitFlags(const FlagName* table, u64 bits) {
    // Without memory for the names nothing is stored and 1 returned.
    SString names;
    bool stored = names.Assign(u"") != nullptr;
    for (const FlagName* entry = table; stored && entry && entry->name; ++entry) {
        // An entry of value 0 needs its own case, because the mask test below would hold for it
        // with any bits. The loop ends once the bits are used up, so bits can be 0 here only if
        // the caller passed 0.
        if (entry->value == 0) {
            if (bits == 0) {
                stored = names.Assign(entry->name) != nullptr;
                break;
            }
            continue;
        }
        // An entry of several bits needs them all, so wide entries must stand before the narrow
        // ones they include. With A = 3, B = 1, C = 4 and bits 7, A takes 3, B no longer matches,
        // C takes 4, and "A C" is stored.
        if ((bits & entry->value) != entry->value)
            continue;
        // The blank goes in front of every name but the first, as GetBitFlags expects blanks
        // between names. A failed append ends the loop through stored, so a shortened list is not
        // written.
        stored = (!names.GetLength() || names.AppendChar(u' ')) && names.Append(entry->name);
        bits &= ~entry->value;
        if (bits == 0)
            break;
    }
    if (!stored)
        return 1;
    // Names that were found are stored even when bits are left over. With the table above and bits
    // 15, "A C" is stored and 1 returned for the remaining 8, while SetEnumFlags removes the
    // attribute when it returns 1.
    SetAttribute(kFlagsAttribute, names);
    return bits ? 1 : 0;
}

// ---- children ----

bool SXMLDocument::AddChild(SXMLDocument* child) {
    if (!child)
        return false;
    // A negative index means that the array could not store the child and has deleted it, so the
    // caller must not use the pointer after false.
    return children.Add(child) >= 0;
}

int SXMLDocument::FindChild(int childKind, const char16_t* childTag, int start) const {
    const u32 count = children.GetLength();
    // A negative start counts as 0. To go through all matches, pass the last index found plus 1
    // until -1 comes back.
    for (u32 i = start > 0 ? static_cast<u32>(start) : 0; i < count; ++i) {
        const SXMLDocument* child = children.GetAt(i);
        if (child && child->kind == childKind && SameText(child->tag, childTag))
            return static_cast<int>(i);
    }
    return -1;
}

SXMLDocument* SXMLDocument::GetChildByTag(const char16_t* childTag) const {
    const int index = FindChild(typeElement, childTag, 0);
    return index >= 0 ? children.GetAt(static_cast<u32>(index)) : nullptr;
}

const SString* SXMLDocument::GetContents() const {
    // Takes the first text or CDATA node and does not join later ones. The result points into that
    // child, so it is valid only as long as the child lives.
    for (u32 i = 0; i < children.GetLength(); ++i) {
        const SXMLDocument* child = children.GetAt(i);
        if (child && (child->kind == typeText || child->kind == typeCData))
            return &child->text;
    }
    return nullptr;
}

SXMLDocument* SXMLDocument::GetOrAddElement(const char16_t* childTag) {
    if (SXMLDocument* found = GetChildByTag(childTag))
        return found;
    SXMLDocument* child = new SXMLDocument();
    if (!child)
        return nullptr;
    child->kind = typeElement;
    // Until AddChild is called the child belongs to this method and must be deleted here on
    // failure. Afterwards the array answers for it, even when it cannot store it.
    if (!child->tag.Assign(childTag ? childTag : u"")) {
        delete child;
        return nullptr;
    }
    return AddChild(child) ? child : nullptr;
}

void SXMLDocument::SetContents(const char16_t* newText) {
    // Looks for a text node with an empty tag. CDATA children do not match and stay as they are.
    const int index = FindChild(typeText, nullptr, 0);
    if (index >= 0) {
        NBX_IGNORE_STATUS(children.GetAt(static_cast<u32>(index))->text.Assign(newText),
                          "a setter has no result: without memory the node keeps what it had");
        return;
    }
    SXMLDocument* child = new SXMLDocument();
    if (!child)
        return;
    child->kind = typeText;
    // Assign also gives null for a null text, which is no failure. Only a null result for a real
    // text means that memory ran out.
    if (!child->text.Assign(newText) && newText) {
        delete child;
        return;  // without memory the node keeps what it had
    }
    NBX_IGNORE_STATUS(AddChild(child),
                      "the array deletes what it cannot store; "
                      "the node keeps what it had");
}

void SXMLDocument::SetContents(const SString& newText) {
    SetContents(newText.GetData());
}

const SString* SXMLDocument::GetPathValue(const char16_t* path) const {
    if (!path)
        return nullptr;
    const SXMLDocument* node = this;
    SString part;
    // Each round cuts off one part. For "window\size\width" the walk enters the elements window
    // and size, then looks for width as an attribute of size and after that as its child element.
    for (;;) {
        const char16_t* end = path;
        while (*end && *end != u'\\')
            ++end;
        if (!part.Assign(path, static_cast<int>(end - path)))
            return nullptr;  // without memory nothing is found
        if (!*end) {
            // An attribute wins over a child element of the same name.
            if (const SString* value = node->GetAttribute(part.GetText()))
                return value;
            const SXMLDocument* element = node->GetChildByTag(part.GetText());
            // The element must have exactly one child: text with a comment beside it is not taken
            // as a value, though GetContents would find it.
            if (element && element->children.GetLength() == 1) {
                const SXMLDocument* only = element->children.GetAt(0);
                if (only && (only->kind == typeText || only->kind == typeCData))
                    return &only->text;
            }
            return nullptr;
        }
        // Goes into the first element with this tag and does not come back to try a later one of
        // the same name when the rest of the path fails there.
        node = node->GetChildByTag(part.GetText());
        if (!node)
            return nullptr;
        path = end + 1;
    }
}

SString& SXMLDocument::GetPathString(SString& out, const char16_t* path,
                                     const char16_t* defaultText) const {
    // The default is used when any step of the path is missing, but not for a text that is found
    // and empty.
    const SString* value = GetPathValue(path);
    // The reference form has no result: without memory out is null.
    if (value)
        NBX_IGNORE_STATUS(out.Assign(*value), "out is null without memory");
    else
        NBX_IGNORE_STATUS(out.Assign(defaultText), "out is null without memory");
    return out;
}

// ---- class information ----

const NBXClassInfo* SXMLDocument::GetClassInfo() const {
    return &classInfo;
}

const char* SXMLDocument::GetClassName() const {
    return classInfo.className;
}

bool SXMLDocument::IsKindOf(const NBXClassInfo* record) const {
    // The interface's record is compared by address here, while DynamicCast goes by its name.
    return nbxRecordIsKindOf(&classInfo, record) || record == &SParserErrorInterface::classInfo;
}

// The result is an untyped pointer, so it must already be the address of the part asked for. The
// error sink comes from the second base and can lie at another address than the node, which is why
// it is cast step by step before the type is lost.
void* SXMLDocument::DynamicCast(const NBXClassInfo* record) {
    if (nbxRecordIsKindOf(&classInfo, record))
        return static_cast<void*>(this);
    // The error-sink part is found by the name of its interface's record, as
    // the tracer itself does.
    if (record && record->className &&
        std::strcmp(record->className, SParserErrorInterface::classInfo.className) == 0)
        return static_cast<SParserErrorInterface*>(static_cast<SParserErrorTracer*>(this));
    return nullptr;
}

const char* SXMLDocument::GetParserName() const {
    return "xml parser";
}

}  // namespace SSystem
