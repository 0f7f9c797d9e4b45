// End to end: the real patch tool, started as its own process and driven
// through its windows, against the game's registry entry and an
// installation folder whose name code page 1252 cannot spell. Each case
// prepares the folder, the log and the registry, embeds its own archive in
// a copy of the tool, presses "開始", and then checks the message, every
// file byte for byte, the log's bytes and DisplayVersion.
//
// The test runs under code pages 1252 and 932 (it is labelled codepage).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "base/file/exe_image_file.h"
#include "base/file/memory_file.h"
#include "base/file/raw_file.h"
#include "base/platform/wide_cast.h"
#include "codec/archive/tavik_archive.h"
#include "patch/tests/archive_builder.h"
#include "patch/tools/registry_entry.h"
#include "testing/build_tree.h"
#include "testing/ui_driver.h"
#include "testing/wine_settings.h"

// Runs the patch tool as a separate process and judges it only by what it leaves behind. A fixture
// case builds an archive, puts it into a copy of the tool, registers the folder and hands the copy
// to RunTool, which returns the message boxes as an Outcome. The case then compares files, log
// text, registry value and the whole folder listing with values built by InstallLog and Expected.
// The game's registry key is one shared state, so SetUp and TearDown delete it and two cases must
// not run at the same time. The log and the registry must be prepared before RunTool, since the
// tool reads them during its run.
extern const char nbx_patch_payload_dir[];  // written by the build (nbx_build_path)

#undef FindResource

