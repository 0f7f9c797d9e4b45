// The threaded render queue: one picture whatever the threads and bands,
// how the target is split, the parallel add of models, attaching, lights
// and the view point.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "raster/queue/render_polygon.h"
#include "raster/tests/support/general_scene.h"
#include "raster/tests/support/polygon_fixture.h"
#include "raster/tests/support/processor_word.h"
#include "raster/tests/support/ray_scene.h"

namespace {

using raster_test::PixelImage;
using raster_test::ProcessorWord;

// A queue whose processor count the test chooses and that records which
// thread drew which rows.
class TestQueue : public E3DRenderPolygon {
public:
    // Rows as the band device held them, top and bottom both inclusive: a band of 16 rows starting
    // at 0 has bottom 15.
    struct Band {
        i32 thread;
        i32 top;
        i32 bottom;
    };
    explicit TestQueue(u32 processors = 4) : processors_(processors) {}
    // Releasing here ends the workers while the overrides below, mutex_ and bands still exist. By
    // the time the base destructor runs they are gone, and a worker still drawing would call into
    // a destroyed part of the object.
    ~TestQueue() override { Release(); }

    // Runs on whichever thread draws the band, so the recording is locked. The lock ends with the
    // inner block, before the base draws; holding it longer would make the bands draw one after
    // another and hide faults of parallel drawing.
    void DrawSet(E3DPolygonDevice* d, i32 threadIndex) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Entries arrive in the order the threads get here, not from top to bottom. Tests that
            // compare bands by position sort them by top first.
            bands.push_back({threadIndex, d->imageDevice.top, d->imageDevice.bottom});
#if defined(__x86_64__)
            // MXCSR belongs to the thread, so it has to be read here, in the thread that draws.
            // Bits 13 and 14 (0x6000) are the rounding control: 0 is nearest even, both set is
            // toward zero.
            unsigned csr = 0;
            __asm__ __volatile__("stmxcsr %0" : "=m"(csr));
            roundings.push_back(csr & 0x6000u);
#endif
        }
        E3DRenderPolygon::DrawSet(d, threadIndex);
    }
    void AfterDrawSet(E3DPolygonDevice* d, i32 threadIndex) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // Both ends are inclusive, hence the + 1: rows 192 to 383 add 192. The sum runs on over
        // frames, so a test comparing it with the target's height presents a single frame.
        afterRows += d->imageDevice.bottom - d->imageDevice.top + 1;
        ++afterCalls;
        // Unlike in DrawSet, mutex_ is still held while the base runs, so finishing passes go one
        // at a time. The mutex is not recursive: nothing called from here may come back to DrawSet
        // or AfterDrawSet of the same queue on this thread.
        E3DRenderPolygon::AfterDrawSet(d, threadIndex);
    }

    std::vector<Band> bands;
    // Pushed under the same lock as bands, so entry i of both describes one DrawSet. Draw empties
    // bands but not this vector, so pairing by index needs a queue whose bands were never cleared
    // after drawing.
    std::vector<unsigned> roundings;  // SSE rounding field of each DrawSet's thread
    i64 afterRows = 0;
    i32 afterCalls = 0;

protected:
    // Stands in for the machine's count, so that band splits and thread numbers come out the same
    // wherever the tests run.
    u32 ProcessorCount() const override {
        return processors_;
    }

private:
    u32 processors_;
    std::mutex mutex_;
};

// A polygon primitive with a colour pair per vertex (multiplier 0, so the
// colour is drawn opaque).
class ColouredPolygon {
public:
    // Takes three floats per vertex. The material is kept as a pointer and must outlive the
    // polygon; the colours are repeated when there are fewer than vertices, so a single colour
    // gives a flat polygon.
    ColouredPolygon(const E3DSurfaceMaterial* material, std::vector<float> xyz,
                    std::vector<u32> colours)
        : positions_(std::move(xyz)), normals_(positions_.size(), 0.0f), block_(64, 0) {
        const u32 count = static_cast<u32>(positions_.size() / 3);
        // The header and its vertices lie in one block, the vertices directly behind the header.
        // Building it from u64 gives the 8-byte alignment the pointers inside need, and its 512
        // bytes bound the number of vertices.
        auto* p = reinterpret_cast<E3DPrimitive*>(block_.data());
        *p = E3DPrimitive{kE3DPrimitiveColours, material, count, 0};
        auto* v = reinterpret_cast<E3DPrimitiveVertex*>(p + 1);
        for (u32 i = 0; i < count; ++i) {
            // The other components stay 0, so the normal is (0, 0, -1), towards an eye at the
            // origin looking along +z.
            normals_[3 * i + 2] = -1;
            // The block points into this object's own vectors. A copied polygon would still point
            // into the first one's arrays, which is why longer-lived polygons are held by
            // unique_ptr.
            v[i].position = &positions_[3 * i];
            v[i].normal = &normals_[3 * i];
            v[i].extra[0] = 0;
            // With {left, right, right, left} and four corners every corner has its own entry;
            // with one colour, i % 1 is 0 for each vertex.
            v[i].extra[1] = colours[i % colours.size()];
        }
    }
    const E3DPrimitive* Get() const { return reinterpret_cast<const E3DPrimitive*>(block_.data()); }

private:
    std::vector<float> positions_;
    std::vector<float> normals_;
    std::vector<u64> block_;
};

// Overlapping rectangles facing the eye at different depths, some of them
// half transparent, drawn with a depth buffer: a lost, doubled or misclipped
// row shows.
class RenderQueueScene {
public:
    explicit RenderQueueScene(i32 width, i32 height) {
        material_.defaultMultiplier = 0;
        const float w = static_cast<float>(width), h = static_cast<float>(height);
        // A fixed seed and unsigned arithmetic, which wraps by definition, give the same scene on
        // every run, so pictures of different queues can be compared byte for byte.
        u32 seed = 12345;
        // Takes 16 bits from the middle of the state and maps 0 to lo and 65535 to hi. Every call
        // advances the seed, so adding, removing or reordering calls changes the whole scene after
        // that point.
        auto next = [&seed](float lo, float hi) {
            seed = seed * 1103515245u + 12345u;
            return lo + (hi - lo) * static_cast<float>((seed >> 8) & 0xFFFF) / 65535.0f;
        };
        for (int i = 0; i < 40; ++i) {
            const float z = next(50, 200);
            // Undoes the perspective of Draw, whose projection scale is also 100. At z = 50 the
            // factor is 0.5: an edge meant for 20 pixels from the centre lies at view x = 10, and
            // 10 x 100 / 50 is 20 again.
            const float scale = z / 100.0f;  // view units per pixel at z (scale 100)
            // Offsets are from the picture's centre, so the left edge lands between -0.1 w and 0.9
            // w of the target. Some rectangles therefore start outside and are clipped. Separate
            // declarators are evaluated in order, which keeps the sequence of random numbers
            // defined.
            const float x0 = next(-0.6f * w, 0.4f * w), y0 = next(-0.6f * h, 0.4f * h);
            // Heights start at one pixel and reach half the target, so there are rectangles that
            // may fit inside one band and others that cross several.
            const float x1 = x0 + next(4, 0.5f * w), y1 = y0 + next(1, 0.5f * h);
            // The left colour reuses the state left by the last coordinate. The right one differs
            // per rectangle; at i = 39 it adds 195, which stays within the low byte.
            const u32 left = 0xFF000000u | (seed & 0xFFFFFF), right = 0xFF00FF00u + 5 * i;
            // The corners go round from (x0, y0) to (x1, y0), (x1, y1) and (x0, y1), so left,
            // right, right, left makes a gradient across the rectangle.
            rectangles_.push_back(std::make_unique<ColouredPolygon>(
                &material_,
                std::vector<float>{x0 * scale, y0 * scale, z, x1 * scale, y0 * scale, z, x1 * scale,
                                   y1 * scale, z, x0 * scale, y1 * scale, z},
                std::vector<u32>{left, right, right, left}));
            // Indices 4, 9 and so on to 39 are blended. What lies under a blended pixel depends on
            // the drawing order, so a band that draws its list in another order gives another
            // picture.
            opacities_.push_back(i % 5 == 4 ? 128 : 0);
        }
    }

