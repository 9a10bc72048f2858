/*
 * Pins the names and the order of the motion planning built-ins by listing the atoms of the global
 * object and comparing the run that follows draw_path with a fixed list.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "twvm/Atoms.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"

using namespace tw;

namespace {

// The motion-planning built-ins close the path module's rows: the nine planners, then the grid.
TEST(MotionPlanningRows, FollowThePathBuiltinsInOrder) {
    std::vector<std::string> names;
    for (uint32_t atom : CurrentThread().globalObject->OwnAtoms()) names.push_back(AtomName(atom));
    const std::vector<std::string> expected = {
        "mp_linear_step", "mp_potential_step", "mp_linear_step_object", "mp_potential_step_object",
        "mp_potential_settings", "mp_linear_path", "mp_potential_path", "mp_linear_path_object",
        "mp_potential_path_object", "mp_grid_create", "mp_grid_destroy", "mp_grid_clear_all", "mp_grid_clear_cell",
        "mp_grid_add_cell", "mp_grid_get_cell", "mp_grid_clear_rectangle", "mp_grid_add_rectangle",
        "mp_grid_add_instances", "mp_grid_path", "mp_grid_draw", "mp_grid_to_ds_grid", "ds_grid_to_mp_grid"};
    size_t at = 0;
    while (at < names.size() && names[at] != "draw_path") ++at;
    // Also catches a missing draw_path, as at then equals names.size(). Passing it guarantees that
    // the slice below, which ends at at + 1 + 22, stays inside names. Whatever comes after those
    // 22 names is not compared.
    ASSERT_LT(at + expected.size(), names.size());
    const std::vector<std::string> following(names.begin() + long(at) + 1, names.begin() + long(at + 1 + expected.size()));
    EXPECT_EQ(following, expected);
}

}  // namespace
