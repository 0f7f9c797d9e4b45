// The File class through scripts: path texts, the snapshot the owner of a
// path gives (here an environment whose save directory is the local file
// system), listings and the changing actions.
#include <gtest/gtest.h>

#include <string>

#include "runtime/file/environment.h"
#include "runtime/file/file.h"
#include "runtime/file/file_opener.h"
#include "runtime/time/time_date.h"
#include "script/core/context.h"
#include "script/tests/script_run_helpers.h"
#include "testing/scratch_folder.h"

namespace {

using nbx_test::ScratchFolder;
using script_test::ScriptCase;
using script_test::ScriptMachine;

// Owner of every local path, as a game's save directory would be.
class LocalEnvironment : public SSystem::SEnvironmentInterface {
public:
    // Open returns 0 on success. The new file is then handed to the caller; on failure it is
    // deleted here and the caller gets null.
    SSystem::SFileInterface* OpenFile(const char16_t* path, u32 flags) override {
        auto* file = new SSystem::SFile;
        if (file->Open(path, flags) == 0)
            return file;
        delete file;
        return nullptr;
    }
    // The opener is a member, so the pointer is good only as long as this environment lives.
    SSystem::SFileOpener* GetSaveDirectoryOpener() override { return &local_; }
    // With no archives reported, GetArchive has nothing to return for any index.
    u32 GetArchiveCount() override { return 0; }
    SSystem::SFileOpener* GetArchive(u32) override { return nullptr; }

private:
    SSystem::SStandardFileOpener local_;
};

// Gives each test a scratch folder, a machine whose global dir holds that folder's path, and an
// environment through which File objects reach the disk.
class FileScripts : public ::testing::Test {
protected:
    void SetUp() override {
        // The environment is set for the whole process, so TearDown must take it back before this
        // fixture's member is destroyed.
        SSystem::SetCurrentEnvironment(&environment_);
        // The generic form has forward slashes, so the path can stand in a script string literal
        // without escaping. Its char8_t units are then copied one by one into a plain string of
        // UTF-8 bytes.
        const std::u8string path = folder_.Folder().generic_u8string();
        dir_.assign(path.begin(), path.end());
        ASSERT_TRUE(machine_.Run("var dir = \"" + dir_ + "\";").parsed);
    }
    void TearDown() override { SSystem::SetCurrentEnvironment(nullptr); }

