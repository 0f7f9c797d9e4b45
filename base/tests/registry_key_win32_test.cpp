/*
 * Checks ERegistryKey against the live registry, comparing what it writes and reads with direct
 * wide Win32 calls. The RegistryKeyTest fixture makes a fresh key for each test and holds key_
 * open on it, so a test can plant values with RegSetValueExW or inspect stored bytes through
 * ReadRaw without relying on the class under test. ToAnsi and FromAnsi convert between the UTF-16
 * paths and the narrow overloads. AnsiCanSpell tells whether the current code page has the
 * characters a test needs; such a test skips itself otherwise, so what gets covered depends on the
 * machine's code page.
 */
#include <windows.h>

#include "base/registry/registry_key.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/platform/platform.h"
#include "base/platform/wide_cast.h"

namespace {

using nbx::platform::AsWide;

// The first call has no buffer and returns the size to reserve; the second converts and returns
// the final length. That length must leave out the terminator because callers append to the
// result: a NUL kept at the end would cut AnsiPath() + "\\NoSuchKey" short once it is passed on as
// c_str().
std::string ToAnsi(const std::u16string& text) {
    std::string out(nbx::platform::WideToAnsi(text.c_str(), -1, nullptr, 0), '\0');
    out.resize(nbx::platform::WideToAnsi(text.c_str(), -1, out.data(), out.size()));
    return out;
}

std::u16string FromAnsi(const std::string& text) {
    std::u16string out(nbx::platform::AnsiToWide(text.c_str(), -1, nullptr, 0), u'\0');
    out.resize(nbx::platform::AnsiToWide(text.c_str(), -1, out.data(), out.size()));
    return out;
}

// True when the ANSI code page spells the text exactly.
bool AnsiCanSpell(const std::u16string& text) {
    // A character missing from the code page is replaced on the way out, so the text that comes
    // back differs from the original.
    return FromAnsi(ToAnsi(text)) == text;
}

// The value's type and bytes, read with the wide call directly.
bool ReadRaw(HKEY key, const std::u16string& name, DWORD* type, std::string* data) {
    // The first query passes no buffer and learns the size in bytes; the second fetches the data.
    // A stored terminator stays in the result, so callers can compare exact byte counts.
    DWORD size = 0;
    if (RegQueryValueExW(key, AsWide(name), nullptr, type, nullptr, &size) != ERROR_SUCCESS)
        return false;
    data->assign(size, '\0');
    return RegQueryValueExW(key, AsWide(name), nullptr, type, reinterpret_cast<BYTE*>(data->data()),
                            &size) == ERROR_SUCCESS;
}

// A key of its own under HKEY_CURRENT_USER\Software for each test, with a
// subkey whose name is Japanese; deleted with everything below it.
class RegistryKeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and tick count keep the name apart from keys of other runs, including one
        // left behind by a run that was killed.
        const std::string name = "Software\\NBXRegistryTest_" +
                                 std::to_string(GetCurrentProcessId()) + "_" +
                                 std::to_string(GetTickCount64());
        path_ = FromAnsi(name);
        japanesePath_ = path_ + u"\\" + kJapaneseKey;
        HKEY key;
        // RegCreateKeyExW also makes missing parents, so this one call creates both path_ and the
        // Japanese subkey. The handle it returns is for the subkey, which is why path_ is opened
        // separately for key_.
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, AsWide(japanesePath_), 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(key);
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, AsWide(path_), 0, KEY_ALL_ACCESS, &key_),
                  ERROR_SUCCESS);
    }
    void TearDown() override {
        // TearDown also runs after a failed assertion in SetUp, when key_ may still be null.
        if (key_)
            RegCloseKey(key_);
        // The handle is closed before this because a deleted key lingers until its last handle is
        // closed.
        RegDeleteTreeW(HKEY_CURRENT_USER, AsWide(path_));
        HKEY gone;
        EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, AsWide(path_), 0, KEY_READ, &gone),
                  ERROR_SUCCESS);
    }

    std::string AnsiPath() const { return ToAnsi(path_); }

    static constexpr const char16_t* kJapaneseKey = u"日本語のキー";
    std::u16string path_;
    std::u16string japanesePath_;
    HKEY key_ = nullptr;
};

