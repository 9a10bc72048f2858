// The world's particle operations: particles and groups in room pixels over the particle system in
// metres, the group table of script indices, particle data into buffers, and particle drawing.
#include <box2d/b2_circle_shape.h>
#include <box2d/b2_polygon_shape.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/MemoryManager.h"
#include "base/buffer/IBuffer.h"
#include "physics/PhysicsWorld.h"
#include "render/Batch.h"
#include "render/DrawColour.h"
#include "render/RenderState.h"
#include "render/TextureTable.h"
#include "sprites/CSpriteTW.h"

namespace tw {

namespace {

constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kRadiansToDegrees = 57.29578f;
// Points of a particle polygon closer than this are one point.
constexpr float kWeldDistance = 0.05f;
constexpr float kMaxPolygonCoordinate = 1.0e6f;
// Quads of one drawing allocation: whole quads within the batch's vertex limit. Both drawers
// split larger draws, so that any number of particles draws.
constexpr int32_t kQuadsPerAllocation = 10922;

// Colours come in with red in the lowest byte, then green, then blue; the top byte is ignored
// because alpha arrives separately. Alpha is truncated and wraps instead of saturating: 0.5 gives
// 127, and 1.5 gives 382, whose low eight bits are 126.
ParticleColor MakeParticleColor(uint32_t colour, float alpha) {
    ParticleColor c;
    c.r = static_cast<uint8_t>(colour & 0xFF);
    c.g = static_cast<uint8_t>((colour >> 8) & 0xFF);
    c.b = static_cast<uint8_t>((colour >> 16) & 0xFF);
    // int(alpha x 255), low 8 bits; a value no integer holds gives 0.
    const double a = static_cast<double>(alpha) * 255.0;
    // The range test has to come before the cast, since converting a double that the integer type
    // can't hold is undefined in C++.
    c.a = std::isfinite(a) && std::fabs(a) < 2.0e9 ? static_cast<uint8_t>(static_cast<int64_t>(a) & 0xFF) : 0;
    return c;
}

// The inverse layout of MakeParticleColor with alpha added in the top byte: r 1, g 2, b 3, a 4
// packs to 0x04030201.
uint32_t PackColor(const ParticleColor& c) {
    return c.r | (static_cast<uint32_t>(c.g) << 8) | (static_cast<uint32_t>(c.b) << 16) |
           (static_cast<uint32_t>(c.a) << 24);
}

// Box2D's own polygon setter ends the process on fewer than three distinct points, on collinear
// points and on a zero area; this one welds points closer than 0.05 m, drops points that are not
// finite or lie beyond a million metres, and makes the 1 m box whenever no proper convex polygon remains.
void SetParticlePolygon(b2PolygonShape& polygon, const b2Vec2* points, int32_t count) {
    b2Vec2 kept[b2_maxPolygonVertices];
    int32_t n = 0;
    for (int32_t i = 0; i < count && i < b2_maxPolygonVertices; ++i) {
        const b2Vec2 p = points[i];
        // Beyond a million metres the library's float cross products overflow and its hull fails.
        if (!(std::fabs(p.x) <= kMaxPolygonCoordinate && std::fabs(p.y) <= kMaxPolygonCoordinate)) continue;
        bool unique = true;
        // Each point is compared only with the points already kept, so the first of a cluster wins
        // and the result depends on input order. Points at x = 0, 0.04 and 0.08 keep 0 and 0.08,
        // because 0.04 is dropped before 0.08 is measured against it.
        for (int32_t j = 0; j < n && unique; ++j) {
            unique = b2DistanceSquared(p, kept[j]) >= kWeldDistance * kWeldDistance;
        }
        if (unique) kept[n++] = p;
    }
    // Gift wrapping, as the library does it, so that collinear sets are found before it sees them.
    b2Vec2 hull[b2_maxPolygonVertices];
    int32_t m = 0;
    if (n >= 3) {
        // The wrap starts at the rightmost point, the lower one on a tie, because that point is
        // certain to be a corner of the hull.
        int32_t start = 0;
        for (int32_t i = 1; i < n; ++i) {
            if (kept[i].x > kept[start].x || (kept[i].x == kept[start].x && kept[i].y < kept[start].y)) start = i;
        }
        int32_t ih = start;
        // The bound on m keeps the hull array from overrunning if rounding ever stops the wrap
        // from coming back to its start.
        while (m < n) {
            hull[m++] = kept[ih];
            int32_t ie = 0;
            for (int32_t j = 1; j < n; ++j) {
                // The candidate can't be the corner the edge leaves from, so the next point
                // replaces it before any cross product is taken.
                if (ie == ih) {
                    ie = j;
                    continue;
                }
                const b2Vec2 r = kept[ie] - hull[m - 1];
                const b2Vec2 v = kept[j] - hull[m - 1];
                const float c = b2Cross(r, v);
                // A negative cross product means j lies to the right of the candidate edge, so j
                // becomes the candidate and the hull runs counterclockwise. When both lie on one
                // line the farther wins, which drops middle points: from (0,0), with (1,0) and
                // (2,0) ahead, (2,0) is taken and (1,0) never becomes a corner.
                if (c < 0.0f || (c == 0.0f && v.LengthSquared() > r.LengthSquared())) ie = j;
            }
            ih = ie;
            if (ie == start) break;
        }
    }
    // Shoelace sum in double, positive for a counterclockwise hull. With fewer than three kept
    // points m is 0, the loop doesn't run and the modulo by m is never reached.
    double area = 0.0;
    for (int32_t i = 0; i < m; ++i) {
        const b2Vec2 a = hull[i], b = hull[(i + 1) % m];
        area += 0.5 * (static_cast<double>(a.x) * b.y - static_cast<double>(a.y) * b.x);
    }
    // The area test is negated so that a NaN area also ends in the box. SetAsBox takes
    // half-extents, so the box is 2 m on a side, and it is centred on the shape's own origin, not
    // on the points that were given.
    if (m < 3 || !(area > 1.0e-5)) {
        polygon.SetAsBox(1.0f, 1.0f);
        return;
    }
    polygon.Set(hull, m);
}

bool FiniteAll(std::initializer_list<float> values) {
    for (float v : values) {
        if (!std::isfinite(v)) return false;
    }
    return true;
}

// The goodbye hook the particle system calls when a group ends; context is the world that
// registered it. The slot is emptied but not removed, so the indices scripts hold for other groups
// stay valid, GroupAt answers null for this one, and GroupEnd may hand the slot out again.
void ForgetGroup(void* context, ParticleGroup* group) {
    auto* world = static_cast<CPhysicsWorld*>(context);
    for (int32_t i = 0; i < world->groupSlots; ++i) {
        if (world->groupTable[i] == group) world->groupTable[i] = nullptr;
    }
}

}  // namespace

// Creates the system with default settings on first use, so even a getter such as ParticleCount
// brings it into being. The hook is set again on each call, which costs two assignments and
// guarantees that no group made or ended through this accessor can leave a stale pointer in
// groupTable.
ParticleSystem& CPhysicsWorld::Particles() {
    if (!particleSystem) particleSystem = std::make_unique<ParticleSystem>(world.get(), ParticleSystemDef{});
    particleSystem->SetGroupGoodbye(ForgetGroup, this);
    return *particleSystem;
}

// ---- particles ----

int32_t CPhysicsWorld::CreateParticle(uint32_t flags, float x, float y, float xspeed, float yspeed, uint32_t colour,
                                      float alpha, int32_t category) {
    // Room values are multiplied by scale to get metres and divided by it on the way back: with a
    // scale of 0.1, x = 320 becomes 32 m. The returned index is a place in the particle arrays, or
    // -1 if the particle was refused, and it can change once particles are removed or groups
    // joined.
    ParticleDef def;
    def.flags = flags;
    def.position.Set(x * scale, y * scale);
    def.velocity.Set(xspeed * scale, yspeed * scale);
    def.color = MakeParticleColor(colour, alpha);
    def.userData = category;
    return Particles().CreateParticle(def);
}

// The particle is only marked here. It still counts in ParticleCount and keeps its index until the
// next step removes it.
void CPhysicsWorld::DeleteParticle(int32_t index) { Particles().DestroyParticle(index); }

int32_t CPhysicsWorld::DeleteParticlesInCircle(float x, float y, float radius) {
    if (!FiniteAll({x, y, radius})) return 0;
    b2CircleShape circle;
    circle.m_p.Set(x * scale, y * scale);
    // A negative radius counts as its absolute value.
    circle.m_radius = std::fabs(radius * scale);
    b2Transform identity;
    identity.SetIdentity();
    return Particles().DestroyParticlesInShape(circle, identity);
}

int32_t CPhysicsWorld::DeleteParticlesInBox(float x, float y, float halfWidth, float halfHeight) {
    if (!FiniteAll({x, y, halfWidth, halfHeight})) return 0;
    b2PolygonShape box;
    // The box is built around (x, y) with its corners already in world metres, which is why the
    // query below uses the identity transform.
    box.SetAsBox(std::fabs(halfWidth * scale), std::fabs(halfHeight * scale), b2Vec2(x * scale, y * scale), 0.0f);
    b2Transform identity;
    identity.SetIdentity();
    return Particles().DestroyParticlesInShape(box, identity);
}

int32_t CPhysicsWorld::DeleteParticlesInPolygon(const float* points, int32_t n) {
    // Points past Box2D's vertex limit are ignored, and a negative count is treated as none, so
    // the fixed array can't overrun.
    const int32_t count = std::clamp(n, 0, b2_maxPolygonVertices);
    b2Vec2 vertices[b2_maxPolygonVertices];
    for (int32_t i = 0; i < count; ++i) {
        // A single coordinate that isn't finite among the points read cancels the whole deletion,
        // unlike in SetParticlePolygon, which would only skip that point.
        if (!FiniteAll({points[2 * i], points[2 * i + 1]})) return 0;
        vertices[i].Set(points[2 * i] * scale, points[2 * i + 1] * scale);
    }
    b2PolygonShape polygon;
    SetParticlePolygon(polygon, vertices, count);
    b2Transform identity;
    identity.SetIdentity();
    return Particles().DestroyParticlesInShape(polygon, identity);
}

// Only the chosen particles change: the others keep their own flags.
void CPhysicsWorld::SetParticleFlags(int32_t index, uint32_t flags) { Particles().SetParticleFlags(index, flags); }

// Category 0 selects every particle. The new flags replace the old ones and aren't merged with
// them. The category pointer can be held across the loop because setting flags doesn't resize or
// reorder the arrays.
void CPhysicsWorld::SetCategoryFlags(int32_t category, uint32_t flags) {
    ParticleSystem& system = Particles();
    const int32_t* categories = system.GetUserDataBuffer();
    for (int32_t i = 0; i < system.GetParticleCount(); ++i) {
        if (category == 0 || categories[i] == category) system.SetParticleFlags(i, flags);
    }
}

int32_t CPhysicsWorld::ParticleCount() { return Particles().GetParticleCount(); }

// ---- groups ----

namespace {

// Script indices are turned into groups only here. Null covers an index out of range and a slot
// whose group has ended, so callers need just one test.
ParticleGroup* GroupAt(const CPhysicsWorld& world, int32_t index) {
    if (index < 0 || index >= world.groupSlots) return nullptr;
    return world.groupTable[index];
}

}  // namespace

void CPhysicsWorld::SetGroupFlags(int32_t groupIndex, uint32_t flags) {
    Particles();
    if (ParticleGroup* group = GroupAt(*this, groupIndex)) group->SetGroupFlags(flags);
}

uint32_t CPhysicsWorld::GetGroupFlags(int32_t groupIndex) const {
    const ParticleGroup* group = GroupAt(*this, groupIndex);
    // The system's own bookkeeping bits are masked out, so a script sees only bits it may set. An
    // empty slot reads as 0.
    return group ? group->GetGroupFlags() & ~kGroupInternalFlags : 0;
}

// First call of the sequence GroupBegin, then GroupCircle, GroupBox or GroupPolygon with its
// GroupAddPoint calls, then GroupEnd. It fills everything in groupDef except the shape, which
// stays from the previous group until one of the shape calls replaces it.
void CPhysicsWorld::GroupBegin(uint32_t typeFlags, uint32_t groupFlags, float x, float y, float angle, float xspeed,
                               float yspeed, float omega, uint32_t colour, float alpha, float strength,
                               int32_t category) {
    groupDef.flags = typeFlags;
    groupDef.groupFlags = groupFlags;
    groupDef.position.Set(x * scale, y * scale);
    // The sign flips here: 90 degrees becomes about -1.571 radians.
    groupDef.angle = angle * -kDegreesToRadians;
    groupDef.linearVelocity.Set(xspeed * scale, yspeed * scale);
    groupDef.angularVelocity = omega * kDegreesToRadians;
    groupDef.color = MakeParticleColor(colour, alpha);
    groupDef.strength = strength;
    groupDef.userData = category;
}

void CPhysicsWorld::GroupCircle(float radius) {
    // groupDef owns its shape and its destructor deletes it, so each shape call must free the old
    // one before storing the new. Shapes are built around the group's origin; the position and
    // angle from GroupBegin are applied when the particles are placed.
    delete groupDef.shape;
    auto* circle = new b2CircleShape;
    circle->m_p.SetZero();
    circle->m_radius = std::fabs(radius * scale);
    groupDef.shape = circle;
}

void CPhysicsWorld::GroupBox(float halfWidth, float halfHeight) {
    delete groupDef.shape;
    auto* box = new b2PolygonShape;
    // A half-size of zero becomes one pixel before scaling, so the box has an area to fill. The
    // sign is dropped below.
    const float hw = halfWidth == 0.0f ? 1.0f : halfWidth;
    const float hh = halfHeight == 0.0f ? 1.0f : halfHeight;
    box->SetAsBox(std::fabs(hw * scale), std::fabs(hh * scale));
    groupDef.shape = box;
}

// Starts an empty vertex list. Until GroupEnd rebuilds it, the shape holds raw points without a
// hull or normals and can't be used for point tests.
void CPhysicsWorld::GroupPolygon() {
    delete groupDef.shape;
    auto* polygon = new b2PolygonShape;
    polygon->m_count = 0;
    groupDef.shape = polygon;
}

void CPhysicsWorld::GroupAddPoint(float x, float y) {
    b2Shape* shape = groupDef.shape;
    // A point without a polygon to receive it is ignored. The shape from GroupBox is a polygon
    // too, so points added after it join its four corners.
    if (!shape || shape->GetType() != b2Shape::e_polygon) return;
    auto* polygon = static_cast<b2PolygonShape*>(shape);
    // Points beyond the size of the shape's fixed vertex array are dropped.
    if (polygon->m_count >= b2_maxPolygonVertices) return;
    polygon->m_vertices[polygon->m_count++].Set(x * scale, y * scale);
}

int32_t CPhysicsWorld::GroupEnd() {
    ParticleSystem& system = Particles();
    // Turns the collected points into a proper convex polygon before the system tests points
    // against it. A box from GroupBox passes through the same step.
    if (groupDef.shape && groupDef.shape->GetType() == b2Shape::e_polygon) {
        auto* polygon = static_cast<b2PolygonShape*>(groupDef.shape);
        b2Vec2 points[b2_maxPolygonVertices];
        const int32_t n = polygon->m_count;
        std::copy_n(polygon->m_vertices, n, points);
        SetParticlePolygon(*polygon, points, n);
    }
    ParticleGroup* group = system.CreateParticleGroup(groupDef);
    // The system refuses a position, angle or velocity that isn't finite; no slot is used then and
    // the script gets -1.
    if (!group) return -1;
    // The lowest empty slot is taken, so the index of a group that has ended can come back for a
    // later one.
    int32_t slot = 0;
    while (slot < groupSlots && groupTable[slot]) ++slot;
    if (slot == groupSlots) {
        // Grows by about half and always by at least one, even from an empty table: 0, 1, 3, 6,
        // 10. The slot found above equals the old size, so it is the first of the new entries.
        const int32_t grown = (3 * groupSlots + 3) / 2;
        // The world frees the table with TW_FREE; the new slots come zeroed (empty).
        TW_REALLOC_PTR(&groupTable, sizeof(ParticleGroup*) * size_t(groupSlots), sizeof(ParticleGroup*) * size_t(grown));
        groupSlots = grown;
    }
    groupTable[slot] = group;
    return slot;
}

void CPhysicsWorld::JoinGroups(int32_t to, int32_t from) {
    ParticleGroup* a = GroupAt(*this, to);
    ParticleGroup* b = GroupAt(*this, from);
    // Joining a group to itself would end the group that should survive, so it is left alone.
    // After a join the particles of both groups are reached through the index passed as `to`.
    if (!a || !b || a == b) return;
    Particles().JoinParticleGroups(a, b);  // its goodbye empties from's slot
}

void CPhysicsWorld::DeleteGroup(int32_t index) {
    // The hook empties the slot during this call, so the index is dead at once, while the group's
    // particles stay in the arrays until the next step.
    if (ParticleGroup* group = GroupAt(*this, index)) Particles().DestroyGroup(group, false);
}

int32_t CPhysicsWorld::GroupParticleCount(int32_t groupIndex) {
    const ParticleGroup* group = GroupAt(*this, groupIndex);
    return group ? group->GetParticleCount() : 0;
}

// The range is half-open, the form WriteParticleData takes: five particles starting at index 10
// give 10 and 15. On false the outputs are left untouched. The range holds only until particles
// are next removed or joined.
bool CPhysicsWorld::GroupRange(int32_t groupIndex, int32_t* first, int32_t* last) {
    const ParticleGroup* group = GroupAt(*this, groupIndex);
    if (!group) return false;
    *first = group->GetBufferIndex();
    *last = group->GetBufferIndex() + group->GetParticleCount();
    return true;
}

float CPhysicsWorld::GroupStatistic(int32_t groupIndex, ParticleGroupValue which) {
    ParticleGroup* group = GroupAt(*this, groupIndex);
    if (!group) return 0.0f;
    // Position and angle come from the stored transform and need no work, so they are answered
    // before the pass over the particles that the other values require.
    switch (which) {
        case ParticleGroupValue::kX: return group->GetTransform().p.x / scale;
        case ParticleGroupValue::kY: return group->GetTransform().p.y / scale;
        case ParticleGroupValue::kAngle: {
            const b2Rot& q = group->GetTransform().q;
            // atan2 gives an angle from -180 to 180, so a rotation of 270 degrees reads as -90.
            return std::atan2(q.s, q.c) * kRadiansToDegrees;
        }
        default: break;
    }
    // Mass, centre and velocities are computed afresh from the group's particles on each request,
    // so a script reading several of them pays for one pass each time. Mass and inertia are
    // returned in the physics units, without the room scale.
    group->UpdateStatistics();
    switch (which) {
        case ParticleGroupValue::kMass: return group->GetMass();
        case ParticleGroupValue::kInertia: return group->GetInertia();
        case ParticleGroupValue::kCentreX: return group->GetCenter().x / scale;
        case ParticleGroupValue::kCentreY: return group->GetCenter().y / scale;
        case ParticleGroupValue::kVelocityX: return group->GetLinearVelocity().x / scale;
        case ParticleGroupValue::kVelocityY: return group->GetLinearVelocity().y / scale;
        case ParticleGroupValue::kAngularVelocity: return group->GetAngularVelocity() * kRadiansToDegrees;
        default: return 0.0f;
    }
}

// ---- settings ----

int32_t CPhysicsWorld::GetParticleMaxCount() { return Particles().GetMaxParticleCount(); }
void CPhysicsWorld::SetParticleMaxCount(int32_t count) { Particles().SetMaxParticleCount(count); }
float CPhysicsWorld::GetParticleRadius() { return Particles().GetRadius() / scale; }
// Particles that already exist are not moved; the new size changes how close they may come from
// the next step on.
void CPhysicsWorld::SetParticleRadius(float radius) { Particles().SetRadius(radius * scale); }
float CPhysicsWorld::GetParticleDensity() { return Particles().GetDensity(); }
void CPhysicsWorld::SetParticleDensity(float density) { Particles().SetDensity(density); }
float CPhysicsWorld::GetParticleDamping() { return Particles().GetDamping(); }
void CPhysicsWorld::SetParticleDamping(float damping) { Particles().SetDamping(damping); }
float CPhysicsWorld::GetParticleGravityScale() { return Particles().GetGravityScale(); }
void CPhysicsWorld::SetParticleGravityScale(float gravityScale) { Particles().SetGravityScale(gravityScale); }

// ---- particle data ----

void CPhysicsWorld::WriteParticleData(IBuffer* buffer, uint32_t dataFlags, int32_t first, int32_t last) {
    ParticleSystem& system = Particles();
    const int32_t count = system.GetParticleCount();
    // first must name an existing particle, while last may equal the count because it is
    // exclusive. Equal ends write nothing, and with no particles every range is refused.
    if (!buffer || first < 0 || first >= count || first > last || last > count) return;
    // A relative seek by 0 reads the current position, so that the buffer can be put back there at
    // the end and the caller can read the data straight away.
    const int32_t start = buffer->Seek(kBufferSeekRelative, 0);
    auto put = [buffer](uint32_t type, uint64_t bits) {
        BufferValue value;
        value.type = type;
        value.payload = bits;
        buffer->Write(value);
    };
    auto putFloat = [&put](float f) {
        uint32_t bits;
        // Copies the float's bit pattern into the payload; a plain conversion would store a
        // rounded integer instead.
        std::memcpy(&bits, &f, 4);
        put(kBufferF32, bits);
    };
    const b2Vec2* positions = system.GetPositionBuffer();
    const b2Vec2* velocities = system.GetVelocityBuffer();
    // Values go out particle by particle with no header or separators, in the order flags, x, y, x
    // speed, y speed, colour, category. A reader must use the same dataFlags to know the layout;
    // all five bits together give seven values per particle.
    for (int32_t i = first; i < last; ++i) {
        if (dataFlags & 1) put(kBufferU32, system.GetParticleFlags(i));
        if (dataFlags & 2) {
            putFloat(positions[i].x / scale);
            putFloat(positions[i].y / scale);
        }
        if (dataFlags & 4) {
            putFloat(velocities[i].x / scale);
            putFloat(velocities[i].y / scale);
        }
        if (dataFlags & 8) put(kBufferU32, PackColor(system.GetColorBuffer()[i]));
        // The cast to 32 bits comes before the widening to 64, so a negative category doesn't fill
        // the upper half: -1 is stored as 0x00000000FFFFFFFF.
        if (dataFlags & 16) put(kBufferS32, static_cast<uint32_t>(system.GetUserDataBuffer()[i]));
    }
    buffer->Seek(kBufferSeekStart, start);
}

// ---- drawing ----

namespace {

// What both drawers share: the frame, its page entry and texture, and the particles to draw.
struct ParticleQuadSource {
    const TexturePageEntry* entry = nullptr;
    Texture* texture = nullptr;
    int32_t gpuTexture = -1;
    float xOrigin = 0.0f, yOrigin = 0.0f;
    float cropWidth = 1.0f, cropHeight = 1.0f;
    // Indices into the system's arrays, not copies, so the particles must not be removed or
    // reordered between preparing and drawing.
    std::vector<int32_t> drawn;
};

// Returns false when there is nothing to draw, in which case `out` may be only partly filled and
// must not be used.
bool PrepareParticleQuads(ParticleSystem& system, uint32_t typeMask, int32_t category, int32_t spriteIndex,
                          int32_t subImage, ParticleQuadSource& out) {
    CSpriteTW* sprite = GetSprite(spriteIndex);
    if (!sprite || sprite->frames.empty()) return false;
    const auto frameCount = static_cast<int64_t>(sprite->frames.size());
    // Wraps in both directions, where a plain remainder would go negative: with four frames, 5
    // gives 1 and -1 gives 3.
    const int64_t frame = ((static_cast<int64_t>(subImage) % frameCount) + frameCount) % frameCount;
    out.entry = sprite->frames[frame];
    if (!out.entry) return false;
    out.texture = GetTexture(out.entry->texture);
    if (!out.texture) return false;
    const int32_t id = GetTextureId(out.texture);
    // An id of -1 means the texture has none of its own, and the page entry's texture number is
    // used instead.
    out.gpuTexture = id == -1 ? out.entry->texture : id;
    out.xOrigin = static_cast<float>(sprite->xOrigin);
    out.yOrigin = static_cast<float>(sprite->yOrigin);
    // A crop of 0 draws as 1 (the entry itself may lie in the game file: not written).
    out.cropWidth = out.entry->crop_width == 0 ? 1.0f : out.entry->crop_width;
    out.cropHeight = out.entry->crop_height == 0 ? 1.0f : out.entry->crop_height;
    const int32_t count = system.GetParticleCount();
    const int32_t* categories = system.GetUserDataBuffer();
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t f = system.GetParticleFlags(i);
        // A particle without flags passes any mask; the others need one bit in common. With mask
        // 4, flags 6 and 0 are drawn and flags 2 is not. Category 0 again means all.
        if ((f == 0 || (typeMask & f) != 0) && (category == 0 || categories[i] == category)) out.drawn.push_back(i);
    }
    return !out.drawn.empty();
}

// Writes one quad: top-left, top-right, bottom-right; bottom-right, bottom-left, top-left.
float* WriteParticleQuad(float* out, const b2Vec2 corners[4], float z, float u0, float v0, float u1, float v1,
                         const uint32_t colours[4]) {
    const float u[4] = {u0, u1, u1, u0};
    const float v[4] = {v0, v0, v1, v1};
    static constexpr int kOrder[6] = {0, 1, 2, 2, 3, 0};
    for (int k : kOrder) {
        StoreDefaultVertex(out, corners[k].x, corners[k].y, z, u[k], v[k], colours[k]);
        // A vertex takes six floats, so a quad moves the pointer on by 36.
        out += 6;
    }
    return out;
}

// Writes one quad per drawn particle, kQuadsPerAllocation to an allocation, over the source's
// texture-page entry; `place` gives a particle's corners and returns its four colours.
template <class Place>
void WriteParticleQuads(const ParticleQuadSource& source, Place&& place) {
    const TexturePageEntry& e = *source.entry;
    // Texel sizes turn page pixels into texture coordinates: x = 64 with a texel width of 1/256
    // gives 0.25.
    const float u0 = e.x * source.texture->texelWidth, v0 = e.y * source.texture->texelHeight;
    const float u1 = (e.x + e.w) * source.texture->texelWidth, v1 = (e.y + e.h) * source.texture->texelHeight;
    const float z = GetDrawDepth();
    const auto total = static_cast<int32_t>(source.drawn.size());
    for (int32_t begin = 0; begin < total; begin += kQuadsPerAllocation) {
        const int32_t quads = std::min(kQuadsPerAllocation, total - begin);
        // A full allocation holds 65532 vertices; 25000 particles go out as 10922, 10922 and 3156
        // quads. If an allocation fails, the remaining particles are left out of this draw.
        auto* out = static_cast<float*>(AllocVertices(kPrimTriangleList, source.gpuTexture, 6 * quads));
        if (!out) return;
        for (int32_t q = begin; q < begin + quads; ++q) {
            b2Vec2 corners[4];
            // The colours are consumed before `place` runs again, so it may return a pointer whose
            // contents the next call overwrites.
            const uint32_t* colours = place(source.drawn[q], corners);
            out = WriteParticleQuad(out, corners, z, u0, v0, u1, v1, colours);
        }
    }
}

}  // namespace

