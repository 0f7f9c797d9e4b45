// Command lines that test the splitting and quoting rules, shared by the
// portable tests and the comparison with the system's own splitter.
#pragma once

#include <string>
#include <vector>

namespace nbx_test {

using Arguments = std::vector<std::u16string>;

struct SplitCase {
    const char16_t* text;
    Arguments arguments;
};

inline const SplitCase kSplitCases[] = {
    {u"", {}},
    {u"   \t ", {}},
    {u"a b\tc", {u"a", u"b", u"c"}},
    {u"\"abc\" d e", {u"abc", u"d", u"e"}},
    {u"a\\\\\\b d\"e f\"g h", {u"a\\\\\\b", u"de fg", u"h"}},
    {u"a\\\\\\\"b c d", {u"a\\\"b", u"c", u"d"}},
    {u"a\\\\\\\\\"b c\" d e", {u"a\\\\b c", u"d", u"e"}},
    {u"\"\" x", {u"", u"x"}},
    {u"\"unterminated text", {u"unterminated text"}},
    {u"C:\\Program Files\\x", {u"C:\\Program", u"Files\\x"}},
    {u"\"C:\\Program Files\\\\\" next", {u"C:\\Program Files\\", u"next"}},
};

inline const Arguments kAwkwardArguments = {
    u"",
    u" ",
    u"plain",
    u"two words",
    u"\"",
    u"\\",
    u"a\\",
    u"a\\\\",
    u"\\\"",
    u"a\"b\\\"c",
    u"tab\there",
    u"trailing \\\\",
    u"\"\"\"",
    u"x;y $HOME",
    u"%PATH% & |",
    u"日本語 テキスト",
    u"\\\\server\\share\\",
};

}  // namespace nbx_test
