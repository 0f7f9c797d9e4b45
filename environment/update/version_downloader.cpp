/*
 * Fetches a versions document, parses it into the object and answers queries on it. Load hands the
 * opened stream to Read, GetNewerPackages then picks the packages whose condition holds, and
 * ReadVersionInfo sums up one of them. The picked packages are pointers into the parsed document,
 * so they must not be kept across another read.
 */
#include "environment/update/version_downloader.h"

#include <algorithm>
#include <memory>

#include "environment/update/remote_document.h"
#include "environment/update/version_condition.h"
#include "runtime/file/file_opener.h"

namespace ZerovaGL {

NBX_IMPLEMENT_CLASS(ZGLVersionDownloader, NBXObject);

namespace {

// An element with exactly this tag.
bool IsElement(const SSystem::SXMLDocument* node, const char16_t* tag) {
    return node && node->GetKind() == SSystem::SXMLDocument::typeElement &&
           node->GetTag() == SSystem::SString(tag);
}

}  // namespace

NBXError ZGLVersionDownloader::Load(const char16_t* url) {
    const SSystem::SString address(url ? url : u"");
    // Set before the fetch, so it changes even when the url does not open; the earlier document
    // then stays, as Read is not reached.
    baseFolder = address.GetFileDirectory(0);
    std::unique_ptr<SSystem::SFileInterface> file(OpenRemoteDocument(url, kMaxDocumentBytes));
    if (!file)
        return NBX_FAILURE;
    return Read(file.get());
}

NBXError ZGLVersionDownloader::Read(SSystem::SFileInterface* stream) {
    document.RemoveContents();
    return static_cast<NBXError>(document.Read(stream, &documentErrors));
}

u32 ZGLVersionDownloader::GetNewerPackages(SSystem::SPointerArray<SSystem::SXMLDocument>& list,
                                           i64 version) {
    // Emptied first, so the early returns leave no packages from a previous call.
    list.RemoveAll();
    SSystem::SXMLDocument* versions = document.GetChildByTag(u"versions");
    if (!versions)
        return 0;
    const std::unique_ptr<VersionConditionEvaluator> conditions =
        MakeVersionConditionEvaluator(version);
    if (!conditions)
        return 0;
    u64 stepsLeft = kVersionsFileStepBudget;
    // Stopping at zero also keeps the budget passed to Evaluate at 1 or more.
    for (u32 i = 0; i < versions->GetChildCount() && stepsLeft; ++i) {
        SSystem::SXMLDocument* package = versions->GetChildAt(i);
        if (!IsElement(package, u"package"))
            continue;
        SSystem::SString condition;
        package->GetAttributeString(condition, u"condition", u"");
        u64 used = 0;
        if (conditions->Evaluate(condition, std::min(kConditionStepBudget, stepsLeft), &used))
            (void)list.Add(package);
        // Ten conditions that each use up their 100000 steps spend the whole 1000000, and an
        // eleventh is not evaluated. The min keeps the unsigned rest from wrapping if more steps
        // are reported than remain.
        stepsLeft -= std::min(used, stepsLeft);
    }
    return list.GetLength();
}

const char16_t* ZGLVersionDownloader::ReadVersionInfo(VersionInfo& info,
                                                      const SSystem::SXMLDocument& package) {
    const i64 version = package.GetAttributeInteger(u"version", 0);
    // Out-of-range versions become 0 instead of being cut to 32 bits, where 0x100000001 would pass
    // for 1.
    info.version = version >= 0 && version <= i64{0xFFFFFFFF} ? static_cast<u32>(version) : 0;
    package.GetAttributeString(info.displayName, u"display_name", u"");
    package.GetAttributeString(info.description, u"description", u"");
    info.fileCount = 0;
    info.totalBytes = 0;
    for (u32 i = 0; i < package.GetChildCount(); ++i) {
        const SSystem::SXMLDocument* file = package.GetChildAt(i);
        if (!IsElement(file, u"file"))
            continue;
        ++info.fileCount;
        const i64 size = file->GetAttributeInteger(u"size", 0);
        // Sizes 100, -5 and none give three files and 100 bytes; adding a negative size would wrap
        // the unsigned total.
        if (size > 0)
            info.totalBytes += static_cast<u64>(size);
    }
    return nullptr;
}

}  // namespace ZerovaGL
