// Skin packages written at test time (archives with a description and
// pictures), read by the skin manager: loading at once and on demand,
// clean-up, clip texts, styles and pages, and clips outliving resources.
#include "sprite/skin/skin_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "graphics/object/image_holder.h"
#include "media/audio_player.h"
#include "media/tests/frame_index_decoder.h"
#include "sprite/sprite_registration.h"
#include "sprite/tests/support/skin_package.h"
#include "testing/memory_file.h"

namespace {

using sprite_test::SkinEntry;
using sprite_test::SkinPackage;
using sprite_test::SolidPicture;
using sprite_test::Utf8Bytes;
using ZerovaGL::ZGLImageClip;
using ZerovaGL::ZGLImageObject;
using ZerovaGL::ZGLSkinManager;

// Each entry stands for one way a declaration can go. Only "pic", "broken" and "snd" have both a
// src and an archive entry, so three declarations survive: "nowhere" names no entry and "noSource"
// has no src. The style and the page without an id are left out as well, and "other" is not a
// style.
const char kDescription[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<skin>
  <resource>
    <image id="pic" src="img\pic.tvq"/>
    <image id="broken" src="broken.tvq"/>
    <image id="nowhere" src="missing.tvq"/>
    <image id="noSource"/>
    <sound id="snd" src="snd.wav" way="static"/>
  </resource>
  <declare_style>
    <style id="caption"><font size="20"/></style>
    <style><font size="30"/></style>
    <other id="notAStyle"/>
  </declare_style>
  <page id="main" width="640"/>
  <window id="dialog" bg="pic"/>
  <page width="1"/>
</skin>)";

// Builds the archive that goes with kDescription. The picture lies in the folder "img", which is
// how the src with a backslash finds it. The bytes of broken.tvq are present, so the entry is
// declared, but they do not decode.
std::vector<u8> Package(const std::string& description = kDescription) {
    return SkinPackage({{u"system.inf", Utf8Bytes(description)},
                        {u"broken.tvq", std::vector<u8>(40, 7)},
                        {u"snd.wav", std::vector<u8>(16, 1)}},
                       u"img", {{u"pic.tvq", SolidPicture(40, 24, 0xFF102030)}});
}

// Returns the manager's own status, 0 for success and 1 for failure. The stream dies when this
// returns, so a manager that decodes later must not depend on it; the lazy tests rely on that.
int Read(ZGLSkinManager& skin, const std::vector<u8>& bytes, bool staticResources) {
    nbx_test::MemoryFile file(bytes);
    return skin.ReadSkinFile(&file, staticResources);
}

// Reads the top left pixel as one 32-bit value. A failed lock gives 0, which none of the expected
// colours equals, so it shows up as a mismatch.
u32 FirstPixel(ZGLImageObject* image) {
    ZGLImageBufferInfo info;
    const u8* p = image->LockBuffer(&info, ZGLImageObject::lockRead, nullptr);
    if (!p)
        return 0;
    u32 v;
    // Copied out before the unlock, after which the pointer may no longer be used.
    std::memcpy(&v, p, 4);
    (void)image->UnlockBuffer(ZGLImageObject::lockRead);
    return v;
}

// Checks all four tables, since a failed or a new read has to clear each of them. EXPECT is used
// so that one wrong count does not hide the others.
void ExpectEmpty(ZGLSkinManager& skin) {
    EXPECT_EQ(0u, skin.GetResourceCount());
    EXPECT_EQ(0u, skin.GetDeclarationCount());
    EXPECT_EQ(0u, skin.GetStyleCount());
    EXPECT_EQ(0u, skin.GetPageCount());
}

TEST(SkinManager, PackagesThatCannotBeReadLeaveItEmpty) {
    ASSERT_FALSE(Package().empty());
    struct Case {
        const char* what;
        std::vector<u8> bytes;
    };
    // Each case gets one stage further than the one before: bytes that are no archive, an archive
    // without system.inf, a description whose tags do not match, and well-formed XML whose root is
    // not "skin".
    const Case cases[] = {
        {"no archive", std::vector<u8>(100, 'x')},
        {"no description", SkinPackage({{u"other.inf", Utf8Bytes("<skin/>")}})},
        {"bad XML", SkinPackage({{u"system.inf", Utf8Bytes("<skin><resource></skin>")}})},
        {"no skin", SkinPackage({{u"system.inf", Utf8Bytes("<skins/>")}})},
    };
    for (const Case& k : cases) {
        ZGLSkinManager skin;
        // The manager is filled first. Otherwise the counts of 0 below would hold even if a failed
        // read left old content in place.
        ASSERT_EQ(0, Read(skin, Package(), false));
        EXPECT_EQ(1, Read(skin, k.bytes, false)) << k.what;
        ExpectEmpty(skin);
    }
    ZGLSkinManager skin;
    // A null stream is refused with the same status as an unreadable package.
    EXPECT_EQ(1, skin.ReadSkinFile(nullptr, true));
    // A file that does not open changes nothing: the skin read before stays.
    ASSERT_EQ(0, Read(skin, Package(), true));
    EXPECT_EQ(1, skin.LoadSkinFile(u"/no/such/skin.pak", true));
    EXPECT_NE(nullptr, skin.GetImage(u"pic"));
    EXPECT_NE(nullptr, skin.GetStyle(u"caption"));
}

TEST(SkinManager, LazyResourcesDecodeOnDemandAndAgainAfterCleanUp) {
    ZGLSkinManager skin;
    ASSERT_EQ(0, Read(skin, Package(), false));
    // A lazy read only notes where each resource lies; nothing is decoded until a getter asks for
    // it.
    EXPECT_EQ(0u, skin.GetResourceCount());
    EXPECT_EQ(3u, skin.GetDeclarationCount()) << "entries without src or entry are skipped";
    ZGLImageObject* pic = skin.GetImage(u"pic");
    ASSERT_NE(nullptr, pic);
    EXPECT_EQ(40, pic->GetImageWidth());
    EXPECT_EQ(0xFF102030u, FirstPixel(pic));
    // The first call stored the image under its id, so the second returns the same pointer and the
    // resource count is 1.
    EXPECT_EQ(pic, skin.GetImage(u"pic")) << "decoded once";
    EXPECT_EQ(1u, skin.GetResourceCount());

    // Drops the decoded image but keeps its declaration, so the next GetImage decodes afresh. The
    // old pointer is dead from here on, and the new one is not compared with it because the
    // address may be reused.
    skin.CleanupResource();
    EXPECT_EQ(0u, skin.GetResourceCount());
    ZGLImageObject* again = skin.GetImage(u"pic");
    ASSERT_NE(nullptr, again);
    EXPECT_EQ(24, again->GetImageHeight());

    // Asked twice, because a failed decode or lookup must not leave something behind that changes
    // the second answer.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(nullptr, skin.GetImage(u"broken"));
        EXPECT_EQ(nullptr, skin.GetImage(u"nowhere"));
        EXPECT_EQ(nullptr, skin.GetImage(u"unknown"));
    }
    // The getters check the type of what they find, so an id of the wrong kind gives null and not
    // a miscast pointer.
    EXPECT_EQ(nullptr, skin.GetSound(u"pic")) << "an image is no sound";

