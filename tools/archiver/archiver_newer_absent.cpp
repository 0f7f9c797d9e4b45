// Builds without the newer archive class: only the older one is offered.
#include "tools/archiver/archiver.h"

namespace archiver {

bool NewerClassAvailable() {
    return false;
}

std::unique_ptr<ArchiveReader> OpenNewerReader(const fs::path&, const std::u16string*,
                                               Reporter& reporter) {
    reporter.Error("this build has no newer archive class");
    return nullptr;
}

bool CreateNewer(const SourceNode&, const fs::path&, const Options&, Reporter& reporter) {
    reporter.Error("this build has no newer archive class");
    return false;
}

}  // namespace archiver
