// Text styles (XML readers, stored form, face lists) and the text sprite,
// rendered with the bitmap test font.
#include "sprite/text/sprite_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "graphics/object/image_holder.h"
#include "runtime/xml/xml_document.h"
#include "sprite/sprite_registration.h"
#include "sprite/tests/support/sprite_fixtures.h"
#include "testing/letter_test_font.h"
#include "testing/memory_file.h"

namespace {

using SSystem::SString;
using SSystem::SXMLDocument;
using ZerovaGL::ZGLSpriteText;
using TextStyle = ZGLSpriteText::TextStyle;

// The first element of a document read from the text.
class Xml {
public:
    // The memory file lives only as long as this constructor, so the whole document has to be read
    // here. The result is dropped; a document without an element shows up as a null Root().
    explicit Xml(const std::string& text) {
        nbx_test::MemoryFile file(std::vector<u8>(text.begin(), text.end()));
        (void)document.Read(&file, &document);
    }
    // Skips children that are not elements and gives null if there is no element. The element
    // belongs to the document, so it may be used only while this object lives.
    const SXMLDocument* Root() const {
        for (u32 i = 0; i < document.GetChildCount(); ++i)
            if (document.GetChildAt(i)->GetKind() == SXMLDocument::typeElement)
                return document.GetChildAt(i);
        return nullptr;
    }

private:
    SXMLDocument document;
};

// The inclusive edges 0 to 99 make a box of 100 by 100. The size is left at its default, which the
// font test below expects to be 16.
TextStyle TestStyle() {
    TextStyle s;
    s.font.strFace = SString(nbx_test::kLetterTestFace);
    s.context.rectWritable = {0, 0, 99, 99};
    return s;
}

class SpriteTextTest : public ::testing::Test {
protected:
    // Runs before each test, so both registrations have to succeed again when several tests share
    // a process. A failed assertion here keeps the test body from running.
    void SetUp() override {
        ASSERT_TRUE(nbx_test::RegisterLetterTestFont());
        ASSERT_EQ(0, ZerovaGL::zglRegisterSpriteClasses());
    }
};

// The result holds alpha and colour scaled by (256 - transparency) / 256, rounded down. An
// attribute that is not given is taken from the value already in the variable.
TEST_F(SpriteTextTest, ReadColorPremultipliesByTransparency) {
    struct Case {
        u32 start;
        const char* attributes;
        u32 expected;
    };
    // With transparency 128 the factor is 128/256: 0xFF becomes 0x7F, 0x80 becomes 0x40 and 0x40
    // becomes 0x20. With 64 it is 192/256, so 0xFF becomes 0xBF. In the last row the old alpha 128
    // gives t = 255 - 128 = 127, and the blue 0xFF scaled by 129/256 is 0x80.
    const Case cases[] = {
        {0, R"(color="0")", 0},                            // alpha 0: transparency 256
        {0, R"(color="0" transparency="0")", 0xFF000000},  // opaque black
        {0, R"(color="0xFF8040" transparency="0")", 0xFFFF8040},
        {0, R"(color="0xFF8040" transparency="128")", 0x7F7F4020},
        {0, R"(color="0xFF8040" transparency="256")", 0},
        {0, R"(color="0xFF8040" transparency="-5")", 0xFFFF8040},  // clamped
        {0xFFFFFFFF, R"(transparency="64")", 0xBFBFBFBF},
        {0xFF123456, "", 0xFF123456},                     // nothing given: kept
        {0x80808080, R"(color="0x0000FF")", 0x80000080},  // alpha 128 kept: t = 127
    };
    for (const Case& k : cases) {
        Xml xml(std::string("<text ") + k.attributes + "/>");
        // ReadColor both reads and writes this variable, so it has to hold the start value before
        // the call.
        u32 argb = k.start;
        ZGLSpriteText::ReadColor(&argb, xml.Root());
        EXPECT_EQ(k.expected, argb) << k.attributes;
    }
}

TEST_F(SpriteTextTest, ReadTextStyleArrangeFontAndColours) {
    Xml xml(R"(<style>
        <arrange box_align="right vcenter" align="top" line_height="20" indent="3"
                 pitch="0" tab_pitch="40" left="10" top="5" width="100" height="50"/>
        <font face="Nope;LetterTest;Other" size="24" bold="true"/>
        <text color="0x00FF00" transparency="0"/>
        <shadow color="0" transparency="0" x="2" y="3"/>
        <border color="0xFF" transparency="0"/>
    </style>)");
    TextStyle s;
    // Bits set before reading show that the reader changes just the styles whose attributes are
    // present.
    s.font.nStyles = ZerovaGL::styleItalic | ZerovaGL::styleNoSmooth;
    ZGLSpriteText::ReadTextStyle(&s, xml.Root());
    // The words combine as bits: "right" is 0x01 and "vcenter" is 0x20.
    EXPECT_EQ(0x21u, s.boxAlign);
    EXPECT_EQ(0, s.context.typeAlignment);
    // An alignment of "top" also switches to vertical writing, with the alignment value itself
    // staying 0.
    EXPECT_EQ(1, s.context.flagVertical);
    EXPECT_EQ(20, s.context.pitchLine);
    EXPECT_EQ(3, s.context.widthIndent);
    EXPECT_EQ(40, s.context.pitchTab);
    EXPECT_EQ(10, s.context.rectWritable.left);
    // Edges are inclusive: left 10 plus width 100 less 1 is 109, and below it top 5 plus height 50
    // less 1 is 54.
    EXPECT_EQ(109, s.context.rectWritable.right);
    EXPECT_EQ(54, s.context.rectWritable.bottom);
    // The face list is resolved while reading, so the style holds a single name and not the list.
    EXPECT_EQ(SString(u"LetterTest"), s.font.strFace);
    EXPECT_EQ(24, s.font.nSize);
    EXPECT_EQ(ZerovaGL::styleBold | ZerovaGL::styleItalic | ZerovaGL::styleNoSmooth, s.font.nStyles)
        << "italic without an attribute stays, other bits kept";
    EXPECT_EQ(0xFF00FF00u, s.decoration.rgbaBody);
    EXPECT_EQ(0xFF000000u, s.decoration.rgbaShadow);
    EXPECT_EQ(2, s.decoration.ptShadow.x);
    // Both the shadow and the border bit are set, since neither colour is fully transparent.
    EXPECT_EQ(3u, s.decoration.nFlags);
    // The border element gives no width, and 1 is what results.
    EXPECT_EQ(1, s.decoration.widthBorder);

    // Later: "left" leaves vertical writing, transparent colours drop the
    // flags, and no width keeps the empty rectangle.
    Xml again(R"(<style><arrange align="left"/><font italic="false"/><shadow transparency="256"/>
                 <border transparency="256"/></style>)");
    // Reads into the same style on purpose: what the first document set is the starting point, so
    // bold survives and italic goes because it is given as false.
    ZGLSpriteText::ReadTextStyle(&s, again.Root());
    EXPECT_EQ(0, s.context.flagVertical);
    EXPECT_EQ(ZerovaGL::styleBold | ZerovaGL::styleNoSmooth, s.font.nStyles);
    EXPECT_EQ(0u, s.decoration.nFlags);
    EXPECT_EQ(0, s.decoration.widthBorder);

    TextStyle fresh;
    Xml narrow(R"(<style><arrange box_align="center bottom junk"/></style>)");
    ZGLSpriteText::ReadTextStyle(&fresh, narrow.Root());
    // "center" is 0x02 and "bottom" is 0x10; the unknown word is skipped without disturbing the
    // others.
    EXPECT_EQ(0x12u, fresh.boxAlign);
    // A right edge of -1 with left at 0 is a width of 0, the empty rectangle a new style starts
    // with.
    EXPECT_EQ(-1, fresh.context.rectWritable.right);
}

TEST_F(SpriteTextTest, FaceListsPickTheFirstAvailable) {
    struct Case {
        const char16_t* list;
        const char16_t* chosen;
    };
    // A single name is returned as it is, even if no such face exists. In a list the first
    // available face wins, with the blanks around it removed; if none is available the last name
    // is taken. A list of nothing but separators stays unchanged.
    const Case cases[] = {{u"LetterTest", u"LetterTest"},
                          {u"No such face", u"No such face"},
                          {u"Nope; LetterTest ;Other", u"LetterTest"},
                          {u"Nope;Other", u"Other"},
                          {u";;", u";;"}};
    for (const Case& k : cases) {
        SString face(k.list);
        // The list is replaced in place by the chosen name.
        ZGLSpriteText::ResolveFaceList(face);
        EXPECT_EQ(SString(k.chosen), face);
    }
}

TEST_F(SpriteTextTest, StoredStyleRoundTrips) {
    TextStyle s = TestStyle();
    s.boxAlign = 0x12;
    s.font.nStyles = 3;
    // A negative size, like the value with all bits set further down, would come back changed if a
    // field were clamped or narrowed on the way.
    s.font.nSize = -7;
    s.context.ptCursor = {1, 2};
    s.context.typeAlignment = 3;
    s.context.flagVertical = 1;
    s.context.scalePitch = 0x18000;
    s.context.minHyphening = 0xFFFFFFFF;
    s.decoration = {3, 0x11223344, 5, 0x55667788, 0x99AABBCC, {-4, 6}};
    u8 block[TextStyle::kStoredSize];
    s.Store(block);
    EXPECT_EQ(0x12u, nbxLoadLE32(block));
    // A pointer means nothing once it is stored, so its slot holds 0 and the face name has to
    // travel separately.
    EXPECT_EQ(0u, nbxLoadLE32(block + 12)) << "the face pointer as 0";
    EXPECT_EQ(3u, nbxLoadLE16(block + 40));
    EXPECT_EQ(1u, nbxLoadLE16(block + 42));
    EXPECT_EQ(0x18000u, nbxLoadLE32(block + 52));
    EXPECT_EQ(0u, nbxLoadLE32(block + 84));
    // The decoration is seven values of four bytes starting at offset 88, so the body colour, the
    // second, is at 92, and the y of the shadow, the last, is at 88 + 24 = 112.
    EXPECT_EQ(0x11223344u, nbxLoadLE32(block + 92));
    EXPECT_EQ(6u, nbxLoadLE32(block + 112));
    TextStyle back;
    back.Load(block);
    u8 again[TextStyle::kStoredSize];
    back.Store(again);
    // Comparing the two stored blocks covers every stored field at once, including those not
    // checked by offset above.
    EXPECT_EQ(0, std::memcmp(block, again, sizeof block));
}

TEST_F(SpriteTextTest, RenderingPlacesTheImageInItsBox) {
    ZGLSpriteText sprite;
    EXPECT_NE(0u, sprite.GetUIFlags() & ZerovaGL::ZGLSprite::uiHitTransparency);
    sprite.SetTextStyle(TestStyle());
    // Without text there is nothing to render, so a style alone gives no image.
    EXPECT_EQ(nullptr, sprite.GetImage()) << "empty text";
    sprite.SetText(SString(u"AB"));
    ASSERT_NE(nullptr, sprite.GetImage());
    EXPECT_EQ(14, sprite.GetImage()->GetImageWidth());
    EXPECT_EQ(10, sprite.GetImage()->GetImageHeight());
    // The centre is subtracted when the sprite is placed, so a negative value moves the image
    // right and down: here by 1 and 3 pixels.
    EXPECT_EQ(-1.0, sprite.GetParameter().vCenter.x);
    EXPECT_EQ(-3.0, sprite.GetParameter().vCenter.y);

    struct Case {
        u32 boxAlign;
        double x, y;
    };
    // The free space is 100 - 14 = 86 across and 100 - 10 = 90 down. Right and bottom alignment
    // move the image by all of it, the centred ones by half, 43 and 45. Each offset comes on top
    // of the -1 and -3 of the unaligned image.
    const Case cases[] = {{0x01, -1 - 86, -3},
                          {0x02, -1 - 43, -3},
                          {0x10, -1, -3 - 90},
                          {0x20, -1, -3 - 45},
                          {0x22, -1 - 43, -3 - 45}};
    for (const Case& k : cases) {
        TextStyle s = TestStyle();
        s.boxAlign = k.boxAlign;
        // Setting the style is enough to place the image anew; no further call is needed before
        // the centre is read.
        sprite.SetTextStyle(s);
        EXPECT_EQ(k.x, sprite.GetParameter().vCenter.x) << k.boxAlign;
        EXPECT_EQ(k.y, sprite.GetParameter().vCenter.y) << k.boxAlign;
    }

    // No width: nothing fits, nothing shows.
    TextStyle none = TestStyle();
    // Left 0 and right -1 make a width of 0. The sprite still has an image from the loop above,
    // which has to go as well.
    none.context.rectWritable.right = -1;
    sprite.SetTextStyle(none);
    EXPECT_EQ(nullptr, sprite.GetImage());
    EXPECT_EQ(nullptr, sprite.GetRenderedImage());

    // An unknown face renders nothing either (no system fonts natively);
    // the size survives a font change of size 0.
    sprite.SetTextStyle(TestStyle());
    sprite.SetTextFont(SString(u"Nope;LetterTest"), 0);
    EXPECT_EQ(16, sprite.GetTextStyle().font.nSize);
    // SetTextFont resolves a face list too, so the style again holds the one name chosen.
    EXPECT_EQ(SString(u"LetterTest"), sprite.GetTextStyle().font.strFace);
    EXPECT_NE(nullptr, sprite.GetImage());
}

TEST_F(SpriteTextTest, StoredSpriteRoundTripsAndReportsShortStreams) {
    ZGLSpriteText sprite;
    TextStyle s = TestStyle();
    // A list other than the built-in one, to show what storing does with it.
    static const char16_t kOwnList[] = u"A";
    s.context.strProhibition = kOwnList;
    sprite.SetTextStyle(s);
    sprite.SetText(SString(u"AB"));
    const sprite_test::Bytes record = sprite_test::SaveRecord(&sprite);
    ASSERT_FALSE(record.empty());
    auto loaded = sprite_test::LoadRecord(record);
    auto* back = SSystem::DynamicCast<ZGLSpriteText>(loaded.get());
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(SString(u"AB"), back->GetText());
    EXPECT_EQ(SString(u"LetterTest"), back->GetTextStyle().font.strFace);
    // The list is not part of the stored form, so a loaded sprite has the built-in one whatever
    // was set before saving.
    EXPECT_EQ(ZerovaGL::kLetteringProhibition, back->GetTextStyle().context.strProhibition);
    ASSERT_NE(nullptr, back->GetImage());
    EXPECT_EQ(14, back->GetImage()->GetImageWidth());
    // Saving the loaded sprite must give the same bytes, so nothing may be lost or added by a
    // round trip.
    EXPECT_EQ(sprite_test::SaveRecord(back), record);

    // Every cut after the sprite's own part is reported.
    nbx_test::MemoryFile own;
    // The qualified call bypasses the override and writes the base class part alone, which gives
    // the length of that part.
    ASSERT_EQ(0, sprite.ZGLSprite::WriteObject(&own));
    // The class name has 23 UTF-16 units, so the header takes 4 + 46 + 4 = 54 bytes.
    const std::size_t header = 4 + 2 * 23 + 4;  // name length, name, size word
    // The first cut leaves the base part complete with nothing behind it. Steps of 7 do not line
    // up with fields of two or four bytes, so cuts also fall inside fields.
    for (std::size_t cut = header + own.Bytes().size(); cut < record.size(); cut += 7) {
        nbx_test::MemoryFile file(
            sprite_test::Bytes(record.begin() + header, record.begin() + cut));
        // ReadObject expects the content without the class name and size, which is why the slice
        // starts behind the header.
        ZGLSpriteText reader;
        EXPECT_EQ(1, reader.ReadObject(&file)) << cut;
    }
    // So is a write that stops short.
    for (u64 budget : {own.Bytes().size() + 10, own.Bytes().size() + 118}) {
        nbx_test::MemoryFile file;
        // Both budgets let the base part through and run out 10 and 118 bytes after it, so the
        // failure arises in what the text sprite adds.
        file.SetWriteBudget(budget);
        EXPECT_EQ(1, sprite.WriteObject(&file)) << budget;
    }

    std::unique_ptr<ZerovaGL::ZGLObject> copy(sprite.Duplicate());
    auto* twin = SSystem::DynamicCast<ZGLSpriteText>(copy.get());
    ASSERT_NE(nullptr, twin);
    EXPECT_EQ(SString(u"AB"), twin->GetText());
    EXPECT_NE(nullptr, twin->GetImage());
    // The copy has an image of its own; sharing one would tie it to the lifetime of the first
    // sprite.
    EXPECT_NE(sprite.GetImage(), twin->GetImage());
}

}  // namespace

