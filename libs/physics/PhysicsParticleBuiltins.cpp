// The physics_particle_ built-ins: particles, groups, group statistics, particle data into
// buffers, drawing and the system settings of the current room's world.
#include <algorithm>
#include <cmath>

#include "data/BufferTable.h"
#include "data/DsList.h"
#include "physics/PhysicsBuiltins.h"
#include "physics/PhysicsComponents.h"
#include "physics/PhysicsWorld.h"
#include "sprites/SpriteBuiltins.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

// The current room's world, or the script error "<name>() The current room does not have a
// physics world representation".
template <NameLiteral Name>
CPhysicsWorld& World() {
    // The world is looked up anew on each call and not kept, so after a room change the next call
    // works on the new room's world. Name is a template argument, which lets each built-in put its
    // own text in the error. The reference is never null, because RaiseErrorF does not return.
    CPhysicsWorld* world = GetCurrentPhysicsWorld();
    if (!world) RaiseErrorF("%s() The current room does not have a physics world representation", Name.text);
    return *world;
}

// Gives callers a reference that needs no null test, or raises for an index GetBuffer does not
// find. The data functions fetch the world first, so an absent world is reported ahead of a bad
// buffer index.
IBuffer& BufferArg(int32_t index) {
    IBuffer* buffer = GetBuffer(index);
    if (!buffer) RaiseError("Illegal Buffer Index");
    return *buffer;
}

// ---- particles ----

int32_t Impl_physics_particle_create(int32_t flags, float x, float y, float xspeed, float yspeed, int32_t colour,
                                     float alpha, int32_t userData) {
    // The casts to unsigned keep the bits, so flags of -1 become 0xFFFFFFFF. Flags, masks and
    // colours are passed on this way throughout these built-ins.
    return World<"physics_particle_create">().CreateParticle(static_cast<uint32_t>(flags), x, y, xspeed, yspeed,
                                                              static_cast<uint32_t>(colour), alpha, userData);
}

void Impl_physics_particle_delete(int32_t index) { World<"physics_particle_delete">().DeleteParticle(index); }

void Impl_physics_particle_delete_region_circle(float x, float y, float radius) {
    World<"physics_particle_delete_region_circle">().DeleteParticlesInCircle(x, y, radius);
}

void Impl_physics_particle_delete_region_box(float x, float y, float halfWidth, float halfHeight) {
    World<"physics_particle_delete_region_box">().DeleteParticlesInBox(x, y, halfWidth, halfHeight);
}

// The list holds x0, y0, x1, y1 ...: whole pairs only, and no more than the eight points a
// polygon takes.
void Impl_physics_particle_delete_region_poly(CDS_List* list) {
    // Fetched before the list is measured, so a room without a world raises even when the list is
    // empty.
    CPhysicsWorld& world = World<"physics_particle_delete_region_poly">();
    // Integer division drops an unpaired last entry: 5 entries give 2 points. The cap matches the
    // array below: 20 entries make 10 points, cut to 8, which fill its 16 floats. Raising the cap
    // means enlarging xy to twice the new number.
    const int32_t points = std::min(list->Size() / 2, 8);
    // A list of 0 or 1 entries ends here without an error.
    if (points == 0) return;
    float xy[16];
    // Only the first 2 * points floats are set and the rest of xy stays uninitialised, so the
    // point count has to travel with the array.
    for (int32_t i = 0; i < 2 * points; ++i) xy[i] = ArgToFloat(list->Get(i));
    world.DeleteParticlesInPolygon(xy, points);
}

double Impl_physics_particle_count() { return World<"physics_particle_count">().ParticleCount(); }

void Impl_physics_particle_set_flags(int32_t index, int32_t flags) {
    World<"physics_particle_set_flags">().SetParticleFlags(index, static_cast<uint32_t>(flags));
}

// Takes a category where physics_particle_set_flags takes a particle index. Both are plain
// integers, so mixing them up still compiles.
void Impl_physics_particle_set_category_flags(int32_t category, int32_t flags) {
    World<"physics_particle_set_category_flags">().SetCategoryFlags(category, static_cast<uint32_t>(flags));
}

// ---- groups ----

void Impl_physics_particle_group_begin(int32_t typeFlags, int32_t groupFlags, float x, float y, float angle,
                                       float xspeed, float yspeed, float omega, int32_t colour, float alpha,
                                       float strength, int32_t userData) {
    // The common settings are given once, here; the shape, point and end calls do not repeat them,
    // and nothing is kept in these functions. Each of those calls fetches the current room's world
    // again, so the whole sequence has to run while the same world is current. The angle goes on
    // as given, without the degree conversion that physics_particle_draw_ext makes.
    World<"physics_particle_group_begin">().GroupBegin(static_cast<uint32_t>(typeFlags),
                                                       static_cast<uint32_t>(groupFlags), x, y, angle, xspeed, yspeed,
                                                       omega, static_cast<uint32_t>(colour), alpha, strength, userData);
}

