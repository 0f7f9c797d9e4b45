// Image through scripts: constants, tables, locked memory, buffers, files
// and the pixel operations.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "graphics/codec/image_codec.h"
#include "graphics/object/image_holder.h"
#include "graphics/object/smart_image.h"
#include "script/builtins/native_object.h"
#include "script/core/context.h"
#include "script/system/graphics/image_classes.h"
#include "script/tests/script_run_helpers.h"
#include "testing/scratch_folder.h"

namespace {

using script_test::ScriptCase;
using script_test::ScriptMachine;
using ZerovaGL::ZGLImageObject;

// The classes are installed once, before the first test of the suite builds a ScriptMachine. Each
// test then makes its own machines, so script globals never carry over from one test to the next.
class ImageScripts : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Pellion::InstallGraphicsClasses(); }
};

// The engine image behind a script global (borrowed).
ZGLImageObject* EngineImage(ScriptMachine& machine, const char16_t* name) {
    Pellion::PLContext* ctx = machine.Context();
    // FindMember hands over a reference, which is given back below. The image pointer outlives
    // that release only because the script global still refers to the wrapper, so it must not be
    // used once a script has cleared the global.
    Pellion::PLObject* value = machine.Machine().FindMember(ctx, name);
    ZGLImageObject* image = Pellion::PLImageClass::GetImageObject(value);
    ctx->ReleaseObject(value);
    return image;
}

// Makes a global that holds the engine image (the wrapper owns it).
void DefineImage(ScriptMachine& machine, const char16_t* name, ZGLImageObject* image) {
    Pellion::PLContext* ctx = machine.Context();
    Pellion::PLObject* wrapper = Pellion::PLNativeObject::NewImage(ctx, image);
    // A failed ASSERT_NE leaves this helper only; the calling test runs on without the global,
    // with the failure recorded.
    ASSERT_NE(wrapper, nullptr);
    // The reference DefineMember returns is dropped at once, which leaves the global as the holder
    // of the wrapper. A script can then let go of the image by setting the global to null.
    ctx->ReleaseObject(machine.Machine().DefineMember(ctx, name, wrapper));
}

// The 32-bit pixel at (x, y) of an engine image.
u32 PixelAt(ZGLImageObject* image, int x, int y) {
    ZGLImageBufferInfo info;
    const u8* pixels = image->LockBuffer(&info, ZGLImageObject::lockRead, nullptr);
    // This is EXPECT because gtest's fatal macros need a function returning void. After a failed
    // lock the function goes on and returns 0.
    EXPECT_NE(pixels, nullptr);
    u32 value = 0;
    // pitchLine is signed and negative for a bottom-up image, so the row offset is computed as
    // ptrdiff_t and may lead backwards from the first row. The factor 4 limits this helper to
    // 32-bit pixels.
    if (pixels)
        std::memcpy(&value, pixels + static_cast<std::ptrdiff_t>(y) * info.pitchLine + 4 * x, 4);
    EXPECT_EQ(image->UnlockBuffer(ZGLImageObject::lockRead), 0);
    return value;
}

TEST_F(ImageScripts, ClassExistsOnlyWithTheGraphicsGroup) {
    // The masks differ in bit 0x10 alone, so that bit decides whether the image classes exist.
    // Finding a class is not enough: its declaration failure must be null too.
    ScriptMachine with(0x1F);
    ScriptMachine without(0x0F);
    for (const char16_t* name : {u"Image", u"Image.BufferInfo"}) {
        ASSERT_NE(with.Context()->FindClass(name), nullptr);
        EXPECT_TRUE(with.Context()->FindClass(name)->GetDeclarationFailure().IsNull());
        EXPECT_EQ(without.Context()->FindClass(name), nullptr);
    }
}

TEST_F(ImageScripts, ConstantsAndLayout) {
    ScriptMachine machine(0x1F);
    // A case is a setup script, an expression and the expected text of its value; a leading "!"
    // marks the message of an exception instead. Cases run in order on one machine, so later ones
    // use the variables of earlier ones. The last case reads the structure through a raw 32-bit
    // view: ptOrigin.y is element 5 (byte 20) and pitchLine element 8 (byte 32), giving 7 * 10 - 3
    // = 67.
    const ScriptCase cases[] = {
        {"", "Image.formatDepth", "73733"},
        {"", "Image.formatARGB", "67108865"},
        {"", "Image.formatFlagSideBySide", "268435456"},
        {"", "Image.stereoBoth", "-1"},
        {"", "Image.bufferOnDeviceOnly + Image.toneGamma", "260"},
        {"", "Structure.sizeof(Image.BufferInfo)", "40"},
        {"var bi = new Image.BufferInfo(); bi.ptOrigin.y = 7; bi.pitchLine = -3;",
         "new Int32Pointer(bi)[5] * 10 + new Int32Pointer(bi)[8]", "67"},
    };
    script_test::ExpectScriptCases(machine, cases);
}

