// Our particle system: particles and particle groups simulated beside a Box2D world (Debian's Box2D
// has none). The world that owns it steps it before each of its own steps.
//
// Bookkeeping is exact: a particle's index is its place in the arrays; a destroyed particle is
// only flagged (zombie) and stays counted until the next step removes it and closes the gap,
// keeping the order of the others. A group's particles are always one contiguous index range.
// The simulation is simple: gravity, pair repulsion and damping found on a spatial hash, the
// particle flags' effects approximated on the same pairs, collision with the world's fixtures
// (with impulses on their bodies) and rigid groups.
#pragma once

#include <box2d/b2_math.h>

#include <cstdint>
#include <vector>

class b2Shape;
class b2World;

namespace tw {

struct ParticleColor {
    uint8_t r = 0, g = 0, b = 0, a = 0;
};

// Particle flags (the script's phy_particle_flag_ values).
constexpr uint32_t kParticleWater = 0;
constexpr uint32_t kParticleZombie = 2;
constexpr uint32_t kParticleWall = 4;
constexpr uint32_t kParticleSpring = 8;
constexpr uint32_t kParticleElastic = 16;
constexpr uint32_t kParticleViscous = 32;
constexpr uint32_t kParticlePowder = 64;
constexpr uint32_t kParticleTensile = 128;
constexpr uint32_t kParticleColorMixing = 256;

// Group flags: solid and rigid are the script's; the other two are the system's own and never
// reported to scripts.
constexpr uint32_t kGroupSolid = 1;
constexpr uint32_t kGroupRigid = 2;
constexpr uint32_t kGroupWillBeDestroyed = 8;
constexpr uint32_t kGroupNeedsUpdateDepth = 16;
constexpr uint32_t kGroupInternalFlags = kGroupWillBeDestroyed | kGroupNeedsUpdateDepth;

// The statistics a group reports to scripts.
enum class ParticleGroupValue {
    kMass,
    kInertia,
    kCentreX,
    kCentreY,
    kVelocityX,
    kVelocityY,
    kAngularVelocity,
    kX,
    kY,
    kAngle,
};

// The group being built by the group built-ins; kept by the world between groups.
struct ParticleGroupDef {
    uint32_t flags = 0;       // the particles' flags
    uint32_t groupFlags = 0;  // solid 1, rigid 2
    b2Vec2 position{0.0f, 0.0f};
    float angle = 0.0f;
    b2Vec2 linearVelocity{0.0f, 0.0f};
    float angularVelocity = 0.0f;
    ParticleColor color;
    float strength = 1.0f;
    b2Shape* shape = nullptr;  // owned: freed with the definition
    int32_t userData = 0;      // the category

    ParticleGroupDef() = default;
    ~ParticleGroupDef();
    ParticleGroupDef(const ParticleGroupDef&) = delete;
    ParticleGroupDef& operator=(const ParticleGroupDef&) = delete;
};

// One particle to create.
struct ParticleDef {
    uint32_t flags = 0;
    b2Vec2 position{0.0f, 0.0f};
    b2Vec2 velocity{0.0f, 0.0f};
    ParticleColor color;
    int32_t userData = 0;
};

// The system's settings, with their defaults.
struct ParticleSystemDef {
    bool strictContactCheck = false;
    float density = 1.0f;
    float gravityScale = 1.0f;
    float radius = 1.0f;
    int32_t maxCount = 0;  // 0: no limit
    float pressureStrength = 0.05f;
    float dampingStrength = 1.0f;
    float elasticStrength = 0.25f;
    float springStrength = 0.25f;
    float viscousStrength = 0.25f;
    float surfaceTensionPressureStrength = 0.2f;
    float surfaceTensionNormalStrength = 0.2f;
    float repulsiveStrength = 1.0f;
    float powderStrength = 0.5f;
    float ejectionStrength = 0.5f;
    float staticPressureStrength = 0.2f;
    float staticPressureRelaxation = 0.2f;
    int32_t staticPressureIterations = 8;
    float colorMixingStrength = 0.5f;
    bool destroyByAge = true;
    float lifetimeGranularity = 1.0f / 60.0f;
};

class ParticleSystem;

// A contiguous range of particles made together, with its flags and transform. Statistics are
// computed on demand (UpdateStatistics) from the particles.
class ParticleGroup {
public:
    int32_t GetBufferIndex() const { return firstIndex; }
    int32_t GetParticleCount() const { return lastIndex - firstIndex; }
    uint32_t GetGroupFlags() const { return groupFlags; }
    void SetGroupFlags(uint32_t flags);
    int32_t GetUserData() const { return userData; }
    float GetStrength() const { return strength; }

    // Recomputes mass, inertia, centre, velocity and angular velocity from the particles.
    void UpdateStatistics();
    float GetMass() const { return mass; }
    float GetInertia() const { return inertia; }
    b2Vec2 GetCenter() const { return center; }
    b2Vec2 GetLinearVelocity() const { return linearVelocity; }
    float GetAngularVelocity() const { return angularVelocity; }
    const b2Transform& GetTransform() const { return transform; }

private:
    friend class ParticleSystem;
    explicit ParticleGroup(ParticleSystem* owner) : system(owner) {}