void Impl_physics_particle_group_circle(float radius) { World<"physics_particle_group_circle">().GroupCircle(radius); }

void Impl_physics_particle_group_box(float halfWidth, float halfHeight) {
    World<"physics_particle_group_box">().GroupBox(halfWidth, halfHeight);
}

// Has no points of its own: the coordinates reach the world one pair at a time through
// physics_particle_group_add_point.
void Impl_physics_particle_group_polygon() { World<"physics_particle_group_polygon">().GroupPolygon(); }

void Impl_physics_particle_group_add_point(float x, float y) {
    World<"physics_particle_group_add_point">().GroupAddPoint(x, y);
}

// The only call of the begin, shape and end sequence that returns a value to the script.
int32_t Impl_physics_particle_group_end() { return World<"physics_particle_group_end">().GroupEnd(); }

void Impl_physics_particle_group_join(int32_t to, int32_t from) {
    // The receiving group comes first, matching the registered names groupTo and groupFrom.
    World<"physics_particle_group_join">().JoinGroups(to, from);
}

void Impl_physics_particle_group_delete(int32_t index) { World<"physics_particle_group_delete">().DeleteGroup(index); }

void Impl_physics_particle_set_group_flags(int32_t index, int32_t flags) {
    World<"physics_particle_set_group_flags">().SetGroupFlags(index, static_cast<uint32_t>(flags));
}

int32_t Impl_physics_particle_get_group_flags(int32_t index) {
    // The cast keeps the bits, so flags with the top bit set read as a negative number: 0x80000000
    // gives -2147483648. Handing that number to physics_particle_set_group_flags restores the same
    // bits.
    return static_cast<int32_t>(World<"physics_particle_get_group_flags">().GetGroupFlags(index));
}

double Impl_physics_particle_group_count(int32_t index) {
    return World<"physics_particle_group_count">().GroupParticleCount(index);
}

// ---- group statistics ----

template <NameLiteral Name, ParticleGroupValue Which>
double GroupValue(int32_t index) {
    // One body serves the ten statistics built-ins. Both template arguments are fixed at compile
    // time, so each pair makes a separate function to register, with its own error text and its
    // own statistic.
    return World<Name>().GroupStatistic(index, Which);
}

// ---- particle data ----

void Impl_physics_particle_get_data(int32_t bufferIndex, int32_t dataFlags) {
    CPhysicsWorld& world = World<"physics_particle_data">();
    // The range includes its first index and stops before its last: with 3 particles, 0 to 3
    // covers 0, 1 and 2, and with no particles it is empty.
    world.WriteParticleData(&BufferArg(bufferIndex), static_cast<uint32_t>(dataFlags), 0, world.ParticleCount());
}

void Impl_physics_particle_get_data_particle(int32_t index, int32_t bufferIndex, int32_t dataFlags) {
    CPhysicsWorld& world = World<"physics_particle_get_data_particle">();
    IBuffer& buffer = BufferArg(bufferIndex);
    // The index + 1 below would overflow for INT32_MAX, which is undefined for signed integers, so
    // that index ends quietly. The test follows both lookups, so an absent world or a bad buffer
    // still raises. Other indexes are passed on unchecked: 4 becomes the range 4 to 5, and -1
    // becomes -1 to 0.
    if (index == INT32_MAX) return;
    world.WriteParticleData(&buffer, static_cast<uint32_t>(dataFlags), index, index + 1);
}

void Impl_physics_particle_group_get_data(int32_t groupIndex, int32_t bufferIndex, int32_t dataFlags) {
    CPhysicsWorld& world = World<"physics_particle_group_get_data">();
    IBuffer& buffer = BufferArg(bufferIndex);
    int32_t first = 0, last = 0;
    // When GroupRange returns false, nothing is written to the buffer and the script gets no
    // error.
    if (world.GroupRange(groupIndex, &first, &last))
        world.WriteParticleData(&buffer, static_cast<uint32_t>(dataFlags), first, last);
}

// ---- drawing ----

void Impl_physics_particle_draw(int32_t typeMask, int32_t category, SpriteRef sprite, int32_t subImage) {
    World<"physics_particles_draw">().DrawParticles(static_cast<uint32_t>(typeMask), category, sprite.index,
                                                    subImage);
}

