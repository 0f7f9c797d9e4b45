// Local storage: copies and downloads brought into the save directory,
// checked by size and CRC, recorded in "downloaded.xml" and the
// installation log, mounted, and remembered in the dynamic environment.
// Downloads are served by the test (OpenDownloadSource), so the whole
// preparation runs natively; the HTTP request itself is the runtime's.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "codec/checksum/crc32.h"
#include "codec/tests/zgl_archive_file_fixtures.h"
#include "environment/core/environment.h"
#include "environment/core/file_information.h"
#include "environment/tests/support/scripted_ui.h"
#include "environment/tests/support/settings_text.h"
#include "runtime/file/memory_reference_file.h"
#include "runtime/system/platform_utilities.h"
#include "testing/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using SSystem::SEnvironment;
using SSystem::SString;

// Compared as a whole text, so it fits just a preparation with two files to bring in whose total
// shows as 0MB, as the few hundred bytes of test data do.
constexpr char16_t kConfirmCopy[] =
    u"2 個のファイルをローカルストレージにコピーする必要があります (0MB)";
constexpr char16_t kCopyFailed[] = u"ファイルのコピーが失敗しました";
constexpr char16_t kNoInformation[] = u"ファイル情報をインターネットから取得出来ませんでした";

using nbx_test::ScratchFolder;

// Makes the folders on the way as well.
void LocalStorageWriteFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    ScratchFolder::WriteFile(path, bytes);
}

// Upper case without leading zeros, so 0xAB12 gives "AB12". The tests compare this text with what
// the record holds, so a change of format here would break those comparisons too.
std::string Hex(u32 value) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", value);
    return text;
}

u32 Crc(const std::string& bytes) {
    return ZerovaCL::CRC32Context::Calculate(bytes.data(), bytes.size());
}

// An archive holding one enciphered file "<name>.txt" with the given text.
std::string Archive(const std::u16string& name, const std::string& text) {
    // The tree is written with the key "key", the same one the settings in these tests give as
    // key="key". If the two differ, the archive can still be copied and pass its CRC, but its text
    // cannot be read back.
    zgl_test::FileItem item;
    item.name = name + u".txt";
    item.type = 0x20000000;  // enciphered: readable only with the key
    item.data.assign(text.begin(), text.end());
    zgl_test::DirTree tree;
    tree.files = {item};
    const std::vector<u8> bytes = zgl_test::WriteTree(tree, u"key");
    return std::string(bytes.begin(), bytes.end());
}

using environment_test::ScriptedUi;

// Serves download addresses from a table and records every request.
class ServedEnvironment : public SEnvironment {
public:
    SSystem::SFileInterface* OpenDownloadSource(const SString& url) override {
        // Noted before the lookup, so an address that is not served shows up in the requests as
        // well.
        requests.emplace_back(url.GetText());
        auto found = served.find(url.GetText());
        if (found == served.end())
            return nullptr;
        // The pointer leads into a string held by this environment's own map. Start fills that map
        // and no test changes it afterwards, so the bytes stay in place while the file is in use.
        auto* file = new SSystem::SMemoryReferenceFile;
        file->Open(found->second.data(), static_cast<u32>(found->second.size()));
        return file;
    }
    std::map<std::u16string, std::string> served;
    std::vector<std::u16string> requests;
};

// Fixture in which one test can play several starts of the program. The scratch folder with its
// media, save directory and record lasts for the whole test, while Start replaces the environment,
// so whatever a later start knows has to come from disk.
class LocalStorage : public testing::Test {
protected:
    LocalStorage() {
        fs::create_directories(dir / "save");
        LocalStorageWriteFile(dir / "media" / "one.zgl", one);
        LocalStorageWriteFile(dir / "media" / "two.zgl", two);
        LocalStorageWriteFile(dir / "media" / "readme.txt", readme);
    }
    // Runs before the members are destroyed, so the current environment is no longer set when the
    // unique_ptr deletes it.
    ~LocalStorage() override { SSystem::SetCurrentEnvironment(nullptr); }

