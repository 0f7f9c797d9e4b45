// The download record ("downloaded.xml" in the save directory): for every
// local copy, the source it came from and the CRC and size it must have.
#include "environment/core/environment.h"

namespace SSystem {

namespace {

// Keeps the record as one XML tree in memory, read and written as a whole through the save
// directory's opener. Lookups and additions touch only that tree, so a change reaches the disk
// only when SaveDownloadRecord runs afterwards.
constexpr char16_t kRecordName[] = u"downloaded.xml";

}  // namespace

NBXError SEnvironment::LoadDownloadRecord() {
    // A new save directory starts from its own record, or from none.
    downloadRecord.RemoveContents();
    if (!saveDirectory)
        return NBX_FAILURE;
    SFileInterface* file = saveDirectory->OpenFile(kRecordName, kOpenRead);
    if (!file)
        return NBX_FAILURE;
    SParserErrorTracer tracer;
    // Success therefore means that the file opened, not that it parsed cleanly.
    NBX_IGNORE_STATUS(downloadRecord.Read(file, &tracer),
                      "a damaged record still gives what was read");
    delete file;
    return NBX_SUCCESS;
}

NBXError SEnvironment::SaveDownloadRecord() {
    if (!saveDirectory)
        return NBX_FAILURE;
    SFileInterface* file = saveDirectory->OpenFile(kRecordName, kOpenWrite);
    if (!file)
        return NBX_FAILURE;
    const int result = downloadRecord.Write(file);
    delete file;
    return result == 0 ? NBX_SUCCESS : NBX_FAILURE;
}

SXMLDocument* SEnvironment::FindDownloadRecord(const SString& target) {
    const SXMLDocument* top = downloadRecord.GetChildByTag(u"downloaded");
    if (!top)
        return nullptr;
    for (u32 i = 0; i < top->GetChildCount(); ++i) {
        SXMLDocument* child = top->GetChildAt(i);
        // Anything but a "file" element is passed over, so other nodes under "downloaded" do no
        // harm.
        if (!child || child->GetKind() != SXMLDocument::typeElement ||
            child->GetTag().CompareWide(u"file") != 0)
            continue;
        const SString* path = child->GetAttribute(u"path");
        // The match is exact: a record for "data\a.bin" is not found by asking for "data/a.bin".
        if (path && path->IsEqual(target))
            return child;
    }
    return nullptr;
}

SXMLDocument* SEnvironment::GetOrAddDownloadRecord(const SString& target) {
    if (SXMLDocument* found = FindDownloadRecord(target))
        return found;
    SXMLDocument* top = downloadRecord.GetOrAddElement(u"downloaded");
    if (!top)
        return nullptr;
    top->SetKind(SXMLDocument::typeElement);
    auto* file = new SXMLDocument;
    if (!file)
        return nullptr;
    file->SetKind(SXMLDocument::typeElement);
    file->SetTag(u"file");
    // The path is what FindDownloadRecord matches on, so the next call for this target returns
    // this element instead of adding a second one.
    file->SetAttribute(u"path", target);
    return top->AddChild(file) ? file : nullptr;
}

}  // namespace SSystem