TEST_F(ImageScripts, FramesTablesAndInformation) {
    ScriptMachine machine(0x1F);
    // A 5 x 3 image made with the default format has 32 bits and 4 bytes per pixel: 5 * 1000 + 32
    // * 10 + 4 = 5324. A BufferInfo laid over 39 bytes is one short of the 40 needed and is
    // refused like null. Three palette entries still give a table of 256, and its values read back
    // unsigned. In the last case side[0] starts as 9, so a result of 0 shows that getSelectedFrame
    // wrote to the array as well as returning 0.
    const ScriptCase cases[] = {
        {"var img = new Image();", "img.getFrameCount()", "0"},
        {"", "img.getSequenceTable().length()", "0"},
        {"", "img.getPaletteTable().length()", "0"},
        {"", "img.getImageSize().w", "0"},
        {"", "img.createImage(5, 3)", "true"},
        {"", "img.getImageSize().w * 10 + img.getImageSize().h", "53"},
        {"var info = new Image.BufferInfo();", "img.getImageInfo(info)", "true"},
        {"", "info.width * 1000 + info.depth * 10 + info.pitchPixel", "5324"},
        {"", "img.getImageInfo(new Image.BufferInfo(new Uint8Pointer(39)))", "false"},
        {"", "img.getImageInfo(null)", "false"},
        {"var pal = new Image(); pal.createImage(2, 2, Image.formatRGB | Image.formatFlagPalette, "
         "8); var pt = new int[3]; pt[0] = 0xFF000001; pt[1] = 2; pt[2] = 0x80000000;"
         "pal.setPaletteTable(pt);",
         "pal.getPaletteTable().length()", "256"},
        {"", "pal.getPaletteTable()[0]", "4278190081"},
        {"", "pal.getPaletteTable()[2]", "2147483648"},
        {"", "img.setPaletteTable(null)", "!Image.setPaletteTable の引数が null です"},
        {"", "img.setSequenceTable(null)", "!Image.setSequenceTable の引数が null です"},
        {"var side = new int[1]; side[0] = 9;", "img.getSelectedFrame(side) * 10 + side[0]", "0"},
    };
    script_test::ExpectScriptCases(machine, cases);
    // A method called on something that is no image raises the this-check.
    Pellion::PLContext* ctx = machine.Context();
    Pellion::PLObject* text = ctx->NewString(u"not an image");
    // The method is looked up in Image but called on a string. Failure shows in two ways, a null
    // result and a pending exception, and both are checked.
    EXPECT_EQ(ctx->CallClassMethod(text, ctx->FindClass(u"Image"), u"getFrameCount", nullptr, 0,
                                   false, nullptr),
              nullptr);
    SSystem::SString message;
    // The exception is dereferenced on the next line, so a missing one has to end the test here.
    ASSERT_NE(ctx->GetPendingException(), nullptr);
    ASSERT_TRUE(ctx->GetPendingException()->ToString(message));
    EXPECT_EQ(script_test::Utf8(message), "this が Image ではありません");
    ctx->ClearException();
    ctx->ReleaseObject(text);
}