    // A fresh environment (the next start of the program) over the settings.
    ServedEnvironment& Start(const std::string& children) {
        // The old environment must stop being the current one before the next line but one
        // replaces and so destroys it.
        SSystem::SetCurrentEnvironment(nullptr);
        environment = std::make_unique<ServedEnvironment>();
        // The table is copied here, so a test has to fill or change served before it calls Start;
        // later changes would not reach the running environment.
        environment->served = served;
        // Has to come before the settings are loaded, because paths are expanded during the load
        // and the save directory itself is given through $(DIR).
        environment->SetPathVariable(u"DIR", dir.u16string().c_str());
        SSystem::SetCurrentEnvironment(environment.get());
        EXPECT_EQ(environment_test::LoadSettings(
                      *environment,
                      "<vantrel dynamic_env=\"dynamic.xml\"><save_dir path=\"$(DIR)/save\"/>" +
                          children + "</vantrel>"),
                  0);
        return *environment;
    }

    // The CRC is a parameter of its own so that a test can state a wrong one, while the size is
    // taken from the bytes and stays right. The target is a bare file name, which places the copy
    // in the save directory.
    std::string CopyArchive(const char* id, const char* name, const std::string& bytes,
                            u32 crc) const {
        return std::string("<archive id=\"") + id + "\" path=\"" + name +
               ".zgl\" key=\"key\"><file path=\"$(DIR)/media/" + name + ".zgl\" crc=\"" + Hex(crc) +
               "\" size=\"" + std::to_string(bytes.size()) + "\"/></archive>";
    }

    // The saved download record, one "path|url|crc|size" line per file.
    std::string Record() const {
        SSystem::SXMLDocument record;
        const fs::path path = dir / "save" / "downloaded.xml";
        if (record.ReadFile(path.u16string().c_str(), &record) != 0)
            return "<unreadable>";
        const SSystem::SXMLDocument* top = record.GetChildByTag(u"downloaded");
        // Stays empty when the document has no "downloaded" element, which differs from the
        // "<unreadable>" given for a file that cannot be read.
        std::string lines;
        for (u32 i = 0; top && i < top->GetChildCount(); ++i) {
            for (const char16_t* name : {u"path", u"url", u"crc", u"size"}) {
                SString value;
                // A missing attribute shows as "?", so it appears in the compared line instead of
                // silently shortening it.
                top->GetChildAt(i)->GetAttributeString(value, name, u"?");
                SSystem::SArray<unsigned char> ansi;
                lines += value.ToAnsi(ansi);
                // Of the four names just "size" begins with s, and it is the last, so it ends the
                // line and the others are followed by a bar: "one.zgl|url|AB12|345" and a newline.
                lines += name[0] == u's' ? "\n" : "|";
            }
        }
        return lines;
    }

    // Goes through the environment and not through the file system, so it shows whether an archive
    // is mounted and readable with its key. A file that cannot be opened gives "<null>", which no
    // test text equals.
    std::string Read(const char16_t* path) const {
        SSystem::SFileInterface* file = environment->OpenFile(path, SEnvironment::kOpenRead);
        if (!file)
            return "<null>";
        const std::vector<u8> bytes = zgl_test::ReadAll(file);
        delete file;
        return std::string(bytes.begin(), bytes.end());
    }

    // Goes last, once the environment has let go of its files.
    ScratchFolder scratch{u"nbx_local_storage"};
    // Refers into scratch and so must be declared after it. The constructor body relies on this
    // order too, as it writes one, two and readme below dir once the members have been set up.
    const fs::path& dir = scratch.Folder();
    const std::string one = Archive(u"one", "first archive");
    const std::string two = Archive(u"two", "second archive");
    const std::string readme = "plain file";
    std::map<std::u16string, std::string> served;
    std::unique_ptr<ServedEnvironment> environment;
    ScriptedUi ui;
};

