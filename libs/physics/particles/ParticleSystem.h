// Our particle system: particles and particle groups simulated beside a Box2D world (Debian's Box2D
// has none). The world that owns it steps it before each of its own steps.
#pragma once

#include <box2d/b2_math.h>

#include <cstdint>

class b2Shape;
class b2World;

namespace tw {

struct ParticleColor {
    uint8_t r = 0, g = 0, b = 0, a = 0;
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
    b2Shape* shape = nullptr;  // owned by the definition's holder
    int32_t userData = 0;      // the category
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

class ParticleGroup;

class ParticleSystem {
public:
    ParticleSystem(b2World* world, const ParticleSystemDef& def);
    ~ParticleSystem();
    ParticleSystem(const ParticleSystem&) = delete;
    ParticleSystem& operator=(const ParticleSystem&) = delete;

    // One step of dt seconds, run before the world's own step of the same length.
    void Step(float dt);
    // Destroys the group's particles (with or without the destruction callbacks) and the group.
    void DestroyGroup(ParticleGroup* group, bool callDestructionListener);
};

}  // namespace tw
