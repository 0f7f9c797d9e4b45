// Script images through their natives: pixels addressed through the
// wrapper's block, views and their origin records, the destination rows of
// ReadFrameBuffer, restores of created, loaded and viewed images, and the
// `this` and pointer checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "graphics/codec/image_codec.h"
#include "natives/image_object.h"
#include "natives/native_declarations.h"
#include "natives/paint_context_object.h"
#include "natives/tests/native_call_fixture.h"
#include "runtime/file/memory_reference_file.h"
#include "runtime/memory/smart_buffer.h"
#include "vm/tests/support/program.h"
#include "vm/tests/support/test_machine.h"

namespace ULCZerova2 {

// A script object that holds an engine image without being an image
// wrapper.
class ImageHolderStandIn : public Object {
    ULC_DECLARE_HOLDER_CLASS()

public:
    ZerovaGL::ZGLMultiImage image;
};
// The image is a member and not a base class, so a cast of the holder alone does not give it. The
// `held` references in the tests below count on the natives finding the image through this
// registration.
ULC_IMPLEMENT_HOLDER_CLASS(ImageHolderStandIn, Object, &image)

}  // namespace ULCZerova2

namespace image_natives_test {
namespace {

using namespace ULCZerova2;
using ZerovaGL::ZGLImageObject;

// Pictures of a test format: extension "tst", type "image/x-test"; the
// bytes are {width, height, fill}, decoded to ARGB pixels of that fill.
class FillDecoder : public ZerovaGL::ZGLImageDecoderInterface {
public:
    bool IsSupportedExtension(const char16_t* e) override {
        return ZerovaGL::zglEqualsNoCase(e, u"tst");
    }
    bool IsSupportedMIMEType(const char16_t* m) override {
        return ZerovaGL::zglEqualsNoCase(m, u"image/x-test");
    }
    // Returns 0 on success and 1 on failure. The three header bytes are checked before the image
    // is touched, so a short stream or a zero width or height leaves it as it was.
    NBXError DecodeImage(ZGLImageObject* image, SSystem::SFileInterface* stream, u32) override {
        u8 head[3] = {};
        if (stream->Read(head, 3) != 3 || head[0] == 0 || head[1] == 0)
            return 1;
        if (image->CreateImage(head[0], head[1], formatARGB, 32, 0, 1, 0) != 0)
            return 1;
        ZGLImageBufferInfo info;
        u8* pixels = image->LockBuffer(&info, ZGLImageObject::lockWrite, nullptr);
        if (!pixels)
            return 1;
        // Rows are stepped by `pitchLine`, which may be larger than the pixels need, and only
        // `width * 4` bytes are filled in each. The picture {5, 3, 0x7F} gives three rows of 20
        // bytes, all 0x7F.
        for (i32 y = 0; y < info.height; ++y)
            std::memset(pixels + y * info.pitchLine, head[2], info.width * 4u);
        // The lock is given back with the flag it was taken with, and a failed unlock becomes the
        // decoder's own error.
        return image->UnlockBuffer(ZGLImageObject::lockWrite);
    }
};

// Keeps the decoder registered for one scope. A test declares it before it loads or queries
// pictures of the test format, and the destructor takes the decoder out of the registry before
// deleting it, so the registry is not left with a dangling pointer.
struct RegisteredFillDecoder {
    RegisteredFillDecoder() { EXPECT_TRUE(zglRegisterImageDecoder(decoder)); }
    ~RegisteredFillDecoder() {
        EXPECT_TRUE(zglUnregisterImageDecoder(decoder));
        delete decoder;
    }
    // This initializer runs before the constructor's body, so the body registers a decoder that
    // already exists.
    FillDecoder* decoder = new FillDecoder;
};

struct ImageFixture : Testing::NativeCallFixture {
    u64 NewImage() { return New(ulc_new_object_ZerovaGL_Image); }
    // Turns a script reference into the wrapper behind it. The answer is null both when the
    // reference names no object and when the object is of another class, so a test that is unsure
    // of the reference checks for null first.
    ULCImageObject* Image(u64 reference) {
        Object* object = p.vm->GetObject(SlotHandle(reference));
        return object
                   ? static_cast<ULCImageObject*>(object->DynamicCast(&ULCImageObject::classInfo))
                   : nullptr;
    }
    // A 40-byte description in script memory.
    u64 Description(i32 width, i32 height, u32 format = formatARGB, u32 depth = 32,
                    i32 pitchLine = 0) {
        // Ten 32-bit words. The tests use these byte offsets: width at 8, height at 12, the bytes
        // of a pixel at 28 and the line pitch at 32. With a depth of 32 the word at 28 is 4.
        const u64 block = p.NewBlock(40);
        const u32 words[10] = {format,
                               depth,
                               static_cast<u32>(width),
                               static_cast<u32>(height),
                               0,
                               0,
                               0,
                               depth / 8,
                               static_cast<u32>(pitchLine),
                               0};
        std::memcpy(p.Host<u8>(block, 40), words, 40);
        return block;
    }
    u64 Created(i32 width, i32 height, u32 frames = 1) {
        // A failed CreateBuffer is recorded as a test failure but does not stop the test, so the
        // reference is returned either way.
        const u64 image = NewImage();
        EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_Image_CreateBuffer,
                       {image, Description(width, height), 0, frames, 0}),
                  0u);
        return image;
    }
    // Builds a rectangle in script memory as four 32-bit values in the order x, y, width, height,
    // 16 bytes in all.
    u64 Rect16(i32 x, i32 y, i32 w, i32 h) {
        const u64 block = p.NewBlock(16);
        const i32 words[4] = {x, y, w, h};
        std::memcpy(p.Host<u8>(block, 16), words, 16);
        return block;
    }
};