TEST_F(LocalStorage, CopiesAreCheckedRecordedMountedAndNotFetchedAgain) {
    const std::string settings =
        CopyArchive("one", "one", one, Crc(one)) +
        "<file id=\"docs\" path=\"$(DIR)/docs\"><file "
        "path=\"$(DIR)/media/readme.txt\" display_name=\"Read me\" crc=\"" +
        Hex(Crc(readme)) +
        "\" size=\"10\"/></file>"
        "<install log_file=\"$(DIR)/install.log\"/>";
    // The log starts with a bare root element, so the file elements looked for further down can
    // just have come from the preparation.
    LocalStorageWriteFile(dir / "install.log", "<setup/>");
    Start(settings);
    ASSERT_TRUE(environment->HasLocalStorageEntries());
    EXPECT_EQ(environment->FindFileOpener(u"one"), -1);  // not before preparation
    ASSERT_EQ(environment->PrepareLocalStorage(false, &ui), 0);
    // The archive and the plain file count alike, which makes two files in one question.
    EXPECT_EQ(ui.asked, std::vector<std::u16string>{kConfirmCopy});
    EXPECT_FALSE(environment->HasLocalStorageEntries());
    // The two targets are formed differently. "one.zgl" is relative and lands in the save
    // directory, while the file entry names the folder $(DIR)/docs, to which the source's own
    // name, readme.txt, is added.
    EXPECT_EQ(ScratchFolder::ReadFile(dir / "save" / "one.zgl"), one);
    EXPECT_EQ(ScratchFolder::ReadFile(dir / "docs" / "readme.txt"), readme);
    EXPECT_EQ(Read(u"one.txt"), "first archive");  // mounted, read with the settings' key
    const std::string media = dir.string() + "/media";
    // The record keeps the archive's path as the settings give it, but the plain file's as the
    // full joined target, with a backslash before the name. The final 10 is the length of "plain
    // file".
    EXPECT_EQ(Record(), "one.zgl|" + media + "/one.zgl|" + Hex(Crc(one)) + "|" +
                            std::to_string(one.size()) + "\n" + dir.string() + "/docs" +
                            "\\readme.txt|" + media + "/readme.txt|" + Hex(Crc(readme)) + "|10\n");
    const std::string log = ScratchFolder::ReadFile(dir / "install.log");
    EXPECT_NE(log.find("<file path=\"one.zgl\"/>"), std::string::npos) << log;
    EXPECT_NE(log.find("<file path=\"readme.txt\"/>"), std::string::npos) << log;

    // The next start finds both current: nothing asked, nothing copied.
    fs::remove(dir / "media" / "one.zgl");
    // The ui outlives the restart, so its earlier question has to be cleared. The source of
    // one.zgl has just been removed, so a second attempt to copy it could not succeed and the 0
    // below means the record was enough.
    ui.asked.clear();
    Start(settings);
    ASSERT_EQ(environment->PrepareLocalStorage(false, &ui), 0);
    EXPECT_TRUE(ui.asked.empty());
    EXPECT_EQ(Read(u"one.txt"), "first archive");
}

// The first start brings in one.zgl without asking. The second finds it current and has just
// two.zgl to copy, so declining concerns that file alone: the answer is 2, one.zgl is mounted and
// two.zgl is not created.
TEST_F(LocalStorage, DecliningMountsTheCopiesAlreadyHereAndAnswersTwo) {
    Start(CopyArchive("one", "one", one, Crc(one)));
    ASSERT_EQ(environment->PrepareLocalStorage(true, &ui), 0);
    ui.answer = SSystem::kAnswerCancel;
    Start(CopyArchive("one", "one", one, Crc(one)) + CopyArchive("two", "two", two, Crc(two)));
    EXPECT_EQ(environment->PrepareLocalStorage(false, &ui), 2);
    EXPECT_EQ(ui.asked.size(), 1u);
    EXPECT_EQ(Read(u"one.txt"), "first archive");
    EXPECT_EQ(Read(u"two.txt"), "<null>");
    EXPECT_FALSE(fs::exists(dir / "save" / "two.zgl"));
}

