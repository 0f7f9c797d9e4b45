// Scene animations: the clock (loops, round trips, segment durations), the
// six Bezier kinds written into a placement, and the stored form.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "graphics/object/saving_mapper.h"
#include "graphics/object/zgl_object.h"
#include "model3d/scene/scene_bezier.h"
#include "model3d/scene/scene_item.h"
#include "model3d/scene/scene_registration.h"
#include "model3d/scene/scene_space.h"
#include "model3d/tests/support/object_records.h"
#include "model3d/tests/support/scene_stream_writer.h"
#include "testing/memory_file.h"

namespace scene_animation_test {
namespace {

using namespace ZerovaGL;
using Animation = S3DScene::Animation;
using ItemState = S3DScene::ItemState;
using nbx_test::StreamWriter;

// Records the parameters and targets that the clock hands to Apply.
class ProbeAnimation : public Animation {
public:
    // Nothing is written through the target, so a null target can be recorded like any other. Each
    // call adds one entry to both lists, which keeps params[i] and targets[i] a pair.
    void Apply(S3DScene*, ItemState* target, double t) override {
        params.push_back(t);
        targets.push_back(target);
    }
    std::vector<double> params;
    std::vector<ItemState*> targets;
};

// Each case gets a fresh ProbeAnimation, runs all its advances and then compares every parameter
// handed to Apply, but the return value, the time and the loop count only as the last Advance left
// them.
TEST(SceneAnimationClock, PeriodsLoopsRoundTripsAndSegments) {
    struct Case {
        const char* what;
        // Mode 0 runs the parameter from 0 to 1 over the duration. Mode 1 goes up and back within
        // the same duration, so with 1000 ms both 250 and 750 give 0.5, the turn at 500 gives 1.0
        // and the end gives 0.0.
        u32 duration, mode, loops;
        // Each segment takes an equal share of the parameter range however long it lasts. With
        // {100, 300}, 50 ms is half of the first segment and gives 0.25; 250 ms is (250 - 100) /
        // 300 = half of the second and gives 0.75.
        std::vector<u32> segments;
        std::vector<u32> advances;
        std::vector<double> params;
        // A finished animation still applies its end value once more: the third 400 ms step of
        // "forward" passes 1000 and records 1.0, not 0.2.
        bool finished;
        // Whole periods are taken off the time and off the loop count together: 2500 ms at 1000
        // with 3 loops leaves time 500 and 1 loop. When the loops run out the rest stays in the
        // time, so 9999 leaves 9999 - 3 * 1000 = 6999. A count of 0xFFFFFFFF is endless and is not
        // reduced, and a zero duration finishes without using up a loop.
        u32 time, loopsLeft;
    } cases[] = {
        {"forward", 1000, 0, 1, {}, {400, 400, 400}, {0.4, 0.8, 1.0}, true, 200, 0},
        {"round trip up", 1000, 1, 1, {}, {250}, {0.5}, false, 250, 1},
        {"round trip down", 1000, 1, 1, {}, {750}, {0.5}, false, 750, 1},
        {"round trip turn", 1000, 1, 1, {}, {500}, {1.0}, false, 500, 1},
        {"round trip end", 1000, 1, 1, {}, {1000}, {0.0}, true, 0, 0},
        {"endless", 1000, 0, 0xFFFFFFFF, {}, {2500}, {0.5}, false, 500, 0xFFFFFFFF},
        {"loops used up together", 1000, 0, 3, {}, {2500}, {0.5}, false, 500, 1},
        {"loops past the last", 1000, 0, 3, {}, {9999}, {1.0}, true, 6999, 0},
        {"segments first", 400, 0, 1, {100, 300}, {50}, {0.25}, false, 50, 1},
        {"segments second", 400, 0, 1, {100, 300}, {250}, {0.75}, false, 250, 1},
        {"past the segments", 400, 0, 1, {100, 100}, {300}, {0.25}, false, 300, 1},
        {"no duration", 0, 0, 1, {}, {10}, {1.0}, true, 0, 1},
        {"no duration, round trip", 0, 1, 1, {}, {10}, {0.0}, true, 0, 1},
        // d * k would wrap to 0 in 32 bits.
        {"huge segments",
         0xFFFFFFFF,
         0,
         1,
         {0x80000000, 0x80000000},
         {0x40000000},
         {0.25},
         false,
         0x40000000,
         1},
        // Four thousand million periods of 1 ms at once, without looping
        // through them.
        {"many short periods", 1, 0, 0xFFFFFFF0, {}, {0xFFFFFF00}, {0.0}, false, 0, 0xF0},
        {"more periods than loops", 1, 0, 0xFFFFFFF0, {}, {0xFFFFFFFE}, {1.0}, true, 14, 0},
    };
    // The last rows work near the top of 32 bits: 0xFFFFFFF0 - 0xFFFFFF00 leaves 0xF0 loops, and
    // 0xFFFFFFFE periods against 0xFFFFFFF0 loops leave 14 ms over.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProbeAnimation a;
        a.duration = c.duration;
        a.mode = c.mode;
        a.loopCount = c.loops;
        a.segmentDurations = c.segments;
        bool finished = false;
        // Time and loop count carry over from one step to the next, so the order of the advances
        // matters: 400, 400, 400 reaches the end in the third step.
        for (u32 elapsed : c.advances)
            finished = a.Advance(nullptr, nullptr, elapsed);
        // Sizes must agree before the loop below indexes both lists. Being an ASSERT, a mismatch
        // ends the whole test and the later cases do not run.
        ASSERT_EQ(c.params.size(), a.params.size());
        for (size_t i = 0; i < c.params.size(); ++i)
            EXPECT_DOUBLE_EQ(c.params[i], a.params[i]) << i;
        EXPECT_EQ(c.finished, finished);
        EXPECT_EQ(c.time, a.time);
        EXPECT_EQ(c.loopsLeft, a.loopCount);
    }
}

// The five advances below record one target each, in order, and the list is compared as a whole at
// the end. A target set on the animation goes before the space passed in; with neither, Apply is
// still called, with null.
TEST(SceneAnimationClock, TargetsTheSpaceTheGivenStateOrAFollowedItem) {
    S3DScene::Space space;
    ProbeAnimation a;
    a.Advance(nullptr, &space, 0);
    a.Advance(nullptr, nullptr, 0);
    ItemState own;
    // From here the space's own state is passed over, although the space is still given to
    // Advance.
    a.target = &own;
    a.Advance(nullptr, &space, 0);
    auto item = std::make_unique<S3DScene::Item>();
    // Following an item replaces the plain state set above. When the item is destroyed, the target
    // becomes null and falls back neither to `own` nor to the space.
    a.SetTargetItem(item.get());
    a.Advance(nullptr, &space, 0);
    item.reset();  // gone: its placement is no target any more
    a.Advance(nullptr, &space, 0);
    // The item no longer exists here, so its state's address cannot be formed again. The fourth
    // entry is therefore taken from the record itself and tested for non-null separately below.
    EXPECT_EQ((std::vector<ItemState*>{&space.state, nullptr, &own, a.targets[3], nullptr}),
              a.targets);
    EXPECT_NE(nullptr, a.targets[3]);

    // Finish applies the end value: 1 forward, 0 otherwise.
    ProbeAnimation b;
    // Finish needs no earlier Advance and no duration set by the caller; it returns true and calls
    // Apply once.
    EXPECT_TRUE(b.Finish(nullptr, &space));
    b.mode = Animation::kModeRoundTrip;
    EXPECT_TRUE(b.Finish(nullptr, &space));
    EXPECT_EQ((std::vector<double>{1.0, 0.0}), b.params);
}

// Four control points of a straight, even segment from a to b.
template <class P>
std::vector<P> Line(P a, P b) {
    // Evenly spaced control points make the cubic run at constant speed, so the value at t is
    // simply a + (b - a) * t. From 3 to 9 the points are 3, 5, 7 and 9, and t = 0.5 gives 6. This
    // lets the tests work out expected values by hand.
    std::vector<P> out;
    for (int j = 0; j < 4; ++j) {
        P p;
        // P needs size(), indexing and value_type, which both the double and the float point types
        // offer. The sum is done in double and narrowed at the end.
        for (size_t k = 0; k < a.size(); ++k)
            p[k] = static_cast<typename P::value_type>(a[k] + (b[k] - a[k]) * j / 3.0);
        out.push_back(p);
    }
    return out;
}

// The tolerance is needed because sines and cosines of 90 degrees do not come out as exact 0 and
// 1. An expected matrix written as {} is all zeros, not the identity.
void ExpectMatrix(const S3DMatrix& expected, const S3DMatrix& actual) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(expected.m[r][c], actual.m[r][c], 1e-6) << r << ", " << c;
}

