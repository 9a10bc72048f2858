#include "physics/particles/ParticleSystem.h"

namespace tw {

ParticleSystem::ParticleSystem(b2World*, const ParticleSystemDef&) {}
ParticleSystem::~ParticleSystem() = default;
void ParticleSystem::Step(float) {}
void ParticleSystem::DestroyGroup(ParticleGroup*, bool) {}

}  // namespace tw