    // Reading another package drops everything of this one.
    ASSERT_EQ(0, Read(skin, SkinPackage({{u"system.inf", Utf8Bytes("<skin/>")}}), false));
    ExpectEmpty(skin);
}

TEST(SkinManager, StaticResourcesLoadAtOnce) {
    ZGLSkinManager skin;
    ASSERT_EQ(0, Read(skin, Package(), true));
    // With static loading nothing is left to decode later, so no declarations remain, not even for
    // the entries that failed.
    EXPECT_EQ(0u, skin.GetDeclarationCount());
    ASSERT_NE(nullptr, skin.GetImage(u"pic"));
    EXPECT_EQ(nullptr, skin.GetImage(u"broken"));
    // The opposite of the lazy case: the clean-up frees the image and there is no declaration to
    // bring it back.
    skin.CleanupResource();
    EXPECT_EQ(nullptr, skin.GetImage(u"pic")) << "nothing to load it from again";

    // A stream that cannot seek is read into memory first.
    nbx_test::MemoryFile file(Package());
    file.SetSeeking(nbx_test::MemoryFile::Seeking::RefusesMoves);
    ZGLSkinManager other;
    ASSERT_EQ(0, other.ReadSkinFile(&file, true));
    EXPECT_NE(nullptr, other.GetImage(u"pic"));
}

