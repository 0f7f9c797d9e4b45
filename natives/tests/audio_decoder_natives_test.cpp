// Audio decoders through their natives, over the media tests' frame-index
// decoder: opening by path and from a file object, the optional
// information with its text pool and zeroed padding, block-wise decoding,
// and the pointer and `this` checks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "media/tests/frame_index_decoder.h"
#include "natives/audio_decoder_object.h"
#include "natives/file_object.h"
#include "natives/native_declarations.h"
#include "natives/tests/native_call_fixture.h"
#include "testing/memory_file.h"
#include "testing/scratch_folder.h"

namespace audio_decoder_natives_test {
namespace {

using namespace ULCZerova2;
using media_test::FrameIndexHeader;

// Runs the audio decoder natives on sounds whose frames carry their own index, so that a block
// read back shows which frames it holds. The fixture registers the frame-index decoder and owns a
// scratch folder. Opened writes a sound for a given header there and opens it through the native,
// and Wrapper goes from a script reference to the object behind it. The tests pass raw slots to
// the natives, then compare the answer, the decoder held by the wrapper and the bytes left in
// script memory.
struct DecoderFixture : Testing::NativeCallFixture {
    media_test::FrameIndexRegistration registration;
    nbx_test::ScratchFolder folder{u"decoder"};

    // A decoder object opened on a file of `frames` frames.
    u64 Opened(const FrameIndexHeader& header) {
        // The file name is fixed, so two calls in one test would share one file.
        const std::u16string path = folder / u"sound.fidx";
        const std::vector<u8> bytes = media_test::FrameIndexFile(header);
        EXPECT_TRUE(nbx_test::ScratchFolder::WriteFile(
            folder.PathOf(u"sound.fidx"),
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
        const u64 decoder = New(ulc_new_object_ZerovaGL_AudioDecoder);
        // ASSERT_EQ cannot be used in a function that returns a value, so after a failed open the
        // reference still goes back to the test, which then runs on a wrapper without the expected
        // decoder.
        EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_AudioDecoder_Open, {decoder, Text(path)}), 0u);
        return decoder;
    }
    // The cast is unchecked: pass references to audio decoder objects and nothing else.
    AudioDecoderObject* Wrapper(u64 reference) {
        return static_cast<AudioDecoderObject*>(p.vm->GetObject(SlotHandle(reference)));
    }
};

TEST_F(DecoderFixture, OpenDecodeAndReadBlocks) {
    FrameIndexHeader header;
    header.channels = 2;
    header.frequency = 22050;
    header.frames = 5000;
    const u64 decoder = Opened(header);
    ZerovaGL::ZGLAudioDecoderInterface* held = Wrapper(decoder)->GetDecoder();
    ASSERT_NE(held, nullptr);

    // Of the 17 bytes, 16 remain after the shift by one, just enough for the format record at an
    // odd address.
    const u64 format = p.NewBlock(17) + 1;  // unaligned
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_AudioDecoder_GetFormat, {decoder, format}), 0u);
    u32 fields[4];
    // Copied out because reading u32 values in place at an odd address would be undefined
    // behaviour.
    std::memcpy(fields, p.Host<u8>(format, 16), 16);
    EXPECT_EQ(fields[1], 22050u);
    EXPECT_EQ(fields[2], 2u);
    EXPECT_EQ(fields[3], 16u);
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_AudioDecoder_GetTotalLength, {decoder}), 5000u);
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_AudioDecoder_SeekPosition, {decoder, 4000}), 0u);
    const u64 decoded = Call(ulc_nakedcall_ZerovaGL_AudioDecoder_DecodeNext, {decoder});
    // Seeking to 4000 of 5000 frames leaves 1000. Two channels of 16 bits make 4 bytes a frame, so
    // 4000 bytes are decoded.
    EXPECT_EQ(decoded, 1000u * 4);
    const u64 block = p.NewBlock(8);
    // Reads 8 bytes from byte offset 4 of the decoded data. Offset 4 skips one frame, 4000, so the
    // block receives frames 4001 and 4002.
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_AudioDecoder_ReadDecodedBuffer, {decoder, block, 8, 4}),
              8u);
    EXPECT_EQ(media_test::FrameIndexOf(p.Host<u8>(block, 8)), 4001u);
    EXPECT_EQ(media_test::FrameIndexOf(p.Host<u8>(block, 8) + 4), 4002u);

    // A missing file keeps the decoder; so does an empty path.
    for (const std::u16string& path : {folder / u"missing.fidx", std::u16string()}) {
        // Comparing with `held` shows that a failed Open leaves the very same decoder in place,
        // not a fresh one.
        EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_AudioDecoder_Open, {decoder, Text(path)}), 1u);
        EXPECT_EQ(Wrapper(decoder)->GetDecoder(), held);
    }
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_AudioDecoder_Open, {decoder, 0}), 1u);

    // A file object's stream, not owned: it outlives the decoder.
    auto* memory = new nbx_test::MemoryFile(media_test::FrameIndexFile(header));
    const u64 file = p.vm->NewReference(new FileObject(SSystem::SString(u"mem"), 0, memory), 0);
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_AudioDecoder_Create, {decoder, file}), 0u);
    // From here on `held` may be compared but not dereferenced, since Create has put another
    // decoder in its place.
    EXPECT_NE(Wrapper(decoder)->GetDecoder(), held);
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_AudioDecoder_Close, {decoder}), 0u);
    EXPECT_EQ(Wrapper(decoder)->GetDecoder(), nullptr);
    // Still alive: the decoder read its header and texts.
    EXPECT_EQ(memory->GetPosition(), media_test::FrameIndexFile(header).size());
    // A stream no decoder takes leaves the wrapper without decoder.
    auto* other = new nbx_test::MemoryFile(std::vector<u8>(64, 7));
    const u64 junk = p.vm->NewReference(new FileObject(SSystem::SString(u"junk"), 0, other), 0);
    // Unlike a failed Open, a failed Create answers 1 without bringing back an earlier decoder;
    // here Close had already removed it.
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_AudioDecoder_Create, {decoder, junk}), 1u);
    // The decoder passes itself as the file: a live object of the wrong kind gets an error text,
    // not the plain 1 of a stream that cannot be decoded.
    EXPECT_EQ(Message(ulc_nakedcall_ZerovaGL_AudioDecoder_Create, {decoder, decoder}),
              u"invalid object pointer at pFile of AudioDecoder::Create");
    // Natives that reach the decoder refuse while there is none.
    EXPECT_EQ(Message(ulc_nakedcall_ZerovaGL_AudioDecoder_DecodeNext, {decoder}),
              u"invalid this pointer at AudioDecoder::DecodeNext");
    // Must come after the last Close and the failed Create, so that a decoder left over from the
    // file, the stream or the junk attempt would show up in the count.
    EXPECT_EQ(media_test::FrameIndexDecoder::live.load(), 0);
}