// The pointer lockBuffer lends covers exactly the locked rows; unlocking
// takes it away again.
TEST_F(ImageScripts, LockedMemory) {
    ScriptMachine machine(0x1F);
    // A 4 x 4 image of 32-bit pixels locks as 4 * 16 = 64 bytes. The rectangle at (2, 3) sized 5 x
    // 5 is cut to 2 x 1 pixels, so the view has 8 bytes: 2 * 100 + 1 * 10 + 8 = 218. A lock
    // refused for a short BufferInfo must leave nothing locked, which the false from the following
    // unlockBuffer shows. releaseBuffer takes the lent pointer away just as unlocking does.
    const ScriptCase cases[] = {
        {"var img = new Image(); img.createImage(4, 4); var bi = new Image.BufferInfo();"
         "var p = img.lockBuffer(bi);",
         "p.length()", "64"},
        {"p[4 * 5] = 0x11;", "img.unlockBuffer(Image.lockReadWrite)", "true"},
        // Nothing reaches the pixels through the old pointer any more.
        {"", "p[1] = 5", "!ポインタが領域を超えています"},
        {"", "img.unlockBuffer(Image.lockReadWrite)", "false"},
        // A rectangle that reaches past the corner is cut by the engine,
        // and the view ends with the last locked pixel.
        {"var r = new Rect(2, 3, 5, 5); var q = img.lockBuffer(bi, Image.lockRead, r);",
         "bi.width * 100 + bi.height * 10 + q.length()", "218"},
        {"img.unlockBuffer(Image.lockRead);",
         "img.lockBuffer(new Image.BufferInfo(new Uint8Pointer(39)))", "null"},
        {"", "img.unlockBuffer(Image.lockRead)", "false"},
        {"var gone = new Image(); gone.createImage(2, 2); var g = gone.lockBuffer(bi);"
         "gone.releaseBuffer();",
         "g[0] = 1", "!ポインタが領域を超えています"},
        // A script that drops the image while it holds the pixels still
        // writes into live memory.
        {"var dropped = new Image(); dropped.createImage(2, 2); var d = dropped.lockBuffer(bi);"
         "dropped = null; d[7] = 9;",
         "d[7]", "9"},
    };
    script_test::ExpectScriptCases(machine, cases);
    // Byte 4 * 5 = 20 is the lowest byte of pixel 5, which is (1, 1) in rows of 4. The write under
    // the lock landed there, while the later p[1] = 5 was refused. The other three bytes are still
    // 0 from createImage.
    EXPECT_EQ(PixelAt(EngineImage(machine, u"img"), 1, 1), 0x11u);
}

// A bottom-up buffer: the pointer starts at the first row, at the top of
// the viewed block; the last row lies at offset 0.
TEST_F(ImageScripts, BottomUpBufferLendsTheWholeBlock) {
    // A bottom-up view of an engine buffer: its first row is the last in
    // memory. Each row starts with its number in memory order.
    ZGLImageBufferInfo desc;
    desc.format = formatARGB;
    desc.depth = 32;
    desc.width = 2;
    desc.height = 3;
    // The engine chooses the pitch of the buffer, so the test reads it from root below and never
    // assumes 2 * 4 bytes.
    ZGLImageBuffer* root = zglCreateImageBuffer(&desc, 0);
    ASSERT_NE(root, nullptr);
    for (int row = 0; row < 3; ++row)
        root->pixels[row * root->pitchLine] = static_cast<u8>(0xA0 + row);
    ZGLImageBuffer view;
    view.InitFromInfo(*root);
    view.parent = root;
    view.pitchLine = -root->pitchLine;
    // The view's first row is the root's row 2, tagged 0xA2. With the negated pitch, each step
    // down the view goes back one row in memory, to 0xA1 and then 0xA0.
    view.pixels = root->pixels + 2 * root->pitchLine;
    const std::string pitch = std::to_string(root->pitchLine);
    // The machine is declared after view and so is destroyed before it. The script's image points
    // at that stack object and must not outlast it.
    ScriptMachine machine(0x1F);
    DefineImage(machine, u"up", new ZerovaGL::ZGLSmartImage(&view, false));
    // p starts at the view's first row, so p[0] is 0xA2 = 162 and only that row's 2 * 4 = 8 bytes
    // lie ahead of it. The underlying buffer begins two pitches earlier: all[0] is 0xA0 = 160 and
    // one pitch on is 0xA1 = 161, which makes 160161.
    const ScriptCase cases[] = {
        {"var bi = new Image.BufferInfo(); var p = up.lockBuffer(bi);", "-bi.pitchLine",
         pitch.c_str()},
        {"", "p[0]", "162"},
        {"", "p.length()", "8"},
        {"var all = new Uint8Pointer(p.getBuffer());",
         "p.getOffset() == 2 * -bi.pitchLine && all.length() == p.getOffset() + 8", "true"},
        {"", "all[0] * 1000 + all[-bi.pitchLine]", "160161"},
        {"", "up.unlockBuffer(3)", "true"},
    };
    script_test::ExpectScriptCases(machine, cases);
    // Dropping the global lets go of the image over view before the root buffer beneath it is
    // released.
    machine.Run("up = null;");
    EXPECT_EQ(zglReleaseImageBuffer(root), 0);
}