void Impl_physics_particle_draw_ext(int32_t typeMask, int32_t category, SpriteRef sprite, int32_t subImage,
                                    float xscale, float yscale, float angle, int32_t colour, float alpha) {
    // Scripts give degrees and DrawParticlesExt gets radians. Working in double leaves a single
    // rounding at the end: 90 gives 1.5707963267948966, kept as the float 1.5707964.
    const auto radians = static_cast<float>(static_cast<double>(angle) * M_PI / 180.0);
    World<"physics_particles_draw">().DrawParticlesExt(static_cast<uint32_t>(typeMask), category, sprite.index,
                                                       subImage, xscale, yscale, radians,
                                                       static_cast<uint32_t>(colour), alpha);
}

// ---- settings ----

double Impl_physics_particle_get_max_count() {
    // The setting getters return double, the script's number type, and the settings pass through
    // in both directions without unit conversion here.
    return World<"physics_particle_max_count">().GetParticleMaxCount();
}
double Impl_physics_particle_get_radius() { return World<"physics_particle_radius">().GetParticleRadius(); }
double Impl_physics_particle_get_density() { return World<"physics_particle_density">().GetParticleDensity(); }
double Impl_physics_particle_get_damping() { return World<"physics_particle_damping">().GetParticleDamping(); }
double Impl_physics_particle_get_gravity_scale() {
    return World<"physics_particle_gravity_scale">().GetParticleGravityScale();
}
void Impl_physics_particle_set_max_count(int32_t count) {
    World<"physics_particle_set_max_count">().SetParticleMaxCount(count);
}
void Impl_physics_particle_set_radius(float radius) { World<"physics_particle_set_radius">().SetParticleRadius(radius); }
void Impl_physics_particle_set_density(float density) {
    World<"physics_particle_set_density">().SetParticleDensity(density);
}
void Impl_physics_particle_set_damping(float damping) {
    World<"physics_particle_set_damping">().SetParticleDamping(damping);
}
void Impl_physics_particle_set_gravity_scale(float scale) {
    World<"physics_particle_set_gravity_scale">().SetParticleGravityScale(scale);
}

}  // namespace

