// The environment machine: start states, start-up from a settings document,
// the program's initialiser and main, plug-ins (order, exports, call-backs,
// traps) and the "sound" and "opengl" elements.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/platform/platform.h"
#include "environment/tests/support/scripted_ui.h"
#include "graphics/font/font.h"
#include "host/environment_vm.h"
#include "host/plugin_library.h"
#include "render3d/renderer_switches.h"
#include "render3d/shader_binary_cache.h"
#include "runtime/file/memory_reference_file.h"
#include "testing/build_tree.h"
#include "testing/scratch_folder.h"
#include "vm/machine/exception_report.h"
#include "vm/machine/native_tables.h"
#include "vm/machine/thread_object.h"
#include "vm/processor/context_layout.h"
#include "vm/tools/assembler.h"
#include "vm/tools/module_writer.h"

// Declared outside the anonymous namespace: inside it the name would have internal linkage and
// could not meet the definition the build supplies.
extern const char nbx_test_plugin_dir[];  // written by the build (nbx_build_path)

namespace {

using ULCZerova2::EnvironmentVM;

// Keeps the low byte of each UTF-16 unit. ASCII survives whole; other text becomes bytes that are
// fit for comparing with another narrowed string but not for display, and two texts that differ in
// their high bytes alone compare equal.
std::string Narrow(const SSystem::SString& s) {
    std::string out;
    for (u32 i = 0; i < s.GetLength(); ++i)
        out.push_back(static_cast<char>(s.GetAt(static_cast<int>(i))));
    return out;
}

// "first" gives nbx_test_plugin_first plus the platform's suffix, inside the build tree. The path
// has to come out fully qualified, because the loader refuses a bare or relative name.
std::string PluginPath(const char* variant) {
    const std::string name = std::string("nbx_test_plugin_") + variant + NBX_TEST_PLUGIN_SUFFIX;
    return (nbx_test::InBuildTree(nbx_test_plugin_dir) / name).string();
}

// A module file assembled from source in the temporary folder.
class ModuleFile {
public:
    // A source that does not assemble is reported with its error text, but construction goes on:
    // googletest's fatal assertions cannot be used in a constructor.
    explicit ModuleFile(const std::string& source) {
        ULCZerova2::Tools::Assembly assembly = ULCZerova2::Tools::Assemble(source);
        EXPECT_TRUE(assembly.Ok()) << assembly.ErrorText();
        const std::vector<u8> bytes = ULCZerova2::Tools::ModuleBytes(assembly.image);
        path_ = folder_.Folder() / "module.zvm";
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete before a machine opens it. Binary mode keeps Windows from widening
        // newline bytes inside the module.
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    }
    std::string Path() const { return path_.string(); }

private:
    // Held as a member so that the folder object lives as long as the ModuleFile; keep the
    // ModuleFile in scope while a machine still has to read the module.
    nbx_test::ScratchFolder folder_{u"nbx_env_vm"};
    std::filesystem::path path_;
};

// Reads the settings text into the machine.
int Load(EnvironmentVM& vm, std::string settings) {
    // The memory file refers to the bytes of the by-value string, so the text has to stay in place
    // until LoadEnvironment returns. The size leaves out the terminating null.
    SSystem::SMemoryReferenceFile file;
    file.Open(settings.data(), static_cast<u32>(settings.size()));
    return vm.LoadEnvironment(&file, nullptr);
}

// The same with a user interface, for settings whose local storage may put questions. The result
// then tells more than success: 0 is loaded, 1 failed, 2 declined by the user.
int Load(EnvironmentVM& vm, std::string settings, SSystem::SProgressiveUserInterface* ui) {
    SSystem::SMemoryReferenceFile file;
    file.Open(settings.data(), static_cast<u32>(settings.size()));
    return vm.LoadEnvironment(&file, ui);
}

// The JIT is off unless the caller passes another "vm" element. The module path and the children
// are pasted in as they are, so text with a quote or an ampersand would have to be escaped by the
// caller.
std::string Settings(const std::string& module, const std::string& children = "",
                     const std::string& vm = "<vm jit_compiler=\"false\"/>") {
    return "<vantrel src=\"" + module + "\">" + vm + children + "</vantrel>";
}

// The report hook is a lambda without captures and cannot hold a reference to a list in the
// fixture, so it reaches the list through this function. The list outlives each test, hence the
// clearing in SetUp.
std::vector<std::u16string>& Boxes() {
    static std::vector<std::u16string> boxes;
    return boxes;
}

// Collects the text of report boxes for the length of one test. The hook belongs to the process
// and not to a machine, so TearDown has to take it out again before other tests run.
class EnvironmentMachine : public ::testing::Test {
protected:
    void SetUp() override {
        Boxes().clear();
        ULCZerova2::SetReportBoxHook([](const char16_t* text) { Boxes().emplace_back(text); });
    }
    void TearDown() override { ULCZerova2::SetReportBoxHook(nullptr); }
};

// main is marked for native code: with the JIT on it is compiled.
const char kProgram[] =
    ".main main\n"
    ".init init\n"
    "init: move acc,0\n ret\n"
    ".function main, 0x20\n"
    "main: load.64 r1,[sp+8]\n load.int16 acc,[r1]\n ret\n"
    ".endfunction\n";

// Walks the start states in order, once interpreted and once compiled. The main of kProgram
// returns the first 16-bit unit of its argument, so "Zed" gives 'Z', which is 90. RunProgram's own
// 0 only says that the run succeeded; the program's value is read with GetMainResult.
TEST_F(EnvironmentMachine, StartsFromItsSettingsAndRunsMain) {
    for (bool jit : {false, true}) {
        const char* vmElement = jit ? "<vm/>" : "<vm jit_compiler=\"false\"/>";
        SCOPED_TRACE(vmElement);
        ModuleFile module(kProgram);
        EnvironmentVM vm;
        EXPECT_EQ(vm.GetStartState(), EnvironmentVM::kNothingLoaded);
        ASSERT_EQ(Load(vm, Settings(module.Path(), "", vmElement)), 0);
        EXPECT_EQ(vm.GetStartState(), EnvironmentVM::kEnvironmentLoaded);
        ASSERT_EQ(vm.LoadProgramModule(nullptr), 0);
        EXPECT_EQ(vm.GetStartState(), EnvironmentVM::kModuleLoaded);
        // Shows that the two passes really differ: the function has native code only when the JIT
        // is on. Without this check, a JIT that silently did nothing would still pass.
        EXPECT_EQ(vm.GetProgramModule()->nativeCode[0] != nullptr, jit);
        EXPECT_EQ(vm.RunProgram(u"Zed"), 0);
        EXPECT_EQ(vm.GetStartState(), EnvironmentVM::kMainDone);
        EXPECT_EQ(vm.GetMainResult(), u64{u'Z'});
        // Unloading goes back one step and not to the beginning: the settings stay loaded.
        EXPECT_EQ(vm.UnloadProgramModule(), 0);
        EXPECT_EQ(vm.GetStartState(), EnvironmentVM::kEnvironmentLoaded);
    }
}

// Each start step needs the one before it. A step taken too early answers 1, and a step that fails
// leaves the machine in the state it had reached.
TEST_F(EnvironmentMachine, StartStatesAndFailureTexts) {
    EnvironmentVM vm;
    EXPECT_EQ(vm.RunProgram(u""), 1);
    EXPECT_EQ(vm.LoadProgramModule(nullptr), 1);
    // The text ends inside a tag, so the parse fails and the machine stays at kNothingLoaded.
    EXPECT_NE(Load(vm, "<vantrel><unclosed"), 0);
    EXPECT_EQ(Narrow(vm.GetErrorText()),
              Narrow(SSystem::SString(EnvironmentVM::kEnvironmentFailed)));
    EXPECT_EQ(vm.GetStartState(), EnvironmentVM::kNothingLoaded);

    EnvironmentVM missing;
    // Loading the settings succeeds although the module they name does not exist: the file is
    // first needed in LoadProgramModule, which is where the failure shows.
    ASSERT_EQ(Load(missing, Settings("/nonexistent/program.zvm")), 0);
    EXPECT_EQ(missing.RunProgram(u""), 1);
    EXPECT_EQ(missing.LoadProgramModule(nullptr), 1);
    EXPECT_EQ(Narrow(missing.GetErrorText()),
              Narrow(SSystem::SString(EnvironmentVM::kModuleLoadFailed)));

    // The .initfunc function runs inside LoadProgramModule, unlike the .init one, which belongs to
    // RunStaticInitializer. Its syscall names a native that does not exist, so it is the load that
    // fails, with the text for initialisation and not the one for a missing file.
    ModuleFile failing(".initfunc bad\nbad: syscall Nope::Missing\n ret\nmain: ret\n.main main\n");
    EnvironmentVM refused;
    ASSERT_EQ(Load(refused, Settings(failing.Path())), 0);
    EXPECT_EQ(refused.LoadProgramModule(nullptr), 1);
    EXPECT_EQ(Narrow(refused.GetErrorText()),
              Narrow(SSystem::SString(EnvironmentVM::kModuleInitFailed)));
    EXPECT_EQ(refused.GetStartState(), EnvironmentVM::kEnvironmentLoaded);
}

// A function-held list for the same reason as Boxes: the debug output hook captures nothing. The
// test that uses it clears it first.
std::vector<std::string>& DebugLines() {
    static std::vector<std::string> lines;
    return lines;
}

// The reason a program module could not be registered reaches the debugger
// output whole, Japanese text included.
TEST_F(EnvironmentMachine, ARegistrationFailureReachesTheDebuggerOutputWhole) {
    ModuleFile failing(".initfunc bad\nbad: .byte 0xFD\n ret\nmain: ret\n.main main\n");
    EnvironmentVM vm;
    ASSERT_EQ(Load(vm, Settings(failing.Path())), 0);
    DebugLines().clear();
    // The earlier hook is kept and put back right after the load. The check in between is an
    // EXPECT, since an ASSERT that failed there would leave the test with this hook still
    // installed.
    const auto previous = nbx::platform::SetDebugOutputHook(
        [](const char* text) { DebugLines().emplace_back(text); });
    EXPECT_EQ(vm.LoadProgramModule(nullptr), 1);
    nbx::platform::SetDebugOutputHook(previous);
    EXPECT_EQ(Narrow(vm.GetErrorText()),
              Narrow(SSystem::SString(EnvironmentVM::kModuleInitFailed)));
    ASSERT_FALSE(DebugLines().empty());
    // Only the last line is compared, so other output may come before it. The comparison covers
    // every byte and the closing newline, so a narrowing that dropped the high bytes would fail
    // here.
    EXPECT_EQ(DebugLines().back(), "不正な命令が実行されました\n");
}

// A static initialiser that returns anything but 0 refuses the program. Here it returns 3: the
// state stays at kModuleLoaded, RunProgram answers 1, and the main result is still 0 and not the 9
// that main would have given.
TEST_F(EnvironmentMachine, StaticInitialiserResultStopsMain) {
    ModuleFile module(".main main\n.init init\ninit: move acc,3\n ret\nmain: move acc,9\n ret\n");
    EnvironmentVM vm;
    ASSERT_EQ(Load(vm, Settings(module.Path())), 0);
    ASSERT_EQ(vm.LoadProgramModule(nullptr), 0);
    EXPECT_EQ(vm.RunStaticInitializer(), 3);
    EXPECT_EQ(vm.GetStartState(), EnvironmentVM::kModuleLoaded);
    EXPECT_EQ(vm.RunProgram(u""), 1);
    EXPECT_EQ(vm.GetMainResult(), 0u);
}

// The counterpart of PluginsHandleTrapsAndExceptionsInOrder: the same 0xFD byte with no plug-in to
// take the trap. The run fails with 1 and exactly one report is shown. The text is searched for
// and not compared, because the report may hold more than this sentence.
TEST_F(EnvironmentMachine, WithoutPluginsATrapEndsInTheIllegalInstruction) {
    ModuleFile module(".main main\nmain: .byte 0xFD\n move acc,1\n ret\n");
    EnvironmentVM vm;
    ASSERT_EQ(Load(vm, Settings(module.Path())), 0);
    ASSERT_EQ(vm.LoadProgramModule(nullptr), 0);
    EXPECT_EQ(vm.RunProgram(u""), 1);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_NE(Boxes()[0].find(u"不正な命令が実行されました"), std::u16string::npos);
}

// Four "module" elements give two plug-ins: the one without a file and the one whose file is
// missing are passed over, and the settings still load with 0. The two that remain keep their
// document order, which is the order of their GetPlugin index.
TEST_F(EnvironmentMachine, PluginsLoadInDocumentOrderAndServeNatives) {
    ModuleFile module(".main main\nmain: syscall Plugin::Which\n ret\n");
    EnvironmentVM vm;
    const std::string plugins = "<module file=\"" + PluginPath("first") + "\" arg=\"one\"/>" +
                                "<module file=\"" + PluginPath("second") + "\"/>" +
                                "<module arg=\"no file\"/>" + "<module file=\"" +
                                PluginPath("missing") + "\"/>";
    ASSERT_EQ(Load(vm, Settings(module.Path(), plugins)), 0);
    ASSERT_EQ(vm.GetPluginCount(), 2u);
    ASSERT_EQ(vm.LoadProgramModule(nullptr), 0);
    EXPECT_EQ(vm.RunProgram(u""), 0);
    EXPECT_EQ(vm.GetMainResult(), 1u);
    using LogFunction = const char* (*)();
    // Each variant is a library of its own with its own log, so the same export name asked of each
    // plug-in gives two different functions. The cast has to match the signature the plug-in was
    // built with, as nothing checks it.
    auto firstLog = reinterpret_cast<LogFunction>(vm.GetPlugin(0)->GetProcedure("TestPluginLog"));
    auto secondLog = reinterpret_cast<LogFunction>(vm.GetPlugin(1)->GetProcedure("TestPluginLog"));
    ASSERT_TRUE(firstLog && secondLog);
    // The log gives the order of the calls: entry point first, then init, then added. The "arg"
    // attribute arrives with init; the second element has none, and its plug-in receives an empty
    // text.
    EXPECT_EQ(std::string(firstLog()), "entry 65536;init one;added 0;");
    EXPECT_EQ(std::string(secondLog()), "entry 65536;init ;added 0;");
}

// A library without the entry point still counts as a plug-in. It has no call-backs, so callbacks
// is null and has to be checked before use, but its exports answer syscalls: the 3 is what
// Plugin::Plain returned.
TEST_F(EnvironmentMachine, PluginWithoutEntryPointServesItsExports) {
    ModuleFile module(".main main\nmain: syscall Plugin::Plain\n ret\n");
    EnvironmentVM vm;
    ASSERT_EQ(Load(vm, Settings(module.Path(), "<module file=\"" + PluginPath("plain") + "\"/>")),
              0);
    ASSERT_EQ(vm.GetPluginCount(), 1u);
    EXPECT_EQ(vm.GetPlugin(0)->callbacks, nullptr);
    ASSERT_EQ(vm.LoadProgramModule(nullptr), 0);
    EXPECT_EQ(vm.RunProgram(u""), 0);
    EXPECT_EQ(vm.GetMainResult(), 3u);
}

// With plug-ins loaded, the trap no longer ends the program: execution goes on to the ret and
// RunProgram answers 0. The module never sets acc itself, so the 7 comes from the handling of the
// trap.
TEST_F(EnvironmentMachine, PluginsHandleTrapsAndExceptionsInOrder) {
    ModuleFile module(".main main\nmain: .byte 0xFD\n ret\n");
    EnvironmentVM vm;
    const std::string plugins = "<module file=\"" + PluginPath("first") + "\"/>" +
                                "<module file=\"" + PluginPath("second") + "\"/>";
    ASSERT_EQ(Load(vm, Settings(module.Path(), plugins)), 0);
    ASSERT_EQ(vm.LoadProgramModule(nullptr), 0);
    EXPECT_EQ(vm.RunProgram(u""), 0);
    EXPECT_EQ(vm.GetMainResult(), 7u);
    // The second plug-in takes the exception: no report is shown.
    vm.ReportUnhandledException(&vm.GetAuxContext()->context, u"boom");
    EXPECT_TRUE(Boxes().empty());
    using LogFunction = const char* (*)();
    auto firstLog = reinterpret_cast<LogFunction>(vm.GetPlugin(0)->GetProcedure("TestPluginLog"));
    // The first plug-in was asked about the trap and about the exception, although it was the
    // second one that took the latter: a plug-in that declines passes the matter on to the next.
    EXPECT_EQ(std::string(firstLog()), "entry 65536;init ;added 0;trap;unhandled;");
}

// The dynamic environment lies in the user's save directory, where anything
// may write: a "module" element there loads nothing.
TEST_F(EnvironmentMachine, PluginsNeverLoadFromTheDynamicEnvironment) {
    const nbx_test::ScratchFolder scratch(u"nbx_env_vm_dyn");
    const std::filesystem::path& folder = scratch.Folder();
    std::filesystem::create_directories(folder / "save");
    std::ofstream(folder / "save" / "dyn.xml")
        << "<vantrel><module file=\"" << PluginPath("second") << "\"/></vantrel>";
    const std::string saveDir = "<save_dir path=\"" + (folder / "save").string() + "\"/>";
    // The first pass expects no plug-in at all. The second adds a module to the settings
    // themselves and expects exactly one, which shows that plug-ins can be loaded in this set-up
    // and that the dynamic document is what gets refused.
    for (bool alsoInSettings : {false, true}) {
        EnvironmentVM vm;
        const std::string own =
            alsoInSettings ? "<module file=\"" + PluginPath("first") + "\"/>" : "";
        ASSERT_EQ(Load(vm, "<vantrel dynamic_env=\"dyn.xml\">" + saveDir + own + "</vantrel>"), 0);
        ASSERT_EQ(vm.GetPluginCount(), alsoInSettings ? 1u : 0u);
        if (alsoInSettings) {
            EXPECT_NE(vm.GetPlugin(0)->GetProcedure("ulc_nakedcall_Plugin_Which"), nullptr);
        }
    }
}

// Saves after the static initialiser and before main, loads the record into the same machine, and
// then runs main to show that the machine still works.
TEST_F(EnvironmentMachine, SavedStateLoadsBack) {
    ModuleFile module(kProgram);
    EnvironmentVM vm;
    ASSERT_EQ(Load(vm, Settings(module.Path())), 0);
    ASSERT_EQ(vm.LoadProgramModule(nullptr), 0);
    ASSERT_EQ(vm.RunStaticInitializer(), 0);
    // A memory file writes into a buffer of fixed size, so the record has to fit in this 1 MiB
    // (1,048,576 bytes).
    std::vector<unsigned char> record(1 << 20);
    SSystem::SMemoryReferenceFile out;
    out.Open(record.data(), static_cast<u32>(record.size()));
    ASSERT_EQ(vm.SaveState(&out), NBX_SUCCESS);
    // The write position is the length of the record. Reading back is limited to it, so the unused
    // rest of the buffer is not taken for data.
    const u64 length = out.GetPosition();
    ASSERT_GT(length, 0u);
    SSystem::SMemoryReferenceFile in;
    in.Open(record.data(), static_cast<u32>(length));
    EXPECT_EQ(vm.LoadState(&in), NBX_SUCCESS);
    // The program goes on after the round trip.
    EXPECT_EQ(vm.RunMain(u"Q"), 0);
    EXPECT_EQ(vm.GetMainResult(), u64{u'Q'});
    // A cut record fails.
    SSystem::SMemoryReferenceFile cut;
    cut.Open(record.data(), static_cast<u32>(length / 2));
    // Kept as the last step: nothing after it depends on the state in which a failed load leaves
    // the machine.
    EXPECT_NE(vm.LoadState(&cut), NBX_SUCCESS);
}

TEST(PluginPaths, OnlyLocalFullPathsLoad) {
    struct Case {
        const char16_t* path;
        bool loadable;
    };
    // The check is the same on every platform, so both the drive path and the rooted path pass
    // here; it is each platform's loader that refuses the other's form. "//server/share/p.dll"
    // would pass as a rooted path if the two leading separators were not tested first. "C:p.dll"
    // has a letter and a colon, but its third character is 'p' and not a separator, so it is
    // relative to the drive's current folder.
    const Case cases[] = {
        {u"C:\\game\\plugin.dll", true},
        {u"/opt/game/plugin.so", true},
        {u"plugin.dll", false},
        {u"sub\\plugin.dll", false},
        {u"\\\\server\\share\\p.dll", false},
        {u"//server/share/p.dll", false},
        {u"\\\\?\\C:\\p.dll", false},
        {u"http://example.invalid/p.dll", false},
        {u"C:p.dll", false},
        {u"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(SSystem::SString(c.path)));
        EXPECT_EQ(ULCZerova2::IsLoadablePluginPath(SSystem::SString(c.path)), c.loadable);
    }
}

// The attribute text is pasted into a "sound" element; the numbers are what the setter must
// receive once defaults have filled the gaps.
struct SoundCase {
    const char* attributes;
    u32 frequency, channels, bits;
};

TEST(EnvironmentElements, SoundFormat) {
    // Static so that the lambda can use it without a capture.
    static std::vector<u32> seen;
    EnvironmentVM::SetSoundFormatSetter([](u32 f, u32 c, u32 b) -> NBXError {
        seen = {f, c, b};
        return NBX_SUCCESS;
    });
    // A value that is absent, not a number or negative gives way to its default (44100, 2, 16)
    // without touching the others. In the last row channels "-1" becomes 2, while 22050 and 8 are
    // kept.
    const SoundCase cases[] = {
        {"", 44100, 2, 16},
        {"frequency=\"abc\" channels=\"1\"", 44100, 1, 16},
        {"frequency=\"22050\" bits_per_sample=\"8\" channels=\"-1\"", 22050, 2, 8},
    };
    for (const SoundCase& c : cases) {
        SCOPED_TRACE(c.attributes);
        EnvironmentVM vm;
        // Emptied in each round, so that a setter that was not called shows as an empty list and
        // not as the values of the round before.
        seen.clear();
        ASSERT_EQ(Load(vm, std::string("<vantrel><sound ") + c.attributes + "/></vantrel>"), 0);
        EXPECT_EQ(seen, (std::vector<u32>{c.frequency, c.channels, c.bits}));
    }
    // The setter is static and serves every EnvironmentVM, so it must not stay installed after
    // this test.
    EnvironmentVM::SetSoundFormatSetter(nullptr);
}

TEST(EnvironmentElements, OpenGLSwitchesAndLimits) {
    // A reference to switches shared by the whole process, and not a copy: they are set to their
    // defaults before the load, so earlier tests cannot colour the result, and again at the end
    // for later ones.
    S3DRenderer::RendererSwitches& s = S3DRenderer::GetRendererSwitches();
    s = S3DRenderer::RendererSwitches{};
    EnvironmentVM vm;
    ASSERT_EQ(Load(vm,
                   "<vantrel><opengl std_phong_shader=\"on\" std_gouraud_shader=\"enabled\" "
                   "any_thread=\"disabled\" limit_bone=\"12\" limit_light=\"x\" "
                   "program_cache=\"cache.bin\" program_ver=\"5\"/></vantrel>"),
              0);
    // "on" is understood; "enabled" and "disabled" are not, and leave std_gouraud_shader at 0 and
    // any_thread at 1. In the same way limit_bone takes its 12, while the unreadable limit_light
    // gives 2 and the unnamed shadow map limit 1.
    EXPECT_EQ(s.stdPhongShader, 1);
    EXPECT_EQ(s.stdGouraudShader, 0);
    EXPECT_EQ(s.anyThread, 1);
    EXPECT_EQ(s.nonPowerOf2, 0);
    EXPECT_EQ(s.limitBone, 12);
    EXPECT_EQ(s.limitLight, 2);
    EXPECT_EQ(s.limitShadowmap, 1);
    EXPECT_EQ(Narrow(vm.GetProgramCachePath()), "cache.bin");
    EXPECT_EQ(vm.GetProgramCacheVersion(), 5u);
    s = S3DRenderer::RendererSwitches{};
}

// A filter without "out" substitutes nothing, so Face C resolves to itself. A font file that does
// not exist and an unknown element are passed over, and the load still answers 0.
TEST(EnvironmentElements, FontFilters) {
    EnvironmentVM vm;
    ASSERT_EQ(
        Load(vm,
             "<vantrel><fonts><filter in=\"Face A\" out=\"Face B\"/><filter in=\"Face C\"/>"
             "<file name=\"Face D\" path=\"/nonexistent/font.bin\"/><other/></fonts></vantrel>"),
        0);
    EXPECT_EQ(Narrow(ZerovaGL::ZGLFont::ResolveFontSubstitute(u"Face A")), "Face B");
    EXPECT_EQ(Narrow(ZerovaGL::ZGLFont::ResolveFontSubstitute(u"Face C")), "Face C");
}

TEST(EnvironmentElements, IsBothAMachineAndAnEnvironment) {
    EnvironmentVM vm;
    // Starts from the StandardVM side on purpose: nbxCast has to cross from there to the
    // environment side. Comparing with static_cast checks that the pointer is adjusted to the
    // right base and is not merely non-null.
    NBXObject* asMachine = static_cast<ULCZerova2::StandardVM*>(&vm);
    EXPECT_EQ(nbxCast<SSystem::SEnvironment>(asMachine), static_cast<SSystem::SEnvironment*>(&vm));
    EXPECT_EQ(nbxCast<ULCZerova2::StandardVM>(asMachine),
              static_cast<ULCZerova2::StandardVM*>(&vm));
}

// A cache that keeps what it was given to read.
class RecordingCache : public S3DRenderer::ShaderBinaryCache {
public:
    // Takes at most 64 bytes, cuts the buffer to the count really read, and notes them with the
    // version: the file "CACHE" with program_ver 5 becomes "CACHE@5".
    NBXError Read(SSystem::SFileInterface* file, u32 version) override {
        std::string bytes(64, '\0');
        bytes.resize(file->Read(bytes.data(), static_cast<u32>(bytes.size())));
        reads.push_back(bytes + "@" + std::to_string(version));
        return NBX_SUCCESS;
    }
    std::vector<std::string> reads;
};

TEST(EnvironmentElements, ProgramCacheIsMadeOnceFilledAndCurrentWhileTheMachineLives) {
    const nbx_test::ScratchFolder scratch(u"nbx_env_vm_cache");
    const std::filesystem::path file = scratch.Folder() / "program_cache.bin";
    nbx_test::ScratchFolder::WriteFile(file, "CACHE");
    const std::string named = "<opengl program_cache=\"" + file.string() + "\" program_ver=\"5\"/>";
    const std::string missing =
        "<opengl program_cache=\"" + file.string() + ".none\" program_ver=\"6\"/>";

    // No renderer: no cache, and no file is read.
    {
        // Relies on no cache factory being installed at this point, which is why this part comes
        // before SetShaderBinaryCacheFactory.
        EnvironmentVM vm;
        ASSERT_EQ(Load(vm, "<vantrel>" + named + "</vantrel>"), 0);
        EXPECT_EQ(vm.GetShaderCache(), nullptr);
        EXPECT_EQ(S3DRenderer::GetCurrentShaderBinaryCache(), nullptr);
    }
    S3DRenderer::SetShaderBinaryCacheFactory(
        []() -> S3DRenderer::ShaderBinaryCache* { return new RecordingCache; });
    {
        // Two elements: one cache, read from each file that opens; it stays
        // current when the second file is missing.
        EnvironmentVM vm;
        ASSERT_EQ(Load(vm, "<vantrel>" + named + missing + "<opengl/></vantrel>"), 0);
        // The downcast holds because the factory above makes nothing but RecordingCache objects.
        auto* cache = static_cast<RecordingCache*>(vm.GetShaderCache());
        ASSERT_NE(cache, nullptr);
        // One entry for three elements: the missing file and the element without a cache path
        // cause no read. If a new cache were made for each element, this entry would be lost.
        EXPECT_EQ(cache->reads, std::vector<std::string>{"CACHE@5"});
        EXPECT_EQ(S3DRenderer::GetCurrentShaderBinaryCache(), cache);
    }
    // The machine has been destroyed at the end of the block, and its cache must not stay current
    // after it.
    EXPECT_EQ(S3DRenderer::GetCurrentShaderBinaryCache(), nullptr);
    {
        // A machine whose cache is no longer current leaves the current one.
        RecordingCache other;
        // Held by pointer so that the machine can be destroyed while the other cache still lives
        // and the current one can be looked at afterwards.
        auto vm = std::make_unique<EnvironmentVM>();
        ASSERT_EQ(Load(*vm, "<vantrel>" + named + "</vantrel>"), 0);
        S3DRenderer::SetCurrentShaderBinaryCache(&other);
        vm.reset();
        EXPECT_EQ(S3DRenderer::GetCurrentShaderBinaryCache(), &other);
        // The other cache is a local of this block, so it has to be taken out before it is
        // destroyed or the current pointer would dangle.
        S3DRenderer::SetCurrentShaderBinaryCache(nullptr);
    }
    S3DRenderer::SetShaderBinaryCacheFactory(nullptr);
}

// A frame thread of the program, asleep in the middle of its body: the saved
// state brings it back to that point (its registers and stack), and it
// finishes the body from there.
const char kFrameProgram[] =
    ".main main\n"
    ".init init\n"
    "init: move acc,0\n ret\n"
    "main: move acc,0\n ret\n"
    "body: move r5,40\n"
    "      move r1,1\n push r1\n syscall SSystem::SleepFrame\n add.sp 8\n"
    "      move r6,2\n add r5,r6\n"
    "      move r2,@global:result\n store.64 [r2],r5\n ret\n"
    "none: ret\n"
    ".section global\n"
    "result: .u64 0\n"
    "bodyObject: .u64 @global:bodyTable\n"
    "bodyTable: .u64 @code:body, @code:none, @code:none\n";

// The body puts 40 in r5, sleeps one frame, then adds 2 and stores the sum. Since r5 is set before
// the sleep and used after it, 42 in the result word shows that the registers came through, first
// in the running thread and then in the restored one.
TEST_F(EnvironmentMachine, AThreadStoppedMidFunctionResumesFromTheSavedState) {
    using namespace ULCZerova2;
    ModuleFile module(kFrameProgram);
    EnvironmentVM vm;
    ASSERT_EQ(Load(vm, Settings(module.Path())), 0);
    ASSERT_EQ(vm.LoadProgramModule(nullptr), 0);
    ASSERT_EQ(vm.RunStaticInitializer(), 0);
    // Assembled a second time for its label offsets, which ModuleFile does not keep; the same
    // source gives the same layout as the loaded module.
    const Tools::Assembly assembly = Tools::Assemble(kFrameProgram);
    // An address holds the space and the module number in its upper 32 bits and the offset in its
    // lower 32. Module number 1 and offset 8 would give (kSpaceGlobal << 24 | 1) << 32 | 8. The
    // value is widened to u64 before the last shift, as shifting a 32-bit value by 32 is
    // undefined.
    const u64 global = u64{ULCZerova2Processor::kSpaceGlobal << 24 |
                           static_cast<u32>(vm.GetProgramModule()->moduleNumber)}
                       << 32;
    const u64 bodyObject = global | assembly.labels.at("bodyObject").second;
    const u64 resultAddress = global | assembly.labels.at("result").second;
    auto* thread = static_cast<ThreadObject*>(ulc_new_object_SSystem_Thread(nullptr, 0));
    // The handle is the upper half of the reference. After the load the object is looked up by it,
    // so the test does not depend on the old pointer still being good.
    const u32 handle = static_cast<u32>(vm.NewReference(thread, 1) >> 32);
    Context& caller = vm.GetAuxContext()->context;
    // Runs the body up to its SleepFrame and then returns to the caller. r[0] tells how it
    // stopped: 5 while the thread sleeps, 0 once the body has finished.
    ASSERT_EQ(thread->BeginFrameThread(&caller, bodyObject, 256), nullptr);
    ASSERT_EQ(caller.r[0], 5u);  // asleep inside the body

    std::vector<unsigned char> record(1 << 20);
    SSystem::SMemoryReferenceFile out;
    out.Open(record.data(), static_cast<u32>(record.size()));
    ASSERT_EQ(vm.SaveState(&out), NBX_SUCCESS);
    const u32 length = static_cast<u32>(out.GetPosition());

    // The running program goes on to the end of the body.
    ASSERT_EQ(thread->ContinueFrameThread(&caller), nullptr);
    EXPECT_EQ(caller.r[0], 0u);
    auto* result = static_cast<u64*>(vm.MapPointer(resultAddress, 8));
    ASSERT_NE(result, nullptr);
    // The word is set to 0 after this check, so the first run's 42 cannot be mistaken for the
    // restored thread's.
    EXPECT_EQ(*result, 42u);
    *result = 0;

    // Back to the saved point: the restored thread finishes the same body.
    SSystem::SMemoryReferenceFile in;
    in.Open(record.data(), length);
    ASSERT_EQ(vm.LoadState(&in), NBX_SUCCESS);
    Object* object = vm.GetObject(handle);
    ASSERT_NE(object, nullptr);
    auto* restored = static_cast<ThreadObject*>(object->DynamicCast(&ThreadObject::classInfo));
    ASSERT_NE(restored, nullptr);
    // Asleep between frames: it waits for its driver, with no thread of its
    // own that would run the same context meanwhile.
    ASSERT_EQ(restored->osThread, nullptr);
    // The context and, further down, the result address are fetched again after the load; nothing
    // obtained from the machine before it is reused.
    Context& after = vm.GetAuxContext()->context;
    ASSERT_EQ(restored->ContinueFrameThread(&after), nullptr);
    EXPECT_EQ(after.r[0], 0u);
    EXPECT_EQ(*static_cast<u64*>(vm.MapPointer(resultAddress, 8)), 42u);
}

}  // namespace

// The settings' local storage is brought in before the machine starts: asked
// first unless "online" says no_confirm, and a refusal or failure ends the
// start with that result and no failure text.
TEST_F(EnvironmentMachine, LocalStorageIsPreparedBeforeTheMachineStarts) {
    const nbx_test::ScratchFolder scratch(u"nbx_env_vm_storage");
    const std::filesystem::path& dir = scratch.Folder();
    std::filesystem::create_directories(dir / "save");
    std::ofstream(dir / "hello.bin", std::ios::binary) << "hello";
    // Forward slashes on every platform, so the path can be joined with "/save" and "/hello.bin"
    // inside the settings text.
    const std::string root = dir.generic_string();
    // CRC-32 of "hello".
    const std::string storage = "<save_dir path=\"" + root +
                                "/save\"/><archive id=\"h\" path=\"hello.zgl\"><file path=\"" +
                                root + "/hello.bin\" crc=\"3610A686\" size=\"5\"/></archive>";
    // No file named gone.bin is ever written, so bringing in this archive has to fail; its crc and
    // size do not matter.
    const std::string missing = "<save_dir path=\"" + root +
                                "/save\"/><archive id=\"m\" path=\"gone.zgl\"><file path=\"" +
                                root + "/gone.bin\" crc=\"1\" size=\"1\"/></archive>";
    const std::string noConfirm = "<online no_confirm=\"true\"/>";
    struct Case {
        const char* name;
        std::string children;
        int answer;
        int result;
        size_t questions;
        bool copied;
    };
    // A refusal gives 2 and a failure 1, and neither leaves a copy. In the last case one question
    // is asked in spite of no_confirm: the setting drops the question before the start, not the
    // one that follows a missing source.
    const Case cases[] = {
        {"declined", storage, SSystem::kAnswerCancel, 2, 1, false},
        {"no_confirm", noConfirm + storage, SSystem::kAnswerOk, 0, 0, true},
        {"missing source", noConfirm + missing, SSystem::kAnswerOk, 1, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one folder: without this, the copy made by "no_confirm" would still be
        // there in the next case and be counted as its own. Removing a file that does not exist is
        // no error.
        std::filesystem::remove(dir / "save" / "hello.zgl");
        environment_test::ScriptedUi ui;
        ui.answer = c.answer;
        EnvironmentVM vm;
        // The module path leads nowhere, which does no harm here: LoadEnvironment does not open
        // the module, so the result depends on the storage alone.
        EXPECT_EQ(Load(vm, Settings("/nonexistent/program.zvm", c.children), &ui), c.result);
        EXPECT_EQ(ui.asked.size(), c.questions);
        EXPECT_EQ(vm.GetStartState(), c.result == 0 ? EnvironmentVM::kEnvironmentLoaded
                                                    : EnvironmentVM::kNothingLoaded);
        EXPECT_EQ(vm.GetErrorText().GetLength(), 0u);
        EXPECT_EQ(std::filesystem::exists(dir / "save" / "hello.zgl"), c.copied);
    }
}