// The parameter is spread evenly over the segments: 0.75 * 2 = 1.5 means segment 1 at 0.5, which
// is 3 + 6 * 0.5 = 6.
TEST(SceneBezier, EvaluatorsFindTheSegmentAndLeaveShortCurvesAlone) {
    // Two segments: 0..3 then 3..9; t = 0.75 is half way through the second.
    std::vector<S3DBezierPoint3D> curve = Line<S3DBezierPoint3D>({0, 0, 0}, {3, 3, 3});
    const auto second = Line<S3DBezierPoint3D>({3, 3, 3}, {9, 9, 9});
    // Neighbouring segments share their joint, so the second one adds its points without the
    // first. Two segments make 3 * 2 + 1 = 7 points.
    curve.insert(curve.end(), second.begin() + 1, second.end());
    S3DScene::MoveBezier move;
    move.curve = curve;
    ItemState state;
    // Besides points inside a segment, this covers the joint at 0.5 and both ends. At 1.0 the
    // scaled parameter is 2, one past the last segment index, yet the result has to be the end of
    // the curve, 9.
    for (auto [t, x] : {std::pair{0.75, 6.0}, {0.25, 1.5}, {0.5, 3.0}, {1.0, 9.0}, {0.0, 0.0}}) {
        move.Apply(nullptr, &state, t);
        EXPECT_DOUBLE_EQ(x, state.position.x) << t;
    }
    // Too short for a segment: the position stays.
    move.curve.resize(3);
    // Values the curve could not produce by accident at this parameter, so an unwanted write would
    // show.
    state.position = {7, 8, 9};
    move.Apply(nullptr, &state, 0.5);
    EXPECT_EQ(7, state.position.x);

    double out[3] = {5, 5, 5};
    // `curve` still has its 7 points because only the copy in `move` was cut. Segment 2 would need
    // points 6 to 9, so the output keeps its 5s.
    S3DBezierEvaluate3D(out, curve.data(), 7, 2, 0.5);  // no third segment
    EXPECT_EQ(5, out[0]);
    float f[3] = {5, 5, 5};
    const auto fcurve = Line<S3DBezierPoint3F>({0, 10, 20}, {3, 13, 23});
    // Here the parameter is local to the segment given: a third of the way from 0 to 3 is 1, and
    // from 10 to 13 is 11.
    S3DBezierEvaluate3F(f, fcurve.data(), 4, 0, 1.0 / 3);
    EXPECT_FLOAT_EQ(1, f[0]);
    EXPECT_FLOAT_EQ(11, f[1]);
    S3DQuaternion q = {9, 9, 9, 9};
    // At 0.5 the Bezier weights are 1/8, 3/8, 3/8 and 1/8. The first two points hold w and the
    // last two z, so each comes to 1/2. The result has length about 0.71: the evaluator blends
    // components and does not normalise.
    const S3DQuaternion qs[4] = {{1, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 0, 1}};
    S3DBezierEvaluateQuaternion(q, qs, 4, 0, 0.5);
    EXPECT_DOUBLE_EQ(0.5, q.w);
    EXPECT_DOUBLE_EQ(0.5, q.z);
}