TEST_F(LocalStorage, SecondOfTwoFailingKeepsTheFirstAndDeletesTheSecond) {
    LocalStorageWriteFile(dir / "install.log", "<setup/>");
    // Flipping the lowest bit makes the stated CRC of two.zgl certain to be wrong while its size
    // stays right, so the copy fails on the CRC and not on the length.
    Start(CopyArchive("one", "one", one, Crc(one)) + CopyArchive("two", "two", two, Crc(two) ^ 1) +
          "<install log_file=\"$(DIR)/install.log\"/>");
    EXPECT_EQ(environment->PrepareLocalStorage(false, &ui), 1);
    const std::string log = ScratchFolder::ReadFile(dir / "install.log");
    EXPECT_NE(log.find("one.zgl"), std::string::npos) << log;
    EXPECT_EQ(log.find("two.zgl"), std::string::npos) << log;
    // The first entry is the confirmation, asked because the first argument is false; the second
    // is the failure message.
    ASSERT_EQ(ui.asked.size(), 2u);
    EXPECT_EQ(ui.asked[1], kCopyFailed);
    // The finished copy stays on disk and in the log although the preparation as a whole failed.
    EXPECT_EQ(ScratchFolder::ReadFile(dir / "save" / "one.zgl"), one);
    EXPECT_FALSE(fs::exists(dir / "save" / "two.zgl"));
    EXPECT_EQ(environment->FindFileOpener(u"one"), -1);  // a failed preparation mounts nothing
}

// The source states neither size nor CRC, so nothing contradicts an empty file. The preparation
// counts as done with 0 even though there is nothing to mount.
TEST_F(LocalStorage, ZeroLengthSourceGivesAnEmptyTarget) {
    LocalStorageWriteFile(dir / "media" / "empty.zgl", "");
    Start("<archive id=\"e\" path=\"empty.zgl\"><file path=\"$(DIR)/media/empty.zgl\"/></archive>");
    EXPECT_EQ(environment->PrepareLocalStorage(true, &ui), 0);
    ASSERT_TRUE(fs::exists(dir / "save" / "empty.zgl"));
    EXPECT_EQ(fs::file_size(dir / "save" / "empty.zgl"), 0u);
    EXPECT_EQ(environment->FindFileOpener(u"e"), -1);  // an empty file is no archive
}

TEST_F(LocalStorage, CancelWhileCopyingLeavesThePartialTarget) {
    // Larger than one block, so that there is something left to cancel: 200000 bytes are three
    // blocks of 65536 and a rest of 3392.
    const std::string big(200000, 'x');
    LocalStorageWriteFile(dir / "media" / "big.zgl", big);
    Start("<archive id=\"b\" path=\"big.zgl\"><file path=\"$(DIR)/media/big.zgl\" crc=\"" +
          Hex(Crc(big)) + "\" size=\"200000\"/></archive>");
    ui.cancelAfter = 2;  // the checking status, then the first copied block
    EXPECT_EQ(environment->PrepareLocalStorage(true, &ui), 1);
    // Exactly one block was written before the cancel took hold. Unlike a copy that fails its CRC,
    // this target is not deleted.
    EXPECT_EQ(fs::file_size(dir / "save" / "big.zgl"), 65536u);
}

