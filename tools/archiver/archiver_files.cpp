// Files the archiver makes: under a temporary name first, renamed when
// complete; and the few checks before it puts an archive where something
// may already be. Also the interrupt request the commands look at.
#include <atomic>
#include <cstdio>
#include <random>
#include <system_error>

#include "tools/archiver/archiver.h"
#include "tools/archiver/archiver_platform.h"

namespace archiver {

namespace {

// Lock-free, so that a signal handler may set it.
std::atomic<int> interruptRequested{0};
static_assert(std::atomic<int>::is_always_lock_free);

// Temporary names: a fixed prefix (so that a leftover is recognised) and 64
// random bits; a name that is taken is simply passed over.
fs::path TemporaryNameBeside(const fs::path& target, std::mt19937_64& random) {
    char name[48];
    std::snprintf(name, sizeof(name), ".nbx_archiver-%016llx.part",
                  static_cast<unsigned long long>(random()));
    return target.parent_path() / name;
}

}  // namespace

void RequestInterrupt() {
    interruptRequested.store(1);
}

bool InterruptRequested() {
    return interruptRequested.load() != 0;
}

void ClearInterrupt() {
    interruptRequested.store(0);
}

StagedFile::~StagedFile() {
    Discard();
}

bool StagedFile::Create(const fs::path& target) {
    Discard();
    static std::mt19937_64 random(std::random_device{}());
    for (int attempt = 0; attempt < 16; ++attempt) {
        const fs::path candidate = TemporaryNameBeside(target, random);
        if (OpenRawFile(file_, candidate,
                        NBX_FILE_CREATE | NBX_FILE_EXCLUSIVE | NBX_FILE_READ | NBX_FILE_WRITE) ==
            NBX_SUCCESS) {
            temporary_ = candidate;
            target_ = target;
            return true;
        }
        // Only a taken name is worth another try; a missing or unwritable
        // folder is not.
        std::error_code error;
        if (!fs::exists(fs::symlink_status(candidate, error)))
            return false;
    }
    return false;
}

bool StagedFile::Commit(bool replace) {
    if (temporary_.empty())
        return false;
    file_.Close();
    std::error_code error;
    if (replace) {
        const fs::file_status old = fs::status(target_, error);
        if (!error && fs::is_regular_file(old))
            fs::permissions(temporary_, old.permissions(), error);
    }
    const bool renamed =
        replace ? ReplaceByRename(temporary_, target_) : RenameToNewName(temporary_, target_);
    if (!renamed) {
        Discard();
        return false;
    }
    temporary_.clear();
    return true;
}

void StagedFile::Discard() {
    file_.Close();
    if (!temporary_.empty()) {
        std::error_code ignored;
        fs::remove(temporary_, ignored);
        temporary_.clear();
    }
}

bool MayReplaceWithArchive(const fs::path& archive, Reporter& reporter) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(archive, error);
    if (status.type() == fs::file_type::not_found)
        return true;
    if (error) {
        reporter.Error("cannot reach " + Describe(archive) + ": " + error.message());
        return false;
    }
    if (status.type() != fs::file_type::regular) {
        reporter.Error(Describe(archive) +
                       " is there and is not a plain file: it is left as it is");
        return false;
    }
    // Opened for writing without being cut: a read-only or busy file stays.
    ERawFile probe;
    if (OpenRawFile(probe, archive, NBX_FILE_WRITE) != NBX_SUCCESS) {
        reporter.Error("cannot write " + Describe(archive) + ": it is left as it is");
        return false;
    }
    return true;
}

}  // namespace archiver
