#include <gtest/gtest.h>

#include "skeleton/SkeletonKit.h"

namespace {

// A two-value timeline keeps each value's Bezier after the curve kinds, in the order they were set.
TEST(TimelineCurves, BeziersFollowTheKindsInOrder) {
    spTimeline timeline;
    spTimeline_init(&timeline, SP_TIMELINE_TRANSLATE, 3, 3, 2, 4);
    EXPECT_EQ(spTimeline_getFrameCount(&timeline), 3);
    spCurveTimeline_setStepped(&timeline, 1);
    spCurveTimeline_setBezier(&timeline, 0, 0, 0, 0, 1, 0.25f, 1, 0.75f, 2, 1, 2);
    spCurveTimeline_setBezier(&timeline, 1, 0, 1, 0, 5, 0.25f, 5, 0.75f, 6, 1, 6);
    EXPECT_EQ(timeline.curves[0], SP_CURVE_BEZIER + 3);
    EXPECT_EQ(timeline.curves[1], SP_CURVE_STEPPED);
    EXPECT_EQ(timeline.curves[2], SP_CURVE_LINEAR);
    ASSERT_EQ(timeline.curves.size(), 3u + 2 * SP_BEZIER_SIZE);
    EXPECT_EQ(timeline.curves[3 + 1], 1.0f);
    EXPECT_EQ(timeline.curves[3 + SP_BEZIER_SIZE + 7], 6.0f);
}

}  // namespace
