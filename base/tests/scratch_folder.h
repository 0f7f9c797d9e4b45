// A fresh folder under the system's temporary folder, removed with all its
// contents at the end of a test; and file helpers that do not go through the
// classes under test.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "base/platform/platform.h"

class ScratchFolder {
public:
    explicit ScratchFolder(const char* tag = "nbx") {
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        const std::string name = std::string(tag) + "_" +
                                 std::to_string(nbx::platform::CurrentThreadId()) + "_" +
                                 std::to_string(stamp);
        folder_ = std::filesystem::temp_directory_path() / name;
        std::filesystem::create_directories(folder_);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& Folder() const { return folder_; }
    std::filesystem::path PathOf(const std::u16string& relative) const {
        return folder_ / relative;
    }

    // The path as text in the ANSI code page and in UTF-16.
    static std::string Ansi(const std::filesystem::path& path) {
        const std::u16string wide = path.u16string();
        std::string text(nbx::platform::WideToAnsi(wide.c_str(), -1, nullptr, 0), '\0');
        text.resize(nbx::platform::WideToAnsi(wide.c_str(), -1, text.data(), text.size()));
        return text;
    }
    static std::u16string Wide(const std::filesystem::path& path) { return path.u16string(); }

    static void WriteFile(const std::filesystem::path& path, const std::string& data) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
    }
    static std::string ReadFile(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::filesystem::path folder_;
};
