/*
 * Simulates soft round particles on top of a Box2D world. Particles live in parallel arrays that
 * share one index, and a group is a contiguous half-open range of those indices, mirrored by
 * groupOf. Creation appends to the arrays, while deletion only sets marks that the next Step acts
 * on, so indices hold until Reorder runs. Step clears out what is marked, then lets gravity,
 * particle pairs, rigid groups and collisions change the velocities in turn, and moves the
 * positions last. The owner learns through the goodbye hook when a group pointer stops being
 * usable.
 */
#include "physics/particles/ParticleSystem.h"

#include <box2d/b2_body.h>
#include <box2d/b2_collision.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_shape.h>
#include <box2d/b2_world.h>
#include <box2d/b2_world_callbacks.h>

#include <algorithm>
#include <cmath>

#include "base/Log.h"

namespace tw {

namespace {

bool Finite(b2Vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }

// The cell of the spatial hash a position falls in, packed into one sortable key. Cells are one
// diameter wide; coordinates are clamped so that far-away particles share edge cells instead of
// overflowing.
int64_t CellCoord(float value, float inverseCell) {
    // Floor, not truncation, so that cells on both sides of zero stay separate: -0.2 belongs to
    // cell -1 and 0.2 to cell 0.
    const double c = std::floor(static_cast<double>(value) * inverseCell);
    // The negated comparison also sends NaN to the lowest cell, so the cast below never sees it.
    if (!(c > -1.0e9)) return -1000000000;
    if (c > 1.0e9) return 1000000000;
    return static_cast<int64_t>(c);
}

// Shifts both coordinates to be positive and packs them row by row. Clamped cells and their
// neighbours land between about 0.1 and 2.1 thousand million, below the row width of 2.3 thousand
// million, so two cells never share a key; the largest key, about 4.8e18, still fits in 64 bits.
int64_t CellKey(int64_t cx, int64_t cy) { return (cy + 1100000000) * 2300000000LL + (cx + 1100000000); }

}  // namespace

// The definition owns its shape, so code that replaces the pointer must delete the old shape
// first.
ParticleGroupDef::~ParticleGroupDef() { delete shape; }

// ---- groups ----

void ParticleGroup::SetGroupFlags(uint32_t newFlags) {
    // The system's own bits stay as they are; solid groups need their depth worked out again.
    newFlags &= ~kGroupInternalFlags;
    newFlags |= groupFlags & kGroupInternalFlags;
    if (newFlags & kGroupSolid) newFlags |= kGroupNeedsUpdateDepth;
    groupFlags = newFlags;
}

// Recomputes everything from the group's current range. The second pass needs the centre and mean
// velocity that the first one finds. Two particles of mass 1 at x = 0 and x = 2, moving at y
// speeds -1 and 1, give centre 1, inertia 2 and an angular velocity of 1.
void ParticleGroup::UpdateStatistics() {
    const float m = system->GetParticleMass();
    const b2Vec2* p = system->positions.data();
    const b2Vec2* v = system->velocities.data();
    mass = 0.0f;
    center.SetZero();
    linearVelocity.SetZero();
    for (int32_t i = firstIndex; i < lastIndex; ++i) {
        mass += m;
        center += m * p[i];
        linearVelocity += m * v[i];
    }
    // An empty group or a zero mass leaves all values at zero instead of dividing by zero.
    if (mass > 0.0f) {
        center *= 1.0f / mass;
        linearVelocity *= 1.0f / mass;
    }
    inertia = 0.0f;
    angularVelocity = 0.0f;
    for (int32_t i = firstIndex; i < lastIndex; ++i) {
        const b2Vec2 d = p[i] - center;
        const b2Vec2 dv = v[i] - linearVelocity;
        inertia += m * b2Dot(d, d);
        angularVelocity += m * b2Cross(d, dv);
    }
    // Until here the variable holds angular momentum. A single particle has no inertia about
    // itself, so its group doesn't spin.
    if (inertia > 0.0f) angularVelocity *= 1.0f / inertia;
}

// ---- the system ----

ParticleSystem::ParticleSystem(b2World* owner, const ParticleSystemDef& settings) : world(owner), def(settings) {
    // Going through the setters fills the derived diameter, square and inverses that the solver
    // reads.
    SetRadius(def.radius);
    SetDensity(def.density);
}

ParticleSystem::~ParticleSystem() {
    // No goodbye is sent here, so an owner must not use group pointers it still holds once the
    // system is gone.
    for (ParticleGroup* group : groups) delete group;
}

void ParticleSystem::SetGroupGoodbye(GroupGoodbye hook, void* context) {
    goodbye = hook;
    goodbyeContext = context;
}

void ParticleSystem::SetRadius(float radius) {
    diameter = 2.0f * radius;
    squaredDiameter = diameter * diameter;
    // A zero diameter gives a zero inverse rather than infinity, and Step then moves nothing.
    inverseDiameter = diameter != 0.0f ? 1.0f / diameter : 0.0f;
}

void ParticleSystem::SetDensity(float density) {
    def.density = density;
    inverseDensity = density != 0.0f ? 1.0f / density : 0.0f;
}

float ParticleSystem::GetParticleMass() const {
    const float stride = GetParticleStride();
    // Each particle carries the mass of one lattice cell: density 1 and a stride of 0.75 give
    // 0.5625.
    return def.density * stride * stride;
}

int32_t ParticleSystem::CreateParticle(const ParticleDef& particle) {
    const int32_t count = GetParticleCount();
    // A limit of zero or less means no limit. Marked particles still count against it until the
    // next step removes them.
    if (def.maxCount > 0 && count >= def.maxCount) return -1;
    // A particle that is nowhere would spread its NaNs to every neighbour.
    if (!Finite(particle.position) || !Finite(particle.velocity)) return -1;
    // All six arrays grow together, as the shared index depends on their equal length. The old
    // count is therefore the new particle's index.
    flags.push_back(particle.flags);
    positions.push_back(particle.position);
    velocities.push_back(particle.velocity);
    colors.push_back(particle.color);
    userData.push_back(particle.userData);
    groupOf.push_back(nullptr);
    if (particle.flags & kParticleZombie) hasZombies = true;
    return count;
}

void ParticleSystem::SetParticleFlags(int32_t index, uint32_t newFlags) {
    if (index < 0 || index >= GetParticleCount()) return;
    flags[index] = newFlags;
    // The flag is only raised here; RemoveZombies lowers it after looking through all particles.
    if (newFlags & kParticleZombie) hasZombies = true;
}

void ParticleSystem::DestroyParticle(int32_t index) {
    if (index < 0 || index >= GetParticleCount()) return;
    // Marking keeps the arrays as they are, so loops over indices and group ranges stay valid
    // while particles are being deleted.
    SetParticleFlags(index, flags[index] | kParticleZombie);
}

// Returns how many particles lie in the shape, including ones already marked by an earlier call in
// the same step.
int32_t ParticleSystem::DestroyParticlesInShape(const b2Shape& shape, const b2Transform& xf) {
    int32_t destroyed = 0;
    const int32_t count = GetParticleCount();
    for (int32_t i = 0; i < count; ++i) {
        if (shape.TestPoint(xf, positions[i])) {
            DestroyParticle(i);
            ++destroyed;
        }
    }
    return destroyed;
}

// Fills the shape with a square lattice of particles one stride apart, tested in the shape's own
// space and then moved into the world. A missing or oversized shape still yields a group, only an
// empty one, which the next Step destroys with a goodbye.
ParticleGroup* ParticleSystem::CreateParticleGroup(const ParticleGroupDef& groupDef) {
    if (!Finite(groupDef.position) || !std::isfinite(groupDef.angle) || !Finite(groupDef.linearVelocity) ||
        !std::isfinite(groupDef.angularVelocity)) {
        log::Write(log::kWarning, "particle group refused: its position, angle or velocity is not a finite number\n");
        return nullptr;
    }
    const b2Transform xf(groupDef.position, b2Rot(groupDef.angle));
    // Everything appended from this index on belongs to the group, which is what makes its range
    // contiguous.
    const int32_t first = GetParticleCount();
    const float stride = GetParticleStride();
    // A stride of zero would divide by zero below and never advance the loops.
    if (const b2Shape* shape = groupDef.shape; shape && stride > 0.0f && std::isfinite(stride)) {
        b2Transform identity;
        identity.SetIdentity();
        for (int32_t child = 0; child < shape->GetChildCount(); ++child) {
            b2AABB aabb;
            shape->ComputeAABB(&aabb, identity, child);
            if (!Finite(aabb.lowerBound) || !Finite(aabb.upperBound)) continue;
            // The lattice starts on a multiple of the stride at or below the shape's edge: a lower
            // bound of -0.5 with a stride of 0.75 starts at -0.75.
            const double startX = std::floor(aabb.lowerBound.x / stride) * stride;
            const double startY = std::floor(aabb.lowerBound.y / stride) * stride;
            const double columns = std::ceil((aabb.upperBound.x - startX) / stride) + 1.0;
            const double rows = std::ceil((aabb.upperBound.y - startY) / stride) + 1.0;
            // The grid size is estimated before looping, so a huge shape with tiny particles is
            // turned down without walking its points.
            if (columns * rows > static_cast<double>(kMaxFillPoints)) {
                log::Write(log::kWarning, "particle group shape too large for its particle size: filled with no particles\n");
                continue;
            }
            for (float y = static_cast<float>(startY); y < aabb.upperBound.y; y += stride) {
                for (float x = static_cast<float>(startX); x < aabb.upperBound.x; x += stride) {
                    const b2Vec2 local(x, y);
                    if (!shape->TestPoint(identity, local)) continue;
                    ParticleDef particle;
                    particle.flags = groupDef.flags;
                    particle.position = b2Mul(xf, local);
                    // Adds the spin about the group's position: an angular velocity of 2 gives a
                    // particle one metre to the right an extra velocity of (0, 2).
                    particle.velocity = groupDef.linearVelocity +
                                        b2Cross(groupDef.angularVelocity, particle.position - groupDef.position);
                    particle.color = groupDef.color;
                    particle.userData = groupDef.userData;
                    // Ends only this row; later rows try again and are refused in the same way if
                    // the limit is reached. The group keeps the particles it already got.
                    if (CreateParticle(particle) < 0) break;
                }
            }
        }
    }
    auto* group = new ParticleGroup(this);
    group->firstIndex = first;
    group->lastIndex = GetParticleCount();
    // Must be set before SetGroupFlags, which carries over the internal bits it finds here.
    group->groupFlags = 0;
    group->SetGroupFlags(groupDef.groupFlags);
    group->strength = groupDef.strength;
    group->userData = groupDef.userData;
    group->transform = xf;
    for (int32_t i = group->firstIndex; i < group->lastIndex; ++i) groupOf[i] = group;
    groups.push_back(group);
    return group;
}

// order lists old indices in their new sequence, and an index left out is dropped: {2, 0} turns A,
// B, C into C, A. Every per-particle array has to be permuted here, and buffer pointers taken
// earlier become invalid.
void ParticleSystem::Reorder(const std::vector<int32_t>& order) {
    auto permute = [&order](auto& values) {
        std::remove_reference_t<decltype(values)> out;
        out.reserve(order.size());
        for (int32_t from : order) out.push_back(values[from]);
        values.swap(out);
    };
    permute(flags);
    permute(positions);
    permute(velocities);
    permute(colors);
    permute(userData);
    permute(groupOf);
    // Ranges follow the particles; a group left without any gets the empty range at 0 (the next
    // step destroys it).
    for (ParticleGroup* group : groups) group->firstIndex = group->lastIndex = -1;
    // A range runs from the first to the last member found, so order must keep each group's
    // particles together; a stranger between them would be counted in.
    for (int32_t i = 0; i < GetParticleCount(); ++i) {
        ParticleGroup* group = groupOf[i];
        if (!group) continue;
        if (group->firstIndex < 0) group->firstIndex = i;
        group->lastIndex = i + 1;
    }
    for (ParticleGroup* group : groups) {
        if (group->firstIndex < 0) group->firstIndex = group->lastIndex = 0;
    }
}

void ParticleSystem::RemoveZombies() {
    hasZombies = false;
    const int32_t count = GetParticleCount();
    std::vector<int32_t> order;
    order.reserve(count);
    // Survivors keep their relative order, which keeps the groups contiguous.
    for (int32_t i = 0; i < count; ++i) {
        if (!(flags[i] & kParticleZombie)) order.push_back(i);
    }
    // hasZombies can be set without any marked particle, for instance by destroying an empty
    // group, and then nothing needs moving.
    if (static_cast<int32_t>(order.size()) != count) Reorder(order);
}

void ParticleSystem::DestroyGroupNow(ParticleGroup* group) {
    // A group marked for destruction has already said goodbye, so the hook runs once per group.
    if (!(group->groupFlags & kGroupWillBeDestroyed) && goodbye) goodbye(goodbyeContext, group);
    for (int32_t i = 0; i < GetParticleCount(); ++i) {
        // Particles still pointing at the group live on without one; a pointer left behind would
        // dangle after the delete.
        if (groupOf[i] == group) groupOf[i] = nullptr;
    }
    // The group must be in the list, since erasing the end iterator is undefined.
    groups.erase(std::find(groups.begin(), groups.end(), group));
    delete group;
}

// Marks the particles and tells the owner at once, but leaves the object alive for the next Step,
// because groupOf still points to it. A second call does nothing.
void ParticleSystem::DestroyGroup(ParticleGroup* group, bool) {
    if (!group || (group->groupFlags & kGroupWillBeDestroyed)) return;
    for (int32_t i = group->firstIndex; i < group->lastIndex; ++i) DestroyParticle(i);
    if (goodbye) goodbye(goodbyeContext, group);
    group->groupFlags |= kGroupWillBeDestroyed;
    hasZombies = true;
}

// Moves both groups to the end of the arrays, a before b, so that their union is one range. With
// ten particles, two in a and three in b, the five others come first and a ends up with 5 to 10.
void ParticleSystem::JoinParticleGroups(ParticleGroup* a, ParticleGroup* b) {
    if (!a || !b || a == b) return;
    const int32_t count = GetParticleCount();
    std::vector<int32_t> order;
    order.reserve(count);
    for (int32_t i = 0; i < count; ++i) {
        if (groupOf[i] != a && groupOf[i] != b) order.push_back(i);
    }
    for (int32_t i = a->firstIndex; i < a->lastIndex; ++i) order.push_back(i);
    for (int32_t i = b->firstIndex; i < b->lastIndex; ++i) order.push_back(i);
    // b's particles become a's before the ranges are worked out again.
    for (int32_t i = b->firstIndex; i < b->lastIndex; ++i) groupOf[i] = a;
    // The counts are taken before Reorder, which recomputes the ranges from groupOf and finds no
    // particle left in b.
    const int32_t aCount = a->GetParticleCount(), bCount = b->GetParticleCount();
    Reorder(order);
    a->firstIndex = count - aCount - bCount;
    a->lastIndex = count;
    b->firstIndex = b->lastIndex = count;
    // a gains b's flags, but the internal bits among them are filtered out by SetGroupFlags.
    a->SetGroupFlags(a->groupFlags | b->groupFlags);
    if (goodbye) goodbye(goodbyeContext, b);
    // Set after the goodbye so that DestroyGroupNow doesn't send a second one.
    b->groupFlags |= kGroupWillBeDestroyed;
    DestroyGroupNow(b);
}

// ---- simulation ----

void ParticleSystem::Step(float dt) {
    // Runs first, so the solvers never meet marked particles and groups emptied by the removal are
    // caught just below.
    if (hasZombies) RemoveZombies();
    // Groups destroyed or left without particles go now.
    for (size_t g = 0; g < groups.size();) {
        if ((groups[g]->groupFlags & kGroupWillBeDestroyed) || groups[g]->GetParticleCount() == 0) {
            // g isn't advanced, because the erase moves the next group into this place.
            DestroyGroupNow(groups[g]);
        } else {
            ++g;
        }
    }
    const int32_t count = GetParticleCount();
    // Comes after the clean-up, so deletions take effect even in a step with no time. The negated
    // tests also turn away NaN.
    if (count == 0 || !(dt > 0.0f) || !std::isfinite(dt) || !(diameter > 0.0f)) return;

    if (world) {
        const b2Vec2 gravity = def.gravityScale * dt * world->GetGravity();
        for (int32_t i = 0; i < count; ++i) {
            if (!(flags[i] & kParticleWall)) velocities[i] += gravity;
        }
    }
    SolvePairs(dt);
    // No particle moves more than a diameter a step.
    const float critical = diameter / dt;
    const float criticalSquared = critical * critical;
    for (b2Vec2& v : velocities) {
        const float v2 = b2Dot(v, v);
        // Shortens the velocity without turning it. With a diameter of 2 m and a step of 1/60 s
        // the limit is 120 m/s.
        if (v2 > criticalSquared) v *= critical / std::sqrt(v2);
    }
    // Follows the pair forces and the limit so that the group's mean motion already includes them.
    SolveRigid(dt);
    // Comes last because it casts the very path the loop below moves along; a later velocity
    // change would bypass the surfaces it found.
    if (world) SolveCollision(dt);
    for (int32_t i = 0; i < count; ++i) {
        // Walls take part in the pair pass, so they push their neighbours, but whatever they
        // received is discarded here.
        if (flags[i] & kParticleWall) velocities[i].SetZero();
        positions[i] += dt * velocities[i];
    }
}

// Pairs closer than a diameter, found on a hash of diameter-sized cells. Each pair pushes apart
// with a pressure that grows with its overlap, damps its approach, and applies the effects of
// the flags the two share, approximated on that same pair.
void ParticleSystem::SolvePairs(float dt) {
    const int32_t count = GetParticleCount();
    std::vector<std::pair<int64_t, int32_t>> cells(count);
    std::vector<int64_t> cx(count), cy(count);
    for (int32_t i = 0; i < count; ++i) {
        cx[i] = CellCoord(positions[i].x, inverseDiameter);
        cy[i] = CellCoord(positions[i].y, inverseDiameter);
        cells[i] = {CellKey(cx[i], cy[i]), i};
    }
    // Sorting by key puts the particles of a cell next to each other, which makes this list serve
    // as the hash.
    std::sort(cells.begin(), cells.end());
    const float critical = diameter / dt;
    const float pressure = def.pressureStrength * critical;
    const float mixing = def.colorMixingStrength;
    // Only half of the eight neighbours, so that each pair of cells is visited from one side: a
    // particle in the cell to the left finds this one through its own {1, 0}.
    static constexpr int kNeighbours[4][2] = {{1, 0}, {-1, 1}, {0, 1}, {1, 1}};
    auto visit = [&](int32_t i, int32_t j) {
        const b2Vec2 d = positions[j] - positions[i];
        const float d2 = b2Dot(d, d);
        if (!(d2 < squaredDiameter)) return;
        const float dist = std::sqrt(d2);
        // Coincident particles have no direction between them, so they are pushed apart along y
        // instead of dividing by zero.
        const b2Vec2 n = dist > 0.0f ? (1.0f / dist) * d : b2Vec2(0.0f, 1.0f);
        const float w = 1.0f - dist * inverseDiameter;  // 0 touching .. 1 coincident
        const uint32_t both = flags[i] & flags[j];
        const uint32_t any = flags[i] | flags[j];
        const b2Vec2 rv = velocities[j] - velocities[i];
        const float vn = b2Dot(rv, n);
        // Repulsion, plus damping of the approach.
        float push = pressure * w * def.repulsiveStrength;
        // vn is negative while the two approach, so the subtraction adds to the push; separating
        // pairs are not slowed.
        if (vn < 0.0f) push -= def.dampingStrength * w * vn;
        // Powder pushes harder only once the overlap passes a quarter of the diameter.
        if (any & kParticlePowder) push += def.powderStrength * critical * std::max(0.0f, w - 0.25f);
        // Tensile particles pull together at the edge of their reach (surface tension).
        if (both & kParticleTensile) push -= def.surfaceTensionNormalStrength * critical * w * (1.0f - w) * 0.5f;
        // Each side takes half with opposite sign, so the pair's total momentum doesn't change.
        b2Vec2 dv = (0.5f * push) * n;
        // Viscous pairs share their velocity.
        if (any & kParticleViscous) dv -= (0.5f * def.viscousStrength * w) * rv;
        // Spring and elastic pairs of one group hold the lattice spacing.
        if ((both & (kParticleSpring | kParticleElastic)) && groupOf[i] && groupOf[i] == groupOf[j]) {
            const float strength = (both & kParticleSpring) ? def.springStrength : def.elasticStrength;
            // Positive when the pair is too far apart, which then draws the two together; negative
            // pushes them apart. If both carry both flags, the spring strength is used.
            const float stretch = dist - GetParticleStride();
            dv -= (0.5f * strength * stretch / dt) * n;
        }
        // Written at once, so later pairs see the changed velocities and the result depends on the
        // order of the visits.
        velocities[i] -= dv;
        velocities[j] += dv;
        if ((both & kParticleColorMixing) && mixing > 0.0f) {
            auto mix = [mixing](uint8_t& a, uint8_t& b) {
                // What one channel gains the other loses: 100 and 110 with a mixing of 0.5 move by
                // 2, to 102 and 108. Differences too small to reach a whole unit stay.
                const int delta = static_cast<int>((b - a) * mixing * 0.5f);
                a = static_cast<uint8_t>(a + delta);
                b = static_cast<uint8_t>(b - delta);
            };
            mix(colors[i].r, colors[j].r);
            mix(colors[i].g, colors[j].g);
            mix(colors[i].b, colors[j].b);
            mix(colors[i].a, colors[j].a);
        }
    };
    for (int32_t k = 0; k < count; ++k) {
        const int32_t i = cells[k].second;
        // The rest of its own cell, then the four cells ahead of it.
        for (int32_t m = k + 1; m < count && cells[m].first == cells[k].first; ++m) visit(i, cells[m].second);
        for (const auto& off : kNeighbours) {
            const int64_t key = CellKey(cx[i] + off[0], cy[i] + off[1]);
            // INT32_MIN sorts before any particle index, so the search lands on the first entry of
            // that cell.
            auto it = std::lower_bound(cells.begin(), cells.end(), std::make_pair(key, INT32_MIN));
            for (; it != cells.end() && it->first == key; ++it) visit(i, it->second);
        }
    }
}

// Rigid groups move as one body: their particles take the group's mean motion and the group's
// transform follows it.
void ParticleSystem::SolveRigid(float dt) {
    for (ParticleGroup* group : groups) {
        if (!(group->groupFlags & kGroupRigid) || group->GetParticleCount() == 0) continue;
        group->UpdateStatistics();
        const b2Rot rotation(dt * group->angularVelocity);
        // A turn about the centre plus the drift, written as one transform: p goes to R(p -
        // centre) + centre + dt * velocity. A quarter turn about (10, 0) without drift takes (11,
        // 0) to (10, 1).
        const b2Transform motion(group->center + dt * group->linearVelocity - b2Mul(rotation, group->center),
                                 rotation);
        group->transform = b2Mul(motion, group->transform);
        const float inv = 1.0f / dt;
        for (int32_t i = group->firstIndex; i < group->lastIndex; ++i) {
            const b2Vec2 p = positions[i];
            const b2Vec2 moved = b2Mul(motion, p);
            // Positions stay as they are; this is the velocity that brings the particle to its
            // moved place when Step integrates.
            velocities[i] = inv * (moved - p);
        }
    }
}

namespace {

// The first fixture a particle's path hits.
class PathCast : public b2QueryCallback {
public:
    b2Vec2 from, to;
    b2Fixture* hitFixture = nullptr;
    float fraction = 1.0f;
    b2Vec2 normal{0.0f, 0.0f};