TEST_F(ImageFixture, LockBufferAnswersScriptAddressesOfTheCurrentRows) {
    const u64 image = Created(4, 3);
    const u64 info = p.NewBlock(40);
    const u64 whole = Call(ulc_nakedcall_ZerovaGL_Image_LockBuffer,
                           {image, info, ZGLImageObject::lockReadWrite, 0});
    // The top-left pixel is the wrapper's own reference.
    EXPECT_EQ(whole, image);
    // The native wrote the pitch at offset 32 of the description. Four pixels of 4 bytes need at
    // least 16, and the offsets below use the real pitch because rows may be padded.
    const i32 pitch = static_cast<i32>(p.Host<u32>(info + 32)[0]);
    ASSERT_GE(pitch, 16);
    // A pixel written through the script address is the engine's pixel.
    const u32 value = 0x80FF2010;
    // Row 2, byte 12 is the last pixel of the 4x3 image. With a pitch of 16 these are bytes 44 to
    // 47 of the block.
    std::memcpy(p.Host<u8>(whole + 2 * pitch + 12, 4), &value, 4);
    ZGLImageBuffer* rows = Image(image)->GetBuffer();
    EXPECT_EQ(std::memcmp(rows->pixels + 2 * pitch + 12, &value, 4), 0);
    // The last byte of the rows is the block's end.
    EXPECT_NE(p.vm->MapPointer(image + 2 * pitch + 15, 1), nullptr);
    // Padding after the last row is not part of the block. With a pitch of 16, byte 47 still maps
    // and byte 48 does not.
    EXPECT_EQ(p.vm->MapPointer(image + 2 * pitch + 16, 1), nullptr);
    // A clipped lock starts at its rectangle.
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_Image_LockBuffer,
                   {image, info, ZGLImageObject::lockRead, Rect16(1, 2, 2, 1)}),
              image + 2 * pitch + 4);
    // Two locks are open at this point, the clipped read lock and the read-write lock of the whole
    // image. Each is released with the flags it was taken with, the later one first.
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_Image_UnlockBuffer, {image, ZGLImageObject::lockRead}),
              0u);
    EXPECT_EQ(
        Call(ulc_nakedcall_ZerovaGL_Image_UnlockBuffer, {image, ZGLImageObject::lockReadWrite}),
        0u);
    // Without frames there is nothing to lock, and no block.
    const u64 empty = NewImage();
    // An image that never got a buffer answers 0 and raises nothing, even though the description
    // pointer is good.
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_Image_LockBuffer, {empty, info, 3, 0}), 0u);
    EXPECT_EQ(p.vm->MapPointer(empty, 1), nullptr);
}

TEST_F(ImageFixture, ABottomUpBufferLendsExactlyItsBytes) {
    const u64 image = NewImage();
    ZGLImageBufferInfo desc;
    desc.format = formatARGB;
    desc.depth = 32;
    desc.width = 3;
    desc.height = 4;
    ZGLImageBuffer* record = zglCreateImageBuffer(&desc, 0);
    ASSERT_NE(record, nullptr);
    // The pitch and the lowest address are kept, because both fields of the record are changed
    // next and have to be put back at the end.
    const i32 pitch = record->pitchLine;
    u8* lowest = record->pixels;
    // The same rows read bottom-up: the first row is the highest.
    record->pixels = lowest + 3 * pitch;
    record->pitchLine = -pitch;
    // The image uses this very record from here on, while the test keeps its pointer to compare
    // addresses and to restore the layout.
    Image(image)->AttachBuffer(record);

    // Three whole lines plus the 12 bytes of three pixels. With a pitch of 12 that is 48 bytes,
    // and with a pitch of 16 it is 60, because the last row adds only its pixels.
    const u64 span = 3u * static_cast<u64>(pitch) + 12;
    // The block starts at the lowest address although `record->pixels` now points at the highest
    // row. A block that began at `pixels` would run past the end of the memory.
    EXPECT_EQ(p.vm->MapPointer(image, static_cast<u32>(span)), lowest);
    EXPECT_EQ(p.vm->MapPointer(image + span, 1), nullptr);
    // A range that starts inside the block but ends one byte behind it is refused as a whole.
    EXPECT_EQ(p.vm->MapPointer(image, static_cast<u32>(span) + 1), nullptr);
    // The first row lies at the highest row of the block.
    EXPECT_EQ(p.vm->MapPointer(image + 3u * static_cast<u64>(pitch), 12), record->pixels);
    // The record's own layout back before it is released.
    record->pixels = lowest;
    record->pitchLine = pitch;
}