TEST(RegistryCodePageTest, RunsUnderTheExpectedCodePage) {
    const char* expected = std::getenv("NBX_EXPECT_CODEPAGE");
    // With NBX_EXPECT_CODEPAGE=932 the process must really run under 932. Without this check a
    // wrongly configured run would pass quietly, since the tests tied to a code page would just
    // skip.
    if (!expected)
        GTEST_SKIP() << "no code page asked for";
    EXPECT_EQ(GetACP(), static_cast<UINT>(std::atoi(expected)));
}

TEST_F(RegistryKeyTest, ClassRecordAndClosedState) {
    ERegistryKey key;
    EXPECT_STREQ(key.GetClassName(), "ERegistryKey");
    EXPECT_FALSE(key.IsOpen());
    // On an object that was never opened a write fails, a read hands back the default, a null
    // default reads as empty text, and Close() has to be harmless.
    EXPECT_EQ(key.SetStringValue("Name", "text"), NBX_FAILURE);
    EXPECT_EQ(std::string(key.GetStringValue("Name", "fallback").GetText()), "fallback");
    EXPECT_TRUE(key.GetStringValue("Name", nullptr).IsEmpty());
    key.Close();
}

TEST_F(RegistryKeyTest, WriteThenReadBackAfterReopening) {
    {
        // The inner scope destroys this object before the values are read back through another
        // one, so they have to come from the registry.
        ERegistryKey key;
        ASSERT_EQ(key.Open(HKEY_CURRENT_USER, AnsiPath().c_str(), KEY_ALL_ACCESS), NBX_SUCCESS);
        EXPECT_TRUE(key.IsOpen());
        EXPECT_EQ(key.SetStringValue("InstallLocation", "C:\\Games\\Title"), NBX_SUCCESS);
        EXPECT_EQ(key.SetStringValue("DisplayVersion", "1.02"), NBX_SUCCESS);
    }
    DWORD type = 0;
    std::string raw;
    ASSERT_TRUE(ReadRaw(key_, u"InstallLocation", &type, &raw));
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    // The narrow text has 14 characters but is stored as UTF-16: 15 units of 2 bytes, 30 in all.
    EXPECT_EQ(raw.size(), (14u + 1u) * 2u);  // the text and its terminator

    ERegistryKey key;
    ASSERT_EQ(key.Open(HKEY_CURRENT_USER, AnsiPath().c_str(), KEY_READ), NBX_SUCCESS);
    EXPECT_EQ(std::string(key.GetStringValue("InstallLocation", "").GetText()), "C:\\Games\\Title");
    EXPECT_EQ(std::string(key.GetStringValue("DisplayVersion", nullptr).GetText()), "1.02");
    // A missing value gives the default.
    EXPECT_EQ(std::string(key.GetStringValue("Missing", "abc").GetText()), "abc");
    EXPECT_TRUE(key.GetStringValue("Missing", nullptr).IsEmpty());
    // The access mask is passed through: a read-only key refuses writes.
    EXPECT_EQ(key.SetStringValue("InstallLocation", "elsewhere"), NBX_FAILURE);
    // The refused write must leave the stored value as it was.
    EXPECT_EQ(std::string(key.GetStringValue("InstallLocation", "").GetText()), "C:\\Games\\Title");
}

TEST_F(RegistryKeyTest, OpenClosesTheOldKeyEvenWhenTheNewOpenFails) {
    ERegistryKey key;
    ASSERT_EQ(key.Open(HKEY_CURRENT_USER, AnsiPath().c_str(), KEY_ALL_ACCESS), NBX_SUCCESS);
    // This value makes the later read telling: if the old handle survived the failed open, the
    // result would be "x" and not "closed".
    ASSERT_EQ(key.SetStringValue("Value", "x"), NBX_SUCCESS);
    const std::string missing = AnsiPath() + "\\NoSuchKey";
    EXPECT_EQ(key.Open(HKEY_CURRENT_USER, missing.c_str(), KEY_READ), NBX_FAILURE);
    EXPECT_FALSE(key.IsOpen());
    EXPECT_EQ(std::string(key.GetStringValue("Value", "closed").GetText()), "closed");
    // And a good open afterwards works again.
    ASSERT_EQ(key.Open(HKEY_CURRENT_USER, AnsiPath().c_str(), KEY_READ), NBX_SUCCESS);
    EXPECT_EQ(std::string(key.GetStringValue("Value", "").GetText()), "x");
}