TEST_F(LocalStorage, DownloadsFollowTheFileInformationAndUpdatableAsksEveryTime) {
    const std::u16string info = u"http://h/f/one.xml";
    served[info] = "<file path=\"data/one.zgl\" crc=\"" + Hex(Crc(one)) + "\" size=\"" +
                   std::to_string(one.size()) + "\"/>";
    served[u"http://h/f/data/one.zgl"] = one;
    const std::string fixed =
        "<archive id=\"one\" path=\"one.zgl\" key=\"key\" "
        "download=\"http://h/f/one.xml\"/>";
    Start(fixed);
    ASSERT_EQ(environment->PrepareLocalStorage(true, &ui), 0);
    // The order matters: the information has to be read first, since it names the address of the
    // file.
    EXPECT_EQ(environment->requests,
              (std::vector<std::u16string>{info, u"http://h/f/data/one.zgl"}));
    EXPECT_EQ(Read(u"one.txt"), "first archive");
    // Compared byte for byte, so the attribute order (crc, path, size, url), the tabs and the CRLF
    // line ends are all part of what this test fixes. The url is that of the file, not that of the
    // information.
    EXPECT_EQ(ScratchFolder::ReadFile(dir / "save" / "downloaded.xml"),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<downloaded>\r\n\t<file crc=\"" +
                  Hex(Crc(one)) + "\" path=\"one.zgl\" size=\"" + std::to_string(one.size()) +
                  "\" url=\"http://h/f/data/one.zgl\"/>\r\n</downloaded>\r\n");

    // Known from the record: the server is not asked again.
    Start(fixed);
    ASSERT_EQ(environment->PrepareLocalStorage(true, &ui), 0);
    // Each Start makes an environment with an empty request list, so this speaks of the second
    // start alone.
    EXPECT_TRUE(environment->requests.empty());

    // Updatable: the server is asked, and its new file is fetched.
    served[info] = "<file path=\"data/two.zgl\" crc=\"" + Hex(Crc(two)) + "\" size=\"" +
                   std::to_string(two.size()) + "\"/>";
    served[u"http://h/f/data/two.zgl"] = two;
    Start(
        "<archive id=\"one\" path=\"one.zgl\" key=\"key\" updatable=\"true\" "
        "download=\"http://h/f/one.xml\"/>");
    ASSERT_EQ(environment->PrepareLocalStorage(true, &ui), 0);
    EXPECT_EQ(environment->requests,
              (std::vector<std::u16string>{info, u"http://h/f/data/two.zgl"}));
    // The entry's path is still one.zgl, but its content is now the second archive, whose single
    // file is two.txt.
    EXPECT_EQ(Read(u"two.txt"), "second archive");
}

// The server's answer names a path below the information's folder, or the
// entry fails: it never reaches another address or a local file.
TEST_F(LocalStorage, FileInformationOutsideItsFolderFailsTheEntry) {
    // Covers parent steps with either slash, also in the middle of a path, absolute paths, a
    // share, a drive letter, full addresses, an empty path and a control character.
    const char* const hostile[] = {"../secret.zgl",      "..\\secret.zgl",    "data/../../x.zgl",
                                   "/etc/passwd",        "\\\\server\\share", "C:\\Windows\\x.zgl",
                                   "file:///etc/passwd", "http://evil/x.zgl", "",
                                   "a\x01.zgl"};
    for (const char* path : hostile) {
        SCOPED_TRACE(path);
        served[u"http://h/f/info.xml"] =
            std::string("<file path=\"") + path + "\" crc=\"0\" size=\"0\"/>";
        // The ui is shared by all rounds, so without this the messages of earlier rounds would add
        // up and the comparison below would fail from the second one on.
        ui.asked.clear();
        Start("<archive id=\"x\" path=\"x.zgl\" download=\"http://h/f/info.xml\"/>");
        EXPECT_EQ(environment->PrepareLocalStorage(true, &ui), 1);
        EXPECT_EQ(ui.asked, std::vector<std::u16string>{kNoInformation});
        // The information is the sole request, so the path is refused before anything is fetched
        // from it.
        EXPECT_EQ(environment->requests, std::vector<std::u16string>{u"http://h/f/info.xml"});
        EXPECT_FALSE(fs::exists(dir / "save" / "x.zgl"));
    }
    // Two dots count as a parent step just when they are a whole part of the path. In "a..b.zgl"
    // and "..a/b" they belong to a longer name, so both are accepted.
    for (const char16_t* path : {u"a.zgl", u"sub/dir/a.zgl", u"a..b.zgl", u"..a/b"})
        EXPECT_TRUE(SSystem::IsRelativePathBelow(SString(path))) << std::u16string(path).size();
}

