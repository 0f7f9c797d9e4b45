// The settings document: virtual-machine settings, feature lists, keys,
// texts, path variables and the update and requirement elements.
#include <gtest/gtest.h>

#include <string>

#include "environment/core/environment.h"
#include "environment/tests/support/settings_text.h"

namespace {

using SSystem::SEnvironment;
using SSystem::SString;

// Copied into a string object so that comparisons look at the characters and not at two addresses.
std::u16string SettingText(const SString& s) {
    return s.GetText();
}

// An environment whose save directory is a folder that exists, so that
// applying settings creates nothing.
class Environment : public SEnvironment {
public:
    Environment() { SetPathVariable(u"CURRENT", u"."); }
};

// One document and all the values expected from it, including those it does not mention, so a
// setting that disturbs another is noticed.
struct VmCase {
    const char* name;
    const char* document;
    bool jit;
    bool boundary;
    // Sizes are expected in bytes, although the document gives heap and stack in KiB.
    u32 heap;
    u32 maxBlock;
    u32 stack;
    // An x86 attribute narrows this mask to the named features; kAll is expected where none is
    // given or the JIT is off.
    u64 features;
};

// Every bit set, the value that stands for no restriction at all.
constexpr u64 kAll = ~u64{0};

// heap_size 100 gives 100 * 1024 = 102400. 4194303 gives 4294966272, which still fits u32; 4194304
// would be exactly 2^32, so the default 64512 is used, as for negative or unreadable values.
// init_stack_size is scaled the same way, 8 to 8192, but max_heap_block is taken in bytes. A bare
// vm element has other defaults than no vm element. "TRUE" in capitals does not count as true, and
// an empty x86 gives 0, not kAll.
const VmCase kVmCases[] = {
    {"no vm element", "<vantrel/>", false, true, 65280, 8192, 4096, kAll},
    {"bare vm element", "<vantrel><vm/></vantrel>", true, false, 64512, 8192, 4096, kAll},
    {"heap in KiB", "<vantrel><vm heap_size=\"100\"/></vantrel>", true, false, 102400, 8192, 4096,
     kAll},
    {"largest heap", "<vantrel><vm heap_size=\"4194303\"/></vantrel>", true, false, 4294966272u,
     8192, 4096, kAll},
    {"heap overflowing u32", "<vantrel><vm heap_size=\"4194304\"/></vantrel>", true, false, 64512,
     8192, 4096, kAll},
    {"negative heap", "<vantrel><vm heap_size=\"-4\" init_stack_size=\"-1\"/></vantrel>", true,
     false, 64512, 8192, 4096, kAll},
    {"stack and block", "<vantrel><vm init_stack_size=\"8\" max_heap_block=\"100000\"/></vantrel>",
     true, false, 64512, 100000, 8192, kAll},
    {"unparsable values", "<vantrel><vm heap_size=\"lots\" jit_compiler=\"TRUE\"/></vantrel>",
     false, false, 64512, 8192, 4096, kAll},
    {"x86 words", "<vantrel><vm x86=\"sse2 cmov mmx\"/></vantrel>", true, false, 64512, 8192, 4096,
     0x1A},
    {"x86 empty", "<vantrel><vm x86=\"\"/></vantrel>", true, false, 64512, 8192, 4096, 0},
    {"x86 words ignore case", "<vantrel><vm x86=\"SSE3 486\"/></vantrel>", true, false, 64512, 8192,
     4096, 0x3A},
    {"x86 stops at punctuation", "<vantrel><vm x86=\"mmx, sse3\"/></vantrel>", true, false, 64512,
     8192, 4096, 0x2},
    {"x86 ignored without JIT", "<vantrel><vm jit_compiler=\"false\" x86=\"mmx\"/></vantrel>",
     false, false, 64512, 8192, 4096, kAll},
    {"boundary on", "<vantrel><vm jit_boundary=\"true\"/></vantrel>", true, true, 64512, 8192, 4096,
     kAll},
};

TEST(EnvironmentSettings, VmElement) {
    for (const VmCase& c : kVmCases) {
        SCOPED_TRACE(c.name);
        // A new environment for each row, so no value is carried over from the one before.
        Environment environment;
        EXPECT_EQ(environment_test::LoadSettings(environment, c.document), 0);
        EXPECT_EQ(environment.IsJitCompilerEnabled(), c.jit);
        EXPECT_EQ(environment.IsJitBoundaryEnabled(), c.boundary);
        EXPECT_EQ(environment.GetHeapSize(), c.heap);
        EXPECT_EQ(environment.GetMaxHeapBlock(), c.maxBlock);
        EXPECT_EQ(environment.GetInitStackSize(), c.stack);
        EXPECT_EQ(environment.GetRequiredProcessorFeatures(), c.features);
    }
}

// Replacement is a single pass from left to right, and what cannot be resolved stays as it was
// written: unknown names, an empty name and a missing closing bracket.
TEST(EnvironmentSettings, PathVariables) {
    struct Case {
        const char16_t* text;
        const char16_t* expanded;
    };
    const Case cases[] = {
        {u"$(CURRENT)\\save", u"F:\\game\\save"},
        {u"$(NOPE)\\x", u"$(NOPE)\\x"},
        {u"$(LOOP)|$(CURRENT)", u"$(CURRENT)|F:\\game"},  // an inserted value is not expanded again
        {u"a$(CURRENT", u"a$(CURRENT"},
        {u"$(A)$(B)$(current)", u"12$(current)"},  // names are case-sensitive
        {u"$()$(CURRENT)", u"$()F:\\game"},
    };
    SEnvironment environment;
    environment.SetPathVariable(u"CURRENT", u"F:\\old");
    environment.SetPathVariable(u"CURRENT", u"F:\\game");  // replaced, not added
    environment.SetPathVariable(u"LOOP", u"$(CURRENT)");
    // B is set before A, while the text uses A first; "12" shows that the name decides and not the
    // order of setting.
    environment.SetPathVariable(u"B", u"2");
    environment.SetPathVariable(u"A", u"1");
    for (const Case& c : cases) {
        // The text is expanded in place, so each row works on its own copy.
        SString text(c.text);
        environment.ExpandPathVariables(text);
        EXPECT_EQ(SettingText(text), c.expanded)
            << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
    }
}

TEST(EnvironmentSettings, KeysAndTexts) {
    Environment environment;
    environment.SetPathVariable(u"APPDATA", u"D:\\app");
    // The document has two roots. Both hold a src and a greeting with different values, so each
    // lookup shows which root it was answered from.
    ASSERT_EQ(environment_test::LoadSettings(
                  environment,
                  "<vantrel><src>wrong.zex</src><text greeting=\"vantrel hello\"/>"
                  "<online no_confirm=\"true\"/></vantrel>"
                  "<script><src>main.zex</src><icon src=\"attr\"><src>child</src></icon>"
                  "<text><greeting>hi</greeting></text><dir>$(APPDATA)\\x</dir></script>"),
              0);
    SString out;
    // The first part of a key names the root element, so this finds main.zex and not the wrong.zex
    // under vantrel.
    ASSERT_TRUE(environment.GetSetting(out, u"script\\src"));
    EXPECT_EQ(SettingText(out), u"main.zex");
    ASSERT_TRUE(environment.GetSetting(out, u"script\\icon\\src"));
    EXPECT_EQ(SettingText(out), u"attr");  // the attribute before the child element
    ASSERT_TRUE(environment.GetSetting(out, u"script\\dir"));
    EXPECT_EQ(SettingText(out), u"D:\\app\\x");
    // A known value goes in first, to show that a failed lookup does not clear the caller's
    // string.
    out = u"kept";
    EXPECT_FALSE(environment.GetSetting(out, u"script\\missing"));
    EXPECT_EQ(SettingText(out), u"kept");
    // GetText takes the greeting from the script root; the vantrel one would have been "vantrel
    // hello".
    EXPECT_EQ(SettingText(environment.GetText(out, u"greeting", u"default")), u"hi");
    EXPECT_EQ(SettingText(environment.GetText(out, u"other", u"default")), u"default");
    // An attribute is addressed like a child element, as the last part of the key.
    ASSERT_TRUE(environment.GetSetting(out, u"vantrel\\online\\no_confirm"));
    EXPECT_EQ(SettingText(out), u"true");
}

// With a script root present, general settings come from it alone and are not filled up from
// vantrel.
TEST(EnvironmentSettings, ScriptRootWinsOverVantrel) {
    Environment environment;
    ASSERT_EQ(environment_test::LoadSettings(
                  environment,
                  "<vantrel><display caption=\"V\"/><vm/></vantrel><script><display "
                  "caption=\"S\"/></script>"),
              0);
    SString caption;
    environment.GetCaption(caption);
    EXPECT_EQ(SettingText(caption), u"S");
    // The vm element stands under vantrel. Applied, it would have turned the JIT on, as the bare
    // vm row above shows.
    EXPECT_FALSE(environment.IsJitCompilerEnabled());
    SString text;
    EXPECT_EQ(SettingText(environment.GetText(text, u"x", u"d")), u"d");
}

// Path variables are expanded in the url first, and the command line then receives the finished
// url, at both places that ask for it.
TEST(EnvironmentSettings, UpdateAndRequirement) {
    Environment environment;
    environment.SetPathVariable(u"APPDATA", u"D:\\app");
    ASSERT_EQ(environment_test::LoadSettings(
                  environment,
                  "<vantrel><update version=\"102\" url=\"http://h/$(APPDATA)/v.xml\" "
                  "auto_check=\"true\" "
                  "must_update=\"yes\" cmd=\"up.exe %(url) -v %(version) %(url)\"/>"
                  "<requirement memory=\"256\" cpu_features=\"float simd128 turbo\"/></vantrel>"),
              0);
    const SEnvironment::UpdateSettings& update = environment.GetUpdateSettings();
    EXPECT_TRUE(update.configured);
    EXPECT_TRUE(update.autoCheck);
    EXPECT_FALSE(update.noConfirm);
    // The attribute says "yes", and only "true" counts as true.
    EXPECT_FALSE(update.mustUpdate);
    EXPECT_EQ(update.currentVersion, 102);
    EXPECT_EQ(SettingText(update.url), u"http://h/D:\\app/v.xml");
    EXPECT_EQ(SettingText(update.commandLine),
              u"up.exe http://h/D:\\app/v.xml -v 102 http://h/D:\\app/v.xml");
    EXPECT_EQ(environment.GetMemoryRequirement(), 256u);
    // Three words give two bits; a word that is not known adds nothing and does not make loading
    // fail.
    EXPECT_EQ(environment.GetProcessorRequirement(), 16u | 64u);

    Environment unconfigured;
    ASSERT_EQ(
        environment_test::LoadSettings(unconfigured, "<vantrel><update version=\"3\"/></vantrel>"),
        0);
    // A version number alone does not make the update usable, so callers have to look at
    // configured before the other fields.
    EXPECT_FALSE(unconfigured.GetUpdateSettings().configured);
}

// The text breaks off after an opening bracket. Loading reports the error, but the elements
// completed before it stay in force, so a nonzero answer does not mean that nothing was changed.
TEST(EnvironmentSettings, DamagedDocumentIsAppliedAsFarAsRead) {
    Environment environment;
    EXPECT_NE(environment_test::LoadSettings(
                  environment, "<vantrel><display caption=\"C\"/><vm heap_size=\"1\"/><"),
              0);
    SString caption;
    environment.GetCaption(caption);
    EXPECT_EQ(SettingText(caption), u"C");
    // heap_size 1 is 1 KiB, so the vm element was applied and not just the caption.
    EXPECT_EQ(environment.GetHeapSize(), 1024u);
}

TEST(EnvironmentSettings, ResetKeepsCaptionAndBaseFolder) {
    Environment environment;
    ASSERT_EQ(environment_test::LoadSettings(environment,
                                             "<vantrel><display caption=\"C\"/><vm/></vantrel>"),
              0);
    // Set after loading, so it does not come from the document and is there just to see whether
    // the reset leaves it alone.
    environment.SetBaseFolder(u"F:\\base");
    environment.ResetSettings();
    SString caption, path;
    environment.GetCaption(caption);
    EXPECT_EQ(SettingText(caption), u"C");
    // The bare vm element had turned the JIT on, so false shows that the reset undid it.
    EXPECT_FALSE(environment.IsJitCompilerEnabled());
    // The reset also gives up the save directory; settings have to be loaded again before one is
    // available.
    EXPECT_EQ(environment.GetSaveDirectoryOpener(), nullptr);
    environment.MakeBasePath(path, u"data\\a.txt");
    // The base folder is joined to the relative path with a backslash that neither of them
    // contained at the seam.
    EXPECT_EQ(SettingText(path), u"F:\\base\\data\\a.txt");
}

}  // namespace