TEST_F(ImageScripts, BuffersAndReferences) {
    ScriptMachine machine(0x1F);
    // The same 39-byte BufferInfo that getImageInfo answers with false makes createBuffer raise an
    // exception. Null arguments to readImage and writeImage raise too, but a file that cannot be
    // found only makes loadImage return false.
    const ScriptCase cases[] = {
        {"var img = new Image(); img.createImage(6, 4); img.fillImage(0xFF123456);"
         "var whole = img.newReference();",
         "whole.getImageSize().w * 10 + whole.getImageSize().h", "64"},
        {"var part = img.newReference(new Rect(1, 1, 2, 2));", "part.getImageSize().w", "2"},
        {"var bi = new Image.BufferInfo(); bi.width = 3; bi.height = 2; bi.depth = 32;"
         "var made = new Image();",
         "made.createBuffer(bi)", "true"},
        {"", "made.getImageSize().w", "3"},
        {"", "made.createBuffer(new Image.BufferInfo(new Uint8Pointer(39)))",
         "!Image.createBuffer の引数が null です"},
        {"var clone = new Image();", "clone.createCloneBuffer(img)", "true"},
        {"", "clone.getImageSize().w * 10 + clone.getImageSize().h", "64"},
        {"", "clone.createCloneBuffer(null)",
         "!createCloneBuffer に複製元 Image が指定されていません"},
        // The source is unlocked afterwards.
        {"", "img.unlockBuffer(3)", "false"},
        {"", "img.readImage(null)", "!Image.readImage の引数が null です"},
        {"", "img.writeImage(null)", "!Image.writeImage の引数が null です"},
        {"", "img.loadImage(\"no such file.tvq\")", "false"},
    };
    script_test::ExpectScriptCases(machine, cases);
    // Pixel (5, 3) is the last of the 6 x 4 image, so the clone took over the pixels to the very
    // end and not just the size.
    EXPECT_EQ(PixelAt(EngineImage(machine, u"clone"), 5, 3), 0xFF123456u);
}

// An encoder of the default type that records what it was asked for.
class RecordingEncoder : public ZerovaGL::ZGLImageEncoderInterface {
public:
    static inline std::u16string mime;
    static inline int quality = -1;
    // Any other type is turned down here, which is what makes saving as "image/x-none" fail in the
    // test below.
    bool IsSupportedMIMEType(const char16_t* type) override {
        return ZerovaGL::zglEqualsNoCase(type, ZerovaGL::kDefaultImageMIMEType);
    }
    NBXError EncodeImage(SSystem::SFileInterface* stream, ZGLImageObject*, const char16_t* type,
                         int q) override {
        mime = type ? type : u"(none)";
        quality = q;
        // A short write becomes the non-zero error code 1; 0 stands for success.
        return stream->Write("TVQ", 3) == 3 ? 0 : 1;
    }
};

TEST_F(ImageScripts, SaveImageDefaultsToTheDefaultTypeAndQuality) {
    auto* encoder = new RecordingEncoder;
    // Registration goes beyond this test's machine, so the encoder is unregistered at the end to
    // keep it away from other tests.
    ASSERT_TRUE(zglRegisterImageEncoder(encoder));
    nbx_test::ScratchFolder folder(u"image");
    ScriptMachine machine(0x1F);
    const std::u16string path = folder / u"a.tvq";
    ASSERT_TRUE(machine
                    .Run("var img = new Image(); img.createImage(2, 2); var path = " +
                         script_test::ScriptLiteral(path) + ";")
                    .parsed);
    // With neither type nor quality given, the encoder must see quality 256. A null type also
    // selects the default type, while the explicit 80 is passed through unchanged.
    EXPECT_EQ(machine.Eval("img.saveImage(path)"), "true");
    EXPECT_EQ(RecordingEncoder::quality, 256);
    EXPECT_EQ(machine.Eval("img.saveImage(path, null, 80)"), "true");
    EXPECT_EQ(RecordingEncoder::quality, 80);
    EXPECT_EQ(machine.Eval("img.saveImage(path, \"image/x-none\")"), "false");
    EXPECT_TRUE(zglUnregisterImageEncoder(encoder));
}

