/*
 * Turns a seed writer's command line into a folder, writes files there and carries the outcome to
 * the exit status. A failed Write is remembered while later ones still run, so Status belongs
 * after the last Write.
 */
#include "testing/seed_folder.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace nbx_test {

SeedFolder::SeedFolder(int argc, char** argv) : program_(argc > 0 ? argv[0] : "seed writer") {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n  writes the fuzz target's seed files there\n",
                     program_);
        return;
    }
    folder_ = argv[1];
    std::error_code error;
    // The error is not reported here: if the folder could not be made, the writes into it fail and
    // say so.
    std::filesystem::create_directories(std::filesystem::path(folder_), error);
}

void SeedFolder::Write(const char* name, std::string_view bytes) {
    if (Usage())
        return;
    const std::filesystem::path path = std::filesystem::path(folder_) / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // Checked after close, which flushes the buffer, so a failure at that late point counts too.
    if (!out) {
        std::fprintf(stderr, "%s: cannot write %s\n", program_, path.string().c_str());
        failed_ = true;
        return;
    }
    std::printf("wrote %s (%zu bytes)\n", path.string().c_str(), bytes.size());
}

void SeedFolder::Write(const char* name, const std::vector<u8>& bytes) {
    Write(name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

int SeedFolder::Status() const {
    return Usage() ? 2 : failed_ ? 1 : 0;
}

}  // namespace nbx_test