namespace {

using nbx::platform::AsWide;

using nbx_test::ProgramSession;
using patch_test::BuildArchive;
using patch_test::Entry;

// These four texts are compared whole with the text of the message box, so a change of wording in
// the tool has to be made here too.
const std::u16string kNotInstalled = u"くもまどのキツネはインストールされていません。";
const std::u16string kNoPatchData = u"パッチデータが見つかりません。";
const std::u16string kPatchFailed = u"パッチ適用中にエラーが発生しました。";
const std::u16string kPatchApplied = u"パッチを適用しました。";
const std::u16string kInstallLocation = u"InstallLocation";
const std::u16string kDisplayVersion = u"DisplayVersion";

// The limit for one wait, 60 seconds in milliseconds. RunTool uses it afresh for each message box
// and again for the end of the process, so a run can take longer than this in total.
constexpr DWORD kStepMs = 60000;

// ---- text and files, through the wide calls ----

std::string PatchEndToEndRegistryUtf8(const std::u16string& text) {
    // The Windows conversion treats a length of 0 as an error, so empty text is answered before
    // it.
    if (text.empty())
        return {};
    // The first call only measures. Because the length is given explicitly, the count holds no
    // terminator: "くもまど.txt" is 8 units and gives 4 * 3 + 4 = 16 bytes.
    const int n = WideCharToMultiByte(CP_UTF8, 0, AsWide(text), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, AsWide(text), static_cast<int>(text.size()), out.data(), n,
                        nullptr, nullptr);
    return out;
}

// The reverse conversion, in the same two steps: measure, then fill a string of exactly that many
// units. Empty text again returns early because the call rejects a length of 0.
std::u16string FromUtf8(const std::string& text) {
    if (text.empty())
        return {};
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::u16string out(static_cast<std::size_t>(n), u'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                        nbx::platform::AsWide(out.data()), n);
    return out;
}

// Decimal digits are ASCII, so going through UTF-8 changes nothing but the type of the string.
std::u16string Number(unsigned long value) {
    return FromUtf8(std::to_string(value));
}

// CREATE_ALWAYS cuts an existing file to nothing first, so no tail of older contents survives. The
// assertions leave only this helper: the calling case is marked as failed but runs on.
void WriteBytes(const std::u16string& path, const std::string& bytes) {
    HANDLE file = CreateFileW(AsWide(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << PatchEndToEndRegistryUtf8(path);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    ASSERT_EQ(written, bytes.size());
}

// An empty result means that the file could not be opened, while an empty string means a file of
// zero bytes; the cases rely on this difference. Sharing is for reading only, so the open also
// fails while some other handle has the file open for writing.
std::optional<std::string> ReadBytes(const std::u16string& path) {
    HANDLE file = CreateFileW(AsWide(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    std::string bytes(GetFileSize(file, nullptr), '\0');
    DWORD got = 0;
    ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
    CloseHandle(file);
    // Keeps just what was really read, so a short read shows up as a difference in the comparison
    // and not as zero bytes at the end.
    bytes.resize(got);
    return bytes;
}

// Every file and folder below root (folders end in "\"), sorted.
void ListInto(const std::u16string& root, const std::u16string& relative,
              std::vector<std::u16string>& out) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(AsWide(root + relative + u"*"), &data);
    // A folder that does not exist simply yields no entries. SetUp depends on this when it clears
    // a folder that was never there.
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::u16string name(nbx::platform::AsUnits(data.cFileName));
        // Without this skip the "." entry would make the function call itself without end.
        if (name == u"." || name == u"..")
            continue;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // The backslash at the end marks a folder for later callers and also makes the entry a
            // prefix of everything inside it, which fixes how the two sort.
            out.push_back(relative + name + u"\\");
            ListInto(root, relative + name + u"\\", out);
        } else {
            out.push_back(relative + name);
        }
    } while (FindNextFileW(find, &data));
    FindClose(find);
}

// Sorting makes listings comparable whatever order the file system returns. A folder comes before
// its contents, because "data\" is a prefix of "data\voice.dat"; InstallsTheBuiltPayload creates
// folders in this order.
std::vector<std::u16string> Tree(const std::u16string& root) {
    std::vector<std::u16string> out;
    ListInto(root, u"", out);
    std::sort(out.begin(), out.end());
    return out;
}

// Deletes in reverse order of the sorted listing, as a folder must be empty before it can be
// removed: "data\more\deep.txt", then "data\more\", then "data\". Results are not checked, so a
// root that does not exist is no error here; the root must end in a backslash because names are
// appended to it.
void RemoveTree(const std::u16string& root) {
    std::vector<std::u16string> entries = Tree(root);
    std::reverse(entries.begin(), entries.end());
    for (const std::u16string& entry : entries) {
        if (!entry.empty() && entry.back() == u'\\') {
            RemoveDirectoryW(AsWide(root + entry));
        } else {
            // DeleteFileW refuses a read-only file, so the attributes are reset first.
            SetFileAttributesW(AsWide(root + entry), FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(AsWide(root + entry));
        }
    }
    RemoveDirectoryW(AsWide(root));
}

// The folder of the running test program, with its final separator kept so that a file name can be
// appended directly.
std::u16string ThisFolder() {
    wchar_t path[MAX_PATH * 4] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    std::u16string text(nbx::platform::AsUnits(path));
    return text.substr(0, text.find_last_of(u"\\/") + 1);
}

// The tool has to lie beside the test program. The cases start a copy of it and leave this file
// unchanged.
std::u16string BuiltTool() {
    return ThisFolder() + u"Patch.exe";
}

// Joins a listing into one UTF-8 text with a line per entry, so that a failed comparison prints
// both listings in readable form.
std::string TreeText(const std::vector<std::u16string>& tree) {
    std::string text;
    for (const std::u16string& entry : tree)
        text += PatchEndToEndRegistryUtf8(entry) + "\n";
    return text;
}

// ---- resources of a program, copied ----

// A resource type or name: a number or a text.
struct ResourceId {
    // Windows passes either a pointer to a text or a small number in place of the pointer, and
    // IS_INTRESOURCE tells them apart. A text is copied, so the id can still be used after the
    // callback has returned and the module has been freed.
    explicit ResourceId(const wchar_t* id) {
        if (IS_INTRESOURCE(id))
            number = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(id));
        else
            text = id;
    }
    // An empty text means that the id is a number. The returned pointer can point into this object
    // and is valid only while the object lives unchanged.
    const wchar_t* Get() const { return text.empty() ? MAKEINTRESOURCEW(number) : text.c_str(); }
    // A numbered id never matches, even if its number stands for a type of a similar name. The
    // comparison is case-sensitive.
    bool Is(const wchar_t* other) const { return !text.empty() && text == other; }
    WORD number = 0;
    std::wstring text;
};

// Holds one resource with its own copy of the bytes, so nothing here refers to the module it was
// read from. Type, name and language together identify it when it is written back.
struct ResourceCopy {
    ResourceId type;
    ResourceId name;
    WORD language;
    std::string bytes;
};

// Walks types, then names, then languages in three nested enumerations and collects every resource
// but the archive. The callbacks are plain functions that cannot capture anything, so the address
// of walk travels through all three levels as the LONG_PTR parameter. A program that cannot be
// loaded gives an empty list, which Tool reports through its kept.empty() check.
std::vector<ResourceCopy> ResourcesOtherThanTheArchive(const std::u16string& program) {
    struct Walk {
        HMODULE module;
        std::vector<ResourceCopy> found;
    } walk{LoadLibraryExW(AsWide(program), nullptr, LOAD_LIBRARY_AS_DATAFILE), {}};
    if (!walk.module)
        return {};
    EnumResourceTypesW(
        walk.module,
        [](HMODULE module, LPWSTR type, LONG_PTR parameter) -> BOOL {
            // The outer parameter is passed on unchanged at each level; the innermost callback
            // turns it back into the Walk pointer.
            EnumResourceNamesW(
                module, type,
                [](HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR parameter) -> BOOL {
                    EnumResourceLanguagesW(
                        module, type, name,
                        [](HMODULE module, LPCWSTR type, LPCWSTR name, WORD language,
                           LONG_PTR parameter) -> BOOL {
                            auto* walk = reinterpret_cast<Walk*>(parameter);
                            ResourceCopy copy{ResourceId(type), ResourceId(name), language, {}};
                            // Both parts must match as names. Returning TRUE here leaves out this
                            // one resource and lets the enumeration go on, where FALSE would end
                            // it.
                            if (copy.type.Is(L"RT_RCDATA") && copy.name.Is(L"IDR_ARCHIVE"))
                                return TRUE;
                            // Asks for the exact language, since the same type and name may be
                            // present in several languages and each has to be copied with its own
                            // bytes.
                            HRSRC found = FindResourceExW(module, type, name, language);
                            const char* bytes =
                                static_cast<const char*>(LockResource(LoadResource(module, found)));
                            // The bytes lie inside the mapped module, so they have to be copied
                            // before FreeLibrary below.
                            copy.bytes.assign(bytes, SizeofResource(module, found));
                            walk->found.push_back(std::move(copy));
                            return TRUE;
                        },
                        parameter);
                    return TRUE;
                },
                parameter);
            return TRUE;
        },
        reinterpret_cast<LONG_PTR>(&walk));
    FreeLibrary(walk.module);
    return walk.found;
}

// ---- the log's lines ----

std::string Line(int tabs, const std::string& text) {
    // Line(2, "x") gives two tabs, then x, then a carriage return and a line feed. Logs are
    // compared byte for byte, so both the indent and the line end matter.
    return std::string(static_cast<std::size_t>(tabs), '\t') + text + "\r\n";
}

// The log begins directly with this text, with no byte order mark before it.
const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";

// The name is inserted as it stands, so it must be UTF-8 and hold no character that XML needs
// escaped. FileLine(2, "game.exe") is the form of an entry directly inside the top directory
// element.
std::string FileLine(int tabs, const std::string& name) {
    return Line(tabs, "<file path=\"" + name + "\"/>");
}

// An archive of one entry compressed with the TAVIK-N coder, made by the
// archive writer; the entry's 4-byte check sum ends its record.
std::string CompressedArchive(const std::string& name, const std::string& data) {
    // EXPECT is used throughout this function because ASSERT can only be used where the function
    // returns nothing.
    EMemoryFile file;
    EXPECT_EQ(file.Create(0), NBX_SUCCESS);
    {
        // The inner block ends the life of the archive and its list before the memory file is read
        // back.
        TAVIKArchive archive;
        TAVIKArchive::EDirectory list;
        auto* info = new TAVIKArchive::FILE_INFO;
        // This is the uncompressed size, and the single Write below must supply exactly that many
        // bytes. The entry is described in the list before Open, because the list is given to
        // Open.
        info->size = data.size();
        info->encodeType = TAVIKArchive::kEncodeTAVIKN;
        EXPECT_TRUE(info->SetName(name.c_str()));
        EXPECT_GE(list.SetAt(name.c_str(), info), 0);
        EXPECT_EQ(archive.Open(&file, &list), NBX_SUCCESS);
        EXPECT_EQ(archive.OpenEntry(name.c_str(), nullptr, 0), NBX_SUCCESS);
        EXPECT_EQ(archive.Write(data.data(), static_cast<u32>(data.size())), data.size());
        // The order is fixed: open the entry, write it, close it, then close the archive. The
        // finished bytes are taken only after that.
        EXPECT_EQ(archive.CloseEntry(), NBX_SUCCESS);
        archive.Close();
    }
    std::string bytes(file.GetLength(), '\0');
    // Reads from byte 0, wherever the writer left the position of the file.
    EXPECT_EQ(file.Seek(0, NBX_SEEK_BEGIN), 0u);
    EXPECT_EQ(file.Read(bytes.data(), static_cast<u32>(bytes.size())),
              static_cast<u32>(bytes.size()));
    return bytes;
}

// ---- one run of the tool ----

struct Outcome {
    // The boxes in the order they appeared, one for each press that was answered.
    std::vector<nbx_test::MessageBoxSeen> boxes;
    // The state after the last answered box and before "終了" is pressed, so it can be true together
    // with ended.
    bool stayedOpen = false;
    // True only if the process was seen to end within the time limit.
    bool ended = false;
};

// Checks the dialog before anything is pressed. The version 1.01 in the second text is the same
// one the cases expect in DisplayVersion after a successful run, so a new patch version changes
// both.
void ExpectDialogTexts(HWND dialog) {
    EXPECT_EQ(nbx_test::TextOf(dialog), u"くもまどのキツネ");
    EXPECT_EQ(nbx_test::ControlText(dialog, 1000), u"くもまどのキツネ - 修正プログラム 1.01");
    EXPECT_EQ(nbx_test::ControlText(dialog, 1001),
              u"開始ボタンを押すと「くもまどのキツネ」修正プログラムを適用します。");
    EXPECT_EQ(nbx_test::ControlText(dialog, IDOK), u"開始");
    EXPECT_EQ(nbx_test::ControlText(dialog, IDCANCEL), u"終了");
}

// Presses "開始" up to `presses` times while the dialog stays open,
// answering each message box, then leaves with "終了" if need be.
Outcome RunTool(const std::u16string& tool, int presses = 1) {
    Outcome outcome;
    ProgramSession session;
    std::u16string error;
    // If the tool cannot be started, the outcome stays empty. OnlyMessage then returns a text that
    // matches no expected message, so the case fails there too.
    if (!session.Start(tool, error)) {
        ADD_FAILURE() << PatchEndToEndRegistryUtf8(error) << " (is there a display?)";
        return outcome;
    }
    ExpectDialogTexts(session.Dialog());
    for (int press = 0; press < presses; ++press) {
        // One round is press, wait for the box, read it, dismiss it, then see whether the dialog
        // survives. The box must be read before it is dismissed, because its window is gone
        // afterwards.
        nbx_test::Press(session.Dialog(), IDOK);
        HWND box = session.WaitForPopup(kStepMs);
        if (!box) {
            ADD_FAILURE() << "no message box";
            break;
        }
        outcome.boxes.push_back(nbx_test::ReadMessageBox(box));
        EXPECT_TRUE(nbx_test::Dismiss(box));
        outcome.stayedOpen = session.DialogStaysOpen();
        // Once the dialog has closed there is nothing left to press, so the number of presses is
        // an upper limit.
        if (!outcome.stayedOpen)
            break;
    }
    // After success or a failed patch the tool is expected to close by itself; only a dialog that
    // is still open has to be told to leave.
    if (outcome.stayedOpen)
        nbx_test::Press(session.Dialog(), IDCANCEL);
    outcome.ended = session.WaitForExit(kStepMs);
    return outcome;
}

// The one message a run showed, checked to be captioned with the
// program's name.
std::u16string OnlyMessage(const Outcome& outcome) {
    // Any count but one gives a text such as "(0 message boxes)". It equals none of the expected
    // messages, so the caller's comparison fails and shows the count.
    if (outcome.boxes.size() != 1)
        return u"(" + Number(outcome.boxes.size()) + u" message boxes)";
    EXPECT_EQ(outcome.boxes[0].caption, u"Patch");
    return outcome.boxes[0].text;
}

// What Tool does with the archive resource of its copy: leave it, overwrite it with given bytes,
// or leave it out.
enum class PatchEndToEndRegistryResource { Keep, Replace, Remove };

// ---- the fixture: a folder tree of its own and the game's registry key ----

class PatchEndToEnd : public ::testing::Test {
protected:
    // Runs once before the first case of the fixture and names the program by the file name that
    // Tool gives its copies.
    static void SetUpTestSuite() { nbx_test::UnmanageWindowsUnderWine(u"Patch.exe"); }

    // Leaves an empty installation folder, a bin folder for the tool and no registry key. A case
    // must therefore register the folder itself if it wants the tool to find it. If an assertion
    // fails here, the body of the case is not run.
    void SetUp() override {
        static unsigned counter = 0;
        // Short, so that no line of the log is long enough to be folded.
        root_ = u"C:\\nbxp" + Number(GetCurrentProcessId()) + u"_" + Number(++counter) + u"\\";
        install_ = root_ + u"くもまどのキツネ\\";
        // A process id can come round again, so a folder of the same name may be left from an
        // earlier run.
        RemoveTree(root_);
        // CreateDirectoryW makes one level only, so the root has to come before the two folders
        // inside it.
        ASSERT_TRUE(CreateDirectoryW(AsWide(root_), nullptr));
        ASSERT_TRUE(CreateDirectoryW(AsWide(install_), nullptr));
        ASSERT_TRUE(CreateDirectoryW(AsWide(root_ + u"bin"), nullptr));
        ASSERT_TRUE(patch_tools::DeleteGameKey());
    }
    // Also runs when the case has failed, so that neither the key nor the folder reaches the next
    // one.
    void TearDown() override {
        EXPECT_TRUE(patch_tools::DeleteGameKey());
        RemoveTree(root_);
    }

    // The installation folder without its trailing backslash, as UTF-8.
    std::string InstallPath() const {
        // Cuts off exactly one character; install_ always ends in a backslash, as SetUp builds it
        // that way.
        return PatchEndToEndRegistryUtf8(install_.substr(0, install_.size() - 1));
    }
    // Takes a path relative to the installation folder. No separator is added because install_
    // already ends in one.
    std::u16string Installed(const std::u16string& relative) const { return install_ + relative; }

    // The default version 1.00 differs from the 1.01 that the patch sets, so a case can tell from
    // DisplayVersion alone whether the tool reached that step.
    void Register(const std::u16string& location, const std::u16string& version = u"1.00") {
        ASSERT_TRUE(patch_tools::SetGameValue(kInstallLocation, location));
        ASSERT_TRUE(patch_tools::SetGameValue(kDisplayVersion, version));
    }
    // Registers the folder without its trailing backslash, which is the form most cases use.
    void RegisterFolder() { Register(install_.substr(0, install_.size() - 1)); }

    // An empty result means there is no such value, which is different from a value holding an
    // empty text.
    std::optional<std::u16string> DisplayVersion() const {
        return patch_tools::GetGameValue(kDisplayVersion);
    }

    // A copy of the built tool in the case's own folder, with the archive
    // resource kept, replaced by bytes, or removed.
    std::u16string Tool(PatchEndToEndRegistryResource change, const std::string& bytes = {}) {
        // Every call uses the same path, so making a new tool replaces the one before it, and the
        // earlier process must have ended by then because Windows does not let a running program
        // file be overwritten.
        const std::u16string tool = root_ + u"bin\\Patch.exe";
        // FALSE allows an existing copy to be overwritten. Each change therefore starts again from
        // the built tool and not from the copy changed last.
        EXPECT_TRUE(CopyFileW(AsWide(BuiltTool()), AsWide(tool), FALSE))
            << "the built tool is missing";
        if (change == PatchEndToEndRegistryResource::Keep)
            return tool;
        if (change == PatchEndToEndRegistryResource::Remove) {
            // Resources cannot be deleted one by one everywhere: all are
            // dropped and all but the archive put back.
            const std::vector<ResourceCopy> kept = ResourcesOtherThanTheArchive(BuiltTool());
            EXPECT_FALSE(kept.empty());
            // TRUE drops all existing resources when the update is written, so whatever is not
            // added again below is gone from the copy.
            HANDLE update = BeginUpdateResourceW(AsWide(tool), TRUE);
            EXPECT_NE(update, nullptr);
            // The dialog, its texts and the other resources must be put back under their old type,
            // name and language, or the tool could not show the window that RunTool checks.
            for (const ResourceCopy& resource : kept) {
                EXPECT_TRUE(UpdateResourceW(update, resource.type.Get(), resource.name.Get(),
                                            resource.language,
                                            const_cast<char*>(resource.bytes.data()),
                                            static_cast<DWORD>(resource.bytes.size())));
            }
            // The parameter asks whether to discard the changes, so FALSE is what writes them to
            // the file.
            EXPECT_TRUE(EndUpdateResourceW(update, FALSE));
            return tool;
        }
        // FALSE keeps the other resources, so only the one named below changes.
        HANDLE update = BeginUpdateResourceW(AsWide(tool), FALSE);
        EXPECT_NE(update, nullptr);
        // Type, name and language must all equal those of the resource in the built tool for it to
        // be replaced; with another language a second archive would be added beside the first.
        EXPECT_TRUE(UpdateResourceW(
            update, L"RT_RCDATA", L"IDR_ARCHIVE", MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT),
            const_cast<char*>(bytes.data()), static_cast<DWORD>(bytes.size())));
        EXPECT_TRUE(EndUpdateResourceW(update, FALSE));
        return tool;
    }
    // Builds an archive from the given top-level entries and puts it into a fresh copy of the
    // tool.
    std::u16string ToolWith(const std::vector<Entry>& root) {
        return Tool(PatchEndToEndRegistryResource::Replace, BuildArchive(root));
    }

    // The log of the installation folder with the given lines inside its
    // "directory" element.
    std::string InstallLog(const std::string& inner) const {
        // The top element holds the absolute path of the folder, and inner must bring its own
        // indent and line ends. With an empty inner the element still has separate opening and
        // closing lines, not the short form.
        return kDeclaration + Line(0, "<setup>") +
               Line(1, "<directory path=\"" + InstallPath() + "\">") + inner +
               Line(1, "</directory>") + Line(0, "</setup>");
    }

    // Everything below the case's folder, for "nothing else was written".
    std::vector<std::u16string> Everything() const { return Tree(root_); }
    std::vector<std::u16string> Expected(std::vector<std::u16string> installed) const {
        installed.push_back(u"bin\\");
        installed.push_back(u"bin\\Patch.exe");
        installed.push_back(u"くもまどのキツネ\\");
        for (std::u16string& entry : installed) {
            if (entry.rfind(u"bin\\", 0) != 0 && entry != u"くもまどのキツネ\\")
                entry = u"くもまどのキツネ\\" + entry;
        }
        // Tree sorts by the same order, so the two lists can be compared directly.
        std::sort(installed.begin(), installed.end());
        return installed;
    }

    // The case's own folder, ending in a backslash. Everything the case creates on disk lies below
    // it.
    std::u16string root_;
    // The installation folder inside root_, also ending in a backslash.
    std::u16string install_;
};

// ---- the tool itself ----

TEST(PatchTool, RunsUnderTheCodePageItWasGiven) {
    // With the variable set, the code page must be exactly that one. Without it, any page but 932
    // is accepted, since 932 is the page for which EntryNamesComeThroughTheCodePage expects the
    // opposite result.
    const char* expected = std::getenv("NBX_EXPECT_CODEPAGE");
    if (expected) {
        EXPECT_EQ(GetACP(), static_cast<UINT>(std::atoi(expected)));
    } else {
        EXPECT_NE(GetACP(), 932u);
    }
}

TEST(PatchTool, HoldsItsArchiveUnderANamedResourceType) {
    ERawFile file;
    ASSERT_EQ(file.Open(BuiltTool().c_str(), NBX_FILE_READ | NBX_FILE_SHARE_READ), NBX_SUCCESS);
    EXPECT_EQ(file.GetFullPath().GetLength() > 0, true);
    EXPECT_EQ(file.GetWideFullPath().GetLength() > 0, true);
    EXEImageFileObject reader;
    // The image reader reports success with a null pointer and failure with a non-null one, so the
    // checks here read the other way round from usual.
    ASSERT_EQ(reader.OpenPEImageFile(&file), nullptr);
    // The type is the name "RT_RCDATA", not the numbered type 10.
    EXPECT_NE(reader.OpenResource(nbxResourceId(10), "IDR_ARCHIVE", 0), nullptr);
    ASSERT_EQ(reader.OpenResource("RT_RCDATA", "IDR_ARCHIVE", 0), nullptr);
    EXPECT_GT(reader.GetLength(), 64u);
    TAVIKArchive archive;
    // The reader takes the place of a file, so the archive is read straight from the resource. It
    // has to stay open until the archive is closed, hence the order of the two closing calls at
    // the end.
    ASSERT_EQ(archive.Open(&reader, nullptr), NBX_SUCCESS);
    TAVIKArchive::EDirectory root;
    ASSERT_EQ(archive.ListCurrentDirectory(root), NBX_SUCCESS);
    EXPECT_GT(root.GetCount(), 0u);
    archive.Close();
    reader.ClosePEImageFile();
}

// A program that does not start is named, with the system's reason.
TEST(ProgramSession, NamesWhyAProgramDidNotStart) {
    const std::u16string missing = ThisFolder() + u"no such program.exe";
    const std::u16string reason = nbx_test::SystemErrorText(ERROR_FILE_NOT_FOUND);
    // rfind with position 0 tests whether the text starts with the given part. The expected form
    // is "error 2 (", the system's text, then ")".
    EXPECT_EQ(reason.rfind(u"error 2 (", 0), 0u) << PatchEndToEndRegistryUtf8(reason);
    EXPECT_EQ(reason.back(), u')') << PatchEndToEndRegistryUtf8(reason);
    // Windows ends its own messages with a line break, which must not reach the one-line error
    // text.
    EXPECT_EQ(reason.find_first_of(u"\r\n"), std::u16string::npos)
        << PatchEndToEndRegistryUtf8(reason);
    ProgramSession session;
    std::u16string error;
    EXPECT_FALSE(session.Start(missing, error, 1000));
    EXPECT_EQ(PatchEndToEndRegistryUtf8(error),
              PatchEndToEndRegistryUtf8(u"the program did not start: " + missing + u": " + reason));
    EXPECT_FALSE(session.IsRunning());
}

// ---- the cases ----

// The tool as built, with the payload folder it was built from.
TEST_F(PatchEndToEnd, InstallsTheBuiltPayload) {
    // The path may come with forward slashes, while Tree joins with backslashes, so it is brought
    // to one form before names are appended.
    std::u16string payload = nbx_test::InBuildTree(nbx_patch_payload_dir).u16string();
    std::replace(payload.begin(), payload.end(), u'/', u'\\');
    payload += u"\\";
    std::vector<std::u16string> files = Tree(payload);
    // With an empty payload the loops below would check nothing and the case would pass without
    // meaning.
    ASSERT_FALSE(files.empty()) << PatchEndToEndRegistryUtf8(payload);
    for (const std::u16string& entry : files) {
        if (std::any_of(entry.begin(), entry.end(), [](char16_t c) { return c >= 0x80; }))
            GTEST_SKIP() << "the payload has names beyond ASCII; this case checks ASCII ones";
    }
    // The folders exist, each file has an older version, the log knows one.
    for (const std::u16string& entry : files) {
        // The sorted listing names a folder before its contents, so each parent exists by the time
        // something is created in it.
        if (entry.back() == u'\\') {
            ASSERT_TRUE(CreateDirectoryW(AsWide(Installed(entry)), nullptr));
        } else {
            WriteBytes(Installed(entry), "an older version");
        }
    }
    // Written after the loop, so these contents win if the payload has files of the same names.
    // The log already names game.exe, and the expected text below must not list it again.
    WriteBytes(Installed(u"uninst.log"), InstallLog(FileLine(2, "game.exe")));
    WriteBytes(Installed(u"game.exe"), "the game");
    RegisterFolder();

    const Outcome outcome = RunTool(Tool(PatchEndToEndRegistryResource::Keep));
    EXPECT_EQ(OnlyMessage(outcome), kPatchApplied);
    EXPECT_TRUE(outcome.ended);

    // The top level's files are recorded in archive order: by name, ASCII
    // letters compared as capitals.
    std::vector<std::string> topFiles;
    for (const std::u16string& entry : files) {
        // An entry without any backslash lies at the top level. Files in subfolders are left out
        // of the expected log because their folders have neither a log nor an element of their
        // own.
        if (entry.back() != u'\\' && entry.find(u'\\') == std::u16string::npos)
            topFiles.push_back(PatchEndToEndRegistryUtf8(entry));
        if (entry.back() != u'\\') {
            EXPECT_EQ(ReadBytes(Installed(entry)), ReadBytes(payload + entry))
                << PatchEndToEndRegistryUtf8(entry);
        }
    }
    // Only a to z are changed, by subtracting 32, so the result does not depend on the locale.
    auto upper = [](std::string s) {
        for (char& c : s)
            c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
        return s;
    };
    // The choice of capitals matters for characters between the two alphabets. "_" is 0x5F, after
    // "B" (0x42) but before "b" (0x62), so "ab.txt" comes before "a_b.txt" here and would come
    // after it in a comparison of raw bytes.
    std::stable_sort(
        topFiles.begin(), topFiles.end(),
        [&](const std::string& a, const std::string& b) { return upper(a) < upper(b); });
    // The line already in the log stays first, and new files follow it in archive order.
    std::string lines = FileLine(2, "game.exe");
    for (const std::string& name : topFiles) {
        if (upper(name) != "GAME.EXE")
            lines += FileLine(2, name);
    }
    EXPECT_EQ(ReadBytes(Installed(u"uninst.log")), InstallLog(lines));
    EXPECT_EQ(DisplayVersion(), u"1.01");
    files.push_back(u"uninst.log");
    files.push_back(u"game.exe");
    EXPECT_EQ(TreeText(Everything()), TreeText(Expected(files)));
}

TEST_F(PatchEndToEnd, InstallLocationWithOrWithoutTrailingBackslash) {
    // The length is given because the text contains a zero byte, at which a plain literal would
    // end: 2 letters, 2 control bytes and 9 further characters make 13.
    const std::string game = std::string("MZ\0\x01 new game", 13);
    const std::vector<Entry> archive = {
        patch_test::File("game.exe", game),
        patch_test::File("readme.txt", "read me\r\n"),
        patch_test::Folder("data", {patch_test::File("voice.dat", std::string(70000, 'v'))}),
    };
    // Made once for both rounds. The loop clears only the installation folder, and the tool lies
    // outside it in bin.
    const std::u16string tool = ToolWith(archive);
    for (const bool trailing : {false, true}) {
        SCOPED_TRACE(trailing ? "with a trailing backslash" : "without one");
        RemoveTree(install_);
        ASSERT_TRUE(CreateDirectoryW(AsWide(install_), nullptr));
        ASSERT_TRUE(CreateDirectoryW(AsWide(Installed(u"data")), nullptr));
        // The old file has 40 bytes and the new one 13, so writing over it without cutting it
        // would leave 27 old bytes at the end.
        WriteBytes(Installed(u"game.exe"), "old game, a longer file than the new one");
        WriteBytes(Installed(u"uninst.log"), InstallLog(FileLine(2, "game.exe")));
        Register(trailing ? install_ : install_.substr(0, install_.size() - 1));

        const Outcome outcome = RunTool(tool);
        EXPECT_EQ(OnlyMessage(outcome), kPatchApplied);
        // After a successful patch the tool closes by itself, without "終了".
        EXPECT_FALSE(outcome.stayedOpen);
        EXPECT_TRUE(outcome.ended);
        EXPECT_EQ(ReadBytes(Installed(u"game.exe")), game);
        EXPECT_EQ(ReadBytes(Installed(u"readme.txt")), "read me\r\n");
        EXPECT_EQ(ReadBytes(Installed(u"data\\voice.dat")), std::string(70000, 'v'));
        // game.exe is not listed twice; data has no log and no element of
        // its own, so voice.dat is recorded nowhere.
        EXPECT_EQ(ReadBytes(Installed(u"uninst.log")),
                  InstallLog(FileLine(2, "game.exe") + FileLine(2, "readme.txt")));
        EXPECT_EQ(DisplayVersion(), u"1.01");
        EXPECT_EQ(TreeText(Everything()), TreeText(Expected({u"game.exe", u"readme.txt", u"data\\",
                                                             u"data\\voice.dat", u"uninst.log"})));
    }
}

TEST_F(PatchEndToEnd, WithoutAnInstallLocationTheDialogStaysOpen) {
    const std::u16string tool = ToolWith({patch_test::File("game.exe", "new")});
    WriteBytes(Installed(u"uninst.log"), InstallLog(""));
    // key says whether the registry key exists at all, and location tells apart a value that is
    // not there from one that is there but empty.
    struct Case {
        const char* what;
        bool key;
        std::optional<std::u16string> location;
    };
    const Case cases[] = {
        {"no key", false, std::nullopt},
        {"no InstallLocation", true, std::nullopt},
        {"an empty InstallLocation", true, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes what the row before left in the registry, so every row starts without a key.
        ASSERT_TRUE(patch_tools::DeleteGameKey());
        if (c.key) {
            // Setting any value creates the key, and DisplayVersion does so without supplying a
            // location.
            ASSERT_TRUE(patch_tools::SetGameValue(kDisplayVersion, u"1.00"));
        }
        if (c.location) {
            ASSERT_TRUE(patch_tools::SetGameValue(kInstallLocation, *c.location));
        }

        // A second press gives the same message; "終了" ends the program.
        const Outcome outcome = RunTool(tool, 2);
        // Two boxes can only come if the dialog was still open after the first. The assertion also
        // stops the case before the boxes are looked at.
        ASSERT_EQ(outcome.boxes.size(), 2u);
        for (const auto& box : outcome.boxes) {
            EXPECT_EQ(box.text, kNotInstalled);
            EXPECT_EQ(box.caption, u"Patch");
        }
        EXPECT_TRUE(outcome.stayedOpen);
        EXPECT_TRUE(outcome.ended);
        // The value must stay exactly as the row prepared it, so in the first row there is still
        // none.
        EXPECT_EQ(DisplayVersion(), c.key ? std::optional<std::u16string>(u"1.00") : std::nullopt);
        // The tool must not create the key while it looks for it.
        EXPECT_EQ(patch_tools::GameKeyExists(), c.key);
        EXPECT_EQ(ReadBytes(Installed(u"uninst.log")), InstallLog(""));
        EXPECT_EQ(TreeText(Everything()), TreeText(Expected({u"uninst.log"})));
    }
}

TEST_F(PatchEndToEnd, WithoutItsArchiveTheToolWritesNothing) {
    const std::string archive = BuildArchive({patch_test::File("game.exe", "new")});
    struct Case {
        const char* what;
        PatchEndToEndRegistryResource change;
        std::string bytes;
    };
    // The third row keeps only the first 70 bytes of a valid archive, so it starts correctly and
    // breaks off. The archive has to be longer than that for the row to mean anything.
    const Case cases[] = {
        {"no archive resource", PatchEndToEndRegistryResource::Remove, ""},
        {"a resource that is no archive", PatchEndToEndRegistryResource::Replace,
         "This is not an archive at all."},
        {"a cut archive", PatchEndToEndRegistryResource::Replace, archive.substr(0, 70)},
    };
    WriteBytes(Installed(u"game.exe"), "old");
    WriteBytes(Installed(u"uninst.log"), InstallLog(FileLine(2, "game.exe")));
    RegisterFolder();
    // Nothing is reset between the rows, because each run has to leave the files, the log and the
    // version as they were.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Tool copies the built program anew each time, so a resource removed in one row does not
        // affect the next. The bytes are ignored when the resource is removed.
        const Outcome outcome = RunTool(Tool(c.change, c.bytes));
        EXPECT_EQ(OnlyMessage(outcome), kNoPatchData);
        EXPECT_FALSE(outcome.stayedOpen);
        EXPECT_TRUE(outcome.ended);
        EXPECT_EQ(ReadBytes(Installed(u"game.exe")), "old");
        EXPECT_EQ(ReadBytes(Installed(u"uninst.log")), InstallLog(FileLine(2, "game.exe")));
        EXPECT_EQ(DisplayVersion(), u"1.00");
        EXPECT_EQ(TreeText(Everything()), TreeText(Expected({u"game.exe", u"uninst.log"})));
    }
}

TEST_F(PatchEndToEnd, AMissingSubFolderFailsAndTheLogKeepsWhatWasInstalled) {
    // The folder data is deliberately not created in the installation folder. The tool does not
    // make folders itself, so the run breaks off between a.txt and z.txt.
    const std::u16string tool = ToolWith({
        patch_test::File("a.txt", "first"),
        patch_test::Folder("data", {patch_test::File("x.txt", "in data")}),
        patch_test::File("z.txt", "last"),
    });
    WriteBytes(Installed(u"uninst.log"), InstallLog(""));
    RegisterFolder();
    const Outcome outcome = RunTool(tool);
    EXPECT_EQ(OnlyMessage(outcome), kPatchFailed);
    EXPECT_TRUE(outcome.ended);
    // a.txt came before the failure and is recorded; z.txt never came.
    EXPECT_EQ(ReadBytes(Installed(u"a.txt")), "first");
    // The log is brought up to date although the run failed, so the file that was installed is
    // known to it.
    EXPECT_EQ(ReadBytes(Installed(u"uninst.log")), InstallLog(FileLine(2, "a.txt")));
    // The version changes only after a complete patch.
    EXPECT_EQ(DisplayVersion(), u"1.00");
    EXPECT_EQ(TreeText(Everything()), TreeText(Expected({u"a.txt", u"uninst.log"})));
}

TEST_F(PatchEndToEnd, ASubFolderWithItsOwnLogRecordsItsFilesThere) {
    const std::u16string tool = ToolWith({
        patch_test::File("top.txt", "top"),
        patch_test::Folder("data",
                           {patch_test::File("voice.dat", "voice"),
                            patch_test::Folder("more", {patch_test::File("deep.txt", "deep")})}),
    });
    // Both folders have to exist beforehand, as the tool only writes into folders that are there.
    ASSERT_TRUE(CreateDirectoryW(AsWide(Installed(u"data")), nullptr));
    ASSERT_TRUE(CreateDirectoryW(AsWide(Installed(u"data\\more")), nullptr));
    WriteBytes(Installed(u"uninst.log"), InstallLog(""));
    // This log belongs to the subfolder: its top element holds the full path ending in \data and
    // is still in the short, empty form. The tool has to open it up when it adds a file.
    const std::string dataLog = kDeclaration + Line(0, "<setup>") +
                                Line(1, "<directory path=\"" + InstallPath() + "\\data\"/>") +
                                Line(0, "</setup>");
    WriteBytes(Installed(u"data\\uninst.log"), dataLog);
    RegisterFolder();

    const Outcome outcome = RunTool(tool);
    EXPECT_EQ(OnlyMessage(outcome), kPatchApplied);
    EXPECT_EQ(ReadBytes(Installed(u"data\\more\\deep.txt")), "deep");
    // The top log receives only its own file, since data keeps its own record.
    EXPECT_EQ(ReadBytes(Installed(u"uninst.log")), InstallLog(FileLine(2, "top.txt")));
    // data\more has no log: its file goes to data's log only when that log
    // has an element for it, which it has not.
    EXPECT_EQ(ReadBytes(Installed(u"data\\uninst.log")),
              kDeclaration + Line(0, "<setup>") +
                  Line(1, "<directory path=\"" + InstallPath() + "\\data\">") +
                  FileLine(2, "voice.dat") + Line(1, "</directory>") + Line(0, "</setup>"));
    EXPECT_EQ(DisplayVersion(), u"1.01");
    EXPECT_EQ(TreeText(Everything()),
              TreeText(Expected({u"top.txt", u"uninst.log", u"data\\", u"data\\uninst.log",
                                 u"data\\voice.dat", u"data\\more\\", u"data\\more\\deep.txt"})));
}

// A log that another process holds open could not record the new files: the
// tool refuses before it copies anything, as for a game file it cannot
// replace. The test process is that other process to the tool.
TEST_F(PatchEndToEnd, ALogHeldByAnotherProcessFailsBeforeAnythingIsWritten) {
    const std::u16string tool = ToolWith({
        patch_test::File("a.txt", "new a"),
        patch_test::Folder("data", {patch_test::File("voice.dat", "new voice")}),
    });
    ASSERT_TRUE(CreateDirectoryW(AsWide(Installed(u"data")), nullptr));
    WriteBytes(Installed(u"a.txt"), "old a");
    WriteBytes(Installed(u"data\\voice.dat"), "old voice");
    const std::string topLog = InstallLog(FileLine(2, "a.txt"));
    const std::string dataLog = kDeclaration + Line(0, "<setup>") +
                                Line(1, "<directory path=\"" + InstallPath() + "\\data\"/>") +
                                Line(0, "</setup>");
    WriteBytes(Installed(u"uninst.log"), topLog);
    WriteBytes(Installed(u"data\\uninst.log"), dataLog);
    RegisterFolder();
    struct Case {
        // what names the row in failure messages; log is the held file relative to the
        // installation folder; sharing is what the holder still allows others to do.
        const char* what;
        const char16_t* log;
        DWORD sharing;
    };
    // With sharing 0 nobody else can open the log. The last row allows reading and writing but not
    // deletion, so the file cannot be replaced or renamed, and that too must stop the tool.
    const Case cases[] = {
        {"the top log, not shared", u"uninst.log", 0},
        {"the sub-folder's log, not shared", u"data\\uninst.log", 0},
        {"the top log, shared for reading and writing", u"uninst.log",
         FILE_SHARE_READ | FILE_SHARE_WRITE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HANDLE holder = CreateFileW(AsWide(Installed(c.log)), GENERIC_READ, c.sharing, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(holder, INVALID_HANDLE_VALUE);
        const Outcome outcome = RunTool(tool);
        // The holder must be closed before the checks: with sharing 0 ReadBytes could not open the
        // log either and would return nothing.
        CloseHandle(holder);
        EXPECT_EQ(OnlyMessage(outcome), kPatchFailed);
        EXPECT_TRUE(outcome.ended);
        // This must hold in the second row as well, where only the subfolder's log is held. All
        // logs are therefore tested before the first file at the top level is written.
        EXPECT_EQ(ReadBytes(Installed(u"a.txt")), "old a");
        EXPECT_EQ(ReadBytes(Installed(u"data\\voice.dat")), "old voice");
        EXPECT_EQ(ReadBytes(Installed(u"uninst.log")), topLog);
        EXPECT_EQ(ReadBytes(Installed(u"data\\uninst.log")), dataLog);
        EXPECT_EQ(DisplayVersion(), u"1.00");
        EXPECT_EQ(TreeText(Everything()),
                  TreeText(Expected({u"a.txt", u"uninst.log", u"data\\", u"data\\uninst.log",
                                     u"data\\voice.dat"})));
    }
}

TEST_F(PatchEndToEnd, ASubFolderWithoutLogIsRecordedInTheEnclosingNestedElement) {
    const std::u16string tool = ToolWith({
        patch_test::Folder("data",
                           {patch_test::File("voice.dat", "voice"),
                            patch_test::Folder("more", {patch_test::File("deep.txt", "deep")})}),
        patch_test::Folder("save", {patch_test::File("slot.dat", "slot")}),
    });
    // The parent data comes before data\more because only one level is created per call.
    for (const char16_t* folder : {u"data", u"data\\more", u"save"})
        ASSERT_TRUE(CreateDirectoryW(AsWide(Installed(folder)), nullptr));
    // Elements for data and data\more exist; none for save (never created).
    WriteBytes(Installed(u"uninst.log"),
               InstallLog(Line(2, "<directory path=\"data\">") + FileLine(3, "old.dat") +
                          Line(3, "<directory path=\"more\"/>") + Line(2, "</directory>")));
    RegisterFolder();

    const Outcome outcome = RunTool(tool);
    EXPECT_EQ(OnlyMessage(outcome), kPatchApplied);
    // Each file lands in the element of its own folder. The short more element is opened up for
    // deep.txt one level deeper, at 4 tabs, and voice.dat is added after it at the end of data.
    // The file in save is installed but appears nowhere, as no element matches its folder.
    EXPECT_EQ(
        ReadBytes(Installed(u"uninst.log")),
        InstallLog(Line(2, "<directory path=\"data\">") + FileLine(3, "old.dat") +
                   Line(3, "<directory path=\"more\">") + FileLine(4, "deep.txt") +
                   Line(3, "</directory>") + FileLine(3, "voice.dat") + Line(2, "</directory>")));
    EXPECT_EQ(ReadBytes(Installed(u"save\\slot.dat")), "slot");
    EXPECT_EQ(DisplayVersion(), u"1.01");
}

TEST_F(PatchEndToEnd, ALogThatIsNoInstallLogIsLeftAsItWas) {
    const std::u16string tool = ToolWith({patch_test::File("game.exe", "new game")});
    // A well-formed log whose top element names a different folder, so its form alone would not
    // reveal that it does not belong here.
    const std::string otherFolder =
        kDeclaration + Line(0, "<setup>") + Line(1, "<directory path=\"C:\\Games\\Other\">") +
        FileLine(2, "other.exe") + Line(1, "</directory>") + Line(0, "</setup>");
    const std::string cases[] = {
        std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR garbage \xff\xfe\x80", 30),
        "<<<>>> not xml </setup>",
        otherFolder,
    };
    RegisterFolder();
    // Each round writes the log and the old game file again, because the round before has
    // installed the new one.
    for (const std::string& log : cases) {
        SCOPED_TRACE(log.substr(0, 12));
        WriteBytes(Installed(u"uninst.log"), log);
        WriteBytes(Installed(u"game.exe"), "old");
        const Outcome outcome = RunTool(tool);
        // A log that cannot be used does not count as a failure: the files are installed and the
        // version is set as usual.
        EXPECT_EQ(OnlyMessage(outcome), kPatchApplied);
        EXPECT_EQ(ReadBytes(Installed(u"game.exe")), "new game");
        // The bytes must be identical, so the tool may not even rewrite the log in its own layout.
        EXPECT_EQ(ReadBytes(Installed(u"uninst.log")), log);
        EXPECT_EQ(DisplayVersion(), u"1.01");
        EXPECT_EQ(TreeText(Everything()), TreeText(Expected({u"game.exe", u"uninst.log"})));
    }
}

TEST_F(PatchEndToEnd, WithoutALogNoneIsMade) {
    const std::u16string tool =
        ToolWith({patch_test::File("game.exe", "new"), patch_test::File("readme.txt", "text")});
    RegisterFolder();
    const Outcome outcome = RunTool(tool);
    EXPECT_EQ(OnlyMessage(outcome), kPatchApplied);
    EXPECT_EQ(ReadBytes(Installed(u"game.exe")), "new");
    EXPECT_EQ(ReadBytes(Installed(u"readme.txt")), "text");
    EXPECT_EQ(DisplayVersion(), u"1.01");
    // The expected list has no uninst.log, so this comparison also proves that none was created.
    EXPECT_EQ(TreeText(Everything()), TreeText(Expected({u"game.exe", u"readme.txt"})));
}

TEST_F(PatchEndToEnd, ListedFilesAreNotListedTwiceAndZeroLengthEntriesEmptyTheirFile) {
    const std::u16string tool = ToolWith({
        patch_test::File("empty.dat", ""),
        patch_test::File("readme.txt", "new text"),
    });
    // An entry of zero length has to cut the old file to nothing; skipping it as having no data
    // would leave these contents.
    WriteBytes(Installed(u"empty.dat"), "old contents that must go");
    WriteBytes(Installed(u"readme.txt"), "old text");
    // Spelled in capitals on purpose. The name in the archive is in small letters, and the two
    // must count as the same file.
    WriteBytes(Installed(u"uninst.log"), InstallLog(FileLine(2, "README.TXT")));
    RegisterFolder();
    const Outcome outcome = RunTool(tool);
    EXPECT_EQ(OnlyMessage(outcome), kPatchApplied);
    EXPECT_EQ(ReadBytes(Installed(u"empty.dat")), "");
    EXPECT_EQ(ReadBytes(Installed(u"readme.txt")), "new text");
    // The existing line keeps its spelling, and the empty file is recorded like any other.
    EXPECT_EQ(ReadBytes(Installed(u"uninst.log")),
              InstallLog(FileLine(2, "README.TXT") + FileLine(2, "empty.dat")));
    EXPECT_EQ(DisplayVersion(), u"1.01");
}

TEST_F(PatchEndToEnd, ANameThatWouldLeaveTheFolderFailsBeforeAnythingIsWritten) {
    // Each row has one name that must be refused: a step up with either slash, a path with a drive
    // letter, a device name, a wildcard character, a folder called "..", and a step up hidden
    // inside a valid folder.
    const std::vector<Entry> bad[] = {
        {patch_test::File("..\\evil.txt", "evil")},
        {patch_test::File("../evil.txt", "evil")},
        {patch_test::File("C:evil.txt", "evil")},
        {patch_test::File("CON", "evil")},
        {patch_test::File("evil?.txt", "evil")},
        {patch_test::Folder("..", {patch_test::File("evil.txt", "evil")})},
        {patch_test::Folder("data", {patch_test::File("..\\..\\evil.txt", "evil")})},
    };
    // The folder has to exist, or the last row would fail for want of it and say nothing about the
    // name.
    ASSERT_TRUE(CreateDirectoryW(AsWide(Installed(u"data")), nullptr));
    WriteBytes(Installed(u"uninst.log"), InstallLog(""));
    RegisterFolder();
    for (const std::vector<Entry>& entries : bad) {
        // When the row's entry is a folder, the name of its first child is used to label the
        // round.
        SCOPED_TRACE(entries[0].directory ? entries[0].children[0].name : entries[0].name);
        // A good file sorted first: it must not be installed either.
        std::vector<Entry> archive = entries;
        // "!" is 0x21 and sorts before the dot and the letters. If names were checked one at a
        // time while copying, this file would already be installed when the bad one was met.
        archive.push_back(patch_test::File("!first.txt", "good"));
        const Outcome outcome = RunTool(ToolWith(archive));
        EXPECT_EQ(OnlyMessage(outcome), kPatchFailed);
        EXPECT_TRUE(outcome.ended);
        EXPECT_EQ(ReadBytes(Installed(u"uninst.log")), InstallLog(""));
        EXPECT_EQ(DisplayVersion(), u"1.00");
        // The listing starts at root_, one level above the installation folder. A file written
        // through "..\evil.txt", or from data through "..\..\evil.txt", would land there and be
        // seen.
        EXPECT_EQ(TreeText(Everything()), TreeText(Expected({u"data\\", u"uninst.log"})));
        EXPECT_FALSE(ReadBytes(u"C:\\evil.txt").has_value());
    }
}

TEST_F(PatchEndToEnd, AShortEntryFailsAndLeavesTheOldFile) {
    std::vector<Entry> archive = {
        patch_test::File("a.txt", "first"),
        patch_test::File("game.exe", std::string(100000, 'n')),
    };
    // The directory now announces 104096 bytes while the record holds 100000, so the end comes
    // before the promised size is reached.
    archive[1].listedSize = 100000 + 4096;  // more than its record holds
    const std::u16string tool = ToolWith(archive);
    WriteBytes(Installed(u"game.exe"), "the old game");
    WriteBytes(Installed(u"uninst.log"), InstallLog(""));
    RegisterFolder();
    const Outcome outcome = RunTool(tool);
    EXPECT_EQ(OnlyMessage(outcome), kPatchFailed);
    // The old file is intact, so the new contents do not take its place until the whole entry has
    // been read.
    EXPECT_EQ(ReadBytes(Installed(u"game.exe")), "the old game");
    EXPECT_EQ(ReadBytes(Installed(u"a.txt")), "first");
    EXPECT_EQ(ReadBytes(Installed(u"uninst.log")), InstallLog(FileLine(2, "a.txt")));
    EXPECT_EQ(DisplayVersion(), u"1.00");
    // The listing also shows that no partly written file is left beside the old one.
    EXPECT_EQ(TreeText(Everything()), TreeText(Expected({u"a.txt", u"game.exe", u"uninst.log"})));
}

TEST_F(PatchEndToEnd, ACompressedEntryIsCheckedBeforeItReplacesTheOldFile) {
    std::string data;
    // Lines that differ only in a number from 0 to 976 repeat enough to compress well, and the
    // loop stops once the text has at least 200000 bytes.
    for (int i = 0; data.size() < 200000; ++i)
        data += "line " + std::to_string(i % 977) + " of the new game data\r\n";
    const std::string good = CompressedArchive("game.dat", data);
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    // Finds where the entry's record lies in the archive, so that exactly one byte of it can be
    // changed below.
    ASSERT_TRUE(patch_test::FindRootEntryData(good, "game.dat", &offset, &length));
    ASSERT_LT(length, data.size());  // really compressed
    std::string bad = good;
    // XOR with a value other than zero always changes the byte. The compressed data before it
    // stays correct, so only a comparison of the check sum can notice the change.
    bad[offset + length - 1] ^= 0x5A;  // the check sum's last byte

    WriteBytes(Installed(u"uninst.log"), InstallLog(""));
    RegisterFolder();
    WriteBytes(Installed(u"game.dat"), "the old data");
    // The damaged archive runs first, against the old file. The intact one then succeeds with the
    // same folder and log, which shows that the one byte was the cause.
    const Outcome failed = RunTool(Tool(PatchEndToEndRegistryResource::Replace, bad));
    EXPECT_EQ(OnlyMessage(failed), kPatchFailed);
    EXPECT_EQ(ReadBytes(Installed(u"game.dat")), "the old data");
    EXPECT_EQ(ReadBytes(Installed(u"uninst.log")), InstallLog(""));
    EXPECT_EQ(DisplayVersion(), u"1.00");
    EXPECT_EQ(TreeText(Everything()), TreeText(Expected({u"game.dat", u"uninst.log"})));

    const Outcome applied = RunTool(Tool(PatchEndToEndRegistryResource::Replace, good));
    EXPECT_EQ(OnlyMessage(applied), kPatchApplied);
    EXPECT_EQ(ReadBytes(Installed(u"game.dat")), data);
    EXPECT_EQ(ReadBytes(Installed(u"uninst.log")), InstallLog(FileLine(2, "game.dat")));
    EXPECT_EQ(DisplayVersion(), u"1.01");
}

TEST_F(PatchEndToEnd, AVersionThatCannotBeRegisteredIsReported) {
    const std::u16string tool = ToolWith({patch_test::File("game.exe", "new")});
    RegisterFolder();
    // Comes after RegisterFolder, because setting the values needs a right that this takes away.
    // The tool can still read InstallLocation but cannot store the new version.
    ASSERT_TRUE(patch_tools::RestrictGameKey(KEY_QUERY_VALUE));
    const Outcome outcome = RunTool(tool);
    EXPECT_EQ(OnlyMessage(outcome), kPatchFailed);
    // Setting the version is the last step, so the file is already replaced when it fails. The run
    // is reported as failed all the same.
    EXPECT_EQ(ReadBytes(Installed(u"game.exe")), "new");
    EXPECT_EQ(DisplayVersion(), u"1.00");
}

TEST_F(PatchEndToEnd, TheKeyIsOpenedWithNoMoreRightsThanNeeded) {
    const std::u16string tool = ToolWith({patch_test::File("game.exe", "new")});
    RegisterFolder();
    // An account that may read values and set them, and nothing else.
    ASSERT_TRUE(patch_tools::RestrictGameKey(KEY_QUERY_VALUE | KEY_SET_VALUE));
    // If the tool asked for more than these two rights when opening the key, the whole request
    // would be refused and the run would fail.
    const Outcome outcome = RunTool(tool);
    EXPECT_EQ(OnlyMessage(outcome), kPatchApplied);
    EXPECT_EQ(DisplayVersion(), u"1.01");
}

TEST_F(PatchEndToEnd, EntryNamesComeThroughTheCodePage) {
    // The archive reader hands names out in the code page: a name it cannot
    // spell is refused as a whole, never written under a mangled name.
    const std::u16string tool = ToolWith({
        patch_test::File("a.txt", "a"),
        patch_test::File(PatchEndToEndRegistryUtf8(u"くもまど.txt"), "kumomado"),
    });
    RegisterFolder();
    const Outcome outcome = RunTool(tool);
    // Code page 932 can spell the kana name, so here both files are installed.
    if (GetACP() == 932) {
        EXPECT_EQ(OnlyMessage(outcome), kPatchApplied);
        EXPECT_EQ(ReadBytes(Installed(u"くもまど.txt")), "kumomado");
        EXPECT_EQ(TreeText(Everything()), TreeText(Expected({u"a.txt", u"くもまど.txt"})));
        EXPECT_EQ(DisplayVersion(), u"1.01");
    } else {
        EXPECT_EQ(OnlyMessage(outcome), kPatchFailed);
        // Not even a.txt is installed, although its name is plain ASCII: one name that cannot be
        // spelled stops the patch before the first file.
        EXPECT_EQ(TreeText(Everything()), TreeText(Expected({})));
        EXPECT_EQ(DisplayVersion(), u"1.00");
    }
}

TEST_F(PatchEndToEnd, TheAboutBoxComesFromTheSystemMenu) {
    ProgramSession session;
    std::u16string error;
    // Uses the tool as built, since this case needs no archive of its own and never presses "開始".
    ASSERT_TRUE(session.Start(Tool(PatchEndToEndRegistryResource::Keep), error))
        << PatchEndToEndRegistryUtf8(error);
    // Windows uses the low four bits of a system command itself, so such ids have to be multiples
    // of 16.
    ASSERT_TRUE(session.SystemCommand(16));
    HWND about = session.WaitForPopup(kStepMs);
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(nbx_test::TextOf(about), u"くもまどのキツネパッチのバージョン");
    EXPECT_EQ(nbx_test::ControlText(about, 1002), u"くもまどのキツネ version 1.01");
    EXPECT_FALSE(nbx_test::ControlText(about, 1003).empty());
    EXPECT_TRUE(nbx_test::Dismiss(about));
    // The same number as a plain command opens nothing.
    PostMessageW(session.Dialog(), WM_COMMAND, 16, 0);
    EXPECT_TRUE(session.DialogStaysOpen(700));
    nbx_test::Press(session.Dialog(), IDCANCEL);
    EXPECT_TRUE(session.WaitForExit(kStepMs));
    // Opening the program and its about box must not create the game's key; SetUp had removed it.
    EXPECT_FALSE(patch_tools::GameKeyExists());
}

}  // namespace