void RegisterPhysicsParticleBuiltins() {
    using V = ParticleGroupValue;
    // The strings after the built-in's name give one script name per parameter, in the order of
    // the function's signature: eight of each here. A parameter added to the function needs its
    // name at the same place in the list.
    DefineBuiltin<Impl_physics_particle_create, "physics_particle_create", "flags", "x", "y", "xspeed", "yspeed",
                  "colour", "alpha", "userData">();
    DefineBuiltin<Impl_physics_particle_delete, "physics_particle_delete", "particleIndex">();
    DefineBuiltin<Impl_physics_particle_delete_region_circle, "physics_particle_delete_region_circle", "x", "y",
                  "radius">();
    DefineBuiltin<Impl_physics_particle_delete_region_box, "physics_particle_delete_region_box", "x", "y",
                  "halfWidth", "halfHeight">();
    // The script passes a handle, but the function takes a CDS_List pointer, so the handle has
    // been turned into a list before its body runs.
    DefineBuiltin<Impl_physics_particle_delete_region_poly, "physics_particle_delete_region_poly", "listHandle">();
    DefineBuiltin<Impl_physics_particle_count, "physics_particle_count">();
    DefineBuiltin<Impl_physics_particle_set_flags, "physics_particle_set_flags", "index", "flags">();
    DefineBuiltin<Impl_physics_particle_set_category_flags, "physics_particle_set_category_flags", "category",
                  "flags">();

    // The six values from x to omega are all floats, so exchanging two of them in the function or
    // in this list would still compile.
    DefineBuiltin<Impl_physics_particle_group_begin, "physics_particle_group_begin", "typeFlags", "groupFlags", "x",
                  "y", "angle", "xspeed", "yspeed", "omega", "colour", "alpha", "strength", "userData">();
    DefineBuiltin<Impl_physics_particle_group_circle, "physics_particle_group_circle", "radius">();
    DefineBuiltin<Impl_physics_particle_group_box, "physics_particle_group_box", "halfWidth", "halfHeight">();
    DefineBuiltin<Impl_physics_particle_group_polygon, "physics_particle_group_polygon">();
    DefineBuiltin<Impl_physics_particle_group_add_point, "physics_particle_group_add_point", "x", "y">();
    DefineBuiltin<Impl_physics_particle_group_end, "physics_particle_group_end">();
    DefineBuiltin<Impl_physics_particle_group_join, "physics_particle_group_join", "groupTo", "groupFrom">();
    DefineBuiltin<Impl_physics_particle_group_delete, "physics_particle_group_delete", "groupIndex">();
    DefineBuiltin<Impl_physics_particle_set_group_flags, "physics_particle_set_group_flags", "groupIndex",
                  "flags">();
    DefineBuiltin<Impl_physics_particle_get_group_flags, "physics_particle_get_group_flags", "groupIndex">();
    DefineBuiltin<Impl_physics_particle_group_count, "physics_particle_group_count", "groupIndex">();

    // The name is written twice: the template argument goes into the error text, and the second is
    // what scripts call. Change both together, or the error will name another function. The
    // enumerator is what picks the statistic.
    DefineBuiltin<GroupValue<"physics_particle_group_get_mass", V::kMass>, "physics_particle_group_get_mass",
                  "groupIndex">();
    DefineBuiltin<GroupValue<"physics_particle_group_get_inertia", V::kInertia>,
                  "physics_particle_group_get_inertia", "groupIndex">();
    // The centre and the plain position are separate statistics: kCentreX and kCentreY here, kX
    // and kY for the two position built-ins further down.
    DefineBuiltin<GroupValue<"physics_particle_group_get_centre_x", V::kCentreX>,
                  "physics_particle_group_get_centre_x", "groupIndex">();
    DefineBuiltin<GroupValue<"physics_particle_group_get_centre_y", V::kCentreY>,
                  "physics_particle_group_get_centre_y", "groupIndex">();
    DefineBuiltin<GroupValue<"physics_particle_group_get_vel_x", V::kVelocityX>, "physics_particle_group_get_vel_x",
                  "groupIndex">();
    DefineBuiltin<GroupValue<"physics_particle_group_get_vel_y", V::kVelocityY>, "physics_particle_group_get_vel_y",
                  "groupIndex">();
    DefineBuiltin<GroupValue<"physics_particle_group_get_ang_vel", V::kAngularVelocity>,
                  "physics_particle_group_get_ang_vel", "groupIndex">();
    DefineBuiltin<GroupValue<"physics_particle_group_get_x", V::kX>, "physics_particle_group_get_x", "groupIndex">();
    DefineBuiltin<GroupValue<"physics_particle_group_get_y", V::kY>, "physics_particle_group_get_y", "groupIndex">();
    DefineBuiltin<GroupValue<"physics_particle_group_get_angle", V::kAngle>, "physics_particle_group_get_angle",
                  "groupIndex">();

    DefineBuiltin<Impl_physics_particle_get_data, "physics_particle_get_data", "bufferIndex", "dataFlags">();
    DefineBuiltin<Impl_physics_particle_get_data_particle, "physics_particle_get_data_particle", "groupIndex",
                  "bufferIndex", "dataFlags">();
    DefineBuiltin<Impl_physics_particle_group_get_data, "physics_particle_group_get_data", "groupIndex",
                  "bufferIndex", "dataFlags">();

    // Scripts know the second argument as userDataCheck; the function receives it as category and
    // hands it to the world unchanged.
    DefineBuiltin<Impl_physics_particle_draw, "physics_particle_draw", "typeMask", "userDataCheck", "spriteIndex",
                  "subImage">();
    DefineBuiltin<Impl_physics_particle_draw_ext, "physics_particle_draw_ext", "typeMask", "userDataCheck",
                  "spriteIndex", "subImage", "xscale", "yscale", "angle", "colour", "alpha">();

    DefineBuiltin<Impl_physics_particle_get_max_count, "physics_particle_get_max_count">();
    DefineBuiltin<Impl_physics_particle_get_radius, "physics_particle_get_radius">();
    DefineBuiltin<Impl_physics_particle_get_density, "physics_particle_get_density">();
    DefineBuiltin<Impl_physics_particle_get_damping, "physics_particle_get_damping">();
    DefineBuiltin<Impl_physics_particle_get_gravity_scale, "physics_particle_get_gravity_scale">();
    // The maximum count is the one integer among the settings; the four setters after it take
    // floats.
    DefineBuiltin<Impl_physics_particle_set_max_count, "physics_particle_set_max_count", "maxCount">();
    DefineBuiltin<Impl_physics_particle_set_radius, "physics_particle_set_radius", "particleRadius">();
    DefineBuiltin<Impl_physics_particle_set_density, "physics_particle_set_density", "particleDensity">();
    DefineBuiltin<Impl_physics_particle_set_damping, "physics_particle_set_damping", "particleDamping">();
    DefineBuiltin<Impl_physics_particle_set_gravity_scale, "physics_particle_set_gravity_scale", "gravityScale">();
}

}  // namespace tw
