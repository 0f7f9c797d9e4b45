// Keys of the settings document, texts, path variables and the base folder.
#include <algorithm>

#include "environment/core/environment.h"
#include "runtime/file/file.h"

namespace SSystem {

// Looks up settings by key path and replaces "$(name)" variables in the values found. GetSetting
// is the way in for other code and GetText builds on it, trying two key prefixes before a default.
// The variables live in pathVariables, which SetPathVariable keeps sorted by name. Variables have
// to be set before a text that uses them is expanded, because an unknown name is left as written.
bool SEnvironment::GetSetting(SString& out, const char16_t* key) {
    const SString* value = key ? configuration.GetPathValue(key) : nullptr;
    if (!value)
        return false;
    out = *value;
    ExpandPathVariables(out);
    return true;
}

SString& SEnvironment::GetText(SString& out, const char16_t* id, const char16_t* defaultText) {
    // A key cut short by memory would name another setting: it is not asked.
    SString key(u"script\\text\\");
    if (key.Append(id) && GetSetting(out, key.GetText()))
        return out;
    key = u"vantrel\\text\\";
    // The default is taken as it stands: unlike a found setting it does not pass through
    // ExpandPathVariables.
    if (!key.Append(id) || !GetSetting(out, key.GetText()))
        out = defaultText;
    return out;
}

void SEnvironment::ExpandPathVariables(SString& text) {
    int position = 0;
    for (;;) {
        // Scanning goes on behind each inserted value, so a value that itself holds "$(" is not
        // expanded again and cannot loop.
        const int open = text.Find(u"$(", position);
        if (open < 0)
            return;
        const int close = text.Find(u")", open + 2);
        if (close < 0) {
            position = open + 2;
            continue;
        }
        // In "a$(B)c" open is 1 and close is 4, so the name is the 1 character from index 3: "B".
        const SString name = text.Middle(open + 2, close - open - 2);
        const auto found =
            std::find_if(pathVariables.begin(), pathVariables.end(),
                         [&](const PathVariable& v) { return v.name.Compare(name) == 0; });
        if (found == pathVariables.end()) {
            position = close + 1;
            continue;
        }
        // Without memory for the expanded text the variable stays as written.
        SString expanded = text.Left(open);
        if (!expanded.Append(found->value)) {
            position = close + 1;
            continue;
        }
        // Taken before the tail is appended: with B set to "xy" the text becomes "axyc" and the
        // search resumes at 3, on the "c".
        position = static_cast<int>(expanded.GetLength());
        if (!expanded.Append(text.Middle(close + 1))) {
            position = close + 1;
            continue;
        }
        text = std::move(expanded);
    }
}

void SEnvironment::SetPathVariable(const char16_t* name, const char16_t* value) {
    const SString key(name ? name : u"");
    // Finds the first name not less than key, which is either the entry to overwrite or the place
    // where an insert keeps the order.
    auto at = std::lower_bound(
        pathVariables.begin(), pathVariables.end(), key,
        [](const PathVariable& v, const SString& k) { return v.name.Compare(k) < 0; });
    if (at != pathVariables.end() && at->name.Compare(key) == 0) {
        at->value = value;
        return;
    }
    pathVariables.insert(at, PathVariable{key, SString(value)});
}

void SEnvironment::SetStandardPathVariables() {
    // Read with the wide calls, so that folders the ANSI code page cannot
    // spell keep their names.
    SString folder;
    // Zero means the folder was found. On failure the variable is not touched.
    if (!GetSpecialFolderPath(folder, u"Current", nullptr))
        SetPathVariable(u"CURRENT", folder.GetText());
    folder = SString();
    if (!GetSpecialFolderPath(folder, u"Windows", nullptr)) {
        SetPathVariable(u"SYSTEM", folder.GetText());
        // The first two characters are the drive: "C:\Windows" gives "C:".
        SetPathVariable(u"SYSDRV", folder.Left(2).GetText());
    }
    folder = SString();
    if (!GetSpecialFolderPath(folder, u"AppData", nullptr))
        SetPathVariable(u"APPDATA", folder.GetText());
}

void SEnvironment::MakeBasePath(SString& out, const char16_t* relative) {
    out = baseFolder.CombinePath(relative, u'\\');
}

}  // namespace SSystem
