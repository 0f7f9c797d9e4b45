// Versions files of any bytes: the reader, every package's condition run
// through the script machine under its step budget, and the package
// information of what applies.
#include <cstddef>
#include <cstdint>

#include "environment/update/version_condition.h"
#include "environment/update/version_downloader.h"
#include "runtime/file/memory_reference_file.h"
#include "script/machine/version_conditions.h"

// Conditions can build reference cycles (an array that holds itself), which
// reference counting leaves behind by design; leaks are not what this
// target looks for.
extern "C" const char* __lsan_default_options() {
    return "detect_leaks=0";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 16))
        return 0;
    ZerovaGL::SetVersionConditionEvaluator(&Pellion::MakeVersionConditions);
    SSystem::SMemoryReferenceFile file;
    file.Open(const_cast<std::uint8_t*>(data), static_cast<u32>(size));
    ZerovaGL::ZGLVersionDownloader downloader;
    (void)downloader.Read(&file);
    SSystem::SPointerArray<SSystem::SXMLDocument> packages;
    const u32 count = downloader.GetNewerPackages(packages, 3);
    for (u32 i = 0; i < count; ++i) {
        ZerovaGL::ZGLVersionDownloader::VersionInfo info;
        (void)downloader.ReadVersionInfo(info, *packages.GetAt(i));
    }
    return 0;
}
