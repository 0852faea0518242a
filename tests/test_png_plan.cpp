// How flic2png fits its frames in flight and its threads to its memory
// budget: everything the run holds per picture and per thread is counted,
// and big pictures get fewer of both.
#include "png_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

TEST(PngPlan, FitsFramesInFlightAndThreadsToTheBudget) {
    struct Case {
        const char *what;
        Short width, height;
        unsigned jobs;
    };
    const Case cases[] = {
        {"320 x 200 on 8 threads", 320, 200, 8},       {"640 x 480 on 64 threads", 640, 480, 64},
        {"2048 x 2048 on 8 threads", 2048, 2048, 8},   {"4096 x 4096 on 8 threads", 4096, 4096, 8},
        {"4096 x 4096 on 16 threads", 4096, 4096, 16}, {"4096 x 4096 on 2 threads", 4096, 4096, 2},
        {"8192 x 8192 on 8 threads", 8192, 8192, 8},   {"one thread", 1024, 768, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const PngPlan plan = png_plan(c.width, c.height, c.jobs);
        ASSERT_GE(plan.in_flight, 1U);
        ASSERT_GE(plan.workers, 1U);
        EXPECT_LE(plan.workers, c.jobs);
        EXPECT_LE(plan.workers, plan.in_flight);
        EXPECT_LE(plan.in_flight, 2 * c.jobs);
        const std::size_t held = png_plan_bytes(c.width, c.height, plan.in_flight, plan.workers);
        // Over the budget only when not even one picture and one thread fit.
        if (plan.in_flight > 1) {
            EXPECT_LE(held, png_memory_budget);
        }
        // And no more would fit.
        if (plan.in_flight < 2 * c.jobs) {
            const unsigned more = plan.in_flight + 1;
            EXPECT_GT(png_plan_bytes(c.width, c.height, more, std::min(c.jobs, more)),
                      png_memory_budget);
        }
    }
}

TEST(PngPlan, CountsEveryCopyOfAPicture) {
    // Small pictures take all the threads asked for, two frames each.
    const PngPlan small = png_plan(320, 200, 8);
    EXPECT_EQ(small.in_flight, 16U);
    EXPECT_EQ(small.workers, 8U);
    // A 4096 x 4096 picture is 16 MiB: its copy, its encoded bytes and a
    // thread's encoder are each about that much, so a few fit in 256 MiB,
    // not the 16 that the pictures alone would allow.
    const PngPlan big = png_plan(4096, 4096, 8);
    EXPECT_EQ(big.in_flight, 3U);
    EXPECT_EQ(big.workers, 3U);
    EXPECT_GE(png_plan_bytes(4096, 4096, 1, 1), std::size_t{4} * 4096 * 4096);
    // A picture over the budget still gets one thread.
    const PngPlan huge = png_plan(8192, 8192, 8);
    EXPECT_EQ(huge.in_flight, 1U);
    EXPECT_EQ(huge.workers, 1U);
}

} // namespace