TEST_F(RegistryKeyTest, EmptyTextWritesOnlyTheTerminator) {
    ERegistryKey key;
    ASSERT_EQ(key.Open(HKEY_CURRENT_USER, AnsiPath().c_str(), KEY_ALL_ACCESS), NBX_SUCCESS);
    ASSERT_EQ(key.SetStringValue("Empty", ""), NBX_SUCCESS);
    // Null text is written just like empty text; it neither fails nor skips the value.
    ASSERT_EQ(key.SetStringValue("Null", nullptr), NBX_SUCCESS);
    for (const char16_t* name : {u"Empty", u"Null"}) {
        DWORD type = 0;
        std::string raw;
        ASSERT_TRUE(ReadRaw(key_, name, &type, &raw));
        EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
        EXPECT_EQ(raw, std::string(2, '\0'));  // one UTF-16 NUL
    }
    // The value exists, so its empty text wins over the default, which is for missing values.
    EXPECT_TRUE(key.GetStringValue("Empty", "default").IsEmpty());
}

TEST_F(RegistryKeyTest, ValuesWrittenByOthersAreReadWhole) {
    // Without terminator, longer than the first guess of 256 bytes, and of
    // types other than text.
    const std::u16string noTerminator = u"abc";
    // Six bytes are the three UTF-16 units alone, so the reader has to end the text itself.
    RegSetValueExW(key_, L"NoNul", 0, REG_SZ, reinterpret_cast<const BYTE*>(noTerminator.data()),
                   6);
    // With its terminator this takes 1001 units, or 2002 bytes.
    const std::u16string longText(1000, u'L');
    RegSetValueExW(key_, L"Long", 0, REG_SZ, reinterpret_cast<const BYTE*>(longText.c_str()),
                   static_cast<DWORD>((longText.size() + 1) * 2));
    // Bytes of a type other than text come back from the narrow read as they are. The std::string
    // built from GetText() stops at the first zero, hence "ab" here and, for the bytes 41 42 43 00
    // below, "ABC".
    const BYTE binary[] = {'a', 'b', 0, 'c', 'd'};
    RegSetValueExW(key_, L"Binary", 0, REG_BINARY, binary, sizeof binary);
    const DWORD number = 0x00434241;  // "ABC" in little-endian bytes
    RegSetValueExW(key_, L"Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                   sizeof number);
    // The literal's own terminator follows the written one, which gives the double NUL that ends a
    // REG_MULTI_SZ list. Only the first string is expected back.
    const char16_t multi[] = u"first\0second\0";
    RegSetValueExW(key_, L"Multi", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(multi),
                   sizeof multi);

    ERegistryKey key;
    ASSERT_EQ(key.Open(HKEY_CURRENT_USER, AnsiPath().c_str(), KEY_READ), NBX_SUCCESS);
    struct Case {
        const char* name;
        std::string expected;
    };
    const Case cases[] = {
        {"NoNul", "abc"},   {"Long", std::string(1000, 'L')}, {"Binary", "ab"}, {"Number", "ABC"},
        {"Multi", "first"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::string(key.GetStringValue(c.name, "default").GetText()), c.expected)
            << c.name;
    }
    EXPECT_EQ(std::u16string(key.GetStringValue(u"NoNul", u"default").GetText()), u"abc");
    EXPECT_EQ(std::u16string(key.GetStringValue(u"Long", u"").GetText()), longText);
}

TEST_F(RegistryKeyTest, WideNamesReachWhatTheCodePageCannotSpell) {
    const std::u16string valueName = u"インストール先";
    const std::u16string text = u"C:\\ゲーム\\タイトル";
    {
        ERegistryKey key;
        ASSERT_EQ(key.Open(HKEY_CURRENT_USER, japanesePath_.c_str(), KEY_ALL_ACCESS), NBX_SUCCESS);
        // Wrapping the text in EWideString passes name and value both in wide form, so no
        // character goes through the code page.
        EXPECT_EQ(key.SetStringValue(valueName.c_str(), EWideString(text.c_str())), NBX_SUCCESS);
        EXPECT_EQ(std::u16string(key.GetStringValue(u"なし", u"既定").GetText()), u"既定");
    }
    HKEY check;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, AsWide(japanesePath_), 0, KEY_READ, &check),
              ERROR_SUCCESS);
    DWORD type = 0;
    std::string raw;
    // An ASSERT would return from the test here and leave the handle in check open.
    EXPECT_TRUE(ReadRaw(check, valueName, &type, &raw));
    RegCloseKey(check);
    // The expected bytes include the terminator, which c_str() guarantees right after the last
    // unit.
    EXPECT_EQ(raw, std::string(reinterpret_cast<const char*>(text.c_str()), (text.size() + 1) * 2));

    ERegistryKey key;
    ASSERT_EQ(key.Open(HKEY_CURRENT_USER, japanesePath_.c_str(), KEY_READ), NBX_SUCCESS);
    EXPECT_EQ(std::u16string(key.GetStringValue(valueName.c_str(), u"").GetText()), text);
}

