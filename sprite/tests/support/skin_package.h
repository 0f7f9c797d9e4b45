// Test-side writer of skin packages: an archive (written with the archive
// class itself in create mode) whose root holds stored entries, and
// optionally one sub-folder of them; and still pictures to put in one.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "codec/archive/zgl_archive_file.h"
#include "graphics/tests/support/tvq_file_writer.h"
#include "pixel/image_buffer.h"
#include "testing/memory_file.h"

namespace sprite_test {

struct SkinEntry {
    std::u16string name;
    std::vector<u8> data;
};

// The bytes are copied unchanged and no terminator is added, so `text` must already be UTF-8.
inline std::vector<u8> Utf8Bytes(const std::string& text) {
    return std::vector<u8>(text.begin(), text.end());
}

// The archive's bytes; empty when writing fails. `folder` entries go into
// the sub-folder `folderName`.
inline std::vector<u8> SkinPackage(const std::vector<SkinEntry>& root,
                                   const std::u16string& folderName = u"",
                                   const std::vector<SkinEntry>& folder = {}) {
    using TAVIK::ZGLArchiveFile;
    // Declares names and sizes before any data exists, because Open and DescendDirectory take the
    // finished list. A negative result from AddEntry ends the whole package.
    auto fill = [](ZGLArchiveFile::DirectoryList& list, const std::vector<SkinEntry>& entries) {
        for (const SkinEntry& e : entries) {
            ZGLArchiveFile::EntryFields fields;
            fields.size = e.data.size();
            if (list.AddEntry(e.name.c_str(), fields, nullptr) < 0)
                return false;
        }
        return true;
    };
    // Writes the data of entries that `fill` has declared in the list of the current directory. An
    // entry is entered, written and left before the next one is begun.
    auto write = [](ZGLArchiveFile& archive, const std::vector<SkinEntry>& entries) {
        for (const SkinEntry& e : entries) {
            if (archive.DescendFile(e.name.c_str(), nullptr, false) != 0)
                return false;
            // An empty entry skips the Write but is still entered and left.
            const u32 n = static_cast<u32>(e.data.size());
            if (n && archive.Write(e.data.data(), n) != n)
                return false;
            if (archive.AscendFile())
                return false;
        }
        return true;
    };
    nbx_test::MemoryFile file;
    ZGLArchiveFile archive;
    ZGLArchiveFile::DirectoryList list;
    if (!fill(list, root))
        return {};
    // The folder has to stand in the root's list before the archive is opened; its own entries get
    // a separate list further down.
    if (!folderName.empty()) {
        ZGLArchiveFile::EntryFields fields;
        fields.attributes = ZGLArchiveFile::kAttributeDirectory;
        if (list.AddEntry(folderName.c_str(), fields, nullptr) < 0)
            return {};
    }
    if (archive.Open(&file, false, ZGLArchiveFile::kOpenCreate, &list) != 0 ||
        !write(archive, root))
        return {};
    // The root's data is complete by now. The steps in the sub-folder depend on their order:
    // declare, descend, write, then ascend back to the root before Finish.
    if (!folderName.empty()) {
        ZGLArchiveFile::DirectoryList sub;
        if (!fill(sub, folder) || archive.DescendDirectory(folderName.c_str(), &sub) != 0 ||
            !write(archive, folder) || archive.AscendDirectory() != 0)
            return {};
    }
    // The bytes are taken only once Finish has succeeded, so a package cut short comes back as
    // empty.
    if (archive.Finish() != 0)
        return {};
    return file.Bytes();
}

// A lossless 32-bit picture, every pixel `argb`.
inline std::vector<u8> SolidPicture(i32 width, i32 height, u32 argb) {
    // Both sides are widened before the multiplication, so a large picture does not overflow 32
    // bits.
    const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::vector<std::vector<u8>> planes(4, std::vector<u8>(n));
    // Plane 0 takes the lowest byte: 0xFF102030 gives planes filled with 0x30, 0x20, 0x10 and
    // 0xFF, which is blue, green, red, alpha.
    for (int c = 0; c < 4; ++c)
        for (auto& v : planes[static_cast<std::size_t>(c)])
            v = static_cast<u8>(argb >> (8 * c));
    return graphics_test::LosslessPicture(formatARGB, width, height, planes);
}

}  // namespace sprite_test
