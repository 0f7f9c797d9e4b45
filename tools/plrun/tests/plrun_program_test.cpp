// nbx_plrun itself, run as its own process: the class groups a script's
// machine gets from the flags alone (the program starts the engine as every
// program that hosts scripts does), the hosted program that --program
// loads, and what --help says.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "codec/tests/zgl_archive_file_fixtures.h"
#include "testing/build_tree.h"
#include "testing/platform_facts.h"
#include "testing/scratch_folder.h"

extern const char nbx_plrun_program[];  // written by the build (nbx_build_path)

namespace {

namespace fs = std::filesystem;

struct Printed {
    int status = -1;
    std::string out;
    std::string err;
};

// The program's output without the carriage returns a Windows C runtime
// puts before each line feed.
std::string ReadText(const fs::path& path) {
    std::string text = nbx_test::ScratchFolder::ReadFile(path);
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

class PlrunProgram : public ::testing::Test {
protected:
    Printed Plrun(const std::vector<fs::path>& arguments) {
        Printed printed;
        const fs::path out = folder_.Folder() / "out.txt";
        const fs::path err = folder_.Folder() / "err.txt";
        printed.status = nbx_test::RunProgram(nbx_test::InBuildTree(nbx_plrun_program).string(),
                                              arguments, out, err);
        printed.out = ReadText(out);
        printed.err = ReadText(err);
        return printed;
    }
    fs::path Write(const fs::path& relative, const std::string& text) {
        const fs::path path = folder_.Folder() / relative;
        fs::create_directories(path.parent_path());
        EXPECT_TRUE(nbx_test::ScratchFolder::WriteFile(path, text));
        return path;
    }
    nbx_test::ScratchFolder folder_{u"nbx_plrun_program"};
};

// The script classes of the language's tables, each with the set-up flags
// its group needs (0 for the core classes, which every machine has) and
// whether it needs the engine's windows. Nested classes come with their
// outer class's group.
struct ScriptClass {
    const char* name;
    unsigned flags;
    bool needsWindows = false;
};

const ScriptClass kClasses[] = {
    {"Object", 0},
    {"Class", 0},
    {"Function", 0},
    {"Exception", 0},
    {"String", 0},
    {"Array", 0},
    {"ArrayBuffer", 0},
    {"HashMap", 0},
    {"Structure", 0},
    {"Number", 0},
    {"Integer", 0},
    {"boolean", 0},
    {"int", 0},
    {"double", 0},
    {"Uint8Pointer", 0},
    {"Float64Pointer", 0},
    {"StringParser", 0x2},
    {"UsageMatcher", 0x2},
    {"Window", 0x2},
    {"System", 0x1},
    {"System.ShellResult", 0x1},
    {"Console", 0x1},
    {"Math", 0x1},
    {"Date", 0x1},
    {"File", 0x1},
    {"InputStream", 0x1},
    {"OutputStream", 0x1},
    {"RandomAccessFile", 0x1},
    {"Runnable", 0x1},
    {"Thread", 0x1},
    {"CRC32Context", 0x4},
    {"MD5DigestContext", 0x4},
    {"Randomizer", 0x4},
    {"SmartBufferFile", 0x2},
    {"QvxFileArchiver", 0x2},
    {"QvxFileArchiver.FileInfo", 0x2},
    {"HttpInputStream", 0x2},
    {"Dialog", 0x2, true},
    {"Dialog.ElementInfo", 0x2, true},
    {"Encrypt32OutputStream", 0x4},
    {"Decrypt32InputStream", 0x4},
    {"EncryptRSA96OutputStream", 0x4},
    {"DecryptRSA96InputStream", 0x4},
    {"Point", 0x10},
    {"Size", 0x10},
    {"Rect", 0x10},
    {"Vector2D", 0x10},
    {"Affine", 0x10},
    {"Vector3D", 0x10},
    {"Color3D", 0x10},
    {"FontStyle", 0x10},
    {"LetteringContext", 0x10},
    {"LetteringDecoration", 0x10},
    {"Image", 0x10},
    {"Image.BufferInfo", 0x10},
    {"PaintContext", 0x10},
    {"PaintContext.PaintParam", 0x10},
    {"Sprite", 0x50},
    {"Sprite.Parameter", 0x50},
    {"SpriteTimer", 0x50},
    {"SpriteMouseListener", 0x50},
    {"SpriteKeyListener", 0x50},
    {"SpriteKeyListener.StartComposition", 0x50},
    {"SpriteKeyListener.CompositionString", 0x50},
    {"SpriteAction", 0x50},
    {"SoundPlayer", 0x8},
    {"SoundPlayer.Format", 0x8},
    {"SoundPlayer.Listener", 0x8},
    {"AudioPlayer", 0x8},
    {"MediaOptionalInfo", 0x8},
    {"AudioInputStream", 0x8},
    {"AudioOutputStream", 0x8},
    {"VideoInputStream", 0x8},
    {"VideoOutputStream", 0x8},
    {"Vector3D4", 0x30},
    {"TextureLibrary", 0x30},
    {"SurfaceAttribute", 0x30},
    {"Material", 0x30},
    {"MaterialLibrary", 0x30},
    {"ModelBuffer", 0x30},
    {"ImageComposition", 0x50},
    {"ImageComposition.Layer", 0x50},
    {"WindowSprite", 0x50},
    {"WindowSprite.UpdateParameter", 0x50},
    {"RectangleSprite", 0x50},
    {"RectangleSprite.RectStyle", 0x50},
    {"TextSprite", 0x50},
    {"TextSprite.TextStyle", 0x50},
    {"ButtonSprite", 0x50},
    {"ButtonSprite.ButtonStyle", 0x50},
    {"ButtonSprite.Listener", 0x50},
    {"VirtualInput", 0x50},
    {"VirtualInput.InputEvent", 0x50},
    {"VirtualInput.Command", 0x50},
    {"SkinManager", 0x50},
    {"MessageSprite", 0x50},
    {"MessageSprite.ViewActionStyle", 0x50},
    {"MovieSprite", 0x50},
};

// A script that makes one object of every class: "unknown" lists the
// classes that `new` does not know (the failure of a name that is no class,
// "new 演算子の型指定が不正です"), "failed" every other failure.
std::string ConstructEveryClass() {
    std::string script =
        "var unknown = \"\";\n"
        "var failed = \"\";\n"
        "var notAType = \"\";\n"
        "try { new NoSuchClass(); } catch (e) { notAType = \"\" + e; }\n"
        "function make(name, f) {\n"
        "    try { f(); }\n"
        "    catch (e) {\n"
        "        if (\"\" + e == notAType) unknown += name + \" \";\n"
        "        else failed += name + \": \" + e + \" \";\n"
        "    }\n"
        "}\n";
    for (const ScriptClass& c : kClasses)
        script += "make(\"" + std::string(c.name) + "\", function() { var o = new " + c.name +
                  "(); });\n";
    return script;
}

// Each flag set gives exactly the groups it names: with every bit each class
// is made, and without one bit exactly the classes of its groups are
// unknown (the classes that need engine windows are unknown where there are
// none).
TEST_F(PlrunProgram, AMachineHasTheClassGroupsOfItsFlagsAlone) {
    const fs::path script = Write("every_class.pl", ConstructEveryClass());
    constexpr unsigned kAll = 0x7F;
    for (unsigned flags : {kAll, kAll & ~0x1u, kAll & ~0x2u, kAll & ~0x4u, kAll & ~0x8u,
                           kAll & ~0x10u, kAll & ~0x20u, kAll & ~0x40u, 0u}) {
        SCOPED_TRACE(flags);
        std::string unknown;
        for (const ScriptClass& c : kClasses)
            if ((c.flags & flags) != c.flags || (c.needsWindows && !nbx_test::EngineWindowsExist()))
                unknown += std::string(c.name) + " ";
        const Printed printed = Plrun(
            {"--flags", std::to_string(flags), "--print", "unknown", "--print", "failed", script});
        EXPECT_EQ(printed.status, 0) << printed.err;
        EXPECT_EQ(printed.out, "unknown = " + unknown + "\nfailed = \n");
    }
}

// --program runs the script inside a hosted program: its files answer
// through the program's folder or archive, as they do for the program
// itself; without it the program's files are not there.
TEST_F(PlrunProgram, ProgramOptionLoadsTheHostedEnvironment) {
    const char kSettings[] = "<vantrel><update auto_check=\"false\"/></vantrel>";
    Write("folder/vantrel.xml", kSettings);
    Write("folder/data.txt", "hello");
    zgl_test::FileItem settings;
    settings.name = u"vantrel.xml";
    settings.data.assign(kSettings, kSettings + sizeof kSettings - 1);
    zgl_test::FileItem data;
    data.name = u"data.txt";
    const std::string archived = "archived!";
    data.data.assign(archived.begin(), archived.end());
    zgl_test::DirTree tree;
    tree.files = {settings, data};
    const zgl_test::Bytes bytes = zgl_test::WriteTree(tree, u"");
    Write("game.zgl", std::string(bytes.begin(), bytes.end()));

    const std::string script =
        "var seen = new File(\"data.txt\").exists();\n"
        "var text = \"(none)\";\n"
        "try { text = new InputStream(\"data.txt\").readLine(); } catch (e) {}\n";
    struct Case {
        std::vector<fs::path> program;
        const char* out;
    };
    const Case cases[] = {
        {{"--program", folder_.Folder() / "folder"}, "seen = true\ntext = hello\n"},
        {{"--program", folder_.Folder() / "game.zgl"}, "seen = true\ntext = archived!\n"},
        {{}, "seen = false\ntext = (none)\n"},
    };
    for (const Case& c : cases) {
        std::vector<fs::path> arguments = c.program;
        for (const char* a : {"--print", "seen", "--print", "text", "--eval"})
            arguments.push_back(a);
        arguments.push_back(script);
        SCOPED_TRACE(c.program.empty() ? "no program" : c.program.back().string());
        const Printed printed = Plrun(arguments);
        EXPECT_EQ(printed.status, 0) << printed.err;
        EXPECT_EQ(printed.out, c.out);
    }

    // A place without a program: the reason, and no script run.
    const fs::path none = folder_.Folder() / "none";
    const Printed missing = Plrun({"--program", none, "--print", "seen", "--eval", script});
    EXPECT_EQ(missing.status, 4);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "nbx_plrun: " + none.string() +
                               " cannot start (仮想マシン環境の読み込みに失敗しました)\n");
}

TEST_F(PlrunProgram, HelpSaysWhatScriptsSeeWithoutAProgram) {
    const Printed help = Plrun({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_NE(help.out.find("usage: nbx_plrun"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("Without --program the scripts see no hosted program"),
              std::string::npos)
        << help.out;
}

}  // namespace
