// Stored forms of the sprite library: the exact default sprite, byte-for-
// byte round trips of every class, shared drawer filters, and streams that
// end early or claim more than they hold.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "graphics/codec/image_filters.h"
#include "graphics/object/object_registration.h"
#include "sprite/action/sprite_action.h"
#include "sprite/drawer/sprite_drawer.h"
#include "sprite/filter/sprite_filter.h"
#include "sprite/imager/sprite_imager.h"
#include "sprite/sprite_registration.h"
#include "sprite/tests/support/sprite_fixtures.h"
#include "sprite/tests/support/sprite_samples.h"

namespace sprite_storage_test {
namespace {

using namespace ZerovaGL;
using sprite_test::Bytes;
using sprite_test::LoadRecord;
using sprite_test::SaveRecord;

// The record header: name length and UTF-16 name.
constexpr size_t HeaderSize(const char* name) {
    // Four bytes of name length, two for each character, and four for the size of the data that
    // follows. "ZerovaGL::ZGLSprite" has 19 characters, so its data starts at 4 + 38 + 4 = 46.
    return 4 + 2 * std::char_traits<char>::length(name) + 4;
}

u32 WordAt(const Bytes& bytes, size_t at) {
    // Reads a little-endian word. The top byte is widened to u32 first, because shifting it by 24
    // as an int could run into the sign bit.
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | u32{bytes[at + 3]} << 24;
}

using sprite_test::MakeFullSprite;

class SpriteStorage : public testing::Test {
protected:
    // Runs once for the whole suite. Records carry class names, and loading one needs the class
    // behind the name to be registered.
    static void SetUpTestSuite() { ASSERT_EQ(0, zglRegisterSpriteClasses()); }
};

// Pins the layout itself, which a round trip cannot do: a change made alike to reading and writing
// would still round-trip but break records stored earlier. The other tests that patch bytes rely
// on the same offsets.
TEST_F(SpriteStorage, DefaultSpriteIs280BytesOfData) {
    ZGLSprite sprite;
    const Bytes record = SaveRecord(&sprite);
    const size_t header = HeaderSize("ZerovaGL::ZGLSprite");
    ASSERT_EQ(header + 280, record.size());
    EXPECT_EQ(280u, WordAt(record, header - 4));
    const size_t data = header;
    EXPECT_EQ(16u, WordAt(record, data));                // nFlags
    // Doubles are stored low word first, so the word at 52 is the upper half of the double at 48,
    // and 0x3FF00000 is the upper half of 1.0.
    EXPECT_EQ(0x3FF00000u, WordAt(record, data + 52));   // vZoom x high word: 1.0
    EXPECT_EQ(0x40568000u, WordAt(record, data + 76));   // xyCross high word: 90.0
    EXPECT_EQ(1u, WordAt(record, data + 104 + 8 + 16));  // visible
    // The sum comes to 152, the place of the drawer's index. All bits set means that there is no
    // drawer.
    EXPECT_EQ(0xFFFFFFFFu, WordAt(record, data + 104 + 8 + 16 + 4 + 4 + 4 + 12));  // no drawer
    const std::unique_ptr<ZGLObject> loaded = LoadRecord(record);
    ASSERT_NE(nullptr, loaded);
    EXPECT_EQ(record, SaveRecord(loaded.get()));
}

TEST_F(SpriteStorage, StoredParameterBlockIgnoresItsPointerWord) {
    ZGLSprite sprite;
    Bytes record = SaveRecord(&sprite);
    const size_t data = HeaderSize("ZerovaGL::ZGLSprite");
    // The block is stored with room for its vertex pointer at offset 100. Whatever stands there
    // has no meaning after reading, so it is filled with a pattern that would show up if it were
    // taken over as an address.
    for (int i = 0; i < 4; ++i)
        record[data + 100 + i] = 0xA5;
    const std::unique_ptr<ZGLObject> loaded = LoadRecord(record);
    auto* read = SSystem::DynamicCast<ZGLSprite>(loaded.get());
    ASSERT_NE(nullptr, read);
    EXPECT_EQ(0u, read->GetParameter().nVertices);
    EXPECT_EQ(nullptr, read->GetParameter().pVertices);
}

// Every class: written, read and written again gives the same bytes.
TEST_F(SpriteStorage, EveryClassRoundTripsByteForByte) {
    struct Case {
        const char* name;
        // Each maker returns a new object that the caller owns; the loop below puts it into a
        // unique_ptr.
        std::function<ZGLObject*()> make;
    };
    const Case cases[] = {
        {"default sprite", [] { return new ZGLSprite; }},
        {"full sprite", MakeFullSprite},
        {"rectangle",
         [] {
             auto* r = new ZGLSpriteRectangle;
             r->SetRectangleColor(0xFF00FF00);
             r->SetRectangleSize(7, 9);
             return r;
         }},
        {"drawer", [] { return new ZGLSpriteDrawer; }},
        {"rectangle drawer", [] { return new ZGLSpriteRectangle::ZGLRectDrawer; }},
        {"filter",
         [] {
             auto* f = new ZGLSpriteFilter;
             // Six different values, so a field skipped or swapped on reading changes the bytes of
             // the second record.
             f->parameterAffine = {0.5f, 1, 2, 3, 4, 5};
             f->param1 = -7;
             f->param2 = 8;
             return f;
         }},
        {"transparency drawer", [] { return new ZGLSpriteFilterTransparencyDrawer; }},
        {"alpha blend without mask",
         [] {
             auto* f = new ZGLSpriteFilterBlendAlpha;
             f->coefficient = 512;
             return f;
         }},
        {"tone",
         [] {
             auto* f = new ZGLSpriteFilterTone;
             f->MakeToneTables(10, 20, 30, 40, toneAdditional, 0xC);
             f->useParam = 0;
             return f;
         }},
        {"timer", [] { return new ZGLSpriteTimer; }},
        {"action",
         [] {
             auto* a = new ZGLSprite::Action;
             a->mode = 2;
             a->useDelay = true;
             a->msecDelay = 30;
             a->msecDuration = 100;
             a->absoluteFlags = 0x2000;
             a->offsetFlags = 0x3;
             return a;
         }},
        {"curve action",
         [] {
             auto* a = new ZGLSpriteAction;
             // The curves have one, four or seven points, so the round trip covers lists of
             // different lengths.
             a->bezierCurve = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
             a->centerCurve = {{1, 2}};
             a->zoomCurve = {{1, 1}, {2, 2}, {3, 3}, {4, 4}};
             a->angleCurve = {{0}, {90}, {180}, {270}};
             a->transparencyCurve = {{5}};
             a->filterParamCurve = {{1}, {2}, {3}, {4}, {5}, {6}, {7}};
             a->msecDuration = 50;
             return a;
         }},
        {"imager", [] { return new ZGLSprite::Imager; }},
        {"animator",
         [] {
             auto* a = new ZGLSpriteAnimator;
             a->loopCount = 3;
             a->loopStart = 2;
             a->loopEnd = 8;
             a->msecPeriod = 1000;
             // Taken in the middle of a run, with the position inside the loop from 2 to 8: the
             // progress is stored along with the settings.
             a->msecAccumulated = 50;
             a->position = 4;
             return a;
         }},
        {"buffer",
         [] {
             auto* b = new ZGLSprite::Buffer;
             // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda has
             // to return a pointer.
             EXPECT_EQ(0, b->Create(16, 8, formatARGB, 32, 0, true, false));
             b->argbClear = 0x80402010;
             b->clearBeforePaint = 0;
             return b;
         }},
        {"empty buffer", [] { return new ZGLSprite::Buffer; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ZGLObject> original(c.make());
        const Bytes first = SaveRecord(original.get());
        ASSERT_FALSE(first.empty());
        const std::unique_ptr<ZGLObject> loaded = LoadRecord(first);
        ASSERT_NE(nullptr, loaded);
        // Compared apart from the bytes, so that an object loaded as a different class is named
        // clearly in the failure.
        EXPECT_STREQ(original->GetClassName(), loaded->GetClassName());
        EXPECT_EQ(first, SaveRecord(loaded.get()));
    }
}

TEST_F(SpriteStorage, DrawerThatIsAFilterStaysOneObject) {
    std::unique_ptr<ZGLSprite> sprite(MakeFullSprite());
    // The precondition of the test: the first filter and the drawer are one object. Storing it
    // twice would load as two objects, and a change to one would no longer reach the other.
    ASSERT_EQ(static_cast<ZGLObject*>(sprite->GetFilterAt(0)), sprite->GetDrawer());
    const std::unique_ptr<ZGLObject> loaded = LoadRecord(SaveRecord(sprite.get()));
    auto* read = SSystem::DynamicCast<ZGLSprite>(loaded.get());
    ASSERT_NE(nullptr, read);
    ASSERT_EQ(2u, read->GetFilterCount());
    EXPECT_EQ(static_cast<ZGLObject*>(read->GetFilterAt(0)), read->GetDrawer());
    EXPECT_NE(nullptr, SSystem::DynamicCast<ZGLSpriteFilterTone>(read->GetDrawer()));
    // The copy shares its drawer with its filter in the same way.
    std::unique_ptr<ZGLObject> copy(read->Duplicate());
    auto* copied = SSystem::DynamicCast<ZGLSprite>(copy.get());
    ASSERT_NE(nullptr, copied);
    EXPECT_EQ(static_cast<ZGLObject*>(copied->GetFilterAt(0)), copied->GetDrawer());
    // The copy shares within itself, not with its source; otherwise two sprites would hold the
    // same drawer.
    EXPECT_NE(read->GetDrawer(), copied->GetDrawer());
}

TEST_F(SpriteStorage, ReadSpriteKeepsTreeAndPlacement) {
    std::unique_ptr<ZGLSprite> sprite(MakeFullSprite());
    const std::unique_ptr<ZGLObject> loaded = LoadRecord(SaveRecord(sprite.get()));
    auto* read = SSystem::DynamicCast<ZGLSprite>(loaded.get());
    ASSERT_NE(nullptr, read);
    // Nothing has been painted since the load, so a read sprite starts with all its dirty flags
    // set.
    EXPECT_EQ(ZGLSprite::kDirtyAll, read->GetDirtyState());
    ASSERT_EQ(3u, read->GetParameter().nVertices);
    EXPECT_EQ(6.25f, read->GetParameter().pVertices[5]);
    EXPECT_EQ(-4, read->GetPriority());
    ASSERT_EQ(2u, read->GetChildCount());
    EXPECT_EQ(read, read->GetChildAt(0)->GetParent());
    // Children made by the load have no other owner, so the sprite that was read must own them and
    // free them.
    EXPECT_TRUE(read->IsOwnedChild(read->GetChildAt(0)));
    ASSERT_NE(nullptr, read->GetBuffer());
    // The sprite shows the images of its own buffer. After reading, these links must lead to the
    // new buffer's images and not to separate copies.
    EXPECT_EQ(static_cast<ZGLImageObject*>(read->GetBuffer()->GetImage()), read->GetImage());
    EXPECT_EQ(static_cast<ZGLImageObject*>(read->GetBuffer()->GetLeftImage()),
              read->GetAlternateImage());
    u32 colour = 0;
    EXPECT_TRUE(read->GetFillBackColor(&colour));
    EXPECT_EQ(0xFF102030u, colour);
    ASSERT_NE(nullptr, read->GetProjection());
    // The default is 0, so the 1 found in the loaded sprite can only have come from the record.
    EXPECT_EQ(0.0f, ZGLSprite::ProjectionRecord().stereo[2]);
    EXPECT_EQ(1.0f, read->GetProjection()->stereo[2]);
    EXPECT_EQ(1u, read->GetActionCount());
}

// Every prefix of a record's data fails to load: short reads are errors.
TEST_F(SpriteStorage, ShortStreamsFailEveryForm) {
    const std::function<ZGLObject*()> makers[] = {
        MakeFullSprite,
        [] {
            auto* r = new ZGLSpriteRectangle;
            r->SetRectStyle({1, 2, 3});
            return r;
        },
        [] { return new ZGLSpriteFilterTone; },
        [] { return new ZGLSpriteFilterBlendAlpha; },
        [] { return new ZGLSpriteFilterTransparencyDrawer; },
        [] {
            auto* a = new ZGLSpriteAction;
            a->angleCurve = {{1}, {2}, {3}, {4}};
            return a;
        },
        [] { return new ZGLSpriteAnimator; },
        [] { return new ZGLSprite::Buffer; },
    };
    for (const auto& make : makers) {
        std::unique_ptr<ZGLObject> original(make());
        SCOPED_TRACE(original->GetClassName());
        const Bytes record = SaveRecord(original.get());
        const size_t header = HeaderSize(original->GetClassName());
        // Starts right after the header, so the class is always found and its size word promises
        // more than the prefix holds. The full length is left out because that one loads.
        for (size_t cut = header; cut < record.size(); ++cut) {
            const Bytes prefix(record.begin(), record.begin() + static_cast<long>(cut));
            EXPECT_EQ(nullptr, LoadRecord(prefix)) << "cut at " << cut;
        }
        // And every write that stops early is reported.
        for (u64 budget = 0; budget < record.size(); budget += 7) {
            nbx_test::MemoryFile file;
            file.SetWriteBudget(budget);
            EXPECT_NE(0, ZGLObject::SaveObject(original.get(), &file)) << "budget " << budget;
        }
    }
}

TEST_F(SpriteStorage, VertexCountBeyondTheStreamFails) {
    ZGLSprite sprite;
    Bytes record = SaveRecord(&sprite);
    const size_t data = HeaderSize("ZerovaGL::ZGLSprite");
    // The vertex count stands at offset 96. In a default sprite only 280 - 104 = 176 bytes follow
    // the parameter block, so a count as small as 35 must fail just like the huge ones, which must
    // not lead to a huge allocation either.
    for (u32 count : {0xFFFFFFFFu, 0x10000000u, 35u}) {
        SCOPED_TRACE(count);
        Bytes hostile = record;
        // Writes the count little-endian, lowest byte first, the order that WordAt reads.
        for (int i = 0; i < 4; ++i)
            hostile[data + 96 + i] = static_cast<u8>(count >> (8 * i));
        EXPECT_EQ(nullptr, LoadRecord(hostile));
    }
}

TEST_F(SpriteStorage, OutOfRangeDrawerIndexFails) {
    ZGLSprite sprite;
    Bytes record = SaveRecord(&sprite);
    const size_t at = HeaderSize("ZerovaGL::ZGLSprite") + 104 + 8 + 16 + 4 + 4 + 4 + 12;
    ASSERT_EQ(0xFFFFFFFFu, WordAt(record, at));
    // The sprite has no filters, so even index 0 is out of range. 0xFFFFFFFE is one below the mark
    // for no drawer and must not be taken for it.
    for (u32 index : {0u, 5u, 0xFFFFFFFEu}) {
        Bytes hostile = record;
        for (int i = 0; i < 4; ++i)
            hostile[at + i] = static_cast<u8>(index >> (8 * i));
        EXPECT_EQ(nullptr, LoadRecord(hostile)) << index;
    }
}

TEST_F(SpriteStorage, OversizedBufferFailsTheRead) {
    ZGLSprite::Buffer buffer;
    ASSERT_EQ(0, buffer.Create(1, 1, formatARGB, 32, 0, false, false));
    Bytes record = SaveRecord(&buffer);
    const size_t data = HeaderSize("ZerovaGL::ZGLSprite::Buffer");
    struct Size {
        u32 width;
        u32 height;
        bool loads;
    };
    // At most 16384 x 4096 pixels.
    for (const Size& s :
         {Size{16384, 1, true}, Size{16385, 1, false}, Size{1, 16385, false},
          Size{16384, 4097, false}, Size{8192, 8193, false}, Size{0xFFFFFFFF, 0xFFFFFFFF, false}}) {
        Bytes hostile = record;
        for (int i = 0; i < 4; ++i) {
            // Width and height stand at offsets 20 and 24 of the buffer's data; the rest remains
            // as written for 1 x 1.
            hostile[data + 20 + i] = static_cast<u8>(s.width >> (8 * i));
            hostile[data + 24 + i] = static_cast<u8>(s.height >> (8 * i));
        }
        EXPECT_EQ(s.loads, LoadRecord(hostile) != nullptr) << s.width << " x " << s.height;
    }
}

TEST_F(SpriteStorage, RecordOfAnotherClassLeavesANullEntry) {
    ZGLSprite sprite;
    sprite.AddTimer(new ZGLSpriteTimer);
    sprite.SetDrawer(new ZGLSpriteDrawer);
    const Bytes record = SaveRecord(&sprite);
    // Move the timer's record from the timer list into the filter list.
    const size_t lists = HeaderSize("ZerovaGL::ZGLSprite") + 104 + 8 + 16 + 4 + 4 + 4;
    ASSERT_EQ(0u, WordAt(record, lists));
    ASSERT_EQ(1u, WordAt(record, lists + 4));
    // The record of a timer ends with its header, as it has no data of its own: 24 characters give
    // 4 + 48 + 4 = 56 bytes.
    const size_t timerRecord = HeaderSize("ZerovaGL::ZGLSpriteTimer");
    Bytes moved(record.begin(), record.begin() + static_cast<long>(lists));
    // A filter count of 1, then the timer's record, then a timer count of 0. That is 4 + 56 + 4 =
    // 64 bytes, just as the 0, 1 and record they replace.
    moved.insert(moved.end(), {1, 0, 0, 0});
    moved.insert(moved.end(), record.begin() + static_cast<long>(lists + 8),
                 record.begin() + static_cast<long>(lists + 8 + timerRecord));
    moved.insert(moved.end(), {0, 0, 0, 0});
    moved.insert(moved.end(), record.begin() + static_cast<long>(lists + 8 + timerRecord),
                 record.end());
    // The outer record's size word still fits: the lengths are the same.
    ASSERT_EQ(record.size(), moved.size());
    const std::unique_ptr<ZGLObject> loaded = LoadRecord(moved);
    auto* read = SSystem::DynamicCast<ZGLSprite>(loaded.get());
    ASSERT_NE(nullptr, read);
    ASSERT_EQ(1u, read->GetFilterCount());
    // A record of the wrong class is skipped, but its place in the list remains as a null entry,
    // so the count is still 1 and code that walks the filters has to expect null.
    EXPECT_EQ(nullptr, read->GetFilterAt(0));
    EXPECT_EQ(0u, read->GetTimerCount());
    // The drawer is no filter: a gone filter entry does not stand for it.
    ASSERT_NE(nullptr, read->GetDrawer());
    // The null entry must survive saving as well. The result is compared with its own reload and
    // not with the moved bytes, since the timer's record in those is no longer held by the sprite.
    const Bytes again = SaveRecord(read);
    const std::unique_ptr<ZGLObject> reloaded = LoadRecord(again);
    ASSERT_NE(nullptr, reloaded);
    EXPECT_EQ(again, SaveRecord(reloaded.get()));
}

}  // namespace
}  // namespace sprite_storage_test
