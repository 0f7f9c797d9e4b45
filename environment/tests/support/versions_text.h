// Versions files from text, for the tests of the update check and of the
// package conditions.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "environment/update/version_downloader.h"
#include "runtime/file/memory_reference_file.h"

namespace environment_test {

// The display names of the packages of the document that apply to
// `version`, under the installed condition evaluator.
inline std::vector<std::u16string> Applying(const std::string& document, i64 version) {
    ZerovaGL::ZGLVersionDownloader downloader;
    SSystem::SMemoryReferenceFile file;
    std::string bytes = document;
    file.Open(bytes.data(), static_cast<u32>(bytes.size()));
    EXPECT_EQ(downloader.Read(&file), NBX_SUCCESS);
    SSystem::SPointerArray<SSystem::SXMLDocument> list;
    const u32 count = downloader.GetNewerPackages(list, version);
    EXPECT_EQ(count, list.GetLength());
    std::vector<std::u16string> names;
    for (u32 i = 0; i < list.GetLength(); ++i) {
        SSystem::SString name;
        list.GetAt(i)->GetAttributeString(name, u"display_name", u"");
        names.push_back(name.IsNull() ? std::u16string()
                                      : std::u16string(name.GetText(), name.GetLength()));
    }
    return names;
}

// A versions file of one package "P" with the condition (XML-escaped).
inline std::string OnePackage(const std::string& condition) {
    return "<versions><package display_name=\"P\" condition=\"" + condition + "\"/></versions>";
}

}  // namespace environment_test