TEST_F(ImageFixture, NewReferenceRecordsItsViewAndSharesThePixels) {
    const u64 source = Created(4, 4, 3);
    // The zero in the second slot means no rectangle, and 2 is the last frame of three, counted
    // from 0.
    const u64 view = Call(ulc_nakedcall_ZerovaGL_Image_NewReference, {source, 0, 2, 0});
    ASSERT_NE(view, 0u);
    ULCImageObject* made = Image(view);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->originKind, ULCImageObject::kViewOrigin);
    EXPECT_EQ(made->view.source, SlotHandle(source));
    EXPECT_EQ(made->view.frame, 2);
    // Without a rectangle the view records the whole size.
    EXPECT_EQ(made->view.rect.w, 4);
    EXPECT_EQ(made->view.rect.h, 4);
    // Equal addresses, not just equal contents, prove that the view has no copy of its own.
    EXPECT_EQ(made->GetBuffer()->pixels, Image(source)->GetFrame(2)->pixels);

    // A frame of all ones stands for every frame. The view then has all three, each cut to 2x2,
    // and records the frame as -1.
    const u64 clipped =
        Call(ulc_nakedcall_ZerovaGL_Image_NewReference, {source, Rect16(1, 1, 2, 2), ~u64{0}, 0});
    ASSERT_NE(clipped, 0u);
    EXPECT_EQ(Image(clipped)->GetFrameCount(), 3);
    EXPECT_EQ(Image(clipped)->GetImageSize().width, 2);
    EXPECT_EQ(Image(clipped)->view.frame, -1);

    // Frame 3 is one past the last of three frames. The answer is a null reference and not a
    // message.
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_Image_NewReference, {source, 0, 3, 0}), 0u);
    // An engine image that no wrapper is: the new image is deleted (the
    // leak checker sees it) and the answer is 0.
    auto* holder = new ImageHolderStandIn;
    ZGLImageBufferInfo desc;
    desc.format = formatARGB;
    desc.depth = 32;
    desc.width = desc.height = 2;
    // The held image gets two frames, so frame 1 and "all frames" are both valid requests. The
    // zeros below therefore come from the missing wrapper and not from a frame out of range.
    ASSERT_EQ(holder->image.CreateBuffer(&desc, 0, 2, 0), 0);
    const u64 held = p.vm->NewReference(holder, 0);
    // Counted after the holder itself went into the heap, so the count must be unchanged once both
    // calls have failed. A view left behind would raise it.
    const u32 before = p.vm->Heap(7).count;
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_Image_NewReference, {held, 0, 1, 0}), 0u);
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_Image_NewReference, {held, 0, ~u64{0}, 0}), 0u);
    EXPECT_EQ(p.vm->Heap(7).count, before);
}

TEST_F(ImageFixture, ReadFrameBufferNeedsEveryDestinationRow) {
    const u64 image = Created(4, 4, 2);
    ZGLImageObject* engine = Image(image);
    // Frame 1 gets a pattern.
    ZGLImageBuffer* frame = Image(image)->GetFrame(1);
    // Each byte holds its own position, 0 to 63, so a row or column copied to the wrong place
    // shows up. The source is stepped by its own pitch, which need not be the 16 bytes of the
    // destination.
    for (i32 y = 0; y < 4; ++y)
        for (i32 x = 0; x < 16; ++x)
            frame->pixels[y * frame->pitchLine + x] = static_cast<u8>(y * 16 + x);
    const u64 desc = Description(4, 4, formatARGB, 32, 16);

    // Four rows at a pitch of 16 need 3 * 16 + 16 = 64 bytes, so 63 is one too few and 64 is just
    // enough.
    const u64 short63 = p.NewBlock(63);
    EXPECT_EQ(Message(ulc_nakedcall_ZerovaGL_Image_ReadFrameBuffer, {image, desc, short63, 1, 0}),
              u"invalid pointer for Image::ReadFrameBuffer");
    const u64 exact = p.NewBlock(64);
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_Image_ReadFrameBuffer, {image, desc, exact, 1, 0}), 0u);
    // The same request is made to the engine directly, and its result is what the native's output
    // is compared with.
    ZGLImageBufferInfo info;
    info.format = formatARGB;
    info.depth = 32;
    info.width = info.height = 4;
    info.pitchPixel = 4;
    info.pitchLine = 16;
    u8 direct[64] = {};
    ASSERT_EQ(engine->ReadFrameBuffer(&info, direct, 1, 0), 0);
    EXPECT_EQ(std::memcmp(p.Host<u8>(exact, 64), direct, 64), 0);
    // Without this check two equally wrong results would compare equal. The last byte of the
    // pattern is 3 * 16 + 15 = 63.
    EXPECT_EQ(direct[63], 63);
    // A pixel pitch below the depth's bytes: the rows still need whole
    // pixels (4 x 4 bytes), not width x pitch.
    const u64 narrow = Description(4, 1, formatARGB, 32, 16);
    // Offset 28 is the pixel pitch. Width times this pitch would ask for just 4 bytes and let the
    // 15-byte block through, while four whole pixels need 16, so the block must be refused.
    const u32 onePitch = 1;
    std::memcpy(p.Host<u8>(narrow + 28, 4), &onePitch, 4);
    EXPECT_EQ(Message(ulc_nakedcall_ZerovaGL_Image_ReadFrameBuffer,
                      {image, narrow, p.NewBlock(15), 1, 0}),
              u"invalid pointer for Image::ReadFrameBuffer");
    // No destination: 1, nothing called.
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_Image_ReadFrameBuffer, {image, desc, 0, 1, 0}), 1u);
}