    ParticleSystem* system;
    int32_t firstIndex = 0;
    int32_t lastIndex = 0;
    uint32_t groupFlags = 0;
    float strength = 1.0f;
    int32_t userData = 0;
    b2Transform transform;
    float mass = 0.0f;
    float inertia = 0.0f;
    b2Vec2 center{0.0f, 0.0f};
    b2Vec2 linearVelocity{0.0f, 0.0f};
    float angularVelocity = 0.0f;
};

class ParticleSystem {
public:
    // The world gives gravity and the fixtures particles collide with; it may be null (no bodies,
    // no gravity).
    ParticleSystem(b2World* world, const ParticleSystemDef& def);
    ~ParticleSystem();
    ParticleSystem(const ParticleSystem&) = delete;
    ParticleSystem& operator=(const ParticleSystem&) = delete;

    // One step of dt seconds, run before the world's own step of the same length: zombies are
    // removed first, then the particles move.
    void Step(float dt);

    // The new particle's index, or -1 when the system holds its maximum count or the position or
    // velocity is not finite.
    int32_t CreateParticle(const ParticleDef& def);
    // Flags the particle as a zombie; the next step removes it.
    void DestroyParticle(int32_t index);
    // Flags every particle inside the shape placed by the transform; returns how many.
    int32_t DestroyParticlesInShape(const b2Shape& shape, const b2Transform& xf);

    // A group filled from the definition's shape (none: an empty group). Null only when the
    // definition's numbers are not finite.
    ParticleGroup* CreateParticleGroup(const ParticleGroupDef& def);
    // Moves group b's particles into group a (both ranges end up together at the end of the
    // arrays) and destroys b.
    void JoinParticleGroups(ParticleGroup* a, ParticleGroup* b);
    // Flags the group's particles as zombies and the group for destruction: both go at the next
    // step. The system never reports the group again (the goodbye hook runs now).
    void DestroyGroup(ParticleGroup* group, bool callDestructionListener);

    // Called once for every group the system destroys (joined away, deleted, emptied), before the
    // group is freed, so that holders of group pointers can forget it.
    using GroupGoodbye = void (*)(void* context, ParticleGroup* group);
    void SetGroupGoodbye(GroupGoodbye hook, void* context);

    int32_t GetParticleCount() const { return static_cast<int32_t>(flags.size()); }
    // Per-particle setter: only that particle's flags change.
    void SetParticleFlags(int32_t index, uint32_t newFlags);
    uint32_t GetParticleFlags(int32_t index) const { return flags[index]; }
    const b2Vec2* GetPositionBuffer() const { return positions.data(); }
    const b2Vec2* GetVelocityBuffer() const { return velocities.data(); }
    const ParticleColor* GetColorBuffer() const { return colors.data(); }
    const int32_t* GetUserDataBuffer() const { return userData.data(); }
    ParticleGroup* GetParticleGroup(int32_t index) const { return groupOf[index]; }
    int32_t GetGroupCount() const { return static_cast<int32_t>(groups.size()); }

    // Settings.
    void SetRadius(float radius);
    float GetRadius() const { return diameter * 0.5f; }
    void SetDensity(float density);
    float GetDensity() const { return def.density; }
    void SetDamping(float damping) { def.dampingStrength = damping; }
    float GetDamping() const { return def.dampingStrength; }
    void SetGravityScale(float scale) { def.gravityScale = scale; }
    float GetGravityScale() const { return def.gravityScale; }
    void SetMaxParticleCount(int32_t count) { def.maxCount = count; }
    int32_t GetMaxParticleCount() const { return def.maxCount; }
    // The lattice spacing of group fills: 0.75 diameters.
    float GetParticleStride() const { return 0.75f * diameter; }
    // Every particle's mass: density times the stride squared.
    float GetParticleMass() const;

    // The most lattice points one group fill examines; a larger shape makes an empty group.
    static constexpr int64_t kMaxFillPoints = 4'000'000;

private:
    friend class ParticleGroup;

    void RemoveZombies();
    void DestroyGroupNow(ParticleGroup* group);
    // Reorders the particles so that new index i holds old particle order[i], and recomputes the
    // groups' ranges.
    void Reorder(const std::vector<int32_t>& order);
    void SolvePairs(float dt);
    void SolveCollision(float dt);
    void SolveRigid(float dt);

    b2World* world;
    ParticleSystemDef def;
    float diameter = 2.0f;
    float squaredDiameter = 4.0f;
    float inverseDiameter = 0.5f;
    float inverseDensity = 1.0f;
    bool hasZombies = false;

    std::vector<uint32_t> flags;
    std::vector<b2Vec2> positions;
    std::vector<b2Vec2> velocities;
    std::vector<ParticleColor> colors;
    std::vector<int32_t> userData;
    std::vector<ParticleGroup*> groupOf;
    std::vector<ParticleGroup*> groups;  // owned, in creation order

    GroupGoodbye goodbye = nullptr;
    void* goodbyeContext = nullptr;
};

}  // namespace tw
