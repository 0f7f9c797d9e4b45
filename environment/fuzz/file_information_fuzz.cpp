// File-information documents and download records of any bytes. An
// accepted document must name a file below the folder of its address:
// nothing else may ever be fetched.
#include <cstddef>
#include <cstdint>
#include <string>

#include "environment/core/environment.h"
#include "environment/core/file_information.h"
#include "runtime/file/memory_reference_file.h"
#include "testing/fuzz_check.h"

namespace {

constexpr char16_t kAddress[] = u"http://h/f/info.xml";
constexpr char16_t kFolder[] = u"http://h/f/";

void Read(SSystem::SXMLDocument& document, const std::uint8_t* data, std::size_t size) {
    SSystem::SMemoryReferenceFile file;
    file.Open(const_cast<std::uint8_t*>(data), static_cast<u32>(size));
    (void)document.Read(&file, &document);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SSystem::SXMLDocument document;
    Read(document, data, size);
    SSystem::FileInformation information;
    if (SSystem::ReadFileInformation(document, SSystem::SString(kAddress), information)) {
        const SSystem::SString& source = information.source;
        const SSystem::SString rest =
            source.Middle(static_cast<int>(std::u16string(kFolder).size()));
        nbx_test::Check(source.ComparePrefix(kFolder) == 0 && SSystem::IsRelativePathBelow(rest) &&
                        rest.Find(u"..\\") != 0 && rest.Find(u"../") != 0 &&
                        rest.FindChar(u':') < 0);
    }

    // The same bytes as the download record of the save directory.
    SSystem::SEnvironment environment;
    Read(environment.GetDownloadRecord(), data, size);
    (void)environment.FindDownloadRecord(SSystem::SString(u"one.zgl"));
    SSystem::SXMLDocument* added = environment.GetOrAddDownloadRecord(SSystem::SString(u"new.zgl"));
    nbx_test::Check(!added ||
                    environment.FindDownloadRecord(SSystem::SString(u"new.zgl")) == added);
    return 0;
}