    // The query reports fixtures in no order of distance, so the nearest hit is kept by shrinking
    // the ray to the best fraction so far. Returning true keeps the query going.
    bool ReportFixture(b2Fixture* fixture) override {
        // Sensors detect overlap without being solid, so particles pass through them.
        if (fixture->IsSensor()) return true;
        b2RayCastInput input{from, to, fraction};
        for (int32_t child = 0; child < fixture->GetShape()->GetChildCount(); ++child) {
            b2RayCastOutput output;
            if (fixture->RayCast(&output, input, child) && output.fraction < fraction) {
                fraction = output.fraction;
                normal = output.normal;
                hitFixture = fixture;
                input.maxFraction = fraction;
            }
        }
        return true;
    }
};

}  // namespace

// Each particle's path over the step is cast against the fixtures; one that would cross a
// surface stops just short of it, and its lost momentum goes to the body as an impulse.
void ParticleSystem::SolveCollision(float dt) {
    const float mass = GetParticleMass();
    const int32_t count = GetParticleCount();
    for (int32_t i = 0; i < count; ++i) {
        if (flags[i] & kParticleWall) continue;
        PathCast cast;
        cast.from = positions[i];
        cast.to = positions[i] + dt * velocities[i];
        // A particle that doesn't move has no path to cast.
        if (!Finite(cast.from) || !Finite(cast.to) || cast.from == cast.to) continue;
        b2AABB box;
        box.lowerBound = b2Min(cast.from, cast.to);
        box.upperBound = b2Max(cast.from, cast.to);
        world->QueryAABB(&cast, box);
        if (!cast.hitFixture) continue;
        // The hit point, moved out along the surface normal by Box2D's slop, so that the next cast
        // starts outside the fixture and not on its surface.
        const b2Vec2 stop = (1.0f - cast.fraction) * cast.from + cast.fraction * cast.to + b2_linearSlop * cast.normal;
        // Not a bounce: just the velocity that lands the particle on the stopping point at the end
        // of this step.
        const b2Vec2 v = (1.0f / dt) * (stop - cast.from);
        b2Body* body = cast.hitFixture->GetBody();
        // Uses the old velocity, so it must precede the assignment below. A mass of 0.5 slowed
        // from 4 to 1 gives an impulse of 1.5, applied at the contact so that it can also turn the
        // body; true wakes a sleeping one.
        if (body->GetType() == b2_dynamicBody) body->ApplyLinearImpulse(mass * (velocities[i] - v), stop, true);
        velocities[i] = v;
    }
}

}  // namespace tw