    // The assertion ends this function alone; the caller carries on and renders what was added so
    // far. The queue is given pointers into this scene, so the scene must live until the frame is
    // over.
    void AddTo(E3DRenderPolygon& queue) const {
        for (size_t i = 0; i < rectangles_.size(); ++i)
            ASSERT_EQ(queue.AddPrimitive(rectangles_[i]->Get(), nullptr, opacities_[i], 0, nullptr),
                      0);
    }

private:
    E3DSurfaceMaterial material_{};
    std::vector<std::unique_ptr<ColouredPolygon>> rectangles_;
    std::vector<i32> opacities_;
};

// Copies of the two images after a frame. The depths are compared as raw bits like the colours,
// which also catches a wrong depth under a right colour.
struct Picture {
    std::vector<u32> colours;
    std::vector<u32> depths;
};

// Where two pictures of the same size differ: the count and the first
// pixel, or success.
testing::AssertionResult SamePixels(const std::vector<u32>& got, const std::vector<u32>& want,
                                    i32 width) {
    // Must come first: the loop below indexes both vectors by the size of the first.
    if (got.size() != want.size())
        return testing::AssertionFailure() << got.size() << " pixels, not " << want.size();
    size_t differing = 0, first = 0;
    // Walks from the end so that the last difference noted is the lowest index. No second variable
    // is needed to know whether one was found already.
    for (size_t i = got.size(); i-- > 0;) {
        if (got[i] != want[i]) {
            ++differing;
            first = i;
        }
    }
    if (differing == 0)
        return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << differing << " pixels differ, the first at (" << first % width << ", "
           << first / width << "): " << std::hex << got[first] << " not " << want[first];
}

// In the modes used here 1 is the calling thread alone, 2 is two threads and 0 one thread per
// processor. bandRows 0 leaves the split to the queue, one share per thread.
struct Frame {
    i32 threadMode;
    u32 processors;
    i32 bandRows;
};

// One frame of the scene through a queue of the given mode.
template <class SceneOfFrame>
Picture Draw(TestQueue& queue, const SceneOfFrame& scene, i32 width, i32 height, i32 threadMode,
             i32 bandRows, std::vector<TestQueue::Band>* bands = nullptr) {
    // The queue comes from the caller so that a second call can reuse its threads and lists, while
    // both images start fresh. The images are locals, and the queue stays attached to them on
    // return, so another Attach must come before it draws again.
    PixelImage target(width, height);
    PixelImage depth(width, height, 0x7F000000u);
    // Puts the view axis at the target's centre. The scale of 100 is the one RenderQueueScene
    // assumes when it turns pixels into view units.
    const E3DProjection projection{width / 2.0f, height / 2.0f, 100.0f};
    EXPECT_EQ(queue.Attach(&target.descriptor, nullptr, &depth.descriptor, &projection, 1 << 16, 16,
                           threadMode),
              0);
    scene.AddTo(queue);
    queue.Render();
    // DrawSet is called from Present, so clearing here leaves just this frame's bands, even on a
    // reused queue.
    queue.bands.clear();
    EXPECT_EQ(queue.Present(nullptr, false, bandRows), 0);
    EXPECT_EQ(queue.EndFrame(), 0);
    // EndFrame must leave the list empty, or a second frame on this queue would draw the first
    // frame's polygons again.
    EXPECT_EQ(queue.List(E3DRenderPolygon::kDrawables).count, 0);
    if (bands != nullptr)
        *bands = queue.bands;
    return {target.pixels, depth.pixels};
}

TEST(RenderQueue, EveryThreadModeDrawsTheSamePicture) {
    const i32 width = 160, height = 120;  // four chunks of 25 rows
    const Frame frames[] = {
        {2, 4, 0},   // two threads, static bands
        {0, 4, 0},   // one per processor
        {0, 3, 0},   // bands of uneven height
        {2, 4, 16},  // two threads, dynamic bands
        {0, 4, 7},   // four threads, dynamic bands of 7 rows
        {0, 1, 0},   // one processor: the calling thread through its band device
    };
    // Generic because the two scenes share no base class, only an AddTo that takes the queue.
    auto compare = [&](const auto& scene) {
        TestQueue single;
        // The reference is drawn by the calling thread without band devices, under the same
        // processor word as the frames compared with it. SSE and x87 pictures are never compared
        // with each other.
        const Picture reference = Draw(single, scene, width, height, 1, 0);
        i32 drawn = 0;
        for (u32 colour : reference.colours)
            drawn += colour != 0;
        // Guards the comparisons below: two empty pictures would be equal as well. Here more than
        // 9600 of the 19200 pixels must be non-zero.
        ASSERT_GT(drawn, width * height / 2) << "the scene covers most of the target";
        for (const Frame& f : frames) {
            SCOPED_TRACE(testing::Message() << "mode " << f.threadMode << ", " << f.processors
                                            << " processors, bands of " << f.bandRows);
            // A new queue per mode, so a failure in one mode cannot come from threads or lists
            // left by another.
            TestQueue queue(f.processors);
            // Two frames: the second reuses the pool and the lists.
            for (int frame = 0; frame < 2; ++frame) {
                const Picture picture = Draw(queue, scene, width, height, f.threadMode, f.bandRows);
                EXPECT_TRUE(SamePixels(picture.colours, reference.colours, width));
                EXPECT_TRUE(SamePixels(picture.depths, reference.depths, width));
            }
        }
    };
    for (bool sse : {true, false}) {
        SCOPED_TRACE(sse ? "SSE" : "x87");
        ProcessorWord word;
        // Set before the scene and the queues are made, and kept in scope until both comparisons
        // are done.
        word.Use(sse);
        {
            SCOPED_TRACE("rectangles");
            compare(RenderQueueScene(width, height));
        }
        {
            // Slanted edges, colours, depth, texture and fog changing down
            // the picture.
            SCOPED_TRACE("general scene");
            compare(raster_test::GeneralScene(width, height));
        }
    }
}