TEST(SkinManager, StylesAndPages) {
    ZGLSkinManager skin;
    ASSERT_EQ(0, Read(skin, Package(), false));
    // Only "caption" counts: the other style has no id, and the element "other" has the wrong tag.
    EXPECT_EQ(1u, skin.GetStyleCount());
    ASSERT_NE(nullptr, skin.GetStyle(u"caption"));
    EXPECT_NE(nullptr, skin.GetStyle(u"caption")->GetChildByTag(u"font"));
    EXPECT_EQ(nullptr, skin.GetStyle(u"notAStyle"));
    // A window counts as a page too, "main" and "dialog" making two. The stored element keeps its
    // tag, by which a caller can tell the kinds apart.
    EXPECT_EQ(2u, skin.GetPageCount());
    ASSERT_NE(nullptr, skin.GetPage(u"dialog"));
    EXPECT_EQ(SSystem::SString(u"window"), skin.GetPage(u"dialog")->GetTag());
    EXPECT_EQ(nullptr, skin.GetPage(u"Main")) << "ids compare exactly";
}

TEST(SkinManager, ClipTexts) {
    ZGLSkinManager skin;
    ASSERT_EQ(0, Read(skin, Package(), false));
    // The field clipped tells whether the clip's rectangle pointer is set, which is separate from
    // the numbers in x, y, w and h.
    struct Case {
        const char16_t* text;
        int result;
        bool clipped;
        i32 x, y, w, h;
    };
    // Numbers are taken as far as they can be read, and the rest keeps the picture's size:
    // "RECT(5,6,7)" gives width 7 and height 24. The rectangle itself is set only when all four
    // numbers are there and the size is not empty. A lower-case "rect" is ignored, and an unknown
    // id still has its numbers parsed but returns 1.
    const Case cases[] = {
        {u"pic", 0, false, 0, 0, 40, 24},
        {u"pic:RECT(8,8,32,16)", 0, true, 8, 8, 32, 16},
        {u"pic : RECT( 1 , 2 , 3 , 0x4 )", 0, true, 1, 2, 3, 4},
        {u"pic:RECT(0,0,0,16)", 0, false, 0, 0, 0, 16},
        {u"pic:RECT(5,6", 0, false, 5, 6, 40, 24},
        {u"pic:RECT(5,6,7)", 0, false, 5, 6, 7, 24},
        {u"pic:rect(5,6,7,8)", 0, false, 0, 0, 40, 24},
        {u"snd", 1, false, 0, 0, 0, 0},
        {u"missing:RECT(1,1,1,1)", 1, true, 1, 1, 1, 1},
        {u"", 1, false, 0, 0, 0, 0},
    };
    for (const Case& k : cases) {
        ZGLImageClip clip;
        const std::u16string text(k.text);
        // Narrowing each character is enough because all the texts are ASCII.
        SCOPED_TRACE(std::string(text.begin(), text.end()));
        EXPECT_EQ(k.result, skin.ParseImageClip(&clip, k.text));
        EXPECT_EQ(k.result == 0, clip.GetImage() != nullptr);
        EXPECT_EQ(k.clipped, clip.clip != nullptr);
        EXPECT_EQ(k.x, clip.x);
        EXPECT_EQ(k.y, clip.y);
        EXPECT_EQ(k.w, clip.width);
        EXPECT_EQ(k.h, clip.height);
        if (clip.clip) {
            // The pointer refers to a rectangle inside the clip object. A plain member-wise copy
            // would point into the source and dangle once that is gone.
            const ZGLImageClip copy = clip;
            EXPECT_EQ(k.w, copy.clip->w);
            EXPECT_NE(clip.clip, copy.clip) << "a copy points at its own rectangle";
        }
    }
}

TEST(SkinManager, ClipsOutliveTheirResourcesSafely) {
    ZGLSkinManager skin;
    ASSERT_EQ(0, Read(skin, Package(), false));
    ZGLImageClip clip;
    ASSERT_EQ(0, skin.ParseImageClip(&clip, u"pic:RECT(8,8,32,16)"));
    // A second holder of the same image, to show that every live clip is told when the image goes.
    ZGLImageClip copied = clip;
    skin.CleanupResource();
    EXPECT_EQ(1u, skin.GetResourceCount()) << "a live clip keeps its image";
    EXPECT_NE(nullptr, copied.GetImage());
    // Unlike the clean-up, this removes images that are in use. Both clips then answer null where
    // they would otherwise hold a dangling pointer.
    skin.RemoveSkinResource();
    EXPECT_EQ(nullptr, clip.GetImage());
    EXPECT_EQ(nullptr, copied.GetImage());
    EXPECT_EQ(32, copied.width) << "the rest of the clip stays";
}