// One state runs through all the steps, and each Apply replaces its matrix completely. The
// constant curves make the result independent of the parameter.
TEST(SceneBezier, RotationAngleAndZoomSetTheMatrix) {
    ItemState state;
    S3DScene::RotationBezier rotation;
    // The matrix grows with the square of the quaternion's length, so w = 2 gives 4 on the
    // diagonal.
    rotation.curve.assign(4, S3DQuaternion{2, 0, 0, 0});
    rotation.Apply(nullptr, &state, 0.3);
    ExpectMatrix({{{4, 0, 0}, {0, 4, 0}, {0, 0, 4}}}, state.matrix);  // not normalised
    rotation.curve.clear();
    // Unlike a move, a rotation without a segment does not leave the state alone: the quaternion
    // counts as zero and the matrix that held 4s becomes all zeros.
    rotation.Apply(nullptr, &state, 0.3);
    ExpectMatrix({}, state.matrix);

    S3DScene::AngleBezier angle;
    // Angles are in degrees and ordered x, y, z. This quarter turn about z takes +x to +y, read as
    // matrix times column vector.
    angle.curve.assign(4, S3DBezierPoint3F{0, 0, 90});
    angle.Apply(nullptr, &state, 0.5);
    ExpectMatrix({}, state.matrix);  // the base matrix starts all zero
    // The turn is combined with the base matrix, so a base other than zero is needed for any
    // rotation to show.
    angle.baseMatrix = S3DMatrix::Identity();
    angle.Apply(nullptr, &state, 0.5);
    ExpectMatrix({{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}}, state.matrix);
    // The turn about x has the sign that takes +y to -z. Keep it in mind when adding cases, as the
    // turn about z takes +x to +y.
    angle.curve.assign(4, S3DBezierPoint3F{90, 0, 0});
    angle.Apply(nullptr, &state, 0.5);
    ExpectMatrix({{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}}, state.matrix);
    angle.curve.assign(4, S3DBezierPoint3F{0, 90, 0});
    // A base that doubles everything must survive in the result: the 1s of the quarter turn about
    // y become 2s.
    angle.baseMatrix = {{{2, 0, 0}, {0, 2, 0}, {0, 0, 2}}};
    angle.Apply(nullptr, &state, 0.5);
    ExpectMatrix({{{0, 0, 2}, {0, 2, 0}, {-2, 0, 0}}}, state.matrix);

    S3DScene::ZoomBezier zoom;
    zoom.curve = Line<S3DBezierPoint3F>({1, 1, 1}, {3, 5, 7});
    // The base swaps x and y to show the order of the product. The curve gives (2, 3, 4) at 0.5
    // and those factors scale the rows of the base; scaling the columns would put 3 in the first
    // row and 2 in the second.
    zoom.baseMatrix = {{{0, 1, 0}, {1, 0, 0}, {0, 0, 1}}};
    zoom.Apply(nullptr, &state, 0.5);
    ExpectMatrix({{{0, 2, 0}, {3, 0, 0}, {0, 0, 4}}}, state.matrix);
    zoom.Apply(nullptr, nullptr, 0.5);  // no target: nothing
}

