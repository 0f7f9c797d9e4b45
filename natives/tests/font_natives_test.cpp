// Font objects through their natives: the recorded style, the saved form
// and the font created again from it, metrics with a short glyph buffer,
// the list of faces, and the pointer checks.
#include <gtest/gtest.h>

#include <cstring>

#include "natives/font_object.h"
#include "natives/native_declarations.h"
#include "natives/tests/native_call_fixture.h"
#include "runtime/file/memory_reference_file.h"
#include "runtime/memory/smart_buffer.h"
#include "vm/tests/support/program.h"

namespace font_natives_test {
namespace {

using namespace ULCZerova2;
using namespace ULCZerova2Processor;

// The tests follow a font object from its empty state through styling, saving and loading, and
// then check the natives that fill script memory. A style travels as a 16-byte record pointing to
// the face name; the object records it and can create the font again from its saved form. Whether
// a font could be created depends on the machine, so outside Windows the checks adapt to the
// answer of SetStyle. Style builds the record, and Saved returns the bytes an object writes.
struct FontFixture : Testing::NativeCallFixture {
    // The 16-byte style record in script memory.
    u64 Style(u32 flags, i32 size, const std::u16string& face) {
        // The flags lie at offset 0, the size at 4 and the address of the face text at 8, which
        // fills the 16 bytes exactly.
        const u64 record = p.NewBlock(16);
        const u64 text = Text(face);
        std::memcpy(p.Host<u8>(record, 16), &flags, 4);
        std::memcpy(p.Host<u8>(record, 16) + 4, &size, 4);
        std::memcpy(p.Host<u8>(record, 16) + 8, &text, 8);
        return record;
    }
    std::vector<u8> Saved(Object* object) {
        SSystem::SSmartBuffer file;
        EXPECT_EQ(object->Save(&file, p.vm, &c), 0);
        return Testing::FileBytes(file);
    }
};

TEST_F(FontFixture, StyleIsSavedAndCreatesTheFontAgain) {
    const u64 font = New(ulc_new_object_ZerovaGL_Font);
    // This points at the very object the native changes, so its fields can be inspected after the
    // call while the reference keeps it alive.
    auto* object = static_cast<FontObject*>(p.vm->GetObject(SlotHandle(font)));
    // Never styled: flag 0, zeros, no face; loading creates no font.
    std::vector<u8> bytes = Saved(object);
    // Even an unstyled object writes all four 4-byte fields: flag, styles, size and face length.
    EXPECT_EQ(bytes, std::vector<u8>(16, 0));
    FontObject idle;
    SSystem::SMemoryReferenceFile in;
    in.Open(bytes.data(), 16);
    ASSERT_EQ(idle.Load(&in, p.vm, &c), 0);
    EXPECT_FALSE(idle.styleSet);
    EXPECT_EQ(idle.GetConcreteFont(), nullptr);

    const u64 created =
        Call(ulc_nakedcall_ZerovaGL_Font_SetStyle, {font, Style(2, 16, u"Default")});
    // The style is recorded whether or not a font came of it; the value in created is deliberately
    // not asserted here.
    EXPECT_TRUE(object->styleSet);
    EXPECT_EQ(object->style.nStyles, 2u);
    EXPECT_EQ(object->style.nSize, 16);
    EXPECT_EQ(std::u16string(object->style.strFace.GetText()), u"Default");
    bytes = Saved(object);
    // Default has 7 characters of two bytes, so 14 bytes follow the 16 fixed ones and make 30.
    ASSERT_EQ(bytes.size(), 16u + 14);
    EXPECT_EQ(bytes[0], 1u);
    EXPECT_EQ(bytes[12], 7u);
    FontObject restored;
    SSystem::SMemoryReferenceFile styled;
    styled.Open(bytes.data(), static_cast<u32>(bytes.size()));
    ASSERT_EQ(restored.Load(&styled, p.vm, &c), 0);
    EXPECT_TRUE(restored.styleSet);
    EXPECT_EQ(std::u16string(restored.style.strFace.GetText()), u"Default");
    // Loading creates a font exactly when SetStyle could, so the test holds on machines without a
    // usable face.
    EXPECT_EQ(restored.GetConcreteFont() != nullptr, created == 0);
    // Cut records and faces longer than the stream fail.
    for (u32 cut : {3u, 12u, 15u, 29u}) {
        // The cuts end inside the flag (3), before the face length (12), inside it (15), and one
        // byte short of the full 30.
        SSystem::SMemoryReferenceFile part;
        part.Open(bytes.data(), cut);
        EXPECT_EQ(restored.Load(&part, p.vm, &c), 1) << cut;
    }
    // Byte 14 belongs to the face length at 12 to 15. It turns 7 into 0x400007, over four million
    // characters, with 14 bytes left in the stream.
    bytes[14] = 0x40;
    SSystem::SMemoryReferenceFile claiming;
    claiming.Open(bytes.data(), static_cast<u32>(bytes.size()));
    EXPECT_EQ(restored.Load(&claiming, p.vm, &c), 1);
}

TEST_F(FontFixture, MetricsWithAShortBufferAndTheListOfFaces) {
    const u64 font = New(ulc_new_object_ZerovaGL_Font);
    const u64 metrics = p.NewBlock(40);
    // No font yet: 1, metrics written all the same.
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_Font_GetMetrics, {font, 0, 0, metrics, u'A'}), 1u);
    const u64 created =
        Call(ulc_nakedcall_ZerovaGL_Font_SetStyle, {font, Style(0, 20, u"Default")});
#ifdef _WIN32
    // On Windows the font has to exist; elsewhere a failure only skips the glyph check.
    ASSERT_EQ(created, 0u);
#endif
    if (created == 0) {
        const u64 buffer = p.NewBlock(4);
        // The size argument says 4096 but the block has 4 bytes. The call still answers 0 and
        // fills in the metrics.
        EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_Font_GetMetrics, {font, buffer, 4096, metrics, u'W'}),
                  0u);
        EXPECT_GT(p.Host<ZerovaGL::ZGLGlyphMetrics>(metrics)->advance, 0);
    }
    EXPECT_EQ(Message(ulc_nakedcall_ZerovaGL_Font_GetMetrics, {font, 0, 0, metrics + 1, 65}),
              u"invalid pointer for metrics at Font::GetMetrics");
    EXPECT_EQ(Message(ulc_nakedcall_ZerovaGL_Font_SetStyle, {font, p.NewBlock(15)}),
              u"invalid pointer for style at Font::SetStyle");
    const u64 event = Call(ulc_nakedcall_SSystem_SignalEvent_Create, {0});
    // The style is null too, but the this pointer is checked first and gives the message.
    EXPECT_EQ(Message(ulc_nakedcall_ZerovaGL_Font_SetStyle, {event, 0}),
              u"invalid this pointer at Font::SetStyle");
    EXPECT_EQ(Message(ulc_nakedcall_ZerovaGL_Font_GetMetrics, {0, 0, 0, metrics, 65}),
              u"invalid this pointer at Font::GetMetrics");

    // The faces, into a descriptor that already has a block.
    SSystem::SObjectArray<SSystem::SString> faces;
    // The engine's own list is the reference for the count and the first name, since the installed
    // faces vary.
    ZerovaGL::ZGLFont::EnumerateFonts(faces);
    const u64 list = p.NewBlock(16);
    auto* d = p.Host<VMBufferDescriptor>(list);
    // 64 bytes are eight 8-byte entries, matching the length and capacity set below. The native
    // has to replace these values with the real count.
    d->address = p.vm->AllocateMemory(64, 0);
    d->length = d->capacity = 8;
    Call(ulc_nakedcall_ZerovaGL_Font_EnumerateFonts, {list});
    d = p.Host<VMBufferDescriptor>(list);
    EXPECT_EQ(d->length, faces.GetLength());
    EXPECT_EQ(d->capacity, faces.GetLength());
    if (faces.GetLength() > 0) {
        const u64 first = p.Host<u64>(d->address, 8)[0];
        EXPECT_EQ(DescriptorText(first), std::u16string(faces[0]->GetText()));
    }
    // From offset 4 only 12 of the needed 16 bytes remain.
    EXPECT_EQ(Message(ulc_nakedcall_ZerovaGL_Font_EnumerateFonts, {list + 4}),
              u"invalid pointer for listFonts at Font::EnumerateFonts");
}

}  // namespace
}  // namespace font_natives_test
