// Files through the environment: archives mounted from the settings (made by
// the archive writer), the save directory, hostile paths, the dynamic
// environment and folder creation.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "codec/tests/zgl_archive_file_fixtures.h"
#include "environment/core/environment.h"
#include "environment/tests/support/settings_text.h"
#include "testing/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using SSystem::SEnvironment;
using SSystem::SString;

using nbx_test::ScratchFolder;

// The string is built from the iterators, so zero bytes inside an archive are written too and do
// not end it early.
void WriteFile(const fs::path& path, const std::vector<u8>& bytes) {
    ScratchFolder::WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

// The data is the text without a terminating zero, so a file's content compares equal to the
// literal it was made from.
zgl_test::FileItem Item(const char16_t* name, const std::string& text, u32 type = 0) {
    zgl_test::FileItem item;
    item.name = name;
    item.type = type;
    item.data.assign(text.begin(), text.end());
    return item;
}

// The whole content of a file the environment opened, or "<null>".
std::string Content(SSystem::SFileInterface* file) {
    // A failed open becomes an ordinary string, so opened and refused files can be compared in the
    // same way.
    if (!file)
        return "<null>";
    const std::vector<u8> bytes = zgl_test::ReadAll(file);
    // The caller owns what OpenFile returns, and this function takes that over: the pointer must
    // not be used after the call.
    delete file;
    return std::string(bytes.begin(), bytes.end());
}

// Records the elements handed to OnUnknownElement and OnArchiveElement.
class RecordingEnvironment : public SEnvironment {
public:
    // The base class is not called, so such an element is noted and nothing else happens with it.
    void OnUnknownElement(SSystem::SXMLDocument& element) override {
        unknown.push_back(element.GetTag().GetText());
    }
    void OnArchiveElement(SSystem::SXMLDocument& element) override {
        SString id;
        archives.push_back(element.GetAttributeString(id, u"id", u"").GetText());
        // The base class does the mounting. Without this call the ids would be recorded but no
        // archive could be searched.
        SEnvironment::OnArchiveElement(element);
    }
    std::vector<std::u16string> unknown;
    std::vector<std::u16string> archives;
};

class EnvironmentFiles : public testing::Test {
protected:
    // Both archives hold an a.txt and a data folder, so which archive answers, and how listings
    // are joined, can be seen from the contents. The folders are made first because the archives
    // are written into them.
    void SetUp() override {
        fs::create_directories(dir / "save");
        zgl_test::DirTree first;
        // secret.txt exists in the first archive alone and carries a type of its own; tests use it
        // to see the archive's key at work and to tell when that archive is left out.
        first.files = {Item(u"a.txt", "first a"), Item(u"secret.txt", "hidden", 0x20000000)};
        first.dirs = {zgl_test::DirTree{u"data", {Item(u"d1.png", "png one")}, {}}};
        WriteFile(dir / "first.zgl", zgl_test::WriteTree(first, u"pass"));
        zgl_test::DirTree second;
        second.files = {Item(u"a.txt", "second a"), Item(u"b.txt", "second b"),
                        Item(u"c.png", "png")};
        second.dirs = {
            zgl_test::DirTree{u"data", {Item(u"d2.png", "png two"), Item(u"d3.txt", "t")}, {}}};
        WriteFile(dir / "second.zgl", zgl_test::WriteTree(second, u""));
        // Set before settings are loaded, because they name their paths through $(DIR).
        environment.SetPathVariable(u"DIR", dir.u16string().c_str());
    }

    // Puts the given elements into a vantrel root after the save directory. A failed ASSERT leaves
    // this function but not the test that called it.
    void Load(const std::string& children, const std::string& rootAttributes = "") {
        ASSERT_EQ(
            environment_test::LoadSettings(environment, "<vantrel" + rootAttributes +
                                                            "><save_dir path=\"$(DIR)/save\"/>" +
                                                            children + "</vantrel>"),
            0);
    }

    // Two archives share the id "data" on purpose, so lookups by name have to choose between them.
    // No missing.zgl is ever written.
    std::string Mounts() const {
        return "<archive path=\"$(DIR)/first.zgl\" id=\"data\" key=\"pass\"/>"
               "<archive path=\"$(DIR)/missing.zgl\" id=\"gone\"/>"
               "<archive path=\"$(DIR)/second.zgl\" id=\"data\"/>";
    }

    ScratchFolder scratch{u"nbx_env"};
    // One level down, so that the folder above it, where an escaping write
    // would land, is the test's own and not the shared temporary folder.
    const fs::path dir = scratch.Folder() / "root";
    // Declared last and so destroyed first: the environment is gone, with the archives it had
    // mounted, while the folder object still exists.
    RecordingEnvironment environment;
};

// A file is taken from the first opener that has it, and the search goes on to the next one when
// it is not there.
TEST_F(EnvironmentFiles, ArchivesAreSearchedInMountingOrder) {
    Load(Mounts());
    ASSERT_EQ(environment.GetFileOpenerCount(), 2u);  // the missing archive is not mounted
    // Both archives are called "data"; the lower index wins. An id whose archive was not mounted
    // gives -1.
    EXPECT_EQ(environment.FindFileOpener(u"data"), 0);
    EXPECT_EQ(environment.FindFileOpener(u"gone"), -1);
    EXPECT_EQ(Content(environment.OpenFile(u"a.txt", SEnvironment::kOpenRead)), "first a");
    EXPECT_EQ(Content(environment.OpenFile(u"b.txt", SEnvironment::kOpenRead)), "second b");
    EXPECT_EQ(Content(environment.OpenFile(u"secret.txt", SEnvironment::kOpenRead)),
              "hidden");  // the key
    // The first archive has a data folder too, but no d2.png in it, so the search has to go on to
    // the second.
    EXPECT_EQ(Content(environment.OpenFile(u"data\\d2.png", SEnvironment::kOpenRead)), "png two");
    // The index counts the mounted openers, so 1 is the second archive although it was the third
    // element in the settings.
    EXPECT_EQ(environment.GetArchive(1), environment.GetFileOpener(1));
    EXPECT_EQ(environment.GetFileOpener(2), nullptr);
    SString name;
    EXPECT_TRUE(environment.GetFileOpenerName(name, 1));
    EXPECT_EQ(std::u16string(name.GetText()), u"data");
    EXPECT_FALSE(environment.GetFileOpenerName(name, 2));
}

TEST_F(EnvironmentFiles, DisabledOpenerStillAnswersExistsAndListing) {
    Load(Mounts());
    environment.EnableFileOpener(u"data", false);  // the first of that name
    EXPECT_EQ(Content(environment.OpenFile(u"a.txt", SEnvironment::kOpenRead)), "second a");
    // The second archive has no secret.txt, so with the first one disabled nothing can open it,
    // while the check below still finds it.
    EXPECT_EQ(Content(environment.OpenFile(u"secret.txt", SEnvironment::kOpenRead)), "<null>");
    EXPECT_TRUE(environment.IsFileExisting(u"secret.txt"));
    // Information comes from the save directory last (archives keep none).
    WriteFile(dir / "save" / "saved.bin", {1, 2, 3});
    SSystem::SFileState state{};
    // No folder named deep exists. The folder part is dropped and the file is found as saved.bin
    // directly in the save directory.
    EXPECT_EQ(environment.GetFileInfo(u"deep\\saved.bin", state), 0);
    EXPECT_EQ(state.size, 3u);
    EXPECT_NE(environment.GetFileInfo(u"nowhere.txt", state), 0);

    struct Case {
        const char16_t* pattern;
        std::vector<std::u16string> names;
    };
    // The root pattern does not reach into data, so d1.png is missing from the first row. Case is
    // ignored. a.txt appears twice because names from several archives are joined in mounting
    // order and not made unique. Either slash works in a pattern, but the names come back with a
    // backslash. The disabled archive still contributes.
    const Case cases[] = {
        {u"*.png", {u"c.png"}},
        {u"*.TXT", {u"a.txt", u"secret.txt", u"a.txt", u"b.txt"}},
        {u"data\\*.png", {u"data\\d1.png", u"data\\d2.png"}},
        {u"data/d?.*", {u"data\\d1.png", u"data\\d2.png", u"data\\d3.txt"}},
    };
    for (const Case& c : cases) {
        SSystem::SObjectArray<SString> out;
        EXPECT_EQ(environment.ListFiles(out, c.pattern), 0);
        std::vector<std::u16string> names;
        for (u32 i = 0; i < out.GetLength(); ++i)
            names.push_back(out.GetAt(i)->GetText());
        EXPECT_EQ(names, c.names) << names.size();
    }

    // Enabled again first, so that "second a" below is owed to the removal and not to the opener
    // still being disabled.
    environment.EnableFileOpener(u"data", true);
    // Each call removes one opener, the first of that name, so two calls are needed for "data" and
    // the third finds none.
    EXPECT_EQ(environment.RemoveFileOpener(u"data"), 0);
    EXPECT_EQ(Content(environment.OpenFile(u"a.txt", SEnvironment::kOpenRead)), "second a");
    EXPECT_EQ(environment.RemoveFileOpener(u"data"), 0);
    EXPECT_EQ(environment.RemoveFileOpener(u"data"), -1);
}

TEST_F(EnvironmentFiles, ColonPathsBypassTheMounts) {
    Load(Mounts());
    // The name is not shortened to a.txt, which both archives could have answered.
    EXPECT_EQ(Content(environment.OpenFile(u"zz:a.txt", SEnvironment::kOpenRead)), "<null>");
    // On Windows this full path has a colon after its drive letter. The file lies beside the save
    // directory and in no mount, so it must be read straight from the disk.
    const std::u16string local = (dir / "local.txt").u16string();
    WriteFile(dir / "local.txt", {'L'});
    EXPECT_EQ(Content(environment.OpenFile(local.c_str(), SEnvironment::kOpenRead)), "L");
}

// Writes through many kinds of path and then looks at the disk, so the result counts and not what
// OpenFile claims.
TEST_F(EnvironmentFiles, WrittenFilesStayInTheSaveDirectory) {
    struct Case {
        const char16_t* path;
        bool acceptOtherDir;
        const char* landsAt;  // below the save directory, or null: nothing written
    };
    const Case cases[] = {
        {u"data\\a.txt", false, "a.txt"},     {u"..\\..\\up.txt", false, "up.txt"},
        {u"sub/../../x.txt", false, "x.txt"}, {u"C:\\drive.txt", false, "drive.txt"},
        {u"sub\\..", false, nullptr},         {u"data\\b.txt", true, "data/b.txt"},
        {u"..\\escape.txt", true, nullptr},   {u"data\\..\\..\\escape.txt", true, nullptr},
        {u"res://escape.txt", true, nullptr}, {u"\\rooted.txt", true, "rooted.txt"},
    };
    Load("");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path, c.path + std::char_traits<char16_t>::length(c.path)));
        environment.SetAcceptOtherDir(c.acceptOtherDir);
        SSystem::SFileInterface* file = environment.OpenFile(c.path, SEnvironment::kOpenWrite);
        if (c.landsAt) {
            ASSERT_NE(file, nullptr);
            EXPECT_EQ(file->Write("w", 1), 1u);
            // Deleting closes the file, so the byte is on disk before it is read back.
            delete file;
            EXPECT_EQ(ScratchFolder::ReadFile(dir / "save" / c.landsAt), "w");
        } else if (file) {
            // A refused path may or may not give an object; the scan below decides whether
            // anything was written.
            delete file;
        }
    }
    // Nothing anywhere outside the save directory.
    for (const auto& entry : fs::recursive_directory_iterator(scratch.Folder())) {
        // The root folder is itself an entry of the scan, and its relative path would be just a
        // dot.
        if (entry.path() == dir)
            continue;
        const fs::path relative = fs::relative(entry.path(), dir);
        // An entry beside the root has a relative path that starts with "..", so it fails the
        // comparison. The two archives are SetUp's own.
        const std::string first = relative.begin()->string();
        EXPECT_TRUE(first == "save" || first == "first.zgl" || first == "second.zgl") << relative;
    }
    for (const char* name : {"escape.txt", "up.txt", "x.txt"})
        EXPECT_FALSE(fs::exists(dir.parent_path() / name)) << name;
}

