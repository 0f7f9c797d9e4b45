// SRegistryKey on a key of its own under HKEY_CURRENT_USER\Software.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/platform/wide_cast.h"
#include "runtime/system/registry_key.h"

// After the engine headers, whose GetClassName it would rename.
#include <windows.h>
#undef GetClassName  // the engine's, not the Win32 macro

namespace {

using nbx::platform::AsWide;

using namespace SSystem;

// A key of the process's own: the test runs under two code pages at once.
const char16_t* TestKey() {
    // The key name is built on the first call and kept in a static, so the returned pointer stays
    // valid after each call. Process 1234 gets Software\nbx_registry_key_test_1234.
    static const std::u16string key = [] {
        std::u16string name = u"Software\\nbx_registry_key_test_";
        for (char digit : std::to_string(GetCurrentProcessId()))
            name += static_cast<char16_t>(digit);
        return name;
    }();
    return key.c_str();
}

// Writes through the Win32 call rather than SRegistryKey, so the reads are checked against
// independently stored data. The byte count decides whether the closing zero is stored: "no end"
// is 12 bytes without it and 14 with it. A failed ASSERT returns from this helper only; the caller
// goes on.
void WriteValue(HKEY key, const char16_t* name, DWORD type, const std::u16string& units,
                bool withTerminator) {
    const DWORD bytes =
        static_cast<DWORD>((units.size() + (withTerminator ? 1 : 0)) * sizeof(char16_t));
    ASSERT_EQ(RegSetValueExW(key, AsWide(name), 0, type,
                             reinterpret_cast<const BYTE*>(units.c_str()), bytes),
              ERROR_SUCCESS);
}

// Copies the texts from index from onwards and sorts them, because the registry promises no order
// of enumeration.
std::vector<std::u16string> Names(const SObjectArray<SString>& names, u32 from = 0) {
    std::vector<std::u16string> out;
    for (u32 i = from; i < names.GetLength(); ++i)
        out.emplace_back(names[i]->GetText());
    std::sort(out.begin(), out.end());
    return out;
}

class RegistryKeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Removes what an earlier run with the same process id may have left. The result is
        // ignored because normally there is no such key.
        RegDeleteTreeW(HKEY_CURRENT_USER, AsWide(TestKey()));
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, AsWide(TestKey()), 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &root, nullptr),
                  ERROR_SUCCESS);
        HKEY child = nullptr;
        for (const char16_t* name : {u"beta", u"alpha"}) {
            ASSERT_EQ(RegCreateKeyExW(root, AsWide(name), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                      &child, nullptr),
                      ERROR_SUCCESS);
            // Only alpha gets a value; beta stays without values and sub-keys for the enumeration
            // test.
            if (std::u16string(name) == u"alpha")
                WriteValue(child, u"Only", REG_SZ, u"in alpha", true);
            RegCloseKey(child);
        }
        WriteValue(root, u"Terminated", REG_SZ, u"C:\\Games\\雲窓", true);
        // The registry stores the 12 bytes as given, so the reader itself has to end the text.
        WriteValue(root, u"Unterminated", REG_SZ, u"no end", false);
        // The explicit length 12 is 5 units, the inner zero and 6 more. Without it the string
        // would end at "first".
        WriteValue(root, u"Cut", REG_MULTI_SZ, std::u16string(u"first\0second", 12), true);
        // Stores just the terminator, two bytes, so the value exists but has no text.
        WriteValue(root, u"Empty", REG_SZ, u"", true);
    }
    void TearDown() override {
        // Closed before the delete, since Windows keeps a deleted key until its last handle is
        // closed.
        RegCloseKey(root);
        EXPECT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, AsWide(TestKey())), ERROR_SUCCESS);
        HKEY gone = nullptr;
        EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, AsWide(TestKey()), 0, KEY_READ, &gone),
                  ERROR_SUCCESS);
    }

    // Opened by SetUp and closed by TearDown; the tests write through it while SRegistryKey reads
    // through a handle of its own.
    HKEY root = nullptr;
};