// One thread drawing a general frame in bands of any height gives the bytes
// of the frame drawn whole: every band starts its polygons' edges, colours,
// depth, texture coordinates and fog where the whole draw has them.
TEST(RenderQueue, BandsOfAnyHeightDrawTheWholeFramesBytes) {
    const i32 width = 96, height = 200;
    for (bool sse : {true, false}) {
        SCOPED_TRACE(sse ? "SSE" : "x87");
        ProcessorWord word;
        word.Use(sse);
        const raster_test::GeneralScene scene(width, height);
        TestQueue whole(1);
        const Picture reference = Draw(whole, scene, width, height, 1, 0);
        // No flat picture: nearly every pixel drawn, in many colours and
        // depths.
        const std::set<u32> colours(reference.colours.begin(), reference.colours.end());
        const std::set<u32> depths(reference.depths.begin(), reference.depths.end());
        // A wrong start value in a band goes unnoticed in a flat area. Thousands of distinct
        // colours and depths make an edge or gradient that starts one row off change some pixel.
        EXPECT_GT(colours.size(), 2000u);
        EXPECT_GT(depths.size(), 2000u);
        EXPECT_LT(std::count(reference.colours.begin(), reference.colours.end(), 0u),
                  width * height / 10);
        // The heights cover single rows, an odd height, a power of two and one band that is nearly
        // the picture. Apart from 1, none divides 200, so the last band is short: 4 rows for 7,
        // and 8 rows for both 16 and 192.
        for (i32 rows : {1, 7, 16, 192}) {
            SCOPED_TRACE(testing::Message() << "bands of " << rows);
            // One processor in mode 0 gives one thread, so differences can come from the banding
            // alone and not from threads.
            TestQueue banded(1);
            std::vector<TestQueue::Band> bands;
            const Picture picture = Draw(banded, scene, width, height, 0, rows, &bands);
            // Rounded up to count the short last band: for 7 rows, (200 + 6) / 7 is 29, of which
            // 28 are full.
            EXPECT_EQ(bands.size(), static_cast<size_t>((height + rows - 1) / rows));
            EXPECT_TRUE(SamePixels(picture.colours, reference.colours, width));
            EXPECT_TRUE(SamePixels(picture.depths, reference.depths, width));
        }
    }
}

// How the target's rows are shared: by threads and target sizes.
TEST(RenderQueue, BandsFollowTheTargetAndTheThreads) {
    // One target and thread setup with the bands expected for it, listed from top to bottom.
    struct Case {
        const char* name;
        i32 width, height, threadMode;
        u32 processors;
        i32 bandRows;
        std::vector<std::array<i32, 3>> bands;  // thread, top, bottom; empty: checked below
    };
    // In the static splits, thread t gets the t-th share and a remainder ends up at the bottom:
    // 100 rows on three threads have edges at 0, 33, 66 and 100, so the last band has 34 rows.
    // Small targets use fewer threads than there are, as the first case shows.
    const Case cases[] = {
        {"64 x 64 on four threads: one chunk", 64, 64, 0, 4, 0, {{0, 0, 63}}},
        {"1024 x 768 on four threads",
         1024,
         768,
         0,
         4,
         0,
         {{0, 0, 191}, {1, 192, 383}, {2, 384, 575}, {3, 576, 767}}},
        {"5000 wide: one row a chunk", 5000, 3, 0, 4, 0, {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}},
        {"uneven split", 200, 100, 0, 3, 0, {{0, 0, 32}, {1, 33, 65}, {2, 66, 99}}},
        {"bands not smaller than the share: static",
         64,
         600,
         2,
         4,
         300,
         {{0, 0, 299}, {1, 300, 599}}},
    };
    // Sized for 64 x 64 and drawn into every target alike. Only the bands are checked here, so it
    // does not matter how much of a larger target it covers.
    RenderQueueScene scene(64, 64);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestQueue queue(c.processors);
        std::vector<TestQueue::Band> bands;
        Draw(queue, scene, c.width, c.height, c.threadMode, c.bandRows, &bands);
        std::sort(bands.begin(), bands.end(),
                  [](const auto& a, const auto& b) { return a.top < b.top; });
        // Has to stop the test on a mismatch, since the loop reads the expected bands with the
        // same index.
        ASSERT_EQ(bands.size(), c.bands.size());
        for (size_t i = 0; i < bands.size(); ++i) {
            EXPECT_EQ(bands[i].thread, c.bands[i][0]) << i;
            EXPECT_EQ(bands[i].top, c.bands[i][1]) << i;
            EXPECT_EQ(bands[i].bottom, c.bands[i][2]) << i;
        }
        // The queue has presented one frame, so the finishing pass must have seen as many rows as
        // the target has, whichever threads took them.
        EXPECT_EQ(queue.afterRows, c.height);
    }
}

TEST(RenderQueue, DynamicBandsCoverEveryRowOnce) {
    RenderQueueScene scene(64, 64);
    // A band of 16 rows is smaller than a thread's share in both modes, 300 rows with two threads
    // and 150 with four, so bands are handed out as threads become free. Which thread gets which
    // is a matter of timing and is not checked.
    for (i32 threadMode : {2, 0}) {
        TestQueue queue(4);
        std::vector<TestQueue::Band> bands;
        Draw(queue, scene, 64, 600, threadMode, 16, &bands);
        std::sort(bands.begin(), bands.end(),
                  [](const auto& a, const auto& b) { return a.top < b.top; });
        ASSERT_EQ(bands.size(), 38u);  // 37 bands of 16 rows and one of 8
        for (size_t i = 0; i < bands.size(); ++i) {
            EXPECT_EQ(bands[i].top, static_cast<i32>(16 * i));
            // The last band is cut at the target's edge: band 37 starts at 592 and would end at
            // 607, but ends at 599. Equal tops and bottoms for every index also rule out gaps and
            // overlaps.
            EXPECT_EQ(bands[i].bottom, std::min(static_cast<i32>(16 * i + 15), 599));
        }
        EXPECT_EQ(bands.back().bottom - bands.back().top + 1, 8);
        // The finishing pass walks the same bands.
        EXPECT_EQ(queue.afterRows, 600);
        EXPECT_EQ(queue.afterCalls, 38);
    }
}

