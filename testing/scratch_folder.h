// A fresh folder under the system's temporary folder, removed with all its
// contents at the end of a test; and file helpers that do not go through the
// classes under test. Tests run in parallel processes (and once per code
// page at the same time): every folder is new, never one left by another.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace nbx_test {

class ScratchFolder {
public:
    // The folder's name starts with the tag (which may hold any characters
    // the file system takes, Japanese ones included).
    explicit ScratchFolder(std::u16string_view tag = u"nbx");
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& Folder() const { return folder_; }
    std::filesystem::path PathOf(const std::u16string& relative) const {
        return folder_ / relative;
    }
    // The path of a name in the folder as UTF-16 text, for the engine's
    // wide-path calls.
    std::u16string operator/(std::u16string_view relative) const {
        return (folder_ / std::filesystem::path(relative)).u16string();
    }
    std::u16string Text() const { return folder_.u16string(); }

    // The path as text in the ANSI code page and in UTF-16.
    static std::string Ansi(const std::filesystem::path& path);
    static std::u16string Wide(const std::filesystem::path& path) { return path.u16string(); }

    // Whole-file helpers over the standard library. WriteFile tells whether
    // every byte was written (benchmarks stop on a fixture they could not
    // make).
    static bool WriteFile(const std::filesystem::path& path, std::string_view data);
    static std::string ReadFile(const std::filesystem::path& path);

private:
    std::filesystem::path folder_;
};

}  // namespace nbx_test
