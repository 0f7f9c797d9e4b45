// InputStream, OutputStream, RandomAccessFile, SmartBufferFile, the cipher
// streams and StringParser.readTextFile through scripts, on files of a
// scratch folder.
#include <gtest/gtest.h>

#include <string>

#include "script/tests/script_run_helpers.h"
#include "testing/scratch_folder.h"

namespace {

using nbx_test::ScratchFolder;
using script_test::ScriptCase;
using script_test::ScriptMachine;

// A machine with every group and the global `dir` naming the folder.
class StreamScripts : public ::testing::Test {
protected:
    // Puts the folder's path into a script literal, so dir + "/name" in a script and Path("name")
    // in C++ reach the same file. The generic form separates with forward slashes, which need no
    // escaping inside the quotes. The cast lets the code build whether generic_u8string yields
    // char or char8_t. A failed ASSERT here keeps the test body from running without dir.
    void SetUp() override {
        std::string path = folder_.Folder().generic_u8string().empty()
                               ? std::string()
                               : std::string(reinterpret_cast<const char*>(
                                     folder_.Folder().generic_u8string().c_str()));
        ASSERT_TRUE(machine_.Run("var dir = \"" + path + "\";").parsed);
    }

    // For the checks and set-up done in C++, which bypass the script streams and see the bytes as
    // they are on disk.
    std::filesystem::path Path(const char* name) const { return folder_.Folder() / name; }
    std::string Dir() { return machine_.Global("dir"); }

