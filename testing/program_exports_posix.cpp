// The defined symbols of an ELF64 little-endian file's dynamic symbol table,
// read part by part (the header, the section headers, the symbols and their
// names), not the whole program.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <set>

#include "testing/program_exports.h"

namespace nbx_test {

namespace {

constexpr std::uint32_t kDynamicSymbols = 11;  // SHT_DYNSYM
constexpr std::size_t kSectionHeaderSize = 64;
constexpr std::size_t kSymbolSize = 24;
// More than any program of the build holds; a damaged size reads nothing.
constexpr std::uint64_t kMostBytes = std::uint64_t{1} << 28;

// The bytes at an offset of the file, or empty when they are not all there.
std::string ReadAt(std::ifstream& file, std::uint64_t at, std::uint64_t size) {
    if (size > kMostBytes)
        return {};
    std::string bytes(size, '\0');
    file.clear();
    file.seekg(static_cast<std::streamoff>(at));
    if (!file.read(bytes.data(), static_cast<std::streamsize>(size)))
        return {};
    return bytes;
}

template <class T>
T Field(const std::string& bytes, std::size_t at) {
    T value{};
    if (at <= bytes.size() && bytes.size() - at >= sizeof(T))
        std::memcpy(&value, bytes.data() + at, sizeof(T));
    return value;
}

struct Section {
    std::uint32_t type = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint32_t link = 0;
};

Section SectionAt(const std::string& headers, std::uint32_t index) {
    const std::size_t at = std::size_t{index} * kSectionHeaderSize;
    return {Field<std::uint32_t>(headers, at + 4), Field<std::uint64_t>(headers, at + 24),
            Field<std::uint64_t>(headers, at + 32), Field<std::uint32_t>(headers, at + 40)};
}

std::set<std::string> DefinedDynamicSymbols(std::ifstream& file) {
    std::set<std::string> names;
    const std::string header = ReadAt(file, 0, 64);
    // ELF, 64-bit, little-endian, section headers of the usual size.
    if (header.size() != 64 ||
        header.compare(0, 4,
                       "\x7F"
                       "ELF") != 0 ||
        header[4] != 2 || header[5] != 1 ||
        Field<std::uint16_t>(header, 0x3A) != kSectionHeaderSize)
        return names;
    const std::uint16_t count = Field<std::uint16_t>(header, 0x3C);
    const std::string headers =
        ReadAt(file, Field<std::uint64_t>(header, 0x28), std::uint64_t{count} * kSectionHeaderSize);
    if (headers.empty())
        return names;
    for (std::uint32_t i = 0; i < count; ++i) {
        const Section symbols = SectionAt(headers, i);
        if (symbols.type != kDynamicSymbols || symbols.link >= count)
            continue;
        const Section strings = SectionAt(headers, symbols.link);
        const std::string table = ReadAt(file, symbols.offset, symbols.size);
        const std::string text = ReadAt(file, strings.offset, strings.size);
        for (std::size_t s = 0; s + kSymbolSize <= table.size(); s += kSymbolSize) {
            const std::uint32_t name = Field<std::uint32_t>(table, s);
            const std::uint16_t definedIn = Field<std::uint16_t>(table, s + 6);
            if (definedIn == 0 || name >= text.size())
                continue;
            names.insert(
                std::string(text.c_str() + name, strnlen(text.c_str() + name, text.size() - name)));
        }
    }
    return names;
}

}  // namespace

std::vector<std::string> MissingExports(const std::filesystem::path& program,
                                        const std::vector<std::string>& names) {
    std::ifstream file(program, std::ios::binary);
    const std::set<std::string> exported = DefinedDynamicSymbols(file);
    std::vector<std::string> missing;
    for (const std::string& name : names)
        if (!exported.count(name))
            missing.push_back(name);
    return missing;
}

}  // namespace nbx_test