TEST_F(LocalStorage, DynamicArchiveIsRememberedOnceWithoutItsKey) {
    served[u"http://h/one.xml"] = "<file path=\"one.zgl\" crc=\"" + Hex(Crc(one)) + "\" size=\"" +
                                  std::to_string(one.size()) + "\"/>";
    served[u"http://h/one.zgl"] = one;
    const std::string settings =
        "<archive id=\"one\" path=\"one.zgl\" key=\"key\" "
        "load_dynamic=\"true\" download=\"http://h/one.xml\"/>";
    Start(settings);
    EXPECT_FALSE(environment->HasLocalStorageEntries());  // pending until asked for
    environment->LoadDynamicArchive(u"one");
    environment->LoadDynamicArchive(u"one");  // listed once
    // The two calls above left a single entry, so asking again while an archive is waiting adds
    // nothing.
    ASSERT_EQ(environment->GetLocalStorageEntries().size(), 1u);
    ASSERT_EQ(environment->PrepareLocalStorage(true, &ui), 0);
    EXPECT_EQ(Read(u"one.txt"), "first archive");
    environment->LoadDynamicArchive(u"one");  // mounted: nothing
    EXPECT_FALSE(environment->HasLocalStorageEntries());
    const std::string saved = ScratchFolder::ReadFile(dir / "save" / "dynamic.xml");
    // Neither the key nor load_dynamic is written. The key therefore has to be found again in the
    // settings' entry of the same id, which the next start relies on.
    EXPECT_EQ(saved,
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<vantrel>\r\n"
              "\t<archive display_name=\"\" download=\"http://h/one.xml\" id=\"one\" "
              "path=\"one.zgl\"/>\r\n</vantrel>\r\n");

    // The next start mounts it at once (current by the record), with the
    // key of the settings' entry, and writes it no second time.
    Start(settings);
    // Read before PrepareLocalStorage is called, so the archive was mounted while Start loaded the
    // settings.
    EXPECT_EQ(Read(u"one.txt"), "first archive");
    EXPECT_TRUE(environment->requests.empty());
    ASSERT_EQ(environment->PrepareLocalStorage(true, &ui), 0);
    environment->LoadDynamicArchive(u"one");
    ASSERT_EQ(environment->PrepareLocalStorage(true, &ui), 0);
    EXPECT_EQ(ScratchFolder::ReadFile(dir / "save" / "dynamic.xml"), saved);
}

// An id already listed is refused with null even though path and source differ. A new id gives an
// entry marked for mounting, with the variables in its source already expanded.
TEST_F(LocalStorage, EntriesOfAMountedOrListedIdAreRefused) {
    Start(CopyArchive("one", "one", one, Crc(one)));
    EXPECT_EQ(environment->AddFileEntry(u"one", u"", u"x", u"y", u"", 0, 0), nullptr);
    SEnvironment::ArchiveEntry* entry =
        environment->AddFileEntry(u"two", u"", u"two.zgl", u"$(DIR)/media/two.zgl", u"", 0, 0);
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->mount);
    EXPECT_EQ(std::u16string(entry->source.GetText()), dir.u16string() + u"/media/two.zgl");
}

TEST_F(LocalStorage, SourcesAreExpandedOnce) {
    Start("");
    // The value of ODD is itself the text "$(DIR)". One pass turns "$(ODD)/x.zgl" into
    // "$(DIR)/x.zgl" and stops there, although DIR is set; a second pass would put the scratch
    // folder in its place.
    environment->SetPathVariable(u"ODD", u"$(DIR)");
    ASSERT_EQ(environment_test::LoadSettings(*environment,
                                             "<vantrel><archive id=\"x\" path=\"x.zgl\"><file "
                                             "path=\"$(ODD)/x.zgl\"/></archive></vantrel>"),
              0);
    ASSERT_EQ(environment->GetLocalStorageEntries().size(), 1u);
    EXPECT_EQ(std::u16string(environment->GetLocalStorageEntries()[0]->source.GetText()),
              u"$(DIR)/x.zgl");
}

}  // namespace