    // Declared before machine_ on purpose: members are destroyed in reverse order, so the machine
    // goes first and the folder object outlives it.
    ScratchFolder folder_;
    ScriptMachine machine_{0xFF};
};

// Two upper-case digits a byte with single spaces between, so "\x02\x01" becomes "02 01" and no
// bytes give an empty string.
std::string Hex(const std::string& bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    // The loop variable must be unsigned: where char is signed, 0xFE would be -2 and the shift
    // below would index kDigits with a negative number.
    for (unsigned char c : bytes) {
        if (!out.empty())
            out += ' ';
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

// Every fixed-size writer, little-endian, and the readers that take the
// values back with their own kinds and failures.
TEST_F(StreamScripts, ValuesRoundTripLittleEndian) {
    // Writes 42 bytes. 258 is 0x102, hence 02 01 00 00. writeUTF puts a four-byte count, 03 00 00
    // 00, before its text. writeByte(0x1FF) and write(0x141) keep only the low eight bits, FF and
    // 41. writeChars stores two bytes a character and no count, so "AB" is 41 00 42 00.
    const auto outcome = machine_.Run(
        "var o = new OutputStream(dir + \"/v.bin\");"
        "o.writeInt(258); o.writeUTF(\"abc\"); o.writeShort(-2); o.writeByte(0x1FF);"
        "o.writeLong(-3); o.writeFloat(0.25); o.writeDouble(1.5); o.writeBoolean(true);"
        "o.writeChars(\"AB\"); o.write(0x141); o.writeChar(0x3042); o.close();");
    // Both assertions end the test early, because the bytes and the reads below mean nothing
    // unless the whole script ran.
    ASSERT_TRUE(outcome.parsed);
    ASSERT_EQ(outcome.exception, "");
    EXPECT_EQ(Hex(ScratchFolder::ReadFile(Path("v.bin"))),
              "02 01 00 00 03 00 00 00 61 62 63 FE FF FF FD FF FF FF FF FF FF FF "
              "00 00 80 3E 00 00 00 00 00 00 F8 3F 01 41 00 42 00 41 42 30");
    // Rows run in order on one machine and share i, so each read starts where the last one
    // stopped. After readBoolean the bytes 41 00 42 00 41 42 30 remain: a short (65), two bytes
    // (66 and 0) and read (65) leave two. readInt then fails for want of four bytes but still uses
    // those two up, which is why the next read answers -1. Reading into an array at the end
    // answers 0 instead.
    const ScriptCase cases[] = {
        {"var i = new InputStream(dir + \"/v.bin\");", "i.readInt()", "258"},
        {"", "i.readUTF()", "abc"},
        {"", "i.readShort()", "-2"},
        // A byte comes back sign-extended but of the char kind.
        {"", "i.readByte()", "65535"},
        {"", "i.readLong()", "-3"},
        {"", "i.readFloat()", "0.25"},
        {"", "i.readDouble()", "1.5"},
        {"", "i.readBoolean()", "true"},
        {"", "i.readUnsignedShort()", "65"},
        {"", "i.readUnsignedByte()", "66"},
        {"", "i.readUnsignedByte()", "0"},
        {"", "i.read()", "65"},
        {"", "i.readInt()", "!readInt が失敗しました"},
        {"", "i.read()", "-1"},
        {"var b = new byte[4];", "i.read(b)", "0"},
        {"", "i.readUTF()", "!readUTF が失敗しました"},
        {"i.close();", "i.readInt()", "!this が InputStream ではありません"},
    };
    script_test::ExpectScriptCases(machine_, cases);
}

// Line ends, arrays, windows, skip, mark and the messages of bad arguments.
TEST_F(StreamScripts, ReadersOfLinesArraysAndWindows) {
    // One line ends in CR LF, one in LF and the last in nothing; readLine must return all three
    // without their ends and then null.
    ASSERT_TRUE(ScratchFolder::WriteFile(Path("l.txt"), "a\r\nb\nc"));
    ASSERT_TRUE(ScratchFolder::WriteFile(Path("n.bin"), "0123456789"));
    // The rows depend on their order. mark at 3, two reads and reset bring the position back to 3,
    // so read gives '3', 51. The window 2 + 3 does not fit four bytes and is refused before
    // anything is read: the next read still gets '4' and '5' (52, 53) and leaves b[0] at 0. The
    // last two bytes read are '6' and '7', and 54 * 256 + 55 is 13879. An array made without a
    // length is refused as a target.
    const ScriptCase cases[] = {
        {"var l = new InputStream(dir + \"/l.txt\");", "l.readLine()", "a"},
        {"", "l.readLine()", "b"},
        {"", "l.readLine()", "c"},
        {"", "l.readLine() == null", "true"},
        {"var n = new InputStream(dir + \"/n.bin\");", "n.skip(-5)", "0"},
        {"", "n.skip(3)", "3"},
        {"", "n.markSupported()", "true"},
        {"n.mark(0); n.read(); n.read(); n.reset();", "n.read()", "51"},
        {"var b = new byte[4];", "n.read(b, 2, 3)", "!read 引数の指標が範囲外です"},
        {"", "n.read(b, 1, 2)", "2"},
        {"", "b[0] + \",\" + b[1] + \",\" + b[2]", "0,52,53"},
        {"var p = new Uint8Pointer(8);", "n.read(p, 0, 9)", "!read 引数の指標が範囲外です"},
        {"", "n.read(p, 6, 2)", "2"},
        {"", "p[6] * 256 + p[7]", "13879"},
        {"", "n.read(null)", "!read 引数 byte[] が null です"},
        {"var v = new byte[];", "n.read(v)", "!read 引数 byte[] が可変長配列です"},
    };
    script_test::ExpectScriptCases(machine_, cases);
    // A constructor that cannot open its file throws, and the message begins with the path exactly
    // as the script gave it.
    EXPECT_EQ(machine_.Eval("new InputStream(dir + \"/none\")"),
              "!" + Dir() + "/none ファイルを開けませんでした");
}

// A count of almost 4 GiB in front of three bytes: the reader fails without
// asking for the memory the count names.
TEST_F(StreamScripts, HostileUTFCountFailsWithoutAllocating) {
    // The count is little-endian, 0xFFFFFFF0. The literal is split after the fourth byte because
    // a, b and c are hex digits and would otherwise be taken into the last escape.
    ASSERT_TRUE(ScratchFolder::WriteFile(Path("h.bin"), std::string("\xF0\xFF\xFF\xFF"
                                                                    "abc",
                                                                    7)));
    // Both classes are tried on the same file, since RandomAccessFile offers readUTF as well and
    // must fail with the same message.
    const ScriptCase cases[] = {
        {"var h = new InputStream(dir + \"/h.bin\");", "h.readUTF()", "!readUTF が失敗しました"},
        {"var r = new RandomAccessFile(dir + \"/h.bin\", \"r\");", "r.readUTF()",
         "!readUTF が失敗しました"},
    };
    script_test::ExpectScriptCases(machine_, cases);
}

TEST_F(StreamScripts, OutputTruncatesOrAppends) {
    // A hundred bytes, far more than the script writes, so any left over from a missing truncation
    // would show in the comparison.
    ASSERT_TRUE(ScratchFolder::WriteFile(Path("t.bin"), std::string(100, 'x')));
    // The first open drops the old contents and writes 01. The second passes true and adds "7-"
    // and "z" behind it; the chained call works because printf answers the stream. The last one
    // opens a file in a subfolder the test never made, so opening for output has to create it.
    ASSERT_TRUE(machine_
                    .Run("var o = new OutputStream(dir + \"/t.bin\"); o.write(1); o.close();"
                         "var a = new OutputStream(dir + \"/t.bin\", true);"
                         "a.printf(\"%d-\", 7).printf(\"z\"); a.close();"
                         "var c = new OutputStream(dir + \"/sub/new.bin\"); c.writeInt(1);"
                         "c.flush(); c.close();")
                    .parsed);
    // Four bytes, 01 37 2D 7A. The literal is split because the 7 would otherwise be read as part
    // of the hex escape.
    EXPECT_EQ(ScratchFolder::ReadFile(Path("t.bin")), std::string("\x01"
                                                                  "7-z",
                                                                  4));
    EXPECT_EQ(machine_.Eval("new RandomAccessFile(dir + \"/sub/new.bin\", \"r\").length()"), "4");
}

TEST_F(StreamScripts, RandomAccessFileModesAndPositions) {
    ASSERT_TRUE(ScratchFolder::WriteFile(Path("r.bin"), "0123456789"));
    // Mixes CR LF with a lone CR, so the readLine rows show that either ends a line.
    ASSERT_TRUE(ScratchFolder::WriteFile(Path("lines.txt"), "a\r\nb\rc"));
    // Rows share f, l and m and depend on their order. Modes are matched exactly, so "RW" is
    // refused. setLength(4) cuts the file but leaves the pointer at 8, past the end, hence the
    // seek before readInt. The pointer is 3 after the line "a" because CR and LF are taken
    // together. After close the message names the class that supplies the member: InputStream for
    // readInt, OutputStream for writeInt. The last row joins the bytes 1, 2, 3 and the length 3
    // into "1233".
    const ScriptCase cases[] = {
        {"", "new RandomAccessFile(dir + \"/r.bin\", \"RW\")",
         "!RandomAccessFile.<init> の mode 引数が不正です"},
        {"", "new RandomAccessFile(dir + \"/r.bin\", \"\")",
         "!RandomAccessFile.<init> の mode 引数が不正です"},
        {"var c = new RandomAccessFile(dir + \"/d/e/made.bin\", \"rw\");", "c.length()", "0"},
        // An existing file keeps its contents; writing overwrites in place.
        {"var f = new RandomAccessFile(dir + \"/r.bin\", \"rws\"); f.writeByte(65);", "f.length()",
         "10"},
        {"f.seek(8);", "f.getFilePointer()", "8"},
        {"f.setLength(4);", "f.getFilePointer()", "8"},
        {"", "f.length()", "4"},
        {"f.seek(0);", "f.readInt()", "858927425"},  // "A123"
        {"var l = new RandomAccessFile(dir + \"/lines.txt\", \"r\");", "l.readLine()", "a"},
        {"", "l.getFilePointer()", "3"},
        {"", "l.readLine()", "b"},
        {"", "l.readLine()", "c"},
        {"", "l.readLine()", ""},
        {"l.close();", "l.length()", "!this が RandomAccessFile ではありません"},
        {"", "l.readInt()", "!this が InputStream ではありません"},
        {"", "l.writeInt(1)", "!this が OutputStream ではありません"},
        {"var m = new SmartBufferFile(); m.write(1); m.write(2); m.write(3); m.seek(0);"
         "var b3 = new byte[3];",
         "m.read(b3)", "3"},
        {"", "\"\" + b3[0] + b3[1] + b3[2] + m.length()", "1233"},
    };
    script_test::ExpectScriptCases(machine_, cases);
    // The script never closed f, so the overwritten byte and the cut must reach the file without a
    // close.
    EXPECT_EQ(ScratchFolder::ReadFile(Path("r.bin")), "A123");
    // Mode "r" does not create a missing file, whereas "rw" above made even the folders on the
    // way.
    EXPECT_EQ(machine_.Eval("new RandomAccessFile(dir + \"/missing\", \"r\")"),
              "!" + Dir() + "/missing ファイルを開けませんでした");
}

// A stream handed out by getInputStream keeps the file open after the
// script dropped the random access file.
TEST_F(StreamScripts, SharedStreamKeepsItsFileAlive) {
    // The length is given because the bytes contain zeros; without it the string would end after
    // the first 05.
    ASSERT_TRUE(ScratchFolder::WriteFile(Path("s.bin"), std::string("\x05\0\0\0\x06\0\0\0", 8)));
    // In both rows the random access file is a temporary that no variable holds, so only the
    // stream refers to it. The second row closes the writer and then opens the file again to see
    // that the 7 arrived.
    const ScriptCase cases[] = {
        {"var s = new RandomAccessFile(dir + \"/s.bin\", \"r\").getInputStream();", "s.readInt()",
         "5"},
        {"", "s.readInt()", "6"},
        {"var w = new RandomAccessFile(dir + \"/w.bin\", \"rw\").getOutputStream();"
         "w.writeInt(7); w.close(); w = null;",
         "new RandomAccessFile(dir + \"/w.bin\", \"r\").readInt()", "7"},
    };
    script_test::ExpectScriptCases(machine_, cases);
}

// Both cipher pairs through files and memory, and readTextFile over
// several kinds of stream.
TEST_F(StreamScripts, CipherPairsRoundTrip) {
    // Order matters throughout. flushData comes before the streams are dropped or the result is
    // looked at. For the RSA96 pair the reading side generates the key and the writer is given
    // only pub. The count (4) and text (20) are 24 plain bytes and take 36 in the buffer. Both
    // streams of m use its one position, so m.seek(0) must come before dr reads. In the text rows
    // seek(6) skips "line1\n", which leaves "line2", and each successful readTextFile replaces the
    // parser's former text.
    const ScriptCase cases[] = {
        {"var o = new OutputStream(dir + \"/c32.bin\"); var e = new Encrypt32OutputStream(o);"
         "e.initialize(\"pw\"); var key = e.generateKey(); e.writeInt(258);"
         "e.writeUTF(\"secret text\"); e.flushData(); o = null; e = null;"
         "var d = new Decrypt32InputStream(new InputStream(dir + \"/c32.bin\"));"
         "d.initialize(\"pw\"); d.setDecryptKey(key);",
         "d.readInt()", "258"},
        {"", "d.readUTF()", "secret text"},
        {"var m = new SmartBufferFile(); var dr = new DecryptRSA96InputStream(m.getInputStream());"
         "dr.initialize(\"k\"); var pub = dr.generateKey();"
         "var er = new EncryptRSA96OutputStream(m.getOutputStream()); er.initialize(\"k\");"
         "er.setPublicKey(pub); er.writeUTF(\"twelve bytes or more\"); er.flushData(); er = null;",
         "m.length()", "36"},
        {"m.seek(0);", "dr.readUTF()", "twelve bytes or more"},
        {"var empty = new SmartBufferFile();",
         "new EncryptRSA96OutputStream(empty.getOutputStream()).setPublicKey(new Uint8Pointer(11))",
         "!EncryptRSA96OutputStream.setPublicKey の引数が不正です"},
        {"", "new Decrypt32InputStream(empty.getInputStream()).readInt()",
         "!readInt が失敗しました"},
        {"var t = new OutputStream(dir + \"/t.txt\"); t.printf(\"line1\\nline2\"); t = null;"
         "var sp = new StringParser(\"x\");",
         "sp.readTextFile(new InputStream(dir + \"/t.txt\"))", "true"},
        {"", "sp.toString()", "line1\nline2"},
        {"var raf = new RandomAccessFile(dir + \"/t.txt\", \"r\"); raf.seek(6);",
         "sp.readTextFile(raf)", "true"},
        {"", "sp.toString()", "line2"},
        {"", "sp.readTextFile(null)", "!StringParser.readTextFile の引数が null です"},
    };
    script_test::ExpectScriptCases(machine_, cases);
    // The round trip alone would also pass if nothing were enciphered, so the stored bytes are
    // searched for the plain text.
    EXPECT_EQ(ScratchFolder::ReadFile(Path("c32.bin")).find("secret"), std::string::npos);
}

}  // namespace