TEST_F(ImageFixture, TablesAndQueriesGoThroughUnalignedScriptMemory) {
    const u64 image = Created(2, 2, 3);
    const u64 block = p.NewBlock(32);
    // An odd address: the entries are copied, never stored in place.
    const i32 sequence[3] = {2, 0, 1};
    std::memcpy(p.Host<u8>(block + 1, 12), sequence, 12);
    // "(none)" is the text for a call that raised no message, so this checks that the odd address
    // is accepted without checking the native's return value.
    EXPECT_EQ(Message(ulc_nakedcall_ZerovaGL_Image_SetSequenceTable, {image, block + 1, 3}),
              u"(none)");
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_Image_GetSequenceLength, {image}), 3u);
    const u64 out = p.NewBlock(16);
    // The call answers the number of entries. Twelve bytes from offset 1 end at 13, inside the
    // 16-byte block.
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_Image_GetSequenceTable, {image, out + 1, 3}), 3u);
    EXPECT_EQ(std::memcmp(p.Host<u8>(out + 1, 12), sequence, 12), 0);
    // A count of 0 passes a pointer that does not translate.
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_Image_GetSequenceTable, {image, 0x123456789ull, 0}), 0u);

    // Selects frame 2 and side 1. The query below returns the frame as its result and writes the
    // side through its pointer.
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_Image_SelectFrame, {image, 2, 1}), 0u);
    // One byte to make the address odd plus 8 for the side, which is written as a 64-bit value. It
    // is copied out with memcpy because a direct load from an odd address would not be aligned.
    const u64 side = p.NewBlock(9);
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_Image_GetSelectedFrame, {image, side + 1}), 2u);
    i64 storedSide = 0;
    std::memcpy(&storedSide, p.Host<u8>(side + 1, 8), 8);
    EXPECT_EQ(storedSide, 1);
    // The 40 bytes of the description plus one for the odd start. Its width is at offset 8, so it
    // is read from `info + 1 + 8`.
    const u64 info = p.NewBlock(41);
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_Image_GetImageInfo, {image, info + 1}), 0u);
    u32 width = 0;
    std::memcpy(&width, p.Host<u8>(info + 1 + 8, 4), 4);
    EXPECT_EQ(width, 2u);

    // The static decoder queries answer all ones or 0.
    RegisteredFillDecoder registered;
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_Image_IsLoadableMIMEType, {Text(u"IMAGE/X-TEST")}),
              ~u64{0});
    // A type that no decoder accepts gives 0. The upper-case type before it matched because
    // FillDecoder compares without case.
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_Image_IsLoadableMIMEType, {Text(u"image/none")}), 0u);
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_Image_IsLoadableFileExtension, {Text(u"tst")}), ~u64{0});
    // A null text is answered with 0, just like an unknown extension, and raises no message.
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_Image_IsLoadableFileExtension, {0}), 0u);
}

TEST_F(ImageFixture, NormalizeFormatAsksForASquareSharedBuffer) {
    const u64 image = Created(8, 8, 4);
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_Image_NormalizeFormat, {image, 0, 0, 1, 32}), 0u);
    ZGLImageBuffer* first = Image(image)->GetFrame(0);
    ASSERT_NE(first, nullptr);
    // A frame inside a shared buffer points to that buffer as its parent. The parent is 32x32, the
    // value in the last slot, although four 8x8 frames would fit into 16x16.
    ASSERT_NE(first->parent, nullptr);
    EXPECT_EQ(first->parent->width, 32);
    EXPECT_EQ(first->parent->height, 32);
    // The atlas of the shared frames: one 16-byte record per frame, and a
    // new wrapper over the shared buffer that records no origin.
    const u64 records = p.NewBlock(64);
    // Four records of 16 bytes fill the 64-byte block exactly, and the 4 in the last slot tells
    // the native how many there are.
    const u64 atlas = Call(ulc_nakedcall_ZerovaGL_Image_NewAnimationReference, {image, records, 4});
    ASSERT_NE(atlas, 0u);
    EXPECT_EQ(Image(atlas)->originKind, ULCImageObject::kNoOrigin);
    EXPECT_EQ(Image(atlas)->GetImageSize().width, 32);
    // The record of frame 1 starts at byte 16. Its third and fourth words are the width and height
    // of the frame, 8 each.
    i32 second[4];
    std::memcpy(second, p.Host<u8>(records + 16, 16), 16);
    EXPECT_EQ(second[2], 8);
    EXPECT_EQ(second[3], 8);
}

TEST(ImageByName, AnAssembledModuleCallsTheNativesByName) {
    // The program below names its syscall by text, so the natives are registered before it is
    // assembled.
    RegisterBindingNatives();
    // `frames` passes its single argument on: it loads the slot at sp+8, pushes it for the native
    // and drops it again with `add.sp 8`, so that `ret` finds the stack as it was on entry. The
    // native's result stays in the accumulator.
    Testing::MachineProgram p(
        "frames: load.64 r5,[sp+8]\n"
        "        push r5\n"
        "        syscall ZerovaGL::Image::GetFrameCount\n"
        "        add.sp 8\n"
        "        ret\n");
    ASSERT_TRUE(p.Ok()) << p.error;
    Context& c = p.Ctx();
    const u64 image = p.vm->NewReference(ulc_new_object_ZerovaGL_Image(&c, 0), 0);
    ZGLImageBufferInfo desc;
    desc.format = formatARGB;
    desc.depth = 32;
    desc.width = desc.height = 2;
    auto* engine = static_cast<ULCImageObject*>(
        p.vm->GetObject(SlotHandle(image))->DynamicCast(&ULCImageObject::classInfo));
    ASSERT_EQ(engine->CreateBuffer(&desc, 0, 5, 0), 0);
    // A null result means that no exception was raised. Only then does the accumulator hold the
    // frame count, 5.
    EXPECT_EQ(p.Call("frames", {image}), nullptr);
    EXPECT_EQ(c.r[ULCZerova2Processor::kRegAcc], 5u);
    // Without an image, the native's message is the script's exception.
    const char16_t* raised = p.Call("frames", {0});
    // The text is built into a string on the next line, which needs a non-null pointer, so a
    // missing exception ends the test here.
    ASSERT_NE(raised, nullptr);
    EXPECT_EQ(std::u16string(raised), u"invalid this pointer at Image::GetFrameCount");
}

