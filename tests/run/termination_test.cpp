#include "run/termination.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

namespace {

// The line as printf has always made it.
std::string printfLine(double seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "+ Relaydex active for %.2f seconds", seconds);
    return text;
}

TEST(ActiveLine, ShowsTheSecondsAsPrintfRoundsThem) {
    // Halves that a double holds exactly round to even; the others as they lie.
    const double edges[] = {0,     0.001, 0.004999, 0.005,     0.015,     0.025, 0.125,
                            0.375, 1.005, 2.675,    9.995,     99.995,    0.5,   59.999,
                            3600,  1e-9,  86399.99, 86399.995, 86399.9999};
    for (const double seconds : edges)
        EXPECT_EQ(activeLine(seconds), printfLine(seconds)) << seconds;

    std::mt19937_64 random(20261226);
    std::uniform_real_distribution<double> daySeconds(0, 86400);
    std::uniform_int_distribution<int> hundredths(0, 8640000);
    for (int i = 0; i < 20000; ++i) {
        const double any = daySeconds(random);
        ASSERT_EQ(activeLine(any), printfLine(any)) << any;
        // Near a rounding step, where a wrong rounding would show.
        const double step = hundredths(random) / 100.0 + 0.005;
        ASSERT_EQ(activeLine(step), printfLine(step)) << step;
    }
}

}  // namespace
