// Row bands claimed by several render threads at once, each with its own
// device over one claim array: every row of the area goes to exactly one
// thread, whatever the interleaving.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "raster/tests/support/polygon_fixture.h"
#include "raster/tests/support/ray_scene.h"
#include "testing/rendezvous.h"

namespace {

using raster_test::PolygonStage;

constexpr i32 kRows = 97;

TEST(RayBandsParallel, EveryRowGoesToOneThread) {
    constexpr int kThreads = 8;
    PolygonStage coordinator(true, 8, kRows + 3);
    std::vector<std::unique_ptr<PolygonStage>> workers;
    std::vector<u32*> ownClaims;
    for (int i = 0; i < kThreads; ++i) {
        workers.push_back(std::make_unique<PolygonStage>(true, 8, kRows + 3));
        ownClaims.push_back((*workers.back())->rowWords);
    }
    const ZGLRect rect{0, 2, 7, kRows + 1};  // rows 2 .. kRows + 1
    // The round's settings, written by the main thread between barriers.
    int threads = 0;
    i32 most = 0, reserve = 0;
    bool stop = false;
    std::vector<std::vector<ZGLRect>> bands(kThreads);
    nbx_test::Rendezvous sync(kThreads + 1);
    std::vector<std::thread> running;
    for (int t = 0; t < kThreads; ++t) {
        running.emplace_back([&, t] {
            E3DPolygonDevice* d = workers[static_cast<std::size_t>(t)]->Get();
            while (true) {
                sync.ArriveAndWait();  // the round is set
                if (stop)
                    return;
                if (t < threads) {
                    ZGLRect band{};
                    while (i32 n = d->entries.NextRayBand(d, &band, most, reserve)) {
                        EXPECT_EQ(band.bottom - band.top + 1, n);
                        EXPECT_LE(n, most);
                        bands[static_cast<std::size_t>(t)].push_back(band);
                    }
                }
                sync.ArriveAndWait();  // the round is done
            }
        });
    }
    for (int round = 0; round < 1000; ++round) {
        threads = 2 + round % 7;
        most = 1 + round % 5;
        reserve = round % 3 == 0 ? 0 : round % 4;
        EXPECT_EQ(coordinator->entries.BeginBands(coordinator.Get(), &rect), 0);
        for (int t = 0; t < kThreads; ++t) {
            // Each worker's area and claims are the coordinator's.
            E3DPolygonDevice* d = workers[static_cast<std::size_t>(t)]->Get();
            d->rowWords = coordinator->rowWords;
            d->rayArea = coordinator->rayArea;
            d->rayAreaSet = 1;
            d->rayCursor = 0;
            bands[static_cast<std::size_t>(t)].clear();
        }
        sync.ArriveAndWait();
        sync.ArriveAndWait();
        std::vector<int> owners(kRows + 3, 0);
        for (const auto& list : bands)
            for (const ZGLRect& band : list) {
                EXPECT_EQ(band.left, 0);
                EXPECT_EQ(band.right, 7);
                for (i32 y = band.top; y <= band.bottom; ++y)
                    ++owners[static_cast<std::size_t>(y)];
            }
        // Every row of the area is claimed once, but for the last
        // `reserve` rows, which may stay free; none twice.
        const i32 bottom = rect.bottom;
        for (i32 y = 0; y < kRows + 3; ++y) {
            const int owner = owners[static_cast<std::size_t>(y)];
            if (y < rect.top || y > bottom) {
                EXPECT_EQ(owner, 0) << "round " << round << " row " << y;
            } else if (y + reserve < bottom) {
                EXPECT_EQ(owner, 1) << "round " << round << " row " << y;
            } else {
                EXPECT_LE(owner, 1) << "round " << round << " row " << y;
            }
        }
        // The workers wait at the barrier: a failed round ends the rounds,
        // not the test body.
        if (HasFailure())
            break;
    }
    stop = true;
    sync.ArriveAndWait();
    for (std::thread& t : running)
        t.join();
    for (std::size_t i = 0; i < workers.size(); ++i)
        (*workers[i])->rowWords = ownClaims[i];
}

// A cancel from another thread stops the primary rays after the pixel in
// hand: the call returns 2 with only the rows before that pixel written.
// The main thread keeps cancelling until the caster is back, so the flag
// the caster clears at its start is set again while it runs.
TEST(RayBandsParallel, CancelStopsThePrimaryRays) {
    PolygonStage stage(true, 512, 512, E3DProjection{256, 256, 256});
    raster_test::SceneMesh wall = raster_test::Square(100, 1000, 0x00123456);
    E3DRenderEntry* scene[] = {&wall.entry};
    ASSERT_EQ(
        stage->entries.RenderRayTraced(stage.Get(), stage.Heap(), scene, 1, scene, 1, nullptr, 0),
        0);
    ASSERT_EQ(stage->entries.BeginBands(stage.Get(), nullptr), 0);
    std::atomic<bool> done{false};
    i32 result = -1;
    std::thread caster([&] {
        result = stage->entries.CastPrimaryRays(stage.Get(), nullptr);
        done = true;
    });
    while (!done)
        EXPECT_EQ(stage->entries.CancelRayTracing(stage.Get()), 0);
    caster.join();
    EXPECT_EQ(result, 2);
    u32 written = 0;
    ASSERT_EQ(stage->entries.GetRayTracedPixelCount(stage.Get(), &written), 0);
    EXPECT_LT(written, 512u * 512u);
    EXPECT_EQ(stage.target.At(511, 511), 0u);  // the last row was never reached
}

}  // namespace
