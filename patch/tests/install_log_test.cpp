// The installation log: its exact bytes, reading, and the search and add
// rules.
#include <gtest/gtest.h>

#include <string>

#include "base/file/memory_file.h"
#include "patch/install_log.h"

namespace {

// The nine lines of an installation folder C:\Games\Title holding game.exe
// and the sub-folder data with voice.dat.
const std::string kNineLines =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
    "<setup>\r\n"
    "\t<directory path=\"C:\\Games\\Title\">\r\n"
    "\t\t<file path=\"game.exe\"/>\r\n"
    "\t\t<directory path=\"data\">\r\n"
    "\t\t\t<file path=\"voice.dat\"/>\r\n"
    "\t\t</directory>\r\n"
    "\t</directory>\r\n"
    "</setup>\r\n";

// Appends an element under parent and returns it, so that a test can go on nesting. A null path
// leaves the attribute out, as for the setup element. The log itself serves as the topmost parent.
EDescription* AddElement(EDescription* parent, const char16_t* tag, const char16_t* path) {
    EDescription* element = parent->CreateDescription();
    element->SetTag(tag);
    if (path)
        element->SetAttrString(u"path", path);
    parent->AddContent(element);
    return element;
}

// Saves into a memory file, goes back to its start and reads the whole of it. The checks are
// EXPECT because ASSERT returns without a value and so cannot stand in a function that returns a
// string.
std::string Saved(EInstallLog& log) {
    EMemoryFile file;
    EXPECT_EQ(file.Create(0), NBX_SUCCESS);
    EXPECT_EQ(log.Save(file), NBX_SUCCESS);
    std::string bytes(file.GetLength(), '\0');
    EXPECT_EQ(file.Seek(0, NBX_SEEK_BEGIN), 0u);
    EXPECT_EQ(file.Read(bytes.data(), static_cast<u32>(bytes.size())),
              static_cast<u32>(bytes.size()));
    return bytes;
}

// Rewinds after writing, since Load starts at the file's current position. The result is handed
// back unchecked because some tests expect a failure.
NBXError LoadText(EInstallLog& log, const std::string& text) {
    EMemoryFile file;
    EXPECT_EQ(file.Write(text.data(), static_cast<u32>(text.size())),
              static_cast<u32>(text.size()));
    EXPECT_EQ(file.Seek(0, NBX_SEEK_BEGIN), 0u);
    return log.Load(file);
}

// Null gives "(none)", which lets a failed search be compared like a found path; an element
// without a path gives an empty string instead.
std::u16string PathOf(const EDescription* element) {
    if (!element)
        return u"(none)";
    const EWideString path = const_cast<EDescription*>(element)->GetAttrString(u"path", u"");
    return std::u16string(path.GetText(), path.GetLength());
}

std::string Utf8(const std::u16string& text) {
    std::string out;
    for (char16_t c : text)
        out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

TEST(EInstallLog, WritesTheNineLineExampleExactly) {
    EInstallLog log;
    EDescription* setup = AddElement(&log, u"setup", nullptr);
    EDescription* top = AddElement(setup, u"directory", u"C:\\Games\\Title");
    AddElement(top, u"file", u"game.exe");
    EDescription* data = AddElement(top, u"directory", u"data");
    AddElement(data, u"file", u"voice.dat");
    EXPECT_EQ(Saved(log), kNineLines);
}

TEST(EInstallLog, ReadsTheExampleBackAndWritesTheSameBytes) {
    EInstallLog log;
    ASSERT_EQ(LoadText(log, kNineLines), NBX_SUCCESS);
    EDescription* top = log.FindInstallDirectory(u"C:\\Games\\Title");
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(PathOf(top), u"C:\\Games\\Title");
    // The element stores just "data"; the search has to join it to the path of its parent.
    EXPECT_EQ(PathOf(log.FindInstallDirectory(u"C:\\Games\\Title\\data")), u"data");
    EXPECT_EQ(Saved(log), kNineLines);
}

TEST(EInstallLog, LoadsFromTheFilePositionOn) {
    EMemoryFile file;
    const std::string text = "junk" + kNineLines;
    EXPECT_EQ(file.Write(text.data(), static_cast<u32>(text.size())),
              static_cast<u32>(text.size()));
    // Four is the length of "junk", so reading begins at the declaration.
    EXPECT_EQ(file.Seek(4, NBX_SEEK_BEGIN), 4u);
    EInstallLog log;
    ASSERT_EQ(log.Load(file), NBX_SUCCESS);
    EXPECT_EQ(Saved(log), kNineLines);
}

TEST(EInstallLog, ALogWithoutDeclarationKeepsItsBackslashes) {
    // Written by another tool: no declaration. Its paths must not lose their
    // backslashes on the way through, and it comes back with a declaration.
    const std::string bare = kNineLines.substr(kNineLines.find("<setup>"));
    EInstallLog log;
    ASSERT_EQ(LoadText(log, bare), NBX_SUCCESS);
    // This search succeeds only when the backslashes survived the loading.
    EXPECT_NE(log.FindInstallDirectory(u"C:\\Games\\Title\\data"), nullptr);
    EXPECT_EQ(Saved(log), kNineLines);
}

TEST(EInstallLog, TheDeclarationPicksTheEncoding) {
    // くもまど in Shift_JIS.
    const std::string sjis =
        "<?xml version=\"1.0\" encoding=\"shift_jis\"?>\r\n<setup>\r\n"
        "\t<directory path=\"C:\\\x82\xad\x82\xe0\x82\xdc\x82\xc7\"/>\r\n</setup>\r\n";
    EInstallLog log;
    ASSERT_EQ(LoadText(log, sjis), NBX_SUCCESS);
    // The search text is UTF-16, so a match shows that the bytes were decoded: the pair 82 AD
    // became く, which Save then writes as E3 81 8F.
    EXPECT_NE(log.FindInstallDirectory(u"C:\\くもまど"), nullptr);
    // Written back in UTF-8.
    EXPECT_EQ(Saved(log),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<setup>\r\n"
              "\t<directory path=\"C:\\\xe3\x81\x8f\xe3\x82\x82\xe3\x81\xbe\xe3\x81\xa9\"/>\r\n"
              "</setup>\r\n");
}

TEST(EInstallLog, ReportsALogThatIsNoXml) {
    // The reader passes over much, but not tags that do not match.
    const char* const kBroken[] = {
        "<<<>>>",
        "</setup>",
        "<setup>\r\n\t<directory path=\"C:\\x\">\r\n</setup>\r\n",
    };
    for (const char* text : kBroken) {
        // A new log per text, so that nothing left by one failed load can influence the next.
        EInstallLog log;
        EXPECT_NE(LoadText(log, std::string(text)), NBX_SUCCESS) << text;
    }
}

struct SearchCase {
    const char16_t* path;
    const char16_t* expected;  // the found element's "path", or null
};

// The table pins down these rules: a directory is found by its parents' paths and its own joined
// with backslashes, ASCII case ignored, and the match has to end exactly at an element. So
// "voice\ja", stored as one element, is found whole, while stopping at "voice" finds nothing. The
// outer tag counts even as "Setup", but "DIRECTORY" does not count as a directory.
TEST(EInstallLog, FindsDirectoriesByTheSearchRules) {
    EInstallLog log;
    EDescription* setup = AddElement(&log, u"Setup", nullptr);
    EDescription* title = AddElement(setup, u"directory", u"C:\\Games\\Title");
    EDescription* data = AddElement(title, u"directory", u"data");
    AddElement(data, u"directory", u"voice\\ja");
    AddElement(title, u"DIRECTORY", u"save");
    // A folder named "2" inside Title: Title2 must not be taken for it.
    EDescription* two = AddElement(title, u"directory", u"2");
    // A prefix trap: "C:\Games\Title" also begins "C:\Games\Title2\data" and would leave "2\data",
    // which the sub-folder "2" seems to fit. The search must see that no backslash follows the
    // prefix.
    EDescription* title2 = AddElement(setup, u"directory", u"C:\\Games\\Title2");
    AddElement(title2, u"directory", u"data");
    AddElement(setup, u"directory", u"D:\\くもまど\\Ä");

    const SearchCase cases[] = {
        {u"C:\\Games\\Title", u"C:\\Games\\Title"},
        {u"c:\\gAMES\\tITLE", u"C:\\Games\\Title"},
        {u"C:\\Games\\Title\\data", u"data"},
        {u"C:\\GAMES\\Title\\DATA", u"data"},
        {u"C:\\Games\\Title\\data\\voice\\ja", u"voice\\ja"},
        {u"C:\\Games\\Title2", u"C:\\Games\\Title2"},
        {u"C:\\Games\\Title\\2", u"2"},
        {u"C:\\Games\\Title2\\data", u"data"},
        {u"C:\\Games\\Title3", nullptr},
        {u"C:\\Games\\Titl", nullptr},
        {u"C:\\Games", nullptr},
        {u"C:\\Games\\Title\\data\\voice", nullptr},
        {u"C:\\Games\\Title\\datafile", nullptr},
        {u"C:\\Games\\Title\\save", nullptr},  // "DIRECTORY" is no directory element
        {u"D:\\くもまど\\Ä", u"D:\\くもまど\\Ä"},
        {u"D:\\くもまど\\ä", nullptr},  // only ASCII letters fold
        {u"", nullptr},
    };
    for (const SearchCase& c : cases) {
        const EDescription* found = log.FindInstallDirectory(c.path);
        EXPECT_EQ(PathOf(found), c.expected ? std::u16string(c.expected) : u"(none)")
            << Utf8(c.path);
    }
    // Path text alone cannot tell the two "data" folders apart, so the elements themselves are
    // compared here.
    EXPECT_EQ(log.FindInstallDirectory(u"C:\\Games\\Title2"), title2);
    EXPECT_EQ(log.FindInstallDirectory(u"C:\\Games\\Title\\2"), two);
    EXPECT_EQ(log.FindInstallDirectory(u"C:\\Games\\Title2\\data"), title2->GetContentAt(0));
    EXPECT_EQ(log.FindInstallDirectory(u"C:\\Games\\Title\\data"), data);
}

// With "C:\" the separator is already part of the prefix: what remains of "C:\Games" is "Games". A
// rule that insists on a further backslash would miss it.
TEST(EInstallLog, APrefixEndingInABackslashStillNests) {
    EInstallLog log;
    EDescription* setup = AddElement(&log, u"setup", nullptr);
    EDescription* root = AddElement(setup, u"directory", u"C:\\");
    AddElement(root, u"directory", u"Games");
    EXPECT_EQ(PathOf(log.FindInstallDirectory(u"C:\\Games")), u"Games");
    EXPECT_EQ(PathOf(log.FindInstallDirectory(u"C:\\")), u"C:\\");
}

// In the first log the directory exists but hangs under a tag other than setup; the second has no
// elements at all. Both must give null.
TEST(EInstallLog, FindsNothingWithoutASetupElement) {
    EInstallLog log;
    EDescription* other = AddElement(&log, u"install", nullptr);
    AddElement(other, u"directory", u"C:\\Games\\Title");
    EXPECT_EQ(log.FindInstallDirectory(u"C:\\Games\\Title"), nullptr);
    EInstallLog empty;
    EXPECT_EQ(empty.FindInstallDirectory(u"C:\\Games\\Title"), nullptr);
}

TEST(EInstallLog, AddsEachFileOnceAfterAllChildren) {
    EInstallLog log;
    EDescription* setup = AddElement(&log, u"setup", nullptr);
    EDescription* top = AddElement(setup, u"directory", u"C:\\Games\\Title");
    AddElement(top, u"file", u"Game.EXE");
    AddElement(top, u"directory", u"data");
    AddElement(top, u"FILE", u"readme.txt");

    log.AddFile(top, u"game.exe");  // listed already, in other case
    EXPECT_EQ(top->GetContentCount(), 3u);
    log.AddFile(top, u"readme.txt");  // "FILE" is no file element
    // ASSERT, since the next lines index the fourth child, which exists only if the entry was
    // added.
    ASSERT_EQ(top->GetContentCount(), 4u);
    EXPECT_EQ(top->GetContentAt(3)->GetTag().Compare(u"file"), 0);
    EXPECT_EQ(PathOf(top->GetContentAt(3)), u"readme.txt");
    log.AddFile(top, u"くもまど.dat");
    log.AddFile(top, u"くもまど.dat");
    // Two calls with the same name add one element, 4 to 5, so the check for duplicates also works
    // outside ASCII.
    ASSERT_EQ(top->GetContentCount(), 5u);
    EXPECT_EQ(PathOf(top->GetContentAt(4)), u"くもまど.dat");

    EXPECT_EQ(Saved(log),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
              "<setup>\r\n"
              "\t<directory path=\"C:\\Games\\Title\">\r\n"
              "\t\t<file path=\"Game.EXE\"/>\r\n"
              "\t\t<directory path=\"data\"/>\r\n"
              "\t\t<FILE path=\"readme.txt\"/>\r\n"
              "\t\t<file path=\"readme.txt\"/>\r\n"
              "\t\t<file path=\"\xe3\x81\x8f\xe3\x82\x82\xe3\x81\xbe\xe3\x81\xa9.dat\"/>\r\n"
              "\t</directory>\r\n"
              "</setup>\r\n");
}

TEST(EInstallLog, WritesAttributesInNameOrderAndEscaped) {
    EInstallLog log;
    EDescription* setup = AddElement(&log, u"setup", nullptr);
    EDescription* top = AddElement(setup, u"directory", u"C:\\A&B \"Q\"");
    // Set after path yet written before it, which shows that the output goes by name and not by
    // the order of setting.
    top->SetAttrString(u"created", u"1");
    EXPECT_EQ(Saved(log),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
              "<setup>\r\n"
              "\t<directory created=\"1\" path=\"C:\\A&amp;B&#32;&quot;Q&quot;\"/>\r\n"
              "</setup>\r\n");
    // And they read back as they were.
    EInstallLog again;
    // The path contains an ampersand, a blank and two quotes, which are written as references; the
    // search matches once loading has turned them back.
    ASSERT_EQ(LoadText(again, Saved(log)), NBX_SUCCESS);
    EXPECT_NE(again.FindInstallDirectory(u"C:\\A&B \"Q\""), nullptr);
}

}  // namespace