TEST_F(DecoderFixture, OptionalInfoFillsTheStructureFromTheTextPool) {
    FrameIndexHeader header;
    header.frames = 100;
    // The flags add up to 7, the value expected back in the first field below.
    header.infoFlags = 1 | 2 | 4;  // loop range and a title only
    // Eight different bytes, so that a value cut to 32 bits or with swapped halves cannot pass.
    header.loopStart = 0x1122334455667788u;
    header.loopEnd = 99;
    const u64 decoder = Opened(header);
    // 57 bytes less the shift of one leave the 56 of the structure, again at an odd address.
    const u64 info = p.NewBlock(57) + 1;
    u8* out = p.Host<u8>(info, 56);

    // The second round shows that the text pool is built anew: a title appended behind the first
    // one would no longer start at the block's beginning.
    for (int call = 0; call < 2; ++call) {
        // The fill tells bytes the native wrote from bytes it left alone, and it is renewed so
        // that the second round cannot pass on results of the first.
        std::memset(out, 0xAB, 56);
        EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_AudioDecoder_GetOptinalInfo, {decoder, info}), 0u);
        // `padding` starts at 1 so that the 0 expected below has to come from the structure.
        u32 flags = 0, padding = 1;
        u64 loopStart = 0, loopEnd = 0, title = 0;
        std::memcpy(&flags, out, 4);
        std::memcpy(&padding, out + 4, 4);
        std::memcpy(&loopStart, out + 8, 8);
        std::memcpy(&loopEnd, out + 16, 8);
        // The title's address sits at offset 24, behind flags, padding and the two 8-byte loop
        // positions. The remaining 24 bytes, from 32 to 55, belong to the absent texts.
        std::memcpy(&title, out + 24, 8);
        EXPECT_EQ(flags, 7u);
        EXPECT_EQ(padding, 0u);
        EXPECT_EQ(loopStart, header.loopStart);
        EXPECT_EQ(loopEnd, 99u);
        // The title lies in the wrapper's own block, from offset 0 each time.
        EXPECT_EQ(title, decoder);
        // Six letters and the NUL take 7 * 2 = 14 bytes, which is why mapping 15 bytes has to fail
        // below.
        const char16_t* text = p.Host<char16_t>(title, 14);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::u16string(text), u"frames");
        EXPECT_EQ(p.Host<u8>(title, 15), nullptr);  // the pool ends at the NUL
        // The fields of absent texts keep what the script had there.
        EXPECT_EQ(std::vector<u8>(out + 32, out + 56), std::vector<u8>(24, 0xAB));
    }
    // Without a decoder: 1, the structure untouched.
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_AudioDecoder_Close, {decoder}), 0u);
    std::memset(out, 0xAB, 56);
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_AudioDecoder_GetOptinalInfo, {decoder, info}), 1u);
    EXPECT_EQ(std::vector<u8>(out, out + 56), std::vector<u8>(56, 0xAB));
}