TEST(RenderQueue, ThreadRecords) {
    // Mode 2 makes two threads even on one processor, while mode 0 follows the processor count. A
    // count of 0 still has to give one record.
    struct Case {
        i32 threadMode;
        u32 processors;
        u32 threads;
    };
    // No processor count (the query failed) still keeps the calling thread.
    const Case cases[] = {{1, 8, 1}, {2, 1, 2}, {2, 8, 2}, {0, 3, 3}, {5, 0, 1}, {0, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.threadMode << ", " << c.processors);
        TestQueue queue(c.processors);
        PixelImage target(64, 64);
        const E3DProjection projection{32, 32, 100};
        ASSERT_EQ(
            queue.Attach(&target.descriptor, nullptr, nullptr, &projection, 0, 0, c.threadMode), 0);
        ASSERT_EQ(queue.ThreadCount(), c.threads);
        // Record 0 stands for the calling thread and has no thread object, so the workers start at
        // 1. Each has a heap of its own and need not share one while drawing.
        for (u32 i = 1; i < c.threads; ++i) {
            E3DRenderPolygon::RENDER_THREAD* t = queue.threads.GetAt(i);
            EXPECT_NE(t->thread, nullptr);
            EXPECT_NE(t->stackHeap, nullptr);
#ifdef _WIN32
            // A worker whose index is below the processor count gets the high priority. In mode 2
            // on one processor, worker 1 has no processor to itself and gets the low one.
            EXPECT_EQ(t->thread->GetPriority(),
                      i < c.processors ? kE3DWorkerPriorityHigh : kE3DWorkerPriorityLow);
#endif
        }
        EXPECT_EQ(queue.threads.GetAt(0)->thread, nullptr);
        EXPECT_EQ(queue.Present(nullptr, false, 0), 0);
        // Brings the queue back to its first state, with no records, no device and mode 1. The
        // destructor of TestQueue calls Release once more, so a second call on a released queue
        // has to work.
        EXPECT_EQ(queue.Release(), 0);
        EXPECT_EQ(queue.ThreadCount(), 0u);
        EXPECT_EQ(queue.threadMode, 1);
        EXPECT_EQ(queue.device, nullptr);
    }
}

// Workers set up their floating-point state before drawing: SSE rounds to
// nearest even when the thread that made them rounds toward zero.
TEST(RenderQueue, WorkersRoundToNearest) {
#if defined(__x86_64__)
    // The processor word of a started library (a program's first test may
    // run before anything sets it).
    raster_test::ProcessorWord word;
    word.Use(true);
    unsigned csr = 0;
    __asm__ __volatile__("stmxcsr %0" : "=m"(csr));
    // Both rounding bits set means toward zero, so a worker that kept its creator's state would
    // show 0x6000 in roundings.
    const unsigned towardZero = csr | 0x6000u;
    // Changed before Attach because the workers are made there.
    __asm__ __volatile__("ldmxcsr %0" : : "m"(towardZero));
    TestQueue queue(4);
    PixelImage target(64, 256);
    const E3DProjection projection{32, 128, 100};
    // The result is kept and asserted later. An assertion here would leave the test with this
    // thread still rounding toward zero, and the tests after it would compute with that.
    const bool attached =
        queue.Attach(&target.descriptor, nullptr, nullptr, &projection, 0, 0, 0) == 0;
    __asm__ __volatile__("ldmxcsr %0" : : "m"(csr));
    ASSERT_TRUE(attached);
    ASSERT_EQ(queue.Present(nullptr, false, 0), 0);
    // 256 rows on four threads give each a band, so every worker leaves an entry to look at.
    ASSERT_EQ(queue.bands.size(), 4u);
    for (size_t i = 0; i < queue.bands.size(); ++i) {
        // Band i and rounding i belong to the same DrawSet. Thread 0 is the test's own thread,
        // whose state the workers' setup does not concern.
        if (queue.bands[i].thread != 0) {
            EXPECT_EQ(queue.roundings[i], 0u) << "thread " << queue.bands[i].thread;
        }
    }
#else
    GTEST_SKIP() << "x86-64 only";
#endif
}

TEST(RenderQueue, AttachAndPresentFailures) {
    TestQueue queue;
    PixelImage target(32, 32);
    const E3DProjection projection{16, 16, 50};
    // Present before any Attach has to report an error rather than use the missing device.
    EXPECT_EQ(queue.Present(nullptr, false, 0), 1) << "no device";
    EXPECT_EQ(queue.Attach(nullptr, nullptr, nullptr, &projection, 0, 0, 1), 3);
    // A refused first Attach must not leave a device behind, or Present would take the queue for
    // attached.
    EXPECT_EQ(queue.device, nullptr);
    ASSERT_EQ(queue.Attach(&target.descriptor, nullptr, nullptr, &projection, 0, 0, 1), 0);
    // The clip rectangle is inclusive: a 32 x 32 target ends at 31.
    const ZGLRect expected{0, 0, 31, 31};
    EXPECT_EQ(std::memcmp(&queue.clip, &expected, sizeof(expected)), 0);
    // A null projection leaves the device attached as before.
    PixelImage other(16, 8);
    EXPECT_EQ(queue.Attach(&other.descriptor, nullptr, nullptr, nullptr, 0, 0, 1), 3);
    // Reads the target back from the device itself, so an Attach that replaced it before checking
    // the projection would be noticed. The scale of 50 shows the same for the projection.
    E3DTargetRecord record{};
    ASSERT_EQ(queue.device->imageDevice.entries.GetTarget(&queue.device->imageDevice, &record), 0);
    EXPECT_EQ(record.target, &target.descriptor);
    EXPECT_EQ(queue.device->entries.GetProjection(queue.device)->scale, 50.0f);
    EXPECT_EQ(queue.AddPrimitive(nullptr, nullptr, 0, 0, nullptr), 1);
    // An owner may make the device before the first Attach.
    TestQueue owned;
    owned.device = e3dCreatePolygonDevice();
    ASSERT_NE(owned.device, nullptr);
    // Attach has to complete a queue that already has a device: its heap and its four thread
    // records are still to be made.
    ASSERT_EQ(owned.Attach(&target.descriptor, nullptr, nullptr, &projection, 0, 0, 0), 0);
    EXPECT_NE(owned.stackHeap, nullptr);
    EXPECT_EQ(owned.ThreadCount(), 4u);
}

TEST(RenderQueue, ListsGrowAndSetsStayApart) {
    TestQueue queue;
    PixelImage target(64, 64);
    const E3DProjection projection{32, 32, 100};
    ASSERT_EQ(queue.Attach(&target.descriptor, nullptr, nullptr, &projection, 0, 0, 1), 0);
    E3DSurfaceMaterial material{};
    ColouredPolygon triangle(&material, {-10, -10, 100, 10, -10, 100, 0, 10, 100}, {0xFF00FF00u});
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(queue.AddPrimitive(triangle.Get(), nullptr, 0, 0, nullptr), 0);
    // A hundred entries of the same primitive: adding does not merge duplicates. The capacity is
    // checked from below, since the growth step is the queue's own affair.
    EXPECT_EQ(queue.List(E3DRenderPolygon::kDrawables).count, 100);
    EXPECT_GE(queue.List(E3DRenderPolygon::kDrawables).capacity, 100);
    // Changes which set AddPrimitive and List refer to. The 100 drawables of set 0 stay where they
    // are and are found again after switching back.
    queue.SelectListSet(1);
    EXPECT_EQ(queue.List(E3DRenderPolygon::kDrawables).count, 0);
    ASSERT_EQ(queue.AddPrimitive(triangle.Get(), nullptr, 0, 0, nullptr), 0);
    EXPECT_EQ(queue.List(E3DRenderPolygon::kDrawables).count, 1);
    queue.SelectListSet(0);
    EXPECT_EQ(queue.List(E3DRenderPolygon::kDrawables).count, 100);
    // The opacity reaches the drawable through the modulation.
    ASSERT_EQ(queue.AddPrimitive(triangle.Get(), nullptr, 256, 0, nullptr), 0);
    ASSERT_EQ(queue.List(E3DRenderPolygon::kDrawables).count, 101);
    // Index 100 is the entry just added behind the first hundred.
    EXPECT_EQ(queue.List(E3DRenderPolygon::kDrawables).items[100]->opacity, 256);
    // Vertex colours replace the prepared ones.
    const u32 colours[6] = {0, 0xFF112233u, 0, 0xFF112233u, 0, 0xFF112233u};
    ASSERT_EQ(queue.AddPrimitive(triangle.Get(), nullptr, 0, 0, colours), 0);
    ASSERT_EQ(queue.List(E3DRenderPolygon::kDrawables).count, 102);
    EXPECT_EQ(queue.List(E3DRenderPolygon::kDrawables).items[101]->colourPairs[1], 0xFF112233u);
    // Set 0 is selected at this point, so its 102 drawables go and the one in set 1 stays.
    ASSERT_EQ(queue.EndFrame(), 0);
    EXPECT_EQ(queue.List(E3DRenderPolygon::kDrawables).count, 0);
    queue.SelectListSet(1);
    EXPECT_EQ(queue.List(E3DRenderPolygon::kDrawables).count, 1) << "the other set is kept";
}

