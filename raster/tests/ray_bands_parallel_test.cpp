// Row bands claimed by several render threads at once, each with its own
// device over one claim array: every row of the area goes to exactly one
// thread, whatever the interleaving.
#include <gtest/gtest.h>

#include <barrier>
#include <memory>
#include <thread>
#include <vector>

#include "raster/tests/support/polygon_fixture.h"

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
    std::barrier sync(kThreads + 1);
    std::vector<std::thread> running;
    for (int t = 0; t < kThreads; ++t) {
        running.emplace_back([&, t] {
            E3DPolygonDevice* d = workers[static_cast<std::size_t>(t)]->Get();
            while (true) {
                sync.arrive_and_wait();  // the round is set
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
                sync.arrive_and_wait();  // the round is done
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
        sync.arrive_and_wait();
        sync.arrive_and_wait();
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
    sync.arrive_and_wait();
    for (std::thread& t : running)
        t.join();
    for (std::size_t i = 0; i < workers.size(); ++i)
        (*workers[i])->rowWords = ownClaims[i];
}

}  // namespace