TEST_F(RegistryKeyTest, ReadsValuesAsTextAndMissingOnesAsEmpty) {
    SRegistryKey key;
    EXPECT_STREQ(key.GetClassName(), "SSystem::SRegistryKey");
    EXPECT_FALSE(key.IsOpen());
    ASSERT_EQ(key.Open(HKEY_CURRENT_USER, TestKey(), KEY_READ), NBX_SUCCESS);
    EXPECT_TRUE(key.IsOpen());

    EXPECT_EQ(std::u16string(key.GetStringValue(u"Terminated").GetText()), u"C:\\Games\\雲窓");
    EXPECT_EQ(std::u16string(key.GetStringValue(u"Unterminated").GetText()), u"no end");
    EXPECT_EQ(std::u16string(key.GetStringValue(u"Cut").GetText()), u"first");
    EXPECT_EQ(key.GetStringValue(u"Empty").GetLength(), 0u);
    // A missing value is a null string, while the stored empty one above is checked by its length
    // of 0.
    const SString missing = key.GetStringValue(u"NoSuchValue");
    EXPECT_TRUE(missing.IsNull());
}

TEST_F(RegistryKeyTest, ListsSubKeysAndValueNamesAppendingToTheArray) {
    SRegistryKey key;
    ASSERT_EQ(key.Open(HKEY_CURRENT_USER, TestKey(), KEY_READ), NBX_SUCCESS);
    SObjectArray<SString> names;
    EXPECT_GE(names.Add(new SString(u"kept")), 0);
    EXPECT_EQ(key.EnumSubKeys(names), NBX_SUCCESS);
    ASSERT_EQ(names.GetLength(), 3u);
    EXPECT_EQ(std::u16string(names[0]->GetText()), u"kept");
    // Starts at 1 to skip "kept", which was in the array before the call.
    EXPECT_EQ(Names(names, 1), (std::vector<std::u16string>{u"alpha", u"beta"}));

    SObjectArray<SString> values;
    EXPECT_EQ(key.EnumValueNames(values), NBX_SUCCESS);
    EXPECT_EQ(Names(values),
              (std::vector<std::u16string>{u"Cut", u"Empty", u"Terminated", u"Unterminated"}));

    // A key without sub-keys leaves the array as it was.
    ASSERT_EQ(
        key.Open(HKEY_CURRENT_USER, (std::u16string(TestKey()) + u"\\beta").c_str(), KEY_READ),
        NBX_SUCCESS);
    EXPECT_EQ(key.EnumSubKeys(names), NBX_SUCCESS);
    EXPECT_EQ(names.GetLength(), 3u);
}

TEST_F(RegistryKeyTest, ReopeningSwitchesKeysAndAFailedOpenLeavesItClosed) {
    SRegistryKey key;
    ASSERT_EQ(key.Open(HKEY_CURRENT_USER, TestKey(), KEY_READ), NBX_SUCCESS);
    EXPECT_EQ(std::u16string(key.GetStringValue(u"Unterminated").GetText()), u"no end");
    ASSERT_EQ(
        key.Open(HKEY_CURRENT_USER, (std::u16string(TestKey()) + u"\\alpha").c_str(), KEY_READ),
        NBX_SUCCESS);
    EXPECT_EQ(std::u16string(key.GetStringValue(u"Only").GetText()), u"in alpha");
    // This value exists in the first key but not in alpha, so a null answer shows that the old key
    // is no longer read.
    EXPECT_TRUE(key.GetStringValue(u"Unterminated").IsNull());

    // A value written after opening is read by the open key.
    WriteValue(root, u"Later", REG_SZ, u"written later", true);
    ASSERT_EQ(key.Open(HKEY_CURRENT_USER, TestKey(), KEY_READ), NBX_SUCCESS);
    EXPECT_EQ(std::u16string(key.GetStringValue(u"Later").GetText()), u"written later");

    EXPECT_EQ(key.Open(HKEY_CURRENT_USER, u"Software\\nbx_registry_key_test\\missing", KEY_READ),
              NBX_FAILURE);
    EXPECT_FALSE(key.IsOpen());
    // "Later" exists in the key that was open before, so null shows that the failed open did not
    // fall back to it.
    EXPECT_TRUE(key.GetStringValue(u"Later").IsNull());
    SObjectArray<SString> names;
    // Enumerating a closed key succeeds and adds nothing, so the result code does not tell it from
    // a key without sub-keys.
    EXPECT_EQ(key.EnumSubKeys(names), NBX_SUCCESS);
    EXPECT_EQ(names.GetLength(), 0u);
}

}  // namespace
