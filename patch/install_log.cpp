// The installation log: loading, saving, and the search and add rules.
#include "patch/install_log.h"

#include "base/file/stream_buffer.h"

NBX_IMPLEMENT_CLASS(EInstallLog, EDescription);

namespace {

constexpr int kEncodingUTF8 = 1;

// The ASCII-only case fold the log's comparisons use.
char16_t FoldAscii(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

// True when the first n units of text equal prefix (n = prefix's length),
// ASCII letters compared without case.
bool StartsWithNoCase(const EWideString& text, const EWideString& prefix) {
    const u32 n = prefix.GetLength();
    if (n > text.GetLength())
        return false;
    const char16_t* a = text.GetText();
    const char16_t* b = prefix.GetText();
    for (u32 i = 0; i < n; ++i) {
        if (FoldAscii(a[i]) != FoldAscii(b[i]))
            return false;
    }
    return true;
}

}  // namespace

EInstallLog::~EInstallLog() = default;

NBXError EInstallLog::Load(NBXFileObject& file) {
    EStreamBuffer source;
    const NBXError read = source.ReadFromFile(file);
    if (read != NBX_SUCCESS)
        return read;
    return ReadDescription(source, kModeDeclared, kEncodingUTF8);
}

NBXError EInstallLog::Save(NBXFileObject& file) {
    return WriteDescription(file, 0, kModeDeclared, kEncodingUTF8);
}

EDescription* EInstallLog::FindInstallDirectory(const char16_t* path) {
    EDescription* setup = FindContent(0, u"setup", nullptr);
    return setup ? FindDirectory(setup, path) : nullptr;
}

EDescription* EInstallLog::FindDirectory(EDescription* node, const char16_t* path) {
    if (!node)
        return nullptr;
    const EWideString wanted(path ? path : u"");
    const u32 count = node->GetContentCount();
    for (u32 i = 0; i < count; ++i) {
        EDescription* child = node->GetContentAt(i);
        if (!child || child->GetTag().Compare(u"directory") != 0)
            continue;
        const EWideString own = child->GetAttrString(u"path", u"");
        if (nbxCompareWideNoCase(own.GetText(), wanted.GetText()) == 0)
            return child;
        // A nested element holds the rest of the path relative to this one;
        // the prefix must end where a folder name ends.
        const u32 n = own.GetLength();
        if (n == 0 || !StartsWithNoCase(wanted, own))
            continue;
        u32 rest = n;
        if (wanted.GetText()[n] == u'\\')
            ++rest;
        else if (own.GetText()[n - 1] != u'\\')
            continue;
        if (rest >= wanted.GetLength())
            continue;
        EDescription* found = FindDirectory(child, wanted.GetText() + rest);
        if (found)
            return found;
    }
    return nullptr;
}

void EInstallLog::AddFile(EDescription* directory, const char16_t* name) {
    if (!directory || !name)
        return;
    const u32 count = directory->GetContentCount();
    for (u32 i = 0; i < count; ++i) {
        EDescription* child = directory->GetContentAt(i);
        if (!child || child->GetTag().Compare(u"file") != 0)
            continue;
        if (nbxCompareWideNoCase(child->GetAttrString(u"path", u"").GetText(), name) == 0)
            return;
    }
    EDescription* file = directory->CreateDescription();
    if (!file)
        return;
    file->SetTag(u"file");
    file->SetAttrString(u"path", name);
    directory->AddContent(file);
}