TEST_F(EnvironmentFiles, DynamicEnvironmentAppliesOnlyArchives) {
    // The module and vm elements are there to be ignored, and "two" stands before "one" so that
    // the order of mounting can be seen.
    const std::string dynamicText =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vantrel><module path=\"evil.dll\"/>"
        "<archive path=\"" +
        (dir / "second.zgl").string() + "\" id=\"two\"/><vm heap_size=\"1\"/><archive path=\"" +
        (dir / "first.zgl").string() + "\" id=\"one\" key=\"pass\"/></vantrel>";
    // The settings give just the name dyn.xml, which is looked for in the save directory, so the
    // file must be there before Load.
    ScratchFolder::WriteFile(dir / "save" / "dyn.xml", dynamicText);
    SSystem::SetCurrentEnvironment(&environment);
    Load("<archive path=\"$(DIR)/first.zgl\" id=\"base\" key=\"pass\"/><module path=\"x.dll\"/>",
         " dynamic_env=\"dyn.xml\"");
    // Cleared right after loading, so no pointer to the fixture's environment is left behind for a
    // later test.
    SSystem::SetCurrentEnvironment(nullptr);
    EXPECT_EQ(environment.unknown,
              std::vector<std::u16string>{u"module"});  // the settings' own only
    // The settings' own archive comes first and the dynamic ones follow in file order, which puts
    // "one" at index 2.
    EXPECT_EQ(environment.archives, (std::vector<std::u16string>{u"base", u"two", u"one"}));
    EXPECT_EQ(environment.GetFileOpenerCount(), 3u);
    // The dynamic file asks for heap_size 1, which must have no effect.
    EXPECT_EQ(environment.GetHeapSize(), SEnvironment::kDefaultHeapSize);
    EXPECT_EQ(environment.FindFileOpener(u"one"), 2);

    // Removed first, so that what is read below can only have been written by
    // SaveDynamicEnvironment.
    fs::remove(dir / "save" / "dyn.xml");
    ASSERT_EQ(environment.SaveDynamicEnvironment(), 0);
    const std::string saved = ScratchFolder::ReadFile(dir / "save" / "dyn.xml");
    // Searching backwards from position 0 can match at the very start alone, so this tests for a
    // prefix.
    EXPECT_EQ(saved.rfind("<?xml", 0), 0u) << saved;
    EXPECT_NE(saved.find("id=\"two\""), std::string::npos) << saved;
    // The saved order must be the mounted order, or searching would give other files after the
    // next start.
    EXPECT_LT(saved.find("id=\"two\""), saved.find("id=\"one\""));
}

