// Round trips of random element trees: whatever the writer writes, the
// reader reads back as the same tree (tags, sorted attributes, text runs,
// comments), in every mode and encoding, and writing that tree again gives
// the same bytes. Texts mix ASCII, the characters the formats escape, blanks
// and line breaks, Japanese, and characters beyond the first plane.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/encoding/encoding.h"
#include "base/tests/description_test_util.h"
#include "base/xml/description.h"

namespace {

using description_test::Dump;
using description_test::ReadBytes;
using description_test::RecordingDescription;
using description_test::WriteBytes;

class TreeMaker {
public:
    TreeMaker(unsigned seed, bool beyondFirstPlane)
        : random_(seed), beyondFirstPlane_(beyondFirstPlane) {}

    EDescription* Document() {
        EDescription* root = new EDescription();
        AddChildren(*root, 0, 1 + Pick(4));
        return root;
    }

private:
    u32 Pick(u32 n) { return std::uniform_int_distribution<u32>(0, n - 1)(random_); }

    void AppendFrom(std::u16string& out, const std::u16string& pool) {
        out += pool[Pick(static_cast<u32>(pool.size()))];
    }
    // Japanese (hiragana, katakana, kanji, a half-width katakana, the long
    // vowel mark), or a surrogate pair when that is allowed.
    void AppendJapanese(std::u16string& out) {
        if (beyondFirstPlane_ && Pick(4) == 0) {
            out += Pick(2) ? u"\U0001F600" : u"\U00020B9F";
            return;
        }
        AppendFrom(out, u"あいうアイウ漢字本日ｱー");
    }

    std::u16string Name() {
        std::u16string name;
        if (Pick(3) == 0) {
            AppendJapanese(name);
        } else {
            AppendFrom(name, u"abcxyzABCXYZ_");
        }
        for (u32 n = Pick(6); n > 0; --n) {
            if (Pick(4) == 0) {
                AppendJapanese(name);
            } else {
                AppendFrom(name, u"abcz09-.:_");
            }
        }
        return name;
    }

    // Any text the element tree can hold in a value or a text run.
    std::u16string Text(u32 minimum) {
        std::u16string text;
        for (u32 n = minimum + Pick(12); n > 0; --n) {
            switch (Pick(4)) {
                case 0:
                    AppendJapanese(text);
                    break;
                case 1:
                    AppendFrom(text, u"&<>\"'\\;# \t\n\r\x01\x1F");
                    break;
                default:
                    AppendFrom(text, u"abcXYZ019AFaf%=/!?-");
                    break;
            }
        }
        return text;
    }

    void AddChildren(EDescription& parent, int depth, u32 count) {
        bool lastWasText = false;
        for (u32 i = 0; i < count; ++i) {
            const u32 kind = Pick(20);
            if (kind < 5 && !lastWasText) {
                // Text runs are never empty and never adjacent: the reader
                // joins what stands between two tags into one run.
                EDescription* run = new EDescription();
                run->SetText(Text(1).c_str());
                parent.AddContent(run);
                lastWasText = true;
                continue;
            }
            lastWasText = false;
            if (kind < 8) {
                EDescription* comment = new EDescription();
                comment->SetTag(u"!--");
                std::u16string body;
                for (u32 n = Pick(8); n > 0; --n) {
                    if (Pick(3) == 0) {
                        AppendJapanese(body);
                    } else {
                        AppendFrom(body, u"ab <&\n\"");
                    }
                }
                comment->SetText((u"!--" + body + u"-->").c_str());
                parent.AddContent(comment);
                continue;
            }
            EDescription* element = new EDescription();
            element->SetTag(Name().c_str());
            for (u32 n = Pick(4); n > 0; --n)
                element->SetAttrString(Name().c_str(), Text(0).c_str());
            if (depth < 5 && Pick(3) != 0)
                AddChildren(*element, depth + 1, Pick(4));
            parent.AddContent(element);
        }
    }

    std::mt19937 random_;
    bool beyondFirstPlane_;
};

struct Format {
    int mode;
    int encoding;
    bool beyondFirstPlane;
};

class DescriptionRoundTrip : public ::testing::TestWithParam<Format> {};

TEST_P(DescriptionRoundTrip, RandomTreesComeBackUnchanged) {
    const Format format = GetParam();
    for (unsigned seed = 1; seed <= 150; ++seed) {
        TreeMaker maker(seed * 7919u + static_cast<unsigned>(format.mode * 10 + format.encoding),
                        format.beyondFirstPlane);
        EDescription* tree = maker.Document();
        const int indent = static_cast<int>(seed % 3);
        const std::string bytes = WriteBytes(*tree, indent, format.mode, format.encoding);
        RecordingDescription back;
        ASSERT_EQ(ReadBytes(back, bytes, format.mode, format.encoding), 0) << seed;
        EXPECT_TRUE(back.errors.empty()) << seed;
        EXPECT_TRUE(back.warnings.empty()) << seed;
        ASSERT_EQ(Dump(back), Dump(*tree)) << "seed " << seed << "\n" << bytes;
        EXPECT_EQ(WriteBytes(back, indent, format.mode, format.encoding), bytes) << seed;
        delete tree;
    }
}

INSTANTIATE_TEST_SUITE_P(
    ModesAndEncodings, DescriptionRoundTrip,
    ::testing::Values(Format{0, NBX_ENCODING_UTF8, true}, Format{1, NBX_ENCODING_UTF8, true},
                      Format{2, NBX_ENCODING_UTF8, true}, Format{2, NBX_ENCODING_UTF16, true},
                      Format{1, NBX_ENCODING_UTF16, true}, Format{2, NBX_ENCODING_SHIFT_JIS, false},
                      Format{0, NBX_ENCODING_EUCJP, false},
                      Format{2, NBX_ENCODING_ISO2022JP, false}),
    [](const ::testing::TestParamInfo<Format>& info) {
        return "Mode" + std::to_string(info.param.mode) + "Encoding" +
               std::to_string(info.param.encoding);
    });

}  // namespace