// A model: a joint tree whose meshes share one triangle mesh each.
struct ModelMesh {
    // Four floats per vertex, the fourth unused by this scene and left at 0.
    std::vector<float> positions;
    // Adding the model writes the positions carried through the joints here, and the primitive
    // reads them from here. Joints that share a mesh also share this buffer.
    std::vector<float> transformed;
    std::vector<u64> block;
    // mesh.primitives points at this member, so the object must not be moved or copied; the tests
    // hold it by unique_ptr or as a local.
    const E3DPrimitive* primitive = nullptr;
    E3DPolygonModel mesh;
    ModelMesh(const E3DSurfaceMaterial* material, float x, float y, float z, u32 colour)
        : positions{x - 8, y - 8, z, 0, x + 8, y - 8, z, 0, x, y + 8, z + 4, 0},
          transformed(12, 0.0f),
          block(32, 0) {
        // The block holds the header, the mesh record, three colour pairs and the face words, one
        // directly behind the other.
        auto* p = reinterpret_cast<E3DPrimitive*>(block.data());
        *p = E3DPrimitive{kE3DPrimitiveMesh | kE3DPrimitiveColours, material, 3, 0};
        auto* m = reinterpret_cast<E3DPrimitiveMesh*>(p + 1);
        // Points at the output of the transform and not at the model's own positions; with those,
        // every joint would draw the mesh in the same place.
        m->positions = transformed.data();
        m->normals = nullptr;
        auto* records = reinterpret_cast<u32*>(m + 1);
        for (int i = 0; i < 3; ++i) {
            records[2 * i] = 0;
            // Adds 0x40 to the colour from vertex to vertex: 0xFF204060 becomes 0xFF2040A0 and
            // 0xFF2040E0. A triangle cut or started differently then shows in its colours.
            records[2 * i + 1] = colour + static_cast<u32>(i) * 0x40;
        }
        // The first word is the array's own size in bytes, six words of 4. It is copied behind the
        // six words of the colour pairs.
        const u32 faces[] = {4 * 6, 1, 3, 0, 1, 2};
        std::memcpy(records + 6, faces, sizeof(faces));
        primitive = p;
        mesh.vertexCount = 3;
        mesh.positions = positions.data();
        mesh.transformedPositions = transformed.data();
        mesh.primitives = &primitive;
        mesh.primitiveCount = 1;
    }
};

TEST(RenderQueue, ParallelAddDrawsWhatTheSerialAddDraws) {
    const i32 width = 128, height = 96;
    E3DSurfaceMaterial material{};
    E3DSurfaceMaterial skipped{};
    // The same bit is given to BeginAdd below, which leaves out primitives whose material has it.
    skipped.flags = 0x800;
    std::vector<std::unique_ptr<ModelMesh>> meshes;
    E3DModelJoint root;
    root.localTranslation[2] = 40;
    for (int i = 0; i < 24; ++i) {
        auto* child = new E3DModelJoint;
        child->reference = &root;
        // The joints run from -48 to 44 in steps of 4, while a triangle is 16 wide. Neighbours
        // overlap, so a wrong depth or a missing mesh shows.
        child->localTranslation[0] = -48 + 4.0 * i;
        child->localTranslation[1] = (i % 5) * 6.0 - 12;
        ASSERT_GE(root.children.Add(child), 0);
        for (int k = 0; k < 3; ++k) {
            meshes.push_back(std::make_unique<ModelMesh>(
                k == 2 && i % 4 == 0 ? &skipped : &material, 4.0f * k, 0.0f, 60.0f + 5 * k + i,
                0xFF102030u + 0x030507u * static_cast<u32>(i + k)));
            ASSERT_GE(child->meshes.Add(&meshes.back()->mesh), 0);
        }
    }
    // One mesh under two joints: each instance is transformed and added
    // under the mesh's lock.
    ASSERT_GE(root.children.GetAt(3)->meshes.Add(&meshes[0]->mesh), 0);

    // Returns the first frame's picture. The two frames after it must repeat it, which shows that
    // the add phase can be opened again on the same queue.
    auto draw = [&](i32 threadMode, bool parallel) {
        TestQueue queue(4);
        PixelImage target(width, height);
        PixelImage depth(width, height, 0x7F000000u);
        const E3DProjection projection{width / 2.0f, height / 2.0f, 100.0f};
        EXPECT_EQ(queue.Attach(&target.descriptor, nullptr, &depth.descriptor, &projection, 1 << 16,
                               0, threadMode),
                  0);
        std::vector<u32> picture;
        for (int frame = 0; frame < 3; ++frame) {
            EXPECT_EQ(queue.BeginAdd(parallel, 0x800), 0);
            EXPECT_EQ(queue.AddModel(&root, nullptr, 0, true, 0), 0);
            // With the parallel add, workers are still filling the lists until this returns, so
            // neither the count nor Render may come before it.
            EXPECT_EQ(queue.EndAdd(), 0);
            // 24 joints with three meshes each are 72. Those with k = 2 at i = 0, 4, 8, 12, 16 and
            // 20 are skipped, which takes away 6, and the mesh hung under a second joint adds 1:
            // 67.
            EXPECT_EQ(queue.List(E3DRenderPolygon::kDrawables).count, 24 * 3 - 6 + 1);
            queue.Render();
            EXPECT_EQ(queue.Present(nullptr, false, 0), 0);
            EXPECT_EQ(queue.EndFrame(), 0);
            if (frame == 0)
                picture = target.pixels;
            else
                EXPECT_TRUE(SamePixels(target.pixels, picture, width)) << frame;
        }
        return picture;
    };
    // Each mode against its own serial add: the bands cut the slanted
    // triangles differently from mode to mode.
    for (i32 threadMode : {0, 2, 1}) {
        SCOPED_TRACE(threadMode);
        const std::vector<u32> serial = draw(threadMode, false);
        // The serial picture must not be blank, since two blank pictures would compare equal.
        EXPECT_NE(std::count(serial.begin(), serial.end(), 0u), static_cast<long>(serial.size()));
        EXPECT_TRUE(SamePixels(draw(threadMode, true), serial, width));
    }
}