// Transparency is held to 0..256 and colour components to 0..255; NaN becomes 0 in both.
TEST(SceneBezier, TransparencyAndColourRoundAndClamp) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    ItemState state;
    S3DScene::TransparencyBezier transparency;
    // Without a curve the parameter itself, rounded half to even.
    for (auto [t, expected] : {std::pair{0.4, 0u}, {0.5, 0u}, {0.6, 1u}, {1.5, 2u}, {-1.0, 0u}}) {
        transparency.Apply(nullptr, &state, t);
        EXPECT_EQ(expected, state.transparency) << t;
    }
    // 127.5 lies between 127 and 128 and goes to the even 128, just as 0.5 went to 0 and 1.5 to 2
    // above.
    for (auto [value, expected] : {std::pair{300.0, 256u}, {-5.0, 0u}, {127.5, 128u}, {nan, 0u}}) {
        transparency.curve.assign(4, value);
        transparency.Apply(nullptr, &state, 0.7);
        EXPECT_EQ(expected, state.transparency) << value;
    }

    S3DScene::ColorBezier colour;
    // The float curves are ordered red, green, blue. For the multiply word, -3.2 clamps to 0, 300
    // clamps to 255 and 17.5 rounds to the even 18, which is 0x12.
    colour.multiplyCurve.assign(4, S3DBezierPoint3F{-3.2f, 300, 17.5f});
    colour.addCurve.assign(4, S3DBezierPoint3F{1.4f, static_cast<float>(nan), 254.6f});
    // The top bytes 0x80 and 0x7F are not part of the animation and must come through unchanged,
    // while the lower three bytes are replaced.
    state.colour = {0x80123456, 0x7F654321};
    colour.Apply(nullptr, &state, 0.5);
    EXPECT_EQ(0x8000FF12u, state.colour.rgbMul);  // red 0, green 255, blue 18
    // 1.4 rounds to 1, NaN gives 0 and 254.6 rounds to 255.
    EXPECT_EQ(0x7F0100FFu, state.colour.rgbAdd);
    // Short curves give 0 for every component.
    colour.multiplyCurve.clear();
    colour.Apply(nullptr, &state, 0.5);
    EXPECT_EQ(0x80000000u, state.colour.rgbMul);
}