void CPhysicsWorld::DrawParticles(uint32_t typeMask, int32_t category, int32_t sprite, int32_t subImage) {
    ParticleSystem& system = Particles();
    ParticleQuadSource source;
    if (!PrepareParticleQuads(system, typeMask, category, sprite, subImage, source)) return;
    const TexturePageEntry& e = *source.entry;
    // Offset from a particle to the quad's top-left corner: a trimmed image starting 2 pixels into
    // a sprite whose origin is at 16 begins 14 pixels left of the particle.
    const float ox = e.x_offset - source.xOrigin, oy = e.y_offset - source.yOrigin;
    const b2Vec2* positions = system.GetPositionBuffer();
    const ParticleColor* colors = system.GetColorBuffer();
    WriteParticleQuads(source, [&](int32_t i, b2Vec2 corners[4]) {
        const ParticleColor& c = colors[i];
        // Alpha is left out here because GetQuadColours takes it separately, as a fraction from 0
        // to 1.
        const uint32_t rgb = c.r | (static_cast<uint32_t>(c.g) << 8) | (static_cast<uint32_t>(c.b) << 16);
        const float left = positions[i].x / scale + ox, top = positions[i].y / scale + oy;
        corners[0] = {left, top};
        corners[1] = {left + source.cropWidth, top};
        corners[2] = {left + source.cropWidth, top + source.cropHeight};
        corners[3] = {left, top + source.cropHeight};
        return GetQuadColours(rgb, c.a / 255.0);
    });
}

