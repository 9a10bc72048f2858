/*
 * Checks how a length with an optional offset and count turns into a start, a number of visits and
 * a direction. One test compares those three fields row by row, and the other steps through
 * computed ranges with Next to check the indices themselves. It also tries the helper that maps a
 * negative index to one counted from the end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "base/IndexRange.h"

using namespace tw;

namespace {

struct Case {
    int32_t length;
    std::optional<double> offset;
    std::optional<double> count;
    IndexRange expected;
};

// Takes the range by value, so Next can use up the copy's count while the caller's range stays as
// it was. A count of zero gives an empty vector.
std::vector<int32_t> Visits(IndexRange r) {
    std::vector<int32_t> out;
    while (r.count > 0) out.push_back(r.Next());
    return out;
}

}  // namespace

TEST(IndexRange, OffsetsAndCountsSelectTheseRanges) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {5, {}, {}, {0, 5, 1}},
        {5, 2, {}, {2, 3, 1}},
        {5, -2, {}, {3, 2, 1}},
        {5, 1, 10, {1, 4, 1}},
        {5, 3, -2, {3, 2, -1}},
        {5, -1, -inf, {4, 5, -1}},
        {5, 9, -2, {5, 2, -1}},    // starts one place past the end
        {5, -9, {}, {0, 5, 1}},
        {5, 1e10, {}, {0, 5, 1}},  // the offset truncates to INT32_MIN
        {5, 0, nan, {0, 1, -1}},
        {0, {}, {}, {0, 0, 1}},
        {5, 1, 2.7, {1, 2, 1}},    // a fractional count visits fewer
        {5, nan, {}, {0, 5, 1}},
    };
    for (const Case& c : cases) {
        const IndexRange r = ComputeIndexRange(c.length, c.offset, c.count);
        EXPECT_EQ(r.start, c.expected.start) << c.length << " " << c.offset.value_or(-0.5) << " " << c.count.value_or(-0.5);
        EXPECT_EQ(r.count, c.expected.count) << c.length << " " << c.offset.value_or(-0.5) << " " << c.count.value_or(-0.5);
        EXPECT_EQ(r.step, c.expected.step) << c.length << " " << c.offset.value_or(-0.5) << " " << c.count.value_or(-0.5);
    }
}

TEST(IndexRange, NextWalksInTheRangesDirection) {
    EXPECT_EQ(Visits(ComputeIndexRange(5, 3, -2)), (std::vector<int32_t>{3, 2}));
    EXPECT_EQ(Visits(ComputeIndexRange(5, -1, -std::numeric_limits<double>::infinity())),
              (std::vector<int32_t>{4, 3, 2, 1, 0}));
    // Start 5 is no index of a length of 5, yet the walk still visits it before 4.
    EXPECT_EQ(Visits(ComputeIndexRange(5, 9, -2)), (std::vector<int32_t>{5, 4}));
    EXPECT_EQ(WrapNegativeIndex(-1, 5), 4);
    EXPECT_EQ(WrapNegativeIndex(2, 5), 2);
}