// A primitive that stands for a prepared ray entry: the queue's device
// answers it with the entry and the list flags given here, and projects
// nothing (the ray tracer alone draws these).
struct RayPrimitive {
    // Has to stay the first member: the device gets a pointer to it and casts that back to the
    // whole RayPrimitive.
    E3DPrimitive header{};
    // Null stands for a primitive the device refuses to prepare.
    E3DRenderEntry* entry;
    // As the list test shows, 2 keeps the entry off the shadow list and 4 off the lists of what
    // the eye sees.
    u32 flags;
};

// Overwrites two functions in the device's table, so it needs an attached queue. From then on a
// primitive prepared through PreparePrimitiveEx must be a RayPrimitive. The lambdas capture
// nothing, as function pointers require, so what they answer has to travel inside the primitive.
void AnswerRayPrimitives(E3DPolygonDevice* d) {
    d->entries.PreparePrimitiveEx = [](E3DPolygonDevice*, NBXStackHeap, const E3DPrimitive* p,
                                       u32* flags) {
        const auto* ray = reinterpret_cast<const RayPrimitive*>(p);
        *flags = ray->flags;
        return ray->entry;
    };
    d->entries.ProjectEntry = [](E3DPolygonDevice*, NBXStackHeap, E3DRenderEntry*) {
        return static_cast<E3DRenderEntry*>(nullptr);
    };
}

TEST(RenderQueue, RayEntriesGoToTheirLists) {
    ProcessorWord word;
    word.Use(true);
    TestQueue queue;
    PixelImage target(32, 32);
    const E3DProjection projection{16, 16, 100};
    ASSERT_EQ(queue.Attach(&target.descriptor, nullptr, nullptr, &projection, 0, 0, 1), 0);
    AnswerRayPrimitives(queue.device);
    raster_test::SceneMesh square = raster_test::Square(50, 10, 0x00112233);
    raster_test::SceneMesh second = raster_test::Square(50, 10, 0x00112233);
    // This bit alone sends the entry to the second receiver list; otherwise the two squares are
    // the same.
    second.entry.colourFlags = 0x8000000;
    struct Case {
        E3DRenderEntry* entry;
        u32 flags;
        i32 shadow, first, second;
    };
    // The numbers are the lengths expected of the shadow list and the two receiver lists after one
    // add.
    const Case cases[] = {
        {&square.entry, 0, 1, 1, 0},  // both kinds of list
        {&square.entry, 2, 0, 1, 0},  // not a shadow caster
        {&square.entry, 4, 1, 0, 0},  // not seen
        {&second.entry, 0, 1, 0, 1},  // seen through the second list
        {nullptr, 6, 0, 0, 0},        // refused
    };
    for (bool rayFlags : {false, true}) {
        queue.device->entries.SetRenderFlags(queue.device, rayFlags ? 0x20 : 0);
        // Compared with the 0x30 of the frame tests below, this has the lowest bit as well; with
        // 0x30 the shadow list stays empty.
        queue.rayTracing = 0x31;
        for (const Case& c : cases) {
            RayPrimitive primitive{{}, c.entry, c.flags};
            // Succeeds for the refused entry too: nothing to draw is not an error of the add.
            ASSERT_EQ(queue.AddPrimitive(&primitive.header, nullptr, 0, 0, nullptr), 0);
            // Without a ray render flag the plain preparation is used.
            EXPECT_EQ(queue.List(E3DRenderPolygon::kRayEntries).count, rayFlags ? c.shadow : 0);
            EXPECT_EQ(queue.List(E3DRenderPolygon::kRayReceivers).count, rayFlags ? c.first : 0);
            EXPECT_EQ(queue.List(E3DRenderPolygon::kRayReceiversSecond).count,
                      rayFlags ? c.second : 0);
            // Empties the lists, so each case counts from zero on the same queue.
            ASSERT_EQ(queue.EndFrame(), 0);
        }
    }
}

// An add phase left open is ended before anything that needs the workers
// for other work: they would not answer while they wait for models.
TEST(RenderQueue, AnOpenAddPhaseIsEndedFirst) {
    E3DSurfaceMaterial material{};
    ModelMesh mesh(&material, 0, 0, 60, 0xFF204060u);
    E3DModelJoint root;
    ASSERT_GE(root.meshes.Add(&mesh.mesh), 0);
    using Step = void (*)(TestQueue&);
    const Step steps[] = {
        [](TestQueue& q) { EXPECT_EQ(q.Present(nullptr, false, 0), 0); },
        [](TestQueue& q) { q.SelectListSet(1); },
        [](TestQueue& q) { EXPECT_EQ(q.Render(), 0); },
        [](TestQueue& q) { EXPECT_EQ(q.EndFrame(), 0); },
        [](TestQueue& q) { EXPECT_EQ(q.Release(), 0); },
    };
    // A new queue per step, because a step such as Release leaves nothing for the next one to work
    // on.
    for (Step step : steps) {
        TestQueue queue(4);
        PixelImage target(64, 64);
        const E3DProjection projection{32, 32, 100};
        ASSERT_EQ(queue.Attach(&target.descriptor, nullptr, nullptr, &projection, 0, 0, 0), 0);
        ASSERT_EQ(queue.BeginAdd(true, 0), 0);
        // The count includes the calling thread, which is why four and not three are active with
        // four processors.
        EXPECT_EQ(queue.activeThreads, 4);
        EXPECT_EQ(queue.AddModel(&root, nullptr, 0, false, 0), 0);
        // Called with no EndAdd before it, and perhaps with the mesh still waiting in addQueue.
        // The step itself has to drain the queue and bring the workers back.
        step(queue);
        EXPECT_FALSE(queue.addBegun);
        // Zero again means that no worker is left waiting for models, so the threads can answer
        // the next request.
        EXPECT_EQ(queue.activeThreads, 0);
        EXPECT_EQ(queue.addQueue.GetCount(), 0u) << "every queued mesh was added";
    }
}

