#include "testing/scratch_folder.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "base/platform/platform.h"

namespace nbx_test {

namespace {

std::u16string Digits(unsigned long long value) {
    const std::string text = std::to_string(value);
    return std::u16string(text.begin(), text.end());
}

}  // namespace

ScratchFolder::ScratchFolder(std::u16string_view tag) {
    static std::atomic<unsigned> counter{0};
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    // Thread ids are unique in the system while the thread lives; the stamp
    // and the counter tell apart the folders of one thread. A name that
    // exists already (left by a crashed run) is passed over.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        // Appended piece by piece: GCC 12 at -O3 takes the chain of string
        // sums for an overlapping copy (-Wrestrict).
        std::u16string name(tag);
        for (const unsigned long long part :
             {static_cast<unsigned long long>(nbx::platform::CurrentThreadId()),
              static_cast<unsigned long long>(stamp), static_cast<unsigned long long>(counter++)}) {
            name += u'_';
            name += Digits(part);
        }
        std::error_code error;
        if (std::filesystem::create_directory(base / name, error)) {
            folder_ = base / name;
            return;
        }
    }
    throw std::runtime_error("no scratch folder could be made under the temporary folder");
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::string ScratchFolder::Ansi(const std::filesystem::path& path) {
    const std::u16string wide = path.u16string();
    std::string text(nbx::platform::WideToAnsi(wide.c_str(), -1, nullptr, 0), '\0');
    text.resize(nbx::platform::WideToAnsi(wide.c_str(), -1, text.data(), text.size()));
    return text;
}

bool ScratchFolder::WriteFile(const std::filesystem::path& path, std::string_view data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    out.close();
    return !out.fail();
}

std::string ScratchFolder::ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace nbx_test