// Draws the particles in one given colour and alpha, ignoring their own. Scale and rotation are
// also shared, so the four corner offsets are worked out once and then only added to each
// position.
void CPhysicsWorld::DrawParticlesExt(uint32_t typeMask, int32_t category, int32_t sprite, int32_t subImage,
                                     float xscale, float yscale, float angle, uint32_t colour, float alpha) {
    ParticleSystem& system = Particles();
    ParticleQuadSource source;
    if (!PrepareParticleQuads(system, typeMask, category, sprite, subImage, source)) return;
    const TexturePageEntry& e = *source.entry;
    // Scaling is about the sprite's origin, which sits on the particle, so a negative scale
    // mirrors the image around that point.
    const float left = (e.x_offset - source.xOrigin) * xscale, top = (e.y_offset - source.yOrigin) * yscale;
    const float right = left + source.cropWidth * xscale, bottom = top + source.cropHeight * yscale;
    b2Vec2 offsets[4] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
    if (std::fabs(angle) >= 0.001f) {
        const float c = std::cos(angle), s = std::sin(angle);
        // The angle is in radians, and as y grows downwards here a positive one turns the image
        // counterclockwise on screen: at a quarter turn the offset (1, 0) becomes (0, -1),
        // straight up.
        for (b2Vec2& o : offsets) o.Set(o.x * c + o.y * s, -o.x * s + o.y * c);
    }
    const uint32_t* quadColours = GetQuadColours(colour, alpha);
    const uint32_t colours[4] = {quadColours[0], quadColours[1], quadColours[2], quadColours[3]};
    const b2Vec2* positions = system.GetPositionBuffer();
    WriteParticleQuads(source, [&](int32_t i, b2Vec2 corners[4]) {
        const b2Vec2 at(positions[i].x / scale, positions[i].y / scale);
        for (int k = 0; k < 4; ++k) corners[k] = at + offsets[k];
        return colours;
    });
}

}  // namespace tw