// Ray-traced rows shared by the threads through the devices' row claims
// give the picture of one thread.
TEST(RenderQueue, RayTracedPictureOfEveryThreadMode) {
    ProcessorWord word;
    word.Use(true);
    const i32 width = 48, height = 40;
    // The three squares lie behind one another, the nearest being the smallest, so the picture
    // shows all three and has edges between them.
    raster_test::SceneMesh front = raster_test::Square(50, 10, 0x00112233);
    raster_test::SceneMesh middle = raster_test::Square(70, 25, 0x00445566);
    raster_test::SceneMesh wall = raster_test::Square(100, 200, 0x00778899);
    auto draw = [&](i32 threadMode) {
        TestQueue queue(4);
        // The fill is none of the squares' colours, so a row that no thread claimed is told apart
        // from a cast one.
        PixelImage target(width, height, 0xDEADBEEFu);
        const E3DProjection projection{width / 2.0f, height / 2.0f, 20.0f};
        EXPECT_EQ(queue.Attach(&target.descriptor, nullptr, nullptr, &projection, 0, 0, threadMode),
                  0);
        // Must follow Attach, which makes the device whose table is changed.
        AnswerRayPrimitives(queue.device);
        queue.device->entries.SetRenderFlags(queue.device, 0x20);
        queue.rayTracing = 0x30;
        for (int frame = 0; frame < 2; ++frame) {
            for (E3DRenderEntry* entry : {&front.entry, &middle.entry, &wall.entry}) {
                // A fresh entry of the frame: its packets are built in the
                // frame's heap, which EndFrame empties.
                entry->block3.mesh.trianglePackets = nullptr;
                // Cleared along with the packets above: a pointer kept from the first frame would
                // lead into heap memory that is already given up.
                entry->block4.groupSpheres = nullptr;
                RayPrimitive primitive{{}, entry, 2};
                EXPECT_EQ(queue.AddPrimitive(&primitive.header, nullptr, 0, 0, nullptr), 0);
            }
            queue.Render();
            EXPECT_EQ(queue.Present(nullptr, true, 0), 0);
            EXPECT_EQ(queue.EndFrame(), 0);
        }
        return target.pixels;
    };
    const std::vector<u32> single = draw(1);
    // The nearest square must win at the centre. The entry's colour has 0 in its top byte and the
    // pixel has 0xFF there.
    EXPECT_EQ(single[(height / 2) * width + width / 2], 0xFF112233u);
    EXPECT_EQ(single[0], 0xFF778899u);
    for (i32 threadMode : {2, 0})
        EXPECT_TRUE(SamePixels(draw(threadMode), single, width)) << "mode " << threadMode;
}

// The whole ray-traced frame: polygons prepared for the ray lists, their
// object sets built by Render, rows cast by every thread.
TEST(RenderQueue, RayTracedFrameOfPolygons) {
    ProcessorWord word;
    word.Use(true);
    const i32 width = 48, height = 40;
    E3DSurfaceMaterial material{};
    // The polygons keep a pointer to material, which is declared before them and so outlives them.
    auto square = [&material](float z, float h, u32 colour) {
        return std::make_unique<ColouredPolygon>(
            &material, std::vector<float>{-h, -h, z, h, -h, z, h, h, z, -h, h, z},
            std::vector<u32>{colour});
    };
    // With the scale of 20 used below, this square reaches 10 x 20 / 50 = 4 pixels from the centre
    // and the next one about 7. The wall reaches 60, beyond the 24 to the target's side, so it
    // fills the corners.
    const auto front = square(50, 10, 0xFF112233u);
    const auto middle = square(70, 25, 0xFF445566u);
    const auto wall = square(100, 300, 0xFF778899u);
    auto draw = [&](i32 threadMode) {
        TestQueue queue(4);
        PixelImage target(width, height, 0xDEADBEEFu);
        const E3DProjection projection{width / 2.0f, height / 2.0f, 20.0f};
        EXPECT_EQ(queue.Attach(&target.descriptor, nullptr, nullptr, &projection, 0, 0, threadMode),
                  0);
        const E3DRayTracingParameter parameter{0x30, 1000.0f, 0.0f, 0, 0};
        // The device and the queue each hold the ray settings: the device casts with them, the
        // queue chooses its lists by them. Both have to be set, and to the same values.
        EXPECT_EQ(queue.device->entries.SetRayTracingParameter(queue.device, &parameter), 0);
        queue.device->entries.SetRenderFlags(queue.device, 0x20);
        queue.rayTracing = static_cast<i32>(parameter.flags);
        queue.rayTracingParameter = parameter;
        for (int frame = 0; frame < 2; ++frame) {
            for (const auto* polygon : {front.get(), middle.get(), wall.get()})
                EXPECT_EQ(queue.AddPrimitive(polygon->Get(), nullptr, 0, 0, nullptr), 0);
            // All three polygons are seen by the eye rays. Without the lowest flag bit none is
            // entered as a shadow caster.
            EXPECT_EQ(queue.List(E3DRenderPolygon::kRayReceivers).count, 3);
            EXPECT_EQ(queue.List(E3DRenderPolygon::kRayEntries).count, 0) << "no shadow list";
            queue.Render();
            EXPECT_EQ(queue.Present(nullptr, true, 0), 0);
            EXPECT_EQ(queue.EndFrame(), 0);
        }
        return target.pixels;
    };
    const std::vector<u32> single = draw(1);
    const u32 centre = single[(height / 2) * width + width / 2];
    const u32 corner = single[0];
    // The exact colours are left open here. It is enough that front and wall differ, and that the
    // top byte is 0xFF, which the fill's 0xDE is not.
    EXPECT_NE(centre, corner);
    EXPECT_EQ(centre >> 24, 0xFFu);
    EXPECT_EQ(corner >> 24, 0xFFu);
    for (i32 threadMode : {2, 0})
        EXPECT_TRUE(SamePixels(draw(threadMode), single, width)) << "mode " << threadMode;
}

// A joint tree deeper than any model (a corrupt one) is cut off with an
// error instead of exhausting the stack; what lies above the cut is added.
TEST(RenderQueue, DeepJointTreesAreCut) {
    TestQueue queue;
    PixelImage target(64, 64);
    const E3DProjection projection{32, 32, 100};
    ASSERT_EQ(queue.Attach(&target.descriptor, nullptr, nullptr, &projection, 0, 0, 1), 0);
    EXPECT_STREQ(queue.GetClassName(), "E3DRenderPolygon");
    E3DSurfaceMaterial material{};
    ModelMesh mesh(&material, 0, 0, 60, 0xFF204060u);
    E3DModelJoint root;
    E3DModelJoint* joint = &root;
    // One chain, with the same mesh hung on every joint but the last. The count of drawables then
    // tells how deep AddModel went.
    for (int depth = 0; depth < 100000; ++depth) {
        auto* child = new E3DModelJoint;
        ASSERT_GE(joint->children.Add(child), 0);
        ASSERT_GE(joint->meshes.Add(&mesh.mesh), 0);
        joint = child;
    }
    EXPECT_EQ(queue.AddModel(&root, nullptr, 0, true, 0), 1);
    const i32 added = queue.List(E3DRenderPolygon::kDrawables).count;
    // The bounds leave the depth of the cut open: real models must fit above it, and the chain
    // must not be walked to its end.
    EXPECT_GT(added, 100);
    EXPECT_LT(added, 100000);
    EXPECT_EQ(queue.EndFrame(), 0);
    // Without recursion only the root's mesh.
    EXPECT_EQ(queue.AddModel(&root, nullptr, 0, false, 0), 0);
    EXPECT_EQ(queue.List(E3DRenderPolygon::kDrawables).count, 1);
    EXPECT_EQ(queue.AddModel(nullptr, nullptr, 0, true, 0), 1);
    // The chain is taken apart from its end: a destructor chain this deep
    // would exhaust the stack itself.
    std::vector<E3DModelJoint*> chain;
    // Collects the joints that have a child, from the root down, without recursion. The last joint
    // has none and is not listed.
    for (E3DModelJoint* j = &root; j->children.GetCount() != 0; j = j->children.GetAt(0))
        chain.push_back(j);
    // From the deepest up, each RemoveAll takes away a joint whose own children are already gone,
    // so no destructor goes further down.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        (*it)->children.RemoveAll();
}

