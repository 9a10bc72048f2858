// The physics_particle_ built-ins as scripts call them: the no-world errors of each row, and the
// argument errors that come before them.
#include <gtest/gtest.h>

#include "ScriptCalls.h"
#include "physics/PhysicsComponents.h"
#include "rooms/Room.h"

namespace tw {
namespace {

// The message of what the call raised, without its error kind.
std::string Raised(const char* name, std::vector<twval> args) {
    // The recorder is declared before the call, so it is already in place when the built-in
    // raises, and it goes away when this helper returns.
    test::RecordErrors record;
    const std::string text = test::Raised(name, std::move(args));
    // Only the first colon splits the text, and a text without a colon comes back whole. This
    // suits the no-world messages, which hold no colon of their own. An argument error such as
    // "... 'physics_particle_draw': 0:value was not an asset ref" may lose more than its kind
    // here, so the second test compares the full text from test::Raised instead.
    const size_t colon = text.find(':');
    return colon == std::string::npos ? text : text.substr(colon + 1);
}

// Both tests rely on there being no current physics world. That is global state which another test
// in the same process could leave behind, so it is checked before each test rather than assumed.
class ParticleBuiltinsTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so a leftover world shows up here
    // once and not as a failure in every row below.
    void SetUp() override { ASSERT_EQ(GetCurrentPhysicsWorld(), nullptr); }
};

// Table-driven: each row is called with as many arguments as it states, and the raised message
// must equal the row's error name followed by the common no-world text.
TEST_F(ParticleBuiltinsTest, EveryBuiltinWithoutAWorldRaisesItsRowsError) {
    // The name in the message is stored apart from the name that is called because the two can
    // differ. physics_particle_get_data reports physics_particle_data, both draw calls report
    // physics_particles_draw, and the getters of the settings lose their "get_", as in
    // physics_particle_radius. `args` is the number of values passed; a wrong number could raise
    // an argument error before the world is looked for.
    struct Case {
        const char* builtin;
        int args;
        const char* errorName;
    };
    const Case cases[] = {
        {"physics_particle_create", 8, "physics_particle_create"},
        {"physics_particle_delete", 1, "physics_particle_delete"},
        {"physics_particle_delete_region_circle", 3, "physics_particle_delete_region_circle"},
        {"physics_particle_delete_region_box", 4, "physics_particle_delete_region_box"},
        {"physics_particle_count", 0, "physics_particle_count"},
        {"physics_particle_set_flags", 2, "physics_particle_set_flags"},
        {"physics_particle_set_category_flags", 2, "physics_particle_set_category_flags"},
        {"physics_particle_group_begin", 12, "physics_particle_group_begin"},
        {"physics_particle_group_circle", 1, "physics_particle_group_circle"},
        {"physics_particle_group_box", 2, "physics_particle_group_box"},
        {"physics_particle_group_polygon", 0, "physics_particle_group_polygon"},
        {"physics_particle_group_add_point", 2, "physics_particle_group_add_point"},
        {"physics_particle_group_end", 0, "physics_particle_group_end"},
        {"physics_particle_group_join", 2, "physics_particle_group_join"},
        {"physics_particle_group_delete", 1, "physics_particle_group_delete"},
        {"physics_particle_set_group_flags", 2, "physics_particle_set_group_flags"},
        {"physics_particle_get_group_flags", 1, "physics_particle_get_group_flags"},
        {"physics_particle_group_count", 1, "physics_particle_group_count"},
        {"physics_particle_group_get_mass", 1, "physics_particle_group_get_mass"},
        {"physics_particle_group_get_inertia", 1, "physics_particle_group_get_inertia"},
        {"physics_particle_group_get_centre_x", 1, "physics_particle_group_get_centre_x"},
        {"physics_particle_group_get_centre_y", 1, "physics_particle_group_get_centre_y"},
        {"physics_particle_group_get_vel_x", 1, "physics_particle_group_get_vel_x"},
        {"physics_particle_group_get_vel_y", 1, "physics_particle_group_get_vel_y"},
        {"physics_particle_group_get_ang_vel", 1, "physics_particle_group_get_ang_vel"},
        {"physics_particle_group_get_x", 1, "physics_particle_group_get_x"},
        {"physics_particle_group_get_y", 1, "physics_particle_group_get_y"},
        {"physics_particle_group_get_angle", 1, "physics_particle_group_get_angle"},
        {"physics_particle_get_data", 2, "physics_particle_data"},
        {"physics_particle_get_data_particle", 3, "physics_particle_get_data_particle"},
        {"physics_particle_group_get_data", 3, "physics_particle_group_get_data"},
        {"physics_particle_draw", 4, "physics_particles_draw"},
        {"physics_particle_draw_ext", 9, "physics_particles_draw"},
        {"physics_particle_get_max_count", 0, "physics_particle_max_count"},
        {"physics_particle_get_radius", 0, "physics_particle_radius"},
        {"physics_particle_get_density", 0, "physics_particle_density"},
        {"physics_particle_get_damping", 0, "physics_particle_damping"},
        {"physics_particle_get_gravity_scale", 0, "physics_particle_gravity_scale"},
        {"physics_particle_set_max_count", 1, "physics_particle_set_max_count"},
        {"physics_particle_set_radius", 1, "physics_particle_set_radius"},
        {"physics_particle_set_density", 1, "physics_particle_set_density"},
        {"physics_particle_set_damping", 1, "physics_particle_set_damping"},
        {"physics_particle_set_gravity_scale", 1, "physics_particle_set_gravity_scale"},
    };
    // A new built-in that needs a world is covered by adding a row; the loop itself has no special
    // cases.
    for (const Case& c : cases) {
        // -1 everywhere: a valid number for every converter, the sprite's "no sprite" included,
        // and a buffer index that names none (the world is looked for first).
        const std::vector<twval> args(c.args, BoxInt32(-1));
        // The comparison is exact, with the "()" and the space after the name included. It is an
        // EXPECT, so one bad row does not hide the rest, and the streamed built-in name tells
        // which row failed when two share an error name.
        EXPECT_EQ(Raised(c.builtin, args),
                  std::string(c.errorName) + "() The current room does not have a physics world representation")
            << c.builtin;
    }
}

// There is no world here either, so a built-in that looked for the world first would raise the
// message of the test above. Getting an argument error instead is what proves the order.
TEST_F(ParticleBuiltinsTest, ArgumentsAreCheckedBeforeTheWorld) {
    // test::Raised is called directly here, without the helper above that makes its own recorder,
    // so the test holds one for all three calls.
    test::RecordErrors record;
    EXPECT_EQ(test::Raised("physics_particle_delete_region_poly", {test::Str("list")}),
              "argument 'listHandle' was invalid in call to 'physics_particle_delete_region_poly': 5:type error");
    // The other three arguments are valid numbers, so the string in third place is the one that
    // must be named in the message.
    EXPECT_EQ(test::Raised("physics_particle_draw", {BoxInt32(0), BoxInt32(0), test::Str("spr"), BoxInt32(0)}),
              "argument 'spriteIndex' was invalid in call to 'physics_particle_draw': 0:value was not an asset ref");
    // With an empty argument list the count is reported before any value is converted.
    EXPECT_EQ(test::Raised("physics_particle_delete", {}),
              "at least 1 argument required in call to 'physics_particle_delete', got 0");
}

}  // namespace
}  // namespace tw