// ---- restores ----

// A machine whose files are memory pictures of the test decoder.
class PictureMachine : public Testing::TestMachine {
public:
    // One path opens and each other path gives null, which is how the restore test gets both a
    // loaded image and a failed load. Each call makes a new file object, so a restore can read the
    // picture again from its start.
    SSystem::SFileInterface* OpenFile(const char16_t* path, u32) override {
        if (std::u16string_view(path) != u"pics/red.tst")
            return nullptr;
        auto* file = new SSystem::SMemoryReferenceFile;
        file->Open(picture_, sizeof picture_);
        return file;
    }

private:
    // Width 5, height 3 and fill 0x7F, in the layout FillDecoder reads.
    u8 picture_[3] = {5, 3, 0x7F};
};

// One heap of images with its machine and context. A restore test saves from one instance and
// loads into another, so nothing can come back through objects that are still alive.
struct RestoreMachine {
    RestoreMachine() {
        // The context has to point to the machine before a factory is called with it.
        context.machine = &machine;
        for (auto factory : {ulc_new_object_ZerovaGL_Image}) {
            // The sample exists only to tell its class name, under which the factory and the
            // import are entered. It never joins the heap, so it is deleted here.
            Object* sample = factory(&context, 0);
            machine.AddFactory(sample->GetScriptClassName(), factory);
            machine.GetObjectImport(sample->GetScriptClassName());
            delete sample;
        }
    }
    // The objects are released in the destructor's body, while the machine and the context they
    // are released with still exist. Both members are destroyed only afterwards.
    ~RestoreMachine() { machine.Heap(7).ReleaseAll(&machine, &context); }
    // Gives a new image to heap 7, which releases it at the end. The order of the calls matters,
    // since the tests later find the images by index: the first one added is At(0).
    ULCImageObject* Add() {
        auto* image = static_cast<ULCImageObject*>(ulc_new_object_ZerovaGL_Image(&context, 0));
        EXPECT_GE(machine.Heap(7).AddObject(image), 0);
        return image;
    }
    // Null means that the slot is empty or holds an object of another class.
    ULCImageObject* At(u32 index) {
        Object* object = machine.GetObject(machine.Heap(7).MakeHandle(index));
        return object
                   ? static_cast<ULCImageObject*>(object->DynamicCast(&ULCImageObject::classInfo))
                   : nullptr;
    }
    // PrepareSave has to run before SaveObjectsState, with nothing changed in between. Both are
    // checked, but a failure does not stop the test, so the bytes are returned even then.
    std::vector<u8> Save() {
        SSystem::SSmartBuffer out;
        EXPECT_EQ(machine.Heap(7).PrepareSave(&machine, &context), 0);
        EXPECT_EQ(machine.Heap(7).SaveObjectsState(&out, &machine, &context), 0);
        return Testing::FileBytes(out);
    }
    // Loads the first `length` bytes, which may be fewer than the vector holds. `bytes` is a copy
    // of its own, so the caller's record stays unchanged for the next restore. AfterLoad runs only
    // when the load succeeded, and the first error is the result.
    NBXError Restore(std::vector<u8> bytes, std::size_t length) {
        SSystem::SMemoryReferenceFile in;
        in.Open(bytes.data(), static_cast<u32>(length));
        const NBXError loaded = machine.Heap(7).LoadObjectsState(&in, &machine, &context);
        return loaded ? loaded : machine.Heap(7).AfterLoad(&machine, &context);
    }

    PictureMachine machine;
    Context context{};
};