    // Members are destroyed in reverse order, so the machine and its File objects go before the
    // folder and the environment they use.
    LocalEnvironment environment_;
    ScratchFolder folder_;
    ScriptMachine machine_{0xFF};
    std::string dir_;
};

// Name and parent are cut from the path text alone.
TEST(FileNames, NameAndParentOfPathTexts) {
    // No environment is set in this test, so the expected values must come from the path texts
    // themselves.
    ScriptMachine machine(0x01);
    // The rows run in order on one machine, and later rows use the variables of earlier ones. The
    // cut is at the last separator, either "\" or "/": "x/y/z.bin" gives "z.bin" and "x/y", and a
    // path ending in a separator has an empty name. The File made from an empty path must answer
    // every query and action with false, 0 or an empty text instead of raising; only a null
    // argument raises.
    const ScriptCase cases[] = {
        {"var f = new File(\"C:\\\\data\\\\a.txt\");", "f.getName()", "a.txt"},
        {"", "f.getParent()", "C:\\data"},
        {"var g = new File(\"a.txt\");", "g.getParent()", ""},
        {"", "g.getName()", "a.txt"},
        {"var h = new File(\"dir\\\\\");", "h.getName()", ""},
        {"", "h.getParent()", "dir"},
        {"var u = new File(\"x/y/z.bin\");", "u.getName() + \"|\" + u.getParent()", "z.bin|x/y"},
        {"var n = new File(\"\\\\\\\\server\\\\share\\\\x\");", "n.getAbsolutePath()",
         "\\\\server\\share\\x"},
        // A File is its path where a text is wanted.
        {"", "\"\" + u", "x/y/z.bin"},
        {"var e = new File(\"\");",
         "\"\" + e.exists() + e.isFile() + e.isDirectory() + e.canRead() + e.length() + "
         "e.lastModified() + e.getName() + e.getParent() + e.delete() + e.mkdir() + e.mkdirs() + "
         "e.renameTo(g)",
         "falsefalsefalsefalse00falsefalsefalsefalse"},
        {"", "e.renameTo(null)", "!renameTo の引数が null です"},
    };
    script_test::ExpectScriptCases(machine, cases);
}

TEST_F(FileScripts, SnapshotListingsAndActions) {
    // The sizes matter below: c.txt is found again by its length 5 after the rename, and the empty
    // e.txt must still match "*.txt".
    ASSERT_TRUE(ScratchFolder::WriteFile(folder_.PathOf(u"c.txt"), "12345"));
    ASSERT_TRUE(ScratchFolder::WriteFile(folder_.PathOf(u"d.bin"), "1"));
    ASSERT_TRUE(ScratchFolder::WriteFile(folder_.PathOf(u"e.txt"), ""));
    std::filesystem::create_directory(folder_.PathOf(u"sub"));
    // The rows depend on each other and on the disk as left by those before them. list() gives
    // ".", "..", sub and three files, 6 in all; listFiles() gives the three files only. After the
    // rename both c and moved answer false: c was refreshed by its own action, while moved still
    // has its snapshot from before. A new File on the same path sees the 5 bytes. mkdir fails on
    // a/b/c because its parents do not exist yet; mkdirs makes them too.
    const ScriptCase cases[] = {
        {"var c = new File(dir + \"/c.txt\");", "\"\" + c.exists() + c.isFile() + c.length()",
         "truetrue5"},
        {"var s = new File(dir + \"/sub\");", "\"\" + s.isDirectory() + s.isFile()", "truefalse"},
        {"", "new File(dir + \"/none\").exists()", "false"},
        // Sub-directories first, then files; the owner's order in each.
        {"var all = new File(dir).list();", "all.length()", "6"},  // ".", ".." and sub first
        {"", "all[3] != \"sub\" && all[4] != \"sub\" && all[5] != \"sub\"", "true"},
        // The wildcard leaves no gaps; the elements are Files of the joined paths.
        {"var txt = new File(dir).listFiles(\"*.txt\");", "txt.length()", "2"},
        {"", "txt[0].getParent() == dir && txt[1].getParent() == dir", "true"},
        {"",
         "txt[0].getName() + txt[1].getName() == \"c.txte.txt\" || "
         "txt[0].getName() + txt[1].getName() == \"e.txtc.txt\"",
         "true"},
        {"", "new File(dir).listFiles().length()", "3"},
        // The snapshot holds until this object changes something.
        {"var moved = new File(dir + \"/moved.txt\");", "c.renameTo(moved)", "true"},
        {"", "\"\" + c.exists() + moved.exists()", "falsefalse"},
        {"", "new File(dir + \"/moved.txt\").length()", "5"},
        {"var t = new File(dir + \"/a/b/c\");", "t.mkdir()", "false"},
        {"", "t.mkdirs()", "true"},
        {"", "t.isDirectory()", "true"},
        {"", "t.delete()", "true"},
        {"", "t.exists()", "false"},
        {"", "new File(dir + \"/d.bin\").delete()", "true"},
        {"", "new File(dir + \"/d.bin\").exists()", "false"},
    };
    script_test::ExpectScriptCases(machine_, cases);
}

// The last-write time in milliseconds since 1970 UTC, whatever the zone.
TEST_F(FileScripts, LastModifiedCountsFromTheEpochInUTC) {
    const std::u16string path = folder_ / u"epoch.bin";
    ASSERT_TRUE(ScratchFolder::WriteFile(folder_.PathOf(u"epoch.bin"), "x"));
    // 1970-01-01 00:00:01 UTC in local time.
    const i64 localSeconds = 1 - SSystem::GetTimeZoneInfo(nullptr, 0);
    const i64 epochDay = static_cast<i64>(SSystem::SDateTime::GetDayNumber(1970, 1, 1));
    // The zone offset is less than a day, so a negative local time always falls on the day before,
    // hence -1. Plain division would give 0 there and leave a negative time of day. Four hours
    // west of Greenwich, localSeconds is -14399.
    const i64 day = epochDay + (localSeconds >= 0 ? localSeconds / 86400 : -1);
    // In that example the day is -1 from the epoch, so inDay is -14399 + 86400 = 72001, which is
    // 20:00:01.
    const i64 inDay = localSeconds - (day - epochDay) * 86400;
    SSystem::SDateTime local{};
    local.SetDayNumber(static_cast<u64>(day));
    local.hour = static_cast<u16>(inDay / 3600);
    local.minute = static_cast<u16>(inDay / 60 % 60);
    local.second = static_cast<u16>(inDay % 60);
    {
        // The block ends the file object's life before the script asks for the time.
        SSystem::SFile file;
        ASSERT_EQ(file.Open(path.c_str(), SSystem::kOpenWrite | SSystem::kOpenRead), 0);
        ASSERT_EQ(file.SetFileTime(local), 0);
    }
    // One second after the epoch, in milliseconds. The zone taken off above must be put back
    // exactly for this to hold everywhere.
    EXPECT_EQ(machine_.Eval("new File(dir + \"/epoch.bin\").lastModified()"), "1000");
}

TEST(FileThisChecks, MessagesNameTheMethod) {
    ScriptMachine machine(0x01);
    Pellion::PLContext* ctx = machine.Context();
    // Three members stand for the different kinds: a query on the snapshot, a listing and a cut of
    // the path text.
    for (const char16_t* member : {u"canRead", u"listFiles", u"getName"}) {
        Pellion::PLObject* text = ctx->NewString(u"not a file");
        Pellion::PLObject* result =
            ctx->CallClassMethod(text, ctx->FindClass(u"File"), member, nullptr, 0, false, nullptr);
        EXPECT_EQ(result, nullptr);
        Pellion::PLObject* exception = ctx->GetPendingException();
        // The message is read through this pointer, so the test stops here if nothing was raised.
        ASSERT_NE(exception, nullptr);
        SSystem::SString message;
        ASSERT_TRUE(exception->ToString(message));
        // The message is built from the member's own name, so a check that reports another
        // method's name fails.
        EXPECT_EQ(script_test::Utf8(message),
                  "File." + script_test::Utf8(member, std::char_traits<char16_t>::length(member)) +
                      " 関数の this が File ではありません");
        // Cleared in each round, so that the next member's exception is not mistaken for this one.
        ctx->ClearException();
        ctx->ReleaseObject(text);
    }
}

}  // namespace