TEST_F(RegistryKeyTest, NarrowJapaneseNamesUnderAJapaneseCodePage) {
    const std::u16string valueName = u"インストール先";
    const std::u16string text = u"D:\\ゲーム";
    // All three texts must survive the code page, since a single replaced character would open
    // another key or store another value.
    if (!AnsiCanSpell(kJapaneseKey) || !AnsiCanSpell(valueName) || !AnsiCanSpell(text))
        GTEST_SKIP() << "code page " << GetACP() << " cannot spell the names";
    const std::string path = ToAnsi(japanesePath_);
    {
        ERegistryKey key;
        ASSERT_EQ(key.Open(HKEY_CURRENT_USER, path.c_str(), KEY_ALL_ACCESS), NBX_SUCCESS);
        EXPECT_EQ(key.SetStringValue(ToAnsi(valueName).c_str(), ToAnsi(text).c_str()), NBX_SUCCESS);
    }
    // Stored as the same UTF-16 text that the wide form writes.
    ERegistryKey wide;
    ASSERT_EQ(wide.Open(HKEY_CURRENT_USER, japanesePath_.c_str(), KEY_READ), NBX_SUCCESS);
    EXPECT_EQ(std::u16string(wide.GetStringValue(valueName.c_str(), u"").GetText()), text);

    ERegistryKey key;
    ASSERT_EQ(key.Open(HKEY_CURRENT_USER, path.c_str(), KEY_READ), NBX_SUCCESS);
    EXPECT_EQ(std::string(key.GetStringValue(ToAnsi(valueName).c_str(), "").GetText()),
              ToAnsi(text));
}

TEST_F(RegistryKeyTest, NarrowTextOfTheWesternCodePage) {
    // Code page 932, for one, has no accented Latin letters, so the round trip fails there and the
    // test skips.
    const std::u16string text = u"Café Crème";
    if (!AnsiCanSpell(text))
        GTEST_SKIP() << "code page " << GetACP() << " cannot spell it";
    ERegistryKey key;
    ASSERT_EQ(key.Open(HKEY_CURRENT_USER, AnsiPath().c_str(), KEY_ALL_ACCESS), NBX_SUCCESS);
    ASSERT_EQ(key.SetStringValue("Western", ToAnsi(text).c_str()), NBX_SUCCESS);
    EXPECT_EQ(std::string(key.GetStringValue("Western", "").GetText()), ToAnsi(text));
    // The narrow read alone would also match if neither direction converted anything; the wide
    // read shows that real UTF-16 was stored.
    EXPECT_EQ(std::u16string(key.GetStringValue(u"Western", u"").GetText()), text);
}

}  // namespace