// ---- stored form ----

class SceneAnimationStream : public ::testing::Test {
protected:
    // Registration runs before each test, so creating objects by class name does not depend on
    // another test having run. The names given to the mapper here are the ones the stored streams
    // below refer to.
    void SetUp() override {
        ASSERT_EQ(0, zglRegisterSceneClasses());
        ASSERT_TRUE(mapper.AddObject(u"hero", &hero));
        ASSERT_TRUE(mapper.AddObject(u"space", &space));
    }
    // The return code goes to `result`, which starts at -1, so a test that checks for 0 also knows
    // that a write took place.
    std::vector<u8> Write(ZGLObject* object, bool withMapper = true) {
        return nbx_test::SaveRecord(object, withMapper ? &mapper : nullptr, result);
    }
    template <class T>
    std::unique_ptr<T> Read(const std::vector<u8>& bytes, bool withMapper = true) {
        return nbx_test::LoadRecord<T>(bytes, withMapper ? &mapper : nullptr);
    }

    ZGLObjectSavingMapper mapper;
    S3DScene::Item hero;
    S3DScene::Space space;
    int result = -1;
};

// Each field has a value of its own, so two fields stored in the wrong order would change the
// bytes.
TEST_F(SceneAnimationStream, TheBaseDataAndTargetNameAsStored) {
    S3DScene::MoveBezier move;
    move.autoDelete = false;
    move.SetTargetItem(&hero);
    move.segmentDurations = {100, 300};
    move.duration = 400;
    move.time = 7;
    move.mode = 1;
    move.loopCount = 5;
    // One point is too few to move anything, but it is stored and read back as it is.
    move.curve = {{1, 2, 3}};
    const std::vector<u8> bytes = Write(&move);
    ASSERT_EQ(0, result);
    const std::u16string name = u"ZerovaGL::S3DScene::MoveBezier";
    const std::vector<u8> data = StreamWriter()
                                     .Word(0)
                                     .Name(u"hero")
                                     .Word(32)
                                     .Word(2)
                                     .Word(100)
                                     .Word(300)
                                     .Word(400)
                                     .Word(7)
                                     .Word(1)
                                     .Word(5)
                                     .Word(1)
                                     .F64(1)
                                     .F64(2)
                                     .F64(3)
                                     .bytes;
    // A record is the class name, then the byte length of the data as a word, then the data
    // itself.
    std::vector<u8> expected = StreamWriter().Name(name).Word(static_cast<u32>(data.size())).bytes;
    expected.insert(expected.end(), data.begin(), data.end());
    EXPECT_EQ(expected, bytes);

    auto back = Read<S3DScene::MoveBezier>(bytes);
    ASSERT_NE(nullptr, back);
    EXPECT_FALSE(back->autoDelete);
    EXPECT_EQ(&hero, back->GetTargetItem());
    // Reading the name back restores both links: the item being followed and the state that Apply
    // writes to.
    EXPECT_EQ(&hero.state, back->target);
    EXPECT_EQ(move.segmentDurations, back->segmentDurations);
    EXPECT_EQ(5u, back->loopCount);
    EXPECT_EQ(move.curve, back->curve);
}

