// QvxFileArchiver through scripts: an archive written into a random access
// file with two entries and a sub-directory, read back by entry and by
// path, and the constants and failures of the class.
#include <gtest/gtest.h>

#include <string>

#include "script/tests/script_run_helpers.h"
#include "testing/scratch_folder.h"

namespace {

using script_test::ScriptCase;

// Writes an archive through one script archiver, `q`, and reads it back through another, `r`, with
// both working on the same open `raf`. The cases form one running script: variables set by one
// case are used by later ones, so they can't be reordered or run alone. Each entry is entered with
// descendFile and left with ascendFile before the next, and `dir` is filled between
// createDirectory and the first ascendDirectory; the second, already at the root, gives false.
TEST(ArchiverScripts, WrittenArchiveReadsBack) {
    // Declared before the machine so that it outlives it: the script never closes `raf`, which is
    // open on a file in this folder.
    nbx_test::ScratchFolder folder;
    // The generic form uses forward slashes, so the path can be pasted into a script string
    // literal without backslashes being read as escapes.
    const std::u8string path = (folder.Folder() / "a.qvx").generic_u8string();
    script_test::ScriptMachine machine(0x07);
    ASSERT_TRUE(
        machine.Run("var path = \"" + std::string(path.begin(), path.end()) + "\";").parsed);
    // Some expected values are worked out from the setup. encodeTAVIK prints as the signed
    // -2147483632, but nEncodeType reads back unsigned: 4294967296 - 2147483632 = 2147483664.
    // "104111" is the codes of 'h' (104) and 'o' (111) joined as text. writeChars("x") fills the
    // two bytes declared for c.txt, hence length 2 and readChar 120. The time is forced to end in
    // 789 ms, so subtracting 789 gives the whole second.
    const ScriptCase cases[] = {
        {"", "QvxFileArchiver.encodeTAVIK + \",\" + QvxFileArchiver.encodeTAVIKCrypt32",
         "-2147483632,-1610612720"},
        {"var raf = new RandomAccessFile(path, \"rw\"); var q = new QvxFileArchiver();"
         "var when = new Date(); when.setFullYear(2017); when.setMonth(9); when.setDate(4);"
         "when.setHours(12); when.setMinutes(34); when.setSeconds(56);"
         "when.setTime(when.getTime() - when.getTime() % 1000 + 789);"
         "var a = new QvxFileArchiver.FileInfo(); a.nBytes = 5; a.nAttribute = 1;"
         "a.strFilename = \"a.txt\"; a.dtFileTime = when;"
         "var b = new QvxFileArchiver.FileInfo(); b.nBytes = 3; b.strFilename = \"b.bin\";"
         "b.nEncodeType = QvxFileArchiver.encodeTAVIK;"
         "var d = new QvxFileArchiver.FileInfo(); d.strFilename = \"dir\";"
         "d.nAttribute = QvxFileArchiver.attrDirectory;"
         "var root = new QvxFileArchiver.FileInfo[3]; root[0] = a; root[1] = b; root[2] = d;",
         "q.getCurrentFileInfo() == null", "true"},
        {"", "q.createArchive(raf, root)", "true"},
        {"q.descendFile(\"a.txt\"); q.write(\"hello\".encodeTo(1), 0, 5);", "q.ascendFile()",
         "true"},
        {"q.descendFile(\"b.bin\"); q.writeByte(1); q.writeByte(2); q.writeByte(3);",
         "q.ascendFile()", "true"},
        {"var inner = new QvxFileArchiver.FileInfo(); inner.nBytes = 2; inner.strFilename = "
         "\"c.txt\"; var list = new QvxFileArchiver.FileInfo[1]; list[0] = inner;",
         "q.createDirectory(\"dir\", list)", "true"},
        {"q.descendFile(\"c.txt\"); q.writeChars(\"x\");", "q.ascendFile()", "true"},
        {"", "q.ascendDirectory()", "true"},
        {"", "q.ascendDirectory()", "false"},
        {"q.close();", "raf.length() > 0", "true"},
        // Read back through a fresh archiver.
        {"var r = new QvxFileArchiver(); raf.seek(0);", "r.openArchive(raf)", "true"},
        {"", "r.descendFile(\"a.txt\")", "true"},
        {"var info = r.getCurrentFileInfo();",
         "info.strFilename + \",\" + info.nBytes + \",\" + info.nAttribute", "a.txt,5,1"},
        // To the second: the milliseconds are not stored.
        {"", "info.dtFileTime.getTime() == when.getTime() - 789", "true"},
        {"var five = new byte[5]; r.read(five);", "\"\" + five[0] + five[4]", "104111"},
        {"r.ascendFile();", "r.descendFile(\"b.bin\")", "true"},
        {"", "r.getCurrentFileInfo().nEncodeType", "2147483664"},
        {"", "r.readUnsignedByte() * 100 + r.readUnsignedByte() * 10 + r.readUnsignedByte()",
         "123"},
        {"r.ascendFile();", "r.isExisting(\"dir/c.txt\")", "true"},
        {"var c = r.openFile(\"dir/c.txt\");", "c.length()", "2"},
        {"", "c.readChar()", "120"},
        {"", "r.listFiles(\"\").length() + \",\" + r.listDirectories(\"\")[0]", "2,dir"},
        {"", "r.openFile(\"none\") == null", "true"},
        {"", "r.openArchive(null)", "!引数が null です"},
        {"r.close(); raf.seek(0);", "raf.readInt() != 0 && raf.length() > 0", "true"},
        {"", "new QvxFileArchiver().descendFile(\"x\")", "false"},
    };
    script_test::ExpectScriptCases(machine, cases);
}

}  // namespace
