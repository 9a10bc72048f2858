// A room's physics world: a Box2D world with its particle system, the pixel-to-metre scale, the
// update speed, the collision categories of objects and the contacts collected during a step.
#pragma once

#include "physics/particles/ParticleSystem.h"

#include <cstdint>
#include <memory>

class b2Contact;
class b2Fixture;
class b2World;

namespace tw {

class CInstance;
class CPhysicsFixture;
class IBuffer;
struct ContactRecord;
struct PhysicsBody;

// Contacts collected by the contact listener since the last dispatch.
struct ContactStack {
    ContactRecord* records = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};

// A collision category: the object index keyed to the slot (-1 when free), its category bit and
// the categories it collides with.
struct CategorySlot {
    int32_t key = -1;
    uint32_t categoryBits = 0;
    uint32_t maskBits = 0;
};

class CPhysicsDebugRender;
class CRunnerContactListener;
struct ContactIndex;

class CPhysicsWorld {
public:
    CPhysicsWorld(float scale, int32_t updateSpeed);
    ~CPhysicsWorld();
    CPhysicsWorld(const CPhysicsWorld&) = delete;
    CPhysicsWorld& operator=(const CPhysicsWorld&) = delete;

    // --- world (stepping, categories, write-back, dispatch) ---
    static std::unique_ptr<CPhysicsWorld> CopyFrom(const CPhysicsWorld& source);
    void AttachListeners();
    void Destroy();
    void Update(int32_t roomSpeed, bool sync);
    void SetGravity(float x, float y);
    int32_t AssignCategory(int32_t objectIndex);
    void UpdateFilters();
    // The slot keyed to `key`, else the first free one; a full table raises the category error
    // naming the object `objectIndex`.
    int32_t FindOrAddCategory(int32_t key, int32_t objectIndex);
    // The parts of Update, in their order.
    void SyncFromInstances();
    void RemoveDeletedBodies();
    void WriteBackToInstances();
    void DispatchContacts();
    // At most this many library steps in one update; more are dropped with a log line.
    static constexpr int32_t kMaxSubsteps = 1000;

    // --- bodies and fixtures ---
    // Binds the description to the instance (creating its body first when it has none) with
    // the offset in pixels; the index of the new fixture in the body. Errors are script errors.
    int32_t BindFixture(CPhysicsFixture* fixture, CInstance* instance, float offsetX, float offsetY,
                        bool objectShape);
    // Removes the records of the body's joints, forgets its fixtures in the contact records,
    // destroys the library body and frees the record.
    void DestroyBody(PhysicsBody* body);
    // Tears down the bodies of the current room's instances that live in this world.
    void ReleaseInstanceBodies();

    // --- contacts ---
    void AddContact(b2Contact* contact);
    // The last record, or null; it stays valid until the next AddContact.
    ContactRecord* PopContact();
    // Every record that names the fixture, the one being dispatched included, forgets it.
    void ForgetFixture(const b2Fixture* fixture);
    // Queries on the record being dispatched, for the instance when it is one of its two.
    int32_t GetContactPointCount(const CInstance* instance) const;
    bool GetContactPoint(const CInstance* instance, int32_t n, float* x, float* y) const;
    bool GetContactNormal(const CInstance* instance, int32_t n, float* x, float* y) const;
    // The world's debug drawing with the TWPhysicsDebug flags.
    void DrawDebug(uint32_t flags);

    // --- joints ---
    // False when the id names no joint of this world.
    bool DeleteJoint(int32_t id);