// Lazy loading happens inside the manager's critical section.
class WatchingSkin : public ZGLSkinManager {
public:
    SSystem::SObject* LoadResource(const SSystem::SXMLDocument* element,
                                   SSystem::SFileInterface* stream) override {
        // Noted before the base class is called, so the value is the depth at which the manager
        // itself entered this method.
        nestingSeen = GetLockNesting();
        return ZGLSkinManager::LoadResource(element, stream);
    }
    // Starts at -1 so that a load that never ran differs from one that ran without the lock, which
    // would give 0.
    int nestingSeen = -1;
};

TEST(SkinManager, LoadsOnDemandInsideItsLockAndIsMadeByName) {
    WatchingSkin skin;
    ASSERT_EQ(0, Read(skin, Package(), false));
    ASSERT_NE(nullptr, skin.GetImage(u"pic"));
    EXPECT_EQ(1, skin.nestingSeen);
    // The lock must be released again after the load, or another thread would wait forever.
    EXPECT_EQ(0, skin.GetLockNesting());

    ASSERT_EQ(0, ZerovaGL::zglRegisterSpriteClasses());
    for (const char16_t* name : {u"ZerovaGL::ZGLResourceManager", u"ZerovaGL::ZGLSkinManager"}) {
        std::unique_ptr<SSystem::SObject> made(ZerovaGL::ZGLObject::CreateObjectByName(name));
        auto* manager = SSystem::DynamicCast<ZerovaGL::ZGLResourceManager>(made.get());
        ASSERT_NE(nullptr, manager);
        // Managers own their resources, so they decline to be copied and return null.
        EXPECT_EQ(nullptr, manager->Duplicate());
    }
    // The base manager owns what it is given and looks up without loading.
    ZerovaGL::ZGLResourceManager plain;
    auto* image = new ZerovaGL::ZGLImage;
    EXPECT_EQ(0, plain.AddResource(u"a", image));
    EXPECT_EQ(image, plain.GetImage(u"a"));
    // Adding under a taken id replaces the entry, so the count stays 1. The manager owned the
    // first image, which must not be touched after this.
    EXPECT_EQ(0, plain.AddResource(u"a", new ZerovaGL::ZGLImage));
    EXPECT_EQ(1u, plain.GetResourceCount());
    EXPECT_EQ(0, plain.RemoveResource(u"a"));
    EXPECT_EQ(nullptr, plain.GetResource(u"a"));
}

TEST(SkinManager, SoundsBecomeAudioPlayersOnTheSystemLine) {
    // The registration must stay alive while the packages are read and the sounds decoded, so it
    // is declared ahead of the loop.
    media_test::FrameIndexRegistration decoder;
    media_test::FrameIndexHeader header;
    header.frames = 4410;
    const char description[] = R"(<skin><resource>
        <sound id="click" src="click.fidx" way="static"/>
        <sound id="tune" src="click.fidx" way="streaming"/>
        <sound id="bad" src="bad.fidx"/>
        <image id="pic" src="pic.tvq"/></resource></skin>)";
    const std::vector<u8> package =
        SkinPackage({{u"system.inf", Utf8Bytes(description)},
                     {u"click.fidx", media_test::FrameIndexFile(header)},
                     {u"bad.fidx", std::vector<u8>(8, 1)},
                     {u"pic.tvq", SolidPicture(4, 4, 0xFFFFFFFF)}});
    // Both ways of loading have to give the same answers; only the moment of decoding differs.
    for (bool staticResources : {false, true}) {
        ZGLSkinManager skin;
        ASSERT_EQ(0, Read(skin, package, staticResources));
        ZerovaGL::ZGLAudioPlayer* click = skin.GetSound(u"click");
        ASSERT_NE(nullptr, click) << staticResources;
        EXPECT_EQ(8u, click->GetLineMask());
        EXPECT_EQ(4410u, click->GetTotalLength());
        EXPECT_NE(nullptr, skin.GetSound(u"tune"));
        EXPECT_EQ(nullptr, skin.GetSound(u"bad"));
        EXPECT_EQ(nullptr, skin.GetImage(u"click"));
        EXPECT_EQ(nullptr, skin.GetSound(u"pic"));
        ZGLImageClip clip;
        EXPECT_EQ(1, skin.ParseImageClip(&clip, u"click")) << "a sound is no picture";
        EXPECT_EQ(nullptr, clip.GetImage());
    }
}

}  // namespace