// None of these animations has a target, so there is no object to name and both directions work
// without a mapper.
TEST_F(SceneAnimationStream, EveryKindKeepsItsCurvesThroughARecord) {
    S3DScene::RotationBezier rotation;
    rotation.curve = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    S3DScene::AngleBezier angle;
    angle.baseMatrix = {{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}};
    angle.curve = {{1.5f, 2, 3}};
    S3DScene::ZoomBezier zoom;
    zoom.curve = {{4, 5, 6}, {7, 8, 9}};
    S3DScene::TransparencyBezier transparency;
    // Five values do not form whole segments; the stored form keeps the count as it is.
    transparency.curve = {1, 2, 3, 4, 5};
    S3DScene::ColorBezier colour;
    // The two curves differ in length and content, so a swap or a shared count would be noticed.
    colour.multiplyCurve = {{1, 2, 3}};
    colour.addCurve = {{4, 5, 6}, {7, 8, 9}};
    S3DScene::Animation plain;
    plain.duration = 9;

    // This does the writing half; each block below reads the bytes back. It uses EXPECT because
    // the fatal ASSERT macros cannot be used in a function that returns a value.
    auto roundTrip = [this](ZGLObject* object) {
        const std::vector<u8> bytes = Write(object, false);
        EXPECT_EQ(0, result);
        return bytes;
    };
    {
        auto back = Read<S3DScene::RotationBezier>(roundTrip(&rotation), false);
        ASSERT_NE(nullptr, back);
        ASSERT_EQ(2u, back->curve.size());
        EXPECT_EQ(8, back->curve[1].z);
    }
    {
        auto back = Read<S3DScene::AngleBezier>(roundTrip(&angle), false);
        ASSERT_NE(nullptr, back);
        // All nine base values differ, so finding 6 at row 1, column 2 also confirms that rows and
        // columns are not exchanged.
        EXPECT_EQ(6, back->baseMatrix.m[1][2]);
        EXPECT_EQ(angle.curve, back->curve);
    }
    {
        auto back = Read<S3DScene::ZoomBezier>(roundTrip(&zoom), false);
        ASSERT_NE(nullptr, back);
        EXPECT_EQ(zoom.curve, back->curve);
    }
    {
        auto back = Read<S3DScene::TransparencyBezier>(roundTrip(&transparency), false);
        ASSERT_NE(nullptr, back);
        EXPECT_EQ(transparency.curve, back->curve);
    }
    {
        auto back = Read<S3DScene::ColorBezier>(roundTrip(&colour), false);
        ASSERT_NE(nullptr, back);
        EXPECT_EQ(colour.multiplyCurve, back->multiplyCurve);
        EXPECT_EQ(colour.addCurve, back->addCurve);
    }
    {
        auto back = Read<S3DScene::Animation>(roundTrip(&plain), false);
        ASSERT_NE(nullptr, back);
        EXPECT_EQ(9u, back->duration);
        EXPECT_STREQ("ZerovaGL::S3DScene::Animation", back->GetClassName());
    }
}