    // --- particles (PhysicsWorldParticles.cpp) ---
    int32_t CreateParticle(uint32_t flags, float x, float y, float xspeed, float yspeed, uint32_t colour, float alpha,
                           int32_t category);
    void DeleteParticle(int32_t index);
    int32_t DeleteParticlesInCircle(float x, float y, float radius);
    int32_t DeleteParticlesInBox(float x, float y, float halfWidth, float halfHeight);
    int32_t DeleteParticlesInPolygon(const float* points, int32_t n);
    void SetParticleFlags(int32_t index, uint32_t flags);
    void SetCategoryFlags(int32_t category, uint32_t flags);
    void SetGroupFlags(int32_t groupIndex, uint32_t flags);
    uint32_t GetGroupFlags(int32_t groupIndex) const;
    void GroupBegin(uint32_t typeFlags, uint32_t groupFlags, float x, float y, float angle, float xspeed, float yspeed,
                    float omega, uint32_t colour, float alpha, float strength, int32_t category);
    void GroupCircle(float radius);
    void GroupBox(float halfWidth, float halfHeight);
    void GroupPolygon();
    void GroupAddPoint(float x, float y);
    int32_t GroupEnd();
    void JoinGroups(int32_t to, int32_t from);
    void DeleteGroup(int32_t index);
    void WriteParticleData(IBuffer* buffer, uint32_t dataFlags, int32_t first, int32_t last);
    void DrawParticles(uint32_t typeMask, int32_t category, int32_t sprite, int32_t subImage);
    void DrawParticlesExt(uint32_t typeMask, int32_t category, int32_t sprite, int32_t subImage, float xscale,
                          float yscale, float angle, uint32_t colour, float alpha);
    int32_t ParticleCount();
    // Particles in a group: 0 for an index outside the table or an empty slot.
    int32_t GroupParticleCount(int32_t groupIndex);
    // The group's index range, false for an index outside the table or an empty slot.
    bool GroupRange(int32_t groupIndex, int32_t* first, int32_t* last);
    // A group's statistic in script units; 0 for an index outside the table or an empty slot.
    float GroupStatistic(int32_t groupIndex, ParticleGroupValue which);
    int32_t GetParticleMaxCount();
    void SetParticleMaxCount(int32_t count);
    float GetParticleRadius();  // pixels
    void SetParticleRadius(float radius);
    float GetParticleDensity();
    void SetParticleDensity(float density);
    float GetParticleDamping();
    void SetParticleDamping(float damping);
    float GetParticleGravityScale();
    void SetParticleGravityScale(float scale);
    // The particle system, made with the default settings when the world has none yet, with the
    // hook that empties the group table's slot of every group the system destroys.
    ParticleSystem& Particles();

    // --- fields, in the order the world keeps them ---
    ContactStack contacts;
    ContactRecord* currentContact = nullptr;  // the record being dispatched, else null
    std::unique_ptr<b2World> world;
    ParticleGroupDef groupDef;
    ParticleGroup** groupTable = nullptr;  // TW_REALLOC'd; the world frees it
    int32_t groupSlots = 0;
    std::unique_ptr<ParticleSystem> particleSystem;
    std::unique_ptr<CPhysicsDebugRender> debugRender;
    std::unique_ptr<CRunnerContactListener> contactListener;
    // Where each fixture pair's record lies in the stack, so a step's thousands of contacts
    // merge without searching every record (a hint: each hit is checked against the record).
    std::unique_ptr<ContactIndex> contactIndex;
    int32_t updateSpeed = 0;
    int32_t iterations = 10;
    float scale = 0.1f;  // metres per pixel
    bool paused = false;
    CategorySlot categories[32];
};

// Called with each library step's time before it runs (tests record the steps); null: nothing.
using PhysicsStepHook = void (*)(CPhysicsWorld* world, float timeStep);
extern PhysicsStepHook PhysicsStepObserver;

// The physics debug drawing goes through these (the renderer by default; tests record them).
struct PhysicsDrawOps {
    void (*setColour)(uint32_t colour);
    void (*line)(float x1, float y1, float x2, float y2);
    void (*triangle)(float x1, float y1, float x2, float y2, float x3, float y3);
    void (*ellipse)(float x1, float y1, float x2, float y2);  // an outline
    void (*filledEllipse)(float x1, float y1, float x2, float y2);
};
PhysicsDrawOps& GetPhysicsDrawOps();

}  // namespace tw
