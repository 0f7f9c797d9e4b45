// The XML element tree: nodes, children and typed attributes. Reading is in
// description_reader.cpp, writing in description_writer.cpp.
#include "base/xml/description.h"

// Keeps one node's children and attributes and converts attribute values between text and numbers.
// Values are held as text only: the typed setters format theirs and pass it to the virtual
// SetAttrString, so an override of that one receives them too, and the getters find the text
// through FindAttribute and parse it anew on each call. A node owns its children, while a child
// only points back to its parent.
NBX_IMPLEMENT_CLASS(EDescription, NBXObject);

// Members go in reverse order: the children (last first), the attributes,
// the text and the tag, and only then the storage the children's texts
// borrowed.
EDescription::~EDescription() = default;

EDescription* EDescription::CreateDescription() {
    return new EDescription();
}

int EDescription::OutputError(const char* /*message*/) {
    return 0;
}

int EDescription::OutputWarning(const char* /*message*/) {
    return 0;
}

bool EDescription::IsComment() const {
    return tag_ == u"!--";
}

// ---- tree ----

i32 EDescription::FindContentIndex(i32 start, const char16_t* tag) const {
    const u32 count = children_.GetCount();
    // A negative start counts as 0; a start at or past the count finds nothing.
    for (u32 i = start > 0 ? static_cast<u32>(start) : 0; i < count; ++i) {
        const EDescription* child = children_.GetAt(i);
        if (child && nbxCompareWideNoCase(child->tag_.GetText(), tag) == 0)
            return static_cast<i32>(i);
    }
    return -1;
}

EDescription* EDescription::FindContent(i32 start, const char16_t* tag, i32* next) const {
    const i32 index = FindContentIndex(start, tag);
    // A match at index 2 gives 3, ready to be the next start. After a miss the -1 would search
    // from 0 again, so a loop must end on the null result.
    if (next)
        *next = index < 0 ? -1 : index + 1;
    return index < 0 ? nullptr : children_.GetAt(static_cast<u32>(index));
}

void EDescription::AddContent(EDescription* child) {
    if (!child)
        return;
    child->parent_ = this;
    if (children_.Add(child) < 0)
        delete child;
}

void EDescription::RemoveContents() {
    children_.RemoveAll();
    attributes_.RemoveAll();
    // Only the descendants just deleted borrowed from it.
    arena_.Clear();
}

// ---- attributes ----

const EWideString* EDescription::FindAttribute(const char16_t* name) const {
    // A null name counts as absent, which makes the getters return their default.
    if (!name)
        return nullptr;
    return attributes_.GetAt(EWideString(name));
}

int EDescription::GetAttrInteger(const char16_t* name, int defaultValue) {
    const EWideString* value = FindAttribute(name);
    if (!value)
        return defaultValue;
    // The radix comes from the text itself; a negative one means there is no number to parse, so
    // the default is returned.
    const int radix = value->DetectRadix(false);
    if (radix < 0)
        return defaultValue;
    bool error = false;
    const i32 result = value->ToInteger(radix, true, &error);
    return error ? defaultValue : result;
}

// Takes the radix as 16 without detecting it, so "10" reads as 16.
int EDescription::GetAttrHex(const char16_t* name, int defaultValue) {
    const EWideString* value = FindAttribute(name);
    if (!value)
        return defaultValue;
    bool error = false;
    const i32 result = value->ToInteger(16, false, &error);
    return error ? defaultValue : result;
}

double EDescription::GetAttrReal(const char16_t* name, double defaultValue) {
    const EWideString* value = FindAttribute(name);
    if (!value)
        return defaultValue;
    const int radix = value->DetectRadix(true);
    if (radix < 0)
        return defaultValue;
    bool error = false;
    const double result = value->ToReal(radix, &error);
    return error ? defaultValue : result;
}

EWideString EDescription::GetAttrString(const char16_t* name, const char16_t* defaultValue) {
    const EWideString* value = FindAttribute(name);
    return value ? EWideString(*value) : EWideString(defaultValue);
}

void EDescription::SetAttrInteger(const char16_t* name, int value) {
    if (value >= -32768 && value <= 32768) {
        EWideString text;
        text.SetNumber(value);
        SetAttrString(name, text.GetText());
        return;
    }
    // Hexadecimal with the "H" suffix; a leading "0" keeps a first digit A-F
    // from reading as a name.
    const u32 bits = static_cast<u32>(value);
    // The test relies on the fixed eight digits: from 0xA0000000 up, the first one is a letter.
    // 40000 becomes "00009C40H", -40000 becomes "0FFFF63C0H".
    EWideString text(bits >= 0xA0000000u ? u"0" : u"");
    text.Append(EWideString(bits, EWideString::Hexadecimal));
    text.Append(u'H');
    SetAttrString(name, text.GetText());
}

// Writes no "H" suffix, so the value should be read back with GetAttrHex, which needs none.
// Negative values go out as their 32-bit pattern: -1 gives "FFFFFFFF".
void EDescription::SetAttrHex(const char16_t* name, int value) {
    SetAttrString(name, EWideString(static_cast<u32>(value), EWideString::Hexadecimal).GetText());
}

void EDescription::SetAttrReal(const char16_t* name, double value) {
    SetAttrString(name, EWideString(value).GetText());
}

void EDescription::SetAttrString(const char16_t* name, const char16_t* value) {
    if (!name)
        return;
    // A null value is stored as empty text, so the attribute then exists and is not removed.
    EWideString* stored = new EWideString(value ? value : u"");
    if (!stored)
        return;
    NBX_IGNORE_STATUS(attributes_.SetAt(EWideString(name), stored),
                      "no result to report in: without memory the attribute stays unset");
}