// A style's own prohibition list belongs to the caller, who may change or
// free it once the style is set: the sprite lays out with its own copy.
// The built-in list is shared, and a sprite given its own style back (or a
// copy of it) keeps the list.
TEST_F(SpriteTextTest, KeepsItsOwnCopyOfTheProhibitionList) {
    ZGLSpriteText sprite;
    TextStyle s = TestStyle();
    // The list is on the heap so that it can be changed and then freed while the sprite is still
    // in use.
    auto list = std::make_unique<std::u16string>(u"B.");
    s.context.strProhibition = list->c_str();
    sprite.SetTextStyle(s);
    (*list)[0] = u'Z';
    list.reset();
    // A sprite that had kept the caller's pointer would read freed memory in this layout.
    sprite.SetText(SString(u"AB"));  // lays out with the list
    const char16_t* kept = sprite.GetTextStyle().context.strProhibition;
    ASSERT_NE(nullptr, kept);
    EXPECT_EQ(std::u16string(u"B."), std::u16string(kept));

    // The style passed in points to the sprite's own buffer, so the setter must not free that
    // buffer before it has taken the text from it.
    sprite.SetTextStyle(sprite.GetTextStyle());
    EXPECT_EQ(std::u16string(u"B."), std::u16string(sprite.GetTextStyle().context.strProhibition));
    std::unique_ptr<ZerovaGL::ZGLObject> copy(sprite.Duplicate());
    auto* twin = SSystem::DynamicCast<ZGLSpriteText>(copy.get());
    ASSERT_NE(nullptr, twin);
    // Two buffers with equal text: either sprite can be destroyed without harming the other.
    EXPECT_NE(kept, twin->GetTextStyle().context.strProhibition);
    EXPECT_EQ(std::u16string(u"B."), std::u16string(twin->GetTextStyle().context.strProhibition));

    sprite.SetTextStyle(TestStyle());
    // Compared by address: the built-in list is used directly, not copied.
    EXPECT_EQ(ZerovaGL::kLetteringProhibition, sprite.GetTextStyle().context.strProhibition);
    TextStyle none = TestStyle();
    // A null list is a setting of its own and is not replaced by the built-in one.
    none.context.strProhibition = nullptr;
    sprite.SetTextStyle(none);
    EXPECT_EQ(nullptr, sprite.GetTextStyle().context.strProhibition);
}
