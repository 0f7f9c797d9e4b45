// The resource reader against the real thing: this program's own file (its
// resources come from exe_image_file_win32_test.rc) and the system's own
// resource loader.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "base/file/exe_image_file.h"
#include "base/file/raw_file.h"
#include "base/platform/wide_cast.h"
#include "base/tests/pe_builder_helpers.h"

#undef FindResource  // <windows.h> maps it to FindResourceA/W

using namespace pe_builder;

namespace {

// A null message means success, so it becomes "ok"; as strings, both sides compare by content and
// a failed check prints the reader's own message.
std::string Result(const char* message) {
    return message ? message : "ok";
}

// Reads from the current position until Read returns 0. The small chunk forces several calls: 1031
// bytes need at least eleven, the last one partial.
std::vector<u8> ReadAll(NBXFileObject& file) {
    std::vector<u8> out;
    u8 chunk[100];
    while (const u32 n = file.Read(chunk, sizeof chunk))
        out.insert(out.end(), chunk, chunk + n);
    return out;
}

// A resource as the system's loader finds it in a loaded module.
std::vector<u8> SystemResource(HMODULE module, const wchar_t* type, const wchar_t* name,
                               WORD language) {
    HRSRC found = FindResourceExW(module, type, name, language);
    // A missing resource gives an empty vector, the same result as a resource without data.
    if (!found)
        return {};
    HGLOBAL loaded = LoadResource(module, found);
    const auto* bytes = static_cast<const u8*>(LockResource(loaded));
    const DWORD size = SizeofResource(module, found);
    // The locked bytes belong to the module, so they are copied out and stay valid after
    // FreeLibrary.
    return bytes ? std::vector<u8>(bytes, bytes + size) : std::vector<u8>{};
}

// Returns the running program's path, or an empty string when the system call fails.
std::u16string ModulePath() {
    std::u16string path(MAX_PATH, u'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, nbx::platform::AsWide(path.data()),
                                           static_cast<DWORD>(path.size()));
        if (n == 0)
            return {};
        // A path that fits returns its length without the terminator, which is less than the
        // buffer size. A truncated one returns the full size, so the buffer doubles (260, then
        // 520) and the call is repeated.
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

TEST(EXEImageFileObjectWin32, ReadsItsOwnArchiveResourceByteForByte) {
    // Declared before the reader, so it is destroyed after it.
    ERawFile self;
    const std::u16string path = ModulePath();
    ASSERT_FALSE(path.empty());
    ASSERT_EQ(self.Open(path.c_str(), NBX_FILE_READ | NBX_FILE_SHARE_READ), NBX_SUCCESS);
    EXEImageFileObject reader;
    ASSERT_EQ(Result(reader.OpenPEImageFile(&self)), "ok");

    // The archive: the resource script's file, in Japanese.
    ASSERT_EQ(Result(reader.OpenResource("RT_RCDATA", "IDR_ARCHIVE", 0x0411)), "ok");
    const std::vector<u8> archive = ReadAll(reader);
    EXPECT_EQ(archive, Pattern(1031, 7));
    // The quoted type is a string name, unlike the RT_RCDATA macro used further down. MAKELANGID
    // gives 1 << 10 | 0x11 = 0x0411, the language the reader was asked for.
    EXPECT_EQ(archive, SystemResource(nullptr, L"RT_RCDATA", L"IDR_ARCHIVE",
                                      MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT)));

    // Its English twin, stored first (languages are sorted), so also the
    // one that language 0 takes.
    const std::vector<u8> english = {'e', 'n', 'g', 'l', 'i', 's', 'h', 0x34, 0x12};
    // Opens the next resource without closing the previous one; ReadAll must then start at the new
    // resource's first byte.
    ASSERT_EQ(Result(reader.OpenResource("RT_RCDATA", "IDR_ARCHIVE", 0x0409)), "ok");
    EXPECT_EQ(ReadAll(reader), english);
    EXPECT_EQ(english, SystemResource(nullptr, L"RT_RCDATA", L"IDR_ARCHIVE",
                                      MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)));
    ASSERT_EQ(Result(reader.OpenResource("RT_RCDATA", "IDR_ARCHIVE", 0)), "ok");
    EXPECT_EQ(ReadAll(reader), english);

    // The numbered standard type.
    ASSERT_EQ(Result(reader.OpenResource(nbxResourceId(10), nbxResourceId(1), 0)), "ok");
    // The system is asked for US English by name while the reader got language 0, so this also
    // checks which language 0 selects.
    EXPECT_EQ(ReadAll(reader), SystemResource(nullptr, RT_RCDATA, MAKEINTRESOURCEW(1),
                                              MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)));

    // The archive's type is stored by name, not as the number 10.
    EXPECT_EQ(Result(reader.OpenResource(nbxResourceId(10), "IDR_ARCHIVE", 0)),
              "リソース識別子が見つかりません。");
    reader.ClosePEImageFile();
}

// The builder's images are real executables to the system's loader, and the
// reader agrees with it on every resource.
TEST(EXEImageFileObjectWin32, BuiltImagesMatchTheSystemLoader) {
    const std::vector<Resource> resources = SampleResources();
    for (bool pe64 : {false, true}) {
        SCOPED_TRACE(pe64 ? "PE32+" : "PE32");
        const Image built = Build(resources, {.pe64 = pe64});
        const std::string path =
            ::testing::TempDir() + (pe64 ? "exe_image_64.dll" : "exe_image_32.dll");
        {
            // The inner scope closes the stream, and so flushes it, before the loader opens the
            // file.
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(built.bytes.data()),
                      static_cast<std::streamsize>(built.bytes.size()));
            ASSERT_TRUE(out.good());
        }
        // Mapping as a data file runs no code and resolves no imports, so one process can load
        // both the 32-bit and the 64-bit image.
        HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(module, nullptr) << GetLastError();
        ERawFile file;
        ASSERT_EQ(file.Open(path.c_str(), NBX_FILE_READ | NBX_FILE_SHARE_READ), NBX_SUCCESS);
        EXEImageFileObject reader;
        ASSERT_EQ(Result(reader.OpenPEImageFile(&file)), "ok");

        for (const Resource& r : resources) {
            // Characters are copied one by one without code page conversion, which suits ASCII
            // names. The strings must outlive the pointers taken from them below.
            const std::wstring typeText(r.type.text.begin(), r.type.text.end());
            const std::wstring nameText(r.name.text.begin(), r.name.text.end());
            const wchar_t* type = r.type.named ? typeText.c_str() : MAKEINTRESOURCEW(r.type.number);
            const wchar_t* name = r.name.named ? nameText.c_str() : MAKEINTRESOURCEW(r.name.number);
            // Checks the built image against its source data first: if this holds and the reader's
            // comparison below fails, the difference lies in the reader.
            EXPECT_EQ(SystemResource(module, type, name, r.language), r.data);

            const std::string typeAnsi(r.type.text.begin(), r.type.text.end());
            const std::string nameAnsi(r.name.text.begin(), r.name.text.end());
            ASSERT_EQ(
                Result(reader.OpenResource(
                    r.type.named ? typeAnsi.c_str() : nbxResourceId(r.type.number),
                    r.name.named ? nameAnsi.c_str() : nbxResourceId(r.name.number), r.language)),
                "ok");
            EXPECT_EQ(ReadAll(reader), r.data);
        }
        // Everything holding the file is released before the removal, since Windows refuses to
        // delete a file that is still mapped.
        reader.ClosePEImageFile();
        file.Close();
        FreeLibrary(module);
        std::remove(path.c_str());
    }
}

}  // namespace