TEST_F(ImageScripts, PixelOperations) {
    ScriptMachine machine(0x1F);
    // The fill rectangle at (3, 3) sized 9 x 9 is cut to the single corner pixel. Calls that
    // return false for a null or 24-bit source must not leave an image locked, hence the
    // unlockBuffer checks after them. Null tone tables are accepted, but one of 255 bytes is too
    // short. Rotating 3 x 2 by 90 degrees needs a 2 x 3 target, so the first attempt fails.
    const ScriptCase cases[] = {
        {"var dst = new Image(); dst.createImage(4, 4); var src = new Image();"
         "src.createImage(2, 2); var rgb = new Image(); rgb.createImage(2, 2, Image.formatRGB, "
         "24);",
         "dst.fillImage(0xFF102030)", "true"},
        {"", "src.fillImage(0x80808080)", "true"},
        {"", "dst.fillImage(0xFF0000FF, new Rect(3, 3, 9, 9))", "true"},
        // Opaque source pixels replace, half-transparent ones blend.
        {"", "dst.blendImage(src, 1, 0)", "true"},
        {"", "dst.copyImage(null)", "false"},
        {"", "dst.unlockBuffer(3)", "false"},
        {"", "dst.blendImage(rgb)", "false"},
        {"", "dst.halfBlendImage(rgb)", "false"},
        {"", "dst.unlockBuffer(3) || rgb.unlockBuffer(1)", "false"},
        {"", "dst.filterToneTable(null, null, null, null)", "true"},
        {"", "dst.filterToneTable(new Uint8Pointer(255), null, null, null)", "false"},
        {"var wide = new Image(); wide.createImage(3, 2); var tall = new Image();"
         "tall.createImage(3, 2);",
         "tall.orthogonalRotate(wide, 90)", "false"},
        {"tall.createImage(2, 3);", "tall.orthogonalRotate(wide, 90)", "true"},
        {"", "dst.enlargeHalfImage(rgb)", "false"},
        {"", "Image.makeToneFilter(null, 1, 0)", "!Image.makeToneFilter 引数が null です"},
    };
    script_test::ExpectScriptCases(machine, cases);
    ZGLImageObject* dst = EngineImage(machine, u"dst");
    // src was blended at (1, 0) and covers x 1 to 2 and y 0 to 1, so (0, 0) keeps the fill colour.
    EXPECT_EQ(PixelAt(dst, 0, 0), 0xFF102030u);
    EXPECT_EQ(PixelAt(dst, 3, 3), 0xFF0000FFu);
    // 0x80808080 over 0xFF102030: each channel is src + dst x (255 - 128)
    // / 255, within one step of rounding.
    const u32 blended = PixelAt(dst, 1, 0);
    // The channels run from the lowest byte up: blue, green, red, alpha. Blue is 48 * 127 / 255 +
    // 128 = 23 + 128 = 151. Source colour is added in full, as for premultiplied alpha.
    const u32 expect[4] = {0x30 * 127 / 255 + 0x80, 0x20 * 127 / 255 + 0x80,
                           0x10 * 127 / 255 + 0x80, 0xFF};
    for (int channel = 0; channel < 4; ++channel)
        EXPECT_NEAR(static_cast<int>((blended >> (8 * channel)) & 0xFF),
                    static_cast<int>(expect[channel]), 1)
            << channel;
}

TEST_F(ImageScripts, ToneTables) {
    ScriptMachine machine(0x1F);
    // Kind 7 has to build the same table as toneBrightness. Multiplying by 0x100 leaves both ends
    // alone: c[0] = 0 and c[255] = 255. The tables of filterToneTable apply to blue, green, red
    // and alpha in that order, so 0x10203040 turns 0x40 into 0xBF and 0x20 into 0xDF.
    const ScriptCase cases[] = {
        {"var a = new Uint8Pointer(256); var b = new Uint8Pointer(256);"
         "Image.makeToneFilter(a, 40, 7); Image.makeToneFilter(b, 40, Image.toneBrightness);",
         "String.encodeHex(a, 256) == String.encodeHex(b, 256)", "true"},
        {"var c = new Uint8Pointer(256); Image.makeToneFilter(c, 0x100, Image.toneMultiple);",
         "c[0] * 1000 + c[255]", "255"},
        // A short table is left as it is.
        {"var s = new Uint8Pointer(255); s[254] = 7; Image.makeToneFilter(s, 0x200, 1);", "s[254]",
         "7"},
        {"var img = new Image(); img.createImage(1, 1); img.fillImage(0x10203040);"
         "var inv = new Uint8Pointer(256); var i; for (i = 0; i < 256; i++) inv[i] = 255 - i;",
         "img.filterToneTable(inv, null, inv, null)", "true"},
    };
    script_test::ExpectScriptCases(machine, cases);
    // Blue and red inverted; green and alpha kept.
    EXPECT_EQ(PixelAt(EngineImage(machine, u"img"), 0, 0), 0x10DF30BFu);
}

}  // namespace