TEST(ImageRestore, CreatedLoadedAndViewedImagesComeBack) {
    RegisteredFillDecoder registered;
    RestoreMachine first;
    ZGLImageBufferInfo desc;
    desc.format = formatARGB;
    desc.depth = 32;
    desc.width = 6;
    desc.height = 5;
    ULCImageObject* created = first.Add();
    // Three frames with a total time of 900, both looked for again after the restore.
    ASSERT_EQ(created->CreateBuffer(&desc, 0, 3, 900), 0);
    ASSERT_EQ(created->NormalizeToTexture(0), 0);
    // The recorded creation flags must follow the normalization, or the restored image would be
    // built again without it.
    ASSERT_EQ(created->creation.flags, ZGLImageObject::bufferForTexture);
    // Taken from the image after the normalization instead of assuming 6, because the restored
    // image has to match the normalized one.
    const i32 width = created->GetImageWidth();
    ASSERT_EQ(created->SelectFrame(2, 0), 0);

    ULCImageObject* loaded = first.Add();
    ASSERT_EQ(
        loaded->LoadImage(&first.machine, SSystem::SString(u"pics/red.tst"), SSystem::SString(), 0),
        0);
    EXPECT_EQ(loaded->originKind, ULCImageObject::kFileOrigin);

    const Rect clip{1, 1, 3, 2};
    // Frame 2 of the created image, 3x2 pixels from (1, 1). The call returns the engine type, so
    // the wrapper is reached through its Object part.
    ZGLImageObject* viewPart = created->NewReference(&clip, 2, 0);
    ASSERT_NE(viewPart, nullptr);
    auto* view = static_cast<ULCImageObject*>(
        static_cast<Object*>(viewPart->DynamicCast(&Object::classInfo)));
    // The view becomes object 2 of the heap, after the created image at 0 and the loaded one at 1.
    // Until this call no heap owns it.
    ASSERT_GE(first.machine.Heap(7).AddObject(view), 0);

    // A file that no longer opens is no origin.
    ULCImageObject* missing = first.Add();
    EXPECT_EQ(missing->LoadImage(&first.machine, SSystem::SString(u"pics/none.tst"),
                                 SSystem::SString(), 0),
              1);
    EXPECT_EQ(missing->originKind, ULCImageObject::kNoOrigin);
    // The path is dropped together with the origin, so a restore has no file to try for this
    // image.
    EXPECT_EQ(missing->path.GetLength(), 0u);

    const std::vector<u8> saved = first.Save();
    // With NBX_WRITE_FUZZ_SEEDS naming a folder, the record is also a seed
    // of the heap fuzz target.
    if (const char* folder = std::getenv("NBX_WRITE_FUZZ_SEEDS"); folder && *folder) {
        // Binary mode keeps the record exact. In text mode Windows would write an extra byte for
        // each newline value.
        std::ofstream seed(std::string(folder) + "/image_state_heap", std::ios::binary);
        seed.write(reinterpret_cast<const char*>(saved.data()),
                   static_cast<std::streamsize>(saved.size()));
    }
    RestoreMachine second;
    ASSERT_EQ(second.Restore(saved, saved.size()), 0);
    ULCImageObject* again = second.At(0);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetFrameCount(), 3);
    EXPECT_EQ(again->GetImageWidth(), width);
    EXPECT_EQ(again->GetTotalTime(), 900u);
    EXPECT_EQ(again->creation.flags, ZGLImageObject::bufferForTexture);
    // The selection made before the save comes back too, although it is not part of how the image
    // was created.
    EXPECT_EQ(again->GetSelectedFrame(nullptr), 2);

    ULCImageObject* reloaded = second.At(1);
    EXPECT_EQ(reloaded->originKind, ULCImageObject::kFileOrigin);
    ASSERT_NE(reloaded->GetBuffer(), nullptr);
    // Width 5 and the byte 0x7F are the first and third bytes of the picture in PictureMachine, so
    // the image has the size and fill of its file.
    EXPECT_EQ(reloaded->GetImageWidth(), 5);
    EXPECT_EQ(reloaded->GetBuffer()->pixels[0], 0x7F);

    ULCImageObject* relinked = second.At(2);
    ASSERT_NE(relinked->GetBuffer(), nullptr);
    EXPECT_EQ(relinked->GetImageWidth(), 3);
    EXPECT_EQ(relinked->GetImageHeight(), 2);
    ZGLImageBuffer* sourceFrame = again->GetFrame(2);
    // The view's first pixel is (1, 1) of frame 2, one line and one pixel into it. The address
    // lies in the restored source, so the view is linked to the new image and not to the one it
    // was saved from.
    EXPECT_EQ(relinked->GetBuffer()->pixels,
              sourceFrame->pixels + sourceFrame->pitchLine + sourceFrame->pitchPixel);
    // Saved again, the restored heap writes the same record.
    EXPECT_EQ(second.Save(), saved);

    // Tries each shorter length, from no bytes at all up to one byte less than the record, and
    // each must report an error. A new machine per cut keeps objects from a half-finished load out
    // of the next attempt.
    for (std::size_t cut = 0; cut < saved.size(); ++cut) {
        RestoreMachine third;
        EXPECT_NE(third.Restore(saved, cut), 0) << "cut at " << cut;
    }
}

TEST(ImageRestore, AnAbsurdSavedDescriptionMakesNoPixels) {
    RestoreMachine first;
    ZGLImageBufferInfo desc;
    desc.format = formatARGB;
    desc.depth = 32;
    desc.width = desc.height = 2;
    ASSERT_EQ(first.Add()->CreateBuffer(&desc, 0, 1, 0), 0);
    std::vector<u8> saved = first.Save();
    // The saved description {format, depth, width, ...}: make the frame
    // 2^30 pixels wide.
    const u32 head[4] = {formatARGB, 32, 2, 2};
    // The place of the description is found by its first four words, 16 bytes, so the test does
    // not depend on what the record holds before it.
    const auto found = std::search(saved.begin(), saved.end(), reinterpret_cast<const u8*>(head),
                                   reinterpret_cast<const u8*>(head) + 16);
    ASSERT_NE(found, saved.end());
    // Skips the format and the depth, 4 bytes each, to reach the width.
    const std::size_t at = static_cast<std::size_t>(found - saved.begin()) + 8;
    // A row of 2^30 pixels at 4 bytes each is 2^32 bytes, which wraps to 0 in 32 bits. A size
    // computed that way would look harmless.
    const u32 huge = 1u << 30;
    std::memcpy(saved.data() + at, &huge, 4);
    RestoreMachine second;
    // The restore as a whole succeeds. Only the image with the impossible size comes back empty,
    // without a buffer and with no frames.
    ASSERT_EQ(second.Restore(saved, saved.size()), 0);
    EXPECT_EQ(second.At(0)->GetBuffer(), nullptr);
    EXPECT_EQ(second.At(0)->GetFrameCount(), 0);
}