TEST(RenderQueue, LightsAreCarriedIntoViewSpace) {
    TestQueue queue;
    PixelImage target(32, 32);
    const E3DProjection projection{16, 16, 100};
    ASSERT_EQ(queue.Attach(&target.descriptor, nullptr, nullptr, &projection, 0, 0, 1), 0);
    // Looking along +x from (10, 0, 0): view z is world x.
    const float eye[3] = {10, 0, 0}, lookAt[3] = {20, 0, 0};
    // Has to come before SetLights, which carries the lights through the view current at that
    // moment.
    queue.SetViewPoint(0, eye, lookAt);
    // The x values run from 10 to 18, so each result below tells which vector it came from and
    // whether the eye at x = 10 was subtracted.
    E3DProjectedTexture projector{};
    for (int v = 0; v < 9; ++v)
        projector.vectors[v][0] = 10.0f + v;
    std::vector<E3DLightEntry> lights(6);
    lights[0].type = kE3DLightDirectional;
    lights[0].vector[0] = 1;
    lights[1].type = kE3DLightPoint;
    lights[1].vector[0] = 13;
    lights[2].type = kE3DLightDirectional | kE3DLightProjected;
    lights[2].vector[0] = 1;
    lights[2].extra = &projector;
    lights[3].type = kE3DLightDirectional | kE3DLightProjected;  // without a record
    lights[3].vector[1] = 1;
    // Spot and tint lights: the position moved, the axis turned.
    for (u32 kind : {kE3DLightSpot, kE3DLightTint}) {
        // Both kinds get the same values and must give the same result, so one loop can check
        // them.
        E3DLightEntry& light = lights[kind == kE3DLightSpot ? 4 : 5];
        light.type = kind;
        light.value = 1;
        light.vector[0] = 14;
        light.axis[0] = -1;
        light.angle = 0.25f;
    }
    ASSERT_EQ(queue.SetLights(6, lights.data()), 0);
    const E3DLightEntry* copies = queue.lightCopies;
    ASSERT_NE(copies, nullptr);
    // A direction is turned but not moved: world +x becomes view +z with its length kept.
    EXPECT_NEAR(copies[0].vector[2], 1, 1e-6);
    EXPECT_NEAR(copies[0].vector[0], 0, 1e-6);
    EXPECT_NEAR(copies[1].vector[2], 3, 1e-5) << "a point light is moved by the eye";
    // The copy must have a projector record of its own, because the vectors are rewritten in view
    // space.
    ASSERT_NE(copies[2].extra, &projector);
    const auto* copied = static_cast<const E3DProjectedTexture*>(copies[2].extra);
    // Points lose the eye's 10 and directions keep their length: vector 0 goes from 10 to 0 and
    // vector 2 from 12 to 2, while vector 1 stays 11.
    EXPECT_NEAR(copied->vectors[0][2], 0, 1e-5) << "first vector: a point";
    EXPECT_NEAR(copied->vectors[1][2], 11, 1e-5) << "second vector: a direction";
    EXPECT_NEAR(copied->vectors[2][2], 2, 1e-5);
    EXPECT_NEAR(copied->vectors[3][2], 13, 1e-5);
    EXPECT_NEAR(copied->vectors[4][2], 14, 1e-5);
    EXPECT_EQ(copied->vectors[5][0], 15) << "the rest is copied";
    EXPECT_EQ(projector.vectors[0][0], 10) << "the caller's record is not touched";
    // Without a record there is nothing to project, so the projected bit is dropped and the light
    // goes on as a plain directional one.
    EXPECT_EQ(copies[3].type, kE3DLightDirectional);
    for (int i : {4, 5}) {
        EXPECT_NEAR(copies[i].vector[2], 4, 1e-5) << i;
        EXPECT_NEAR(copies[i].axis[2], -1, 1e-6) << i;
        EXPECT_NEAR(copies[i].axis[0], 0, 1e-6) << i;
        EXPECT_EQ(copies[i].angle, 0.25f) << i;
    }
    // Lights 0, 2 and 3: projected lights count as directional.
    EXPECT_EQ(queue.device->directionalCount, 3u);
    EXPECT_EQ(queue.device->pointCount, 1u);
    EXPECT_EQ(queue.device->spotCount, 1u);
    EXPECT_EQ(queue.device->tintCount, 1u);
    // Fewer lights reuse the arrays.
    const E3DLightEntry* arrays = queue.lightCopies;
    ASSERT_EQ(queue.SetLights(1, lights.data()), 0);
    // The same address shows that nothing was allocated again. The copies read above are
    // overwritten by this call.
    EXPECT_EQ(queue.lightCopies, arrays);
    EXPECT_EQ(queue.device->directionalCount, 1u);
}

TEST(RenderQueue, ViewPointReachesTheDevice) {
    TestQueue queue;
    PixelImage target(32, 32);
    const E3DProjection projection{16, 16, 100};
    ASSERT_EQ(queue.Attach(&target.descriptor, nullptr, nullptr, &projection, 0, 0, 1), 0);
    const float origin[3] = {0, 0, 0}, ahead[3] = {0, 0, 1};
    queue.SetViewPoint(0, origin, ahead);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(queue.viewPoint.local[i], i % 4 == 0 ? 1.0 : 0.0) << i;
    // Rolled by 90 degrees: the device holds the inverse of the view.
    queue.SetViewPoint(90, origin, ahead);
    // Carries the view over to the device, so the inverse may be read only after it.
    queue.Render();
    // Four floats to a row, so the diagonal is at 0, 5 and 10, unlike the three to a row of
    // viewPoint.local above.
    const float* inverse = queue.device->inverseView;
    EXPECT_NEAR(inverse[0], 0, 1e-6);
    EXPECT_NEAR(inverse[1], 1, 1e-6);
    EXPECT_NEAR(inverse[4], -1, 1e-6);
    EXPECT_NEAR(inverse[10], 1, 1e-6);
    // The words given with the view stay through later views, until the
    // next Attach.
    E3DTexture environment{};
    ASSERT_EQ(queue.SetViewExtra({&environment, {7}}), 0);
    // Setting the extra words must not disturb the view the device already has.
    EXPECT_NEAR(queue.device->inverseView[1], 1, 1e-6);
    queue.Render();
    EXPECT_EQ(queue.device->viewExtra.environment, &environment);
    EXPECT_EQ(queue.device->viewExtra.words[0], 7u);
    ASSERT_EQ(queue.Attach(&target.descriptor, nullptr, nullptr, &projection, 0, 0, 1), 0);
    EXPECT_EQ(queue.device->viewExtra.environment, nullptr);
    // Never attached, so there is no device to take the words and the call has to fail.
    TestQueue none;
    EXPECT_EQ(none.SetViewExtra({&environment, {}}), 1);
}

}  // namespace