TEST_F(SceneAnimationStream, MappersNamesAndShortStreams) {
    // A target to name without a mapper: 1 after the flag word.
    S3DScene::TransparencyBezier named;
    named.SetTargetItem(&hero);
    nbx_test::MemoryFile file;
    // The failure comes after the first word is already out, so a caller must not take a failed
    // write to have left the file untouched.
    EXPECT_EQ(1, named.WriteObject(&file));
    EXPECT_EQ(4u, file.Bytes().size());

    // The base data up to the loop count: flag, target name, place, no segments, duration 10, time
    // 0, mode 0 and 1 loop. Each case appends its own curve count.
    const auto base = [](const std::u16string& name, u32 place) {
        return StreamWriter().Word(1).Name(name).Word(place).Word(0).Word(10).Word(0).Word(0).Word(
            1);
    };
    struct Case {
        const char* what;
        std::vector<u8> bytes;
        bool withMapper;
        // A name that leads to no usable item is not an error: the read returns 0 and there is no
        // target. A name that cannot be looked up because no mapper is set returns 1, while an
        // empty name needs no mapper.
        int expected;
        S3DScene::Item* target;
    } cases[] = {
        {"named item", base(u"hero", 32).Word(0).bytes, true, 0, &hero},
        {"unknown name", base(u"nobody", 32).Word(0).bytes, true, 0, nullptr},
        {"not an item", base(u"space", 32).Word(0).bytes, true, 0, nullptr},
        {"another place", base(u"hero", 8).Word(0).bytes, true, 0, nullptr},
        {"a name without a mapper", base(u"hero", 32).Word(0).bytes, false, 1, nullptr},
        {"no name, no mapper", base(u"", 0).Word(0).bytes, false, 0, nullptr},
        // Counts far beyond what the stream holds fail without holding it.
        {"huge curve", base(u"", 0).Word(0x7FFFFFFF).F64(1).bytes, true, 1, nullptr},
        {"huge segment list", StreamWriter().Word(1).Name(u"").Word(0).Word(0xFFFFFFFF).bytes, true,
         1, nullptr},
        {"short base", StreamWriter().Word(1).Name(u"").Word(0).Word(0).Word(10).bytes, true, 1,
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        S3DScene::TransparencyBezier a;
        nbx_test::MemoryFile in(c.bytes);
        // The mapper is picked up from the current scope, not passed to ReadObject, so this has to
        // be in place before the read. A null scope stands for having no mapper.
        ZGLObjectSavingMapperScope scope(c.withMapper ? &mapper : nullptr);
        EXPECT_EQ(c.expected, a.ReadObject(&in));
        EXPECT_EQ(c.target, a.GetTargetItem());
    }
}

TEST_F(SceneAnimationStream, EachKindIsMadeByItsName) {
    for (const char16_t* name :
         {u"ZerovaGL::S3DScene::Animation", u"ZerovaGL::S3DScene::RotationBezier",
          u"ZerovaGL::S3DScene::AngleBezier", u"ZerovaGL::S3DScene::ZoomBezier",
          u"ZerovaGL::S3DScene::MoveBezier", u"ZerovaGL::S3DScene::TransparencyBezier",
          u"ZerovaGL::S3DScene::ColorBezier"}) {
        std::unique_ptr<SSystem::SObject> object(ZGLObject::CreateObjectByName(name));
        ASSERT_NE(nullptr, object);
        // Class names are reported as narrow characters but looked up as UTF-16. They are plain
        // ASCII, so widening them one by one is enough for the comparison.
        const std::string made(object->GetClassName());
        EXPECT_EQ(std::u16string(name), std::u16string(made.begin(), made.end()));
        EXPECT_NE(nullptr, SSystem::DynamicCast<Animation>(object.get()));
        EXPECT_NE(nullptr, SSystem::DynamicCast<S3DScene::Timer>(object.get()));
        // Duplicate gives null for every animation kind, so callers cannot use it to copy one.
        EXPECT_EQ(nullptr, SSystem::DynamicCast<ZGLObject>(object.get())->Duplicate());
    }
}

}  // namespace
}  // namespace scene_animation_test