// ---- checks ----

TEST_F(ImageFixture, ThisMustBeAnImageOfTheNativesKind) {
    auto* holder = new ImageHolderStandIn;
    const u64 held = p.vm->NewReference(holder, 0);
    // A valid script object that is no image, so each native in the table must refuse it.
    const u64 paint = New(ulc_new_object_ZerovaGL_PaintContext);
    struct Case {
        NativeFunction native;
        const char16_t* text;
        bool wrapperOnly;  // an engine image held by another object is refused
    };
    const Case cases[] = {
        {ulc_nakedcall_ZerovaGL_Image_GetFrameCount, u"GetFrameCount", false},
        {ulc_nakedcall_ZerovaGL_Image_GetSequenceLength, u"GetSequenceLength", false},
        {ulc_nakedcall_ZerovaGL_Image_GetSequenceTable, u"GetSequenceTable", false},
        {ulc_nakedcall_ZerovaGL_Image_GetTotalTime, u"GetTotalTime", false},
        {ulc_nakedcall_ZerovaGL_Image_FrameFromMilliSec, u"FrameFromMilliSec", false},
        {ulc_nakedcall_ZerovaGL_Image_SelectFrame, u"SelectFrame", false},
        {ulc_nakedcall_ZerovaGL_Image_GetSelectedFrame, u"GetSelectedFrame", false},
        {ulc_nakedcall_ZerovaGL_Image_GetImageInfo, u"GetImageInfo", false},
        {ulc_nakedcall_ZerovaGL_Image_GetPaletteTable, u"GetPaletteTable", false},
        {ulc_nakedcall_ZerovaGL_Image_LockBuffer, u"LockBuffer", false},
        {ulc_nakedcall_ZerovaGL_Image_FlushBuffer, u"FlushBuffer", false},
        {ulc_nakedcall_ZerovaGL_Image_UnlockBuffer, u"UnlockBuffer", false},
        {ulc_nakedcall_ZerovaGL_Image_ReadFrameBuffer, u"ReadFrameBuffer", false},
        {ulc_nakedcall_ZerovaGL_Image_NewReference, u"NewReference", false},
        {ulc_nakedcall_ZerovaGL_Image_NormalizeToTexture, u"NormalizeToTexture", false},
        {ulc_nakedcall_ZerovaGL_Image_NormalizeToMipmapTexture, u"NormalizeToMipmapTexture", false},
        {ulc_nakedcall_ZerovaGL_Image_NormalizeToRenderTarget, u"NormalizeToRenderTarget", false},
        {ulc_nakedcall_ZerovaGL_Image_CreateBuffer, u"CreateBuffer", false},
        {ulc_nakedcall_ZerovaGL_Image_ReleaseBuffer, u"ReleaseBuffer", false},
        {ulc_nakedcall_ZerovaGL_Image_GetBufferFlags, u"GetBufferFlags", false},
        {ulc_nakedcall_ZerovaGL_Image_SetPaletteTable, u"SetPaletteTable", false},
        {ulc_nakedcall_ZerovaGL_Image_SetSequenceTable, u"SetSequenceTable", false},
        {ulc_nakedcall_ZerovaGL_Image_SetImageOrigin, u"SetImageOrigin", false},
        {ulc_nakedcall_ZerovaGL_Image_SetAnimationDuration, u"SetAnimationDuration", false},
        {ulc_nakedcall_ZerovaGL_Image_NormalizeFormat, u"NormalizeFormat", true},
        {ulc_nakedcall_ZerovaGL_Image_NewAnimationReference, u"NewAnimationReference", true},
        {ulc_nakedcall_ZerovaGL_Image_LoadImage, u"LoadImageA", true},
        {ulc_nakedcall_ZerovaGL_Image_ReadImage, u"ReadImage", true},
        {ulc_nakedcall_ZerovaGL_Image_FlushImageObject, u"FlushImageObject", true},
    };
    for (const Case& test : cases) {
        // The names are plain ASCII, so narrowing each character keeps them readable in a failure
        // report.
        SCOPED_TRACE(
            std::string(test.text, test.text + std::char_traits<char16_t>::length(test.text)));
        const std::u16string expected =
            std::u16string(u"invalid this pointer at Image::") + test.text;
        // All other slots are zero as well, and still the message is the one about `this`. The
        // check of `this` therefore has to come before the checks of the other pointers.
        EXPECT_EQ(Message(test.native, {0, 0, 0, 0, 0}), expected);
        EXPECT_EQ(Message(test.native, {paint, 0, 0, 0, 0}), expected);
        // A holder is refused by the natives that need the wrapper itself. For the others only
        // this one message is ruled out, since with zeros in the remaining slots they may well
        // raise a different one.
        if (test.wrapperOnly)
            EXPECT_EQ(Message(test.native, {held, 0, 0, 0, 0}), expected);
        else
            EXPECT_NE(Message(test.native, {held, 0, 0, 0, 0}), expected);
    }
    // ReadImage's stream must be a file object.
    EXPECT_EQ(Message(ulc_nakedcall_ZerovaGL_Image_ReadImage, {NewImage(), paint, 0, 0}),
              u"invalid object pointer at Image::ReadImage");
}

