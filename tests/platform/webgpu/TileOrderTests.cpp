// The order a pass draws its tiles in: every tile exactly once, whatever the target's shape (odd
// and even sides, a single row or column).
#include <gtest/gtest.h>

#include <vector>

#include "Pass.h"

TEST(WebGpuTileOrder, EveryTileIsDrawnOnce) {
    const struct {
        uint32_t x, y;
    } shapes[] = {{1, 1}, {1, 7}, {7, 1}, {2, 2}, {3, 3}, {20, 12}, {10, 6}, {5, 2}, {33, 1}, {2, 31}};
    for (const auto& shape : shapes) {
        const uint32_t tiles = shape.x * shape.y;
        std::vector<int> seen(tiles, 0);
        for (uint32_t job = 0; job < tiles; ++job) {
            const uint32_t tile = tw::gpu::tileOfJob(job, shape.x, shape.y);
            ASSERT_LT(tile, tiles) << shape.x << "x" << shape.y << " job " << job;
            ++seen[tile];
        }
        for (uint32_t t = 0; t < tiles; ++t) EXPECT_EQ(seen[t], 1) << shape.x << "x" << shape.y << " tile " << t;
    }
}