TEST_F(EnvironmentFiles, DynamicEnvironmentWithoutFileStartsEmpty) {
    // The named file does not exist, and Load still expects success: a first start has nothing
    // saved yet.
    Load("", " dynamic_env=\"new.xml\"");
    EXPECT_EQ(environment.GetFileOpenerCount(), 0u);
    ASSERT_EQ(environment.SaveDynamicEnvironment(), 0);
    // Even with no archives to save, the file gets its root element, so it can be loaded next
    // time.
    EXPECT_NE(ScratchFolder::ReadFile(dir / "save" / "new.xml").find("<vantrel"),
              std::string::npos);

    RecordingEnvironment without;
    // No settings named a dynamic file for this environment, so there is nowhere to save to.
    EXPECT_NE(without.SaveDynamicEnvironment(), 0);
}

// A file element whose path is a folder mounts that folder, and names are then looked up below it.
TEST_F(EnvironmentFiles, FolderMountAndDirectoryCreation) {
    fs::create_directories(dir / "loose" / "sub");
    WriteFile(dir / "loose" / "sub" / "f.txt", {'F'});
    Load("<file path=\"$(DIR)/loose\" id=\"loose\"/>");
    EXPECT_EQ(Content(environment.OpenFile(u"sub/f.txt", SEnvironment::kOpenRead)), "F");
    // A path the folder mount refuses is read from the local files, but only
    // the mounts and the save directory answer whether it exists.
    const std::u16string outside = (dir / "loose" / ".." / "first.zgl").u16string();
    // Five characters are enough to show that the archive file itself was opened as plain bytes,
    // not something inside it.
    EXPECT_EQ(Content(environment.OpenFile(outside.c_str(), SEnvironment::kOpenRead)).substr(0, 5),
              "Quarn");
    EXPECT_FALSE(environment.IsFileExisting(u"../first.zgl"));

    const std::u16string deep = (dir / "x" / "y" / "z").u16string();
    // None of x, y and z exists yet, so one call has to make all three levels.
    EXPECT_EQ(environment.CreateDirectories(deep.c_str()), 0);
    EXPECT_TRUE(fs::is_directory(dir / "x" / "y" / "z"));
    EXPECT_NE(environment.CreateDirectories(deep.c_str()), 0);  // the last level exists
    EXPECT_NE(environment.CreateDirectories(nullptr), 0);
}

}  // namespace