TEST_F(ImageFixture, PointersMustHoldWhatTheNativeReadsOrWrites) {
    struct Case {
        NativeFunction native;
        const char16_t* name;
        u32 pointerSlot;
        u32 bytes;      // what the native needs at the pointer
        u64 otherSlot;  // the slot after the pointer (a count where there is one)
    };
    // Where a count follows the pointer, the size is count times entry: 3 * 4 = 12 for the
    // sequence table, 4 * 4 = 16 for the palette being set, 2 * 16 = 32 for the animation records.
    // The 40 is a whole image description.
    const Case cases[] = {
        {ulc_nakedcall_ZerovaGL_Image_GetSequenceTable, u"GetSequenceTable", 1, 12, 3},
        {ulc_nakedcall_ZerovaGL_Image_GetImageInfo, u"GetImageInfo", 1, 40, 0},
        {ulc_nakedcall_ZerovaGL_Image_GetPaletteTable, u"GetPaletteTable", 1, 8, 2},
        {ulc_nakedcall_ZerovaGL_Image_LockBuffer, u"LockBuffer", 1, 40, 1},
        {ulc_nakedcall_ZerovaGL_Image_ReadFrameBuffer, u"ReadFrameBuffer", 1, 40, 0},
        {ulc_nakedcall_ZerovaGL_Image_CreateBuffer, u"CreateBuffer", 1, 40, 0},
        {ulc_nakedcall_ZerovaGL_Image_SetPaletteTable, u"SetPaletteTable", 1, 16, 4},
        {ulc_nakedcall_ZerovaGL_Image_SetSequenceTable, u"SetSequenceTable", 1, 4, 1},
        {ulc_nakedcall_ZerovaGL_Image_NewAnimationReference, u"NewAnimationReference", 1, 32, 2},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(
            std::string(test.name, test.name + std::char_traits<char16_t>::length(test.name)));
        // A new image for each case, because some of these natives replace or lock the buffer and
        // would affect the next case.
        const u64 image = Created(2, 2, 2);
        u64 slots[5] = {image, 0, 0, 0, 0};
        // The count goes into the slot right behind the pointer, and the remaining slots stay
        // zero.
        slots[test.pointerSlot + 1] = test.otherSlot;
        // One byte less than needed must raise the pointer message, and the exact size further
        // down must not. Together they fix the limit to the byte.
        slots[test.pointerSlot] = p.NewBlock(test.bytes - 1);
        const std::u16string expected = std::u16string(u"invalid pointer for Image::") + test.name;
        EXPECT_EQ(Message(test.native, {slots[0], slots[1], slots[2], slots[3], slots[4]}),
                  expected);
        slots[test.pointerSlot] = p.NewBlock(test.bytes);
        // The call may still fail for another reason, as ReadFrameBuffer does without a
        // destination. Only the message about this pointer must be gone.
        EXPECT_NE(Message(test.native, {slots[0], slots[1], slots[2], slots[3], slots[4]}),
                  expected);
    }
    // A path that does not translate.
    EXPECT_EQ(Message(ulc_nakedcall_ZerovaGL_Image_LoadImage, {NewImage(), 0x7FFFFF0000ull, 0, 0}),
              u"invalid pointer for Image::LoadImageA");
}

TEST_F(ImageFixture, LoadImageRecordsThePathAndReadImageNothing) {
    RegisteredFillDecoder registered;
    const u64 image = NewImage();
    // The test machine opens no files: 1, no origin.
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_Image_LoadImage, {image, Text(u"pics/red.tst"), 0, 0}),
              1u);
    EXPECT_EQ(Image(image)->originKind, ULCImageObject::kNoOrigin);
    // A null path gives the result 1 and no message, unlike the path that does not translate in
    // the test above.
    EXPECT_EQ(Call(ulc_nakedcall_ZerovaGL_Image_LoadImage, {image, 0, 0, 0}), 1u);

    // A stream object: the decoder of the MIME type reads it; no origin.
    const u64 stream = New(ulc_new_object_SSystem_MemoryReferenceFile);
    const u64 picture = p.NewBlock(3);
    // Width 2, height 2 and fill 0x33 in the layout of FillDecoder.
    const u8 bytes[3] = {2, 2, 0x33};
    std::memcpy(p.Host<u8>(picture, 3), bytes, 3);
    EXPECT_EQ(Message(ulc_nakedcall_SSystem_MemoryReferenceFile_AttachMemory, {stream, picture, 3}),
              u"(none)");
    EXPECT_EQ(
        Call(ulc_nakedcall_ZerovaGL_Image_ReadImage, {image, stream, Text(u"image/x-test"), 0}),
        0u);
    EXPECT_EQ(Image(image)->GetImageWidth(), 2);
    // The decoder makes the pixels with CreateImage and no path is involved, so the image counts
    // as created and not as loaded from a file.
    EXPECT_EQ(Image(image)->originKind, ULCImageObject::kCreatedOrigin);
}

}  // namespace
}  // namespace image_natives_test