TEST_F(DecoderFixture, PointersAndThisAreChecked) {
    FrameIndexHeader header;
    header.frames = 10;
    const u64 decoder = Opened(header);
    // One 16-byte block serves the four bad pointers: from offset 1 it has 15 bytes left for a
    // 16-byte format or read, from offset 0 it is too short for the 56-byte structure, and offset
    // 16 is already past its end.
    const u64 small = p.NewBlock(16);
    struct Case {
        NativeFunction native;
        std::vector<u64> slots;
        const char16_t* text;
    };
    const Case cases[] = {
        {ulc_nakedcall_ZerovaGL_AudioDecoder_GetFormat,
         {decoder, small + 1},
         u"invalid pointer for AudioDecoder::GetFormat"},
        {ulc_nakedcall_ZerovaGL_AudioDecoder_GetOptinalInfo,
         {decoder, small},
         u"invalid pointer for AudioDecoder::GetOptinalInfo"},
        {ulc_nakedcall_ZerovaGL_AudioDecoder_ReadDecodedBuffer,
         {decoder, small + 1, 16, 0},
         u"invalid pointer for AudioDecoder::ReadDecodedBuffer"},
        {ulc_nakedcall_ZerovaGL_AudioDecoder_Open,
         {decoder, small + 16},
         u"invalid pointer for pszFilePath at AudioDecoder::Open"},
    };
    for (const Case& test : cases) {
        // A marker value: a native that refuses its arguments must not have written an answer
        // first.
        c.r[ULCZerova2Processor::kRegAcc] = 77;
        // Padded with zeros to four slots, so that a native reading further than its case supplies
        // stays inside the array.
        u64 slots[4] = {};
        std::copy(test.slots.begin(), test.slots.end(), slots);
        // Called directly so that the returned text and the accumulator can both be checked after
        // the same call.
        const char16_t* message = test.native(&c, slots);
        EXPECT_EQ(message ? std::u16string(message) : u"(none)", test.text);
        EXPECT_EQ(c.r[ULCZerova2Processor::kRegAcc], 77u);
    }
    // A zero count passes a bad pointer as null; null records are not written.
    EXPECT_EQ(
        Call(ulc_nakedcall_ZerovaGL_AudioDecoder_ReadDecodedBuffer, {decoder, small + 99, 0, 0}),
        0u);
    // Address 0 is accepted here, while a nonzero address that does not map was refused above.
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_AudioDecoder_GetFormat, {decoder, 0}), 0u);
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_AudioDecoder_GetOptinalInfo, {decoder, 0}), 0u);

    // Runs parallel to `natives` below: the order must match, and the loop's 9 must follow when an
    // entry is added.
    const char16_t* methods[] = {u"Open",         u"Create",         u"Close",
                                 u"GetFormat",    u"GetOptinalInfo", u"GetTotalLength",
                                 u"SeekPosition", u"DecodeNext",     u"ReadDecodedBuffer"};
    const NativeFunction natives[] = {ulc_nakedcall_ZerovaGL_AudioDecoder_Open,
                                      ulc_nakedcall_ZerovaGL_AudioDecoder_Create,
                                      ulc_nakedcall_ZerovaGL_AudioDecoder_Close,
                                      ulc_nakedcall_ZerovaGL_AudioDecoder_GetFormat,
                                      ulc_nakedcall_ZerovaGL_AudioDecoder_GetOptinalInfo,
                                      ulc_nakedcall_ZerovaGL_AudioDecoder_GetTotalLength,
                                      ulc_nakedcall_ZerovaGL_AudioDecoder_SeekPosition,
                                      ulc_nakedcall_ZerovaGL_AudioDecoder_DecodeNext,
                                      ulc_nakedcall_ZerovaGL_AudioDecoder_ReadDecodedBuffer};
    for (int i = 0; i < 9; ++i) {
        const std::u16string text =
            std::u16string(u"invalid this pointer at AudioDecoder::") + methods[i];
        EXPECT_EQ(Message(natives[i], {0, 0, 0}), text);
        // `small` is a valid reference to plain memory, so this covers the wrong kind of object,
        // while the 0 above covers no object at all.
        EXPECT_EQ(Message(natives[i], {small, 0, 0}), text);
    }
}

}  // namespace
}  // namespace audio_decoder_natives_test
