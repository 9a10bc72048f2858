/*
 * Collects Box2D contacts during a step into a stack of records, one per fixture pair, and answers
 * questions about the record being dispatched. The listener feeds AddContact, which uses a hash
 * index to find a pair's existing record and adds further manifolds to it; PopContact hands
 * records back, last in first out. The contact queries read currentContact, so they have answers
 * only while a record is being dispatched. The rest is debug drawing: Box2D's draw callbacks and a
 * per-body outline, both sent through a replaceable table of drawing functions. Positions are
 * divided by the world's scale to turn metres into pixels.
 */
#include "physics/PhysicsContacts.h"

#include <algorithm>
#include <memory>

#include <box2d/b2_body.h>
#include <box2d/b2_circle_shape.h>
#include <box2d/b2_contact.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_joint.h>
#include <box2d/b2_polygon_shape.h>
#include <box2d/b2_pulley_joint.h>
#include <box2d/b2_world.h>

#include <cmath>
#include <cstring>

#include "base/Log.h"
#include "instances/Instance.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsWorld.h"
#include "render/DrawColour.h"
#include "render/Primitives.h"
#include "render/TextureTable.h"

namespace tw {
namespace {

// Returns the instance stored in the body's user data. A null fixture is normal here, because
// ForgetFixture clears the side of a record whose fixture has gone. The const_cast only serves to
// call GetUserData; nothing is modified.
CInstance* InstanceOfFixture(const b2Fixture* fixture) {
    if (!fixture) return nullptr;
    const b2Body* body = fixture->GetBody();
    return body ? reinterpret_cast<CInstance*>(const_cast<b2Body*>(body)->GetUserData().pointer) : nullptr;
}

void RenderSetColour(uint32_t colour) { SetDrawColour(colour); }
void RenderLine(float x1, float y1, float x2, float y2) { DrawLine(GetWhiteTextureId(), x1, y1, x2, y2); }
void RenderTriangle(float x1, float y1, float x2, float y2, float x3, float y3) {
    DrawTriangle(GetWhiteTextureId(), x1, y1, x2, y2, x3, y3, false);
}
// This differs from RenderFilledEllipse only in the last argument, which selects the outline.
void RenderEllipse(float x1, float y1, float x2, float y2) { DrawEllipse(GetWhiteTextureId(), x1, y1, x2, y2, true); }
void RenderFilledEllipse(float x1, float y1, float x2, float y2) {
    DrawEllipse(GetWhiteTextureId(), x1, y1, x2, y2, false);
}

// The record being dispatched when it involves the instance, else null.
const ContactRecord* ContactFor(const CPhysicsWorld& world, const CInstance* instance) {
    const ContactRecord* r = world.currentContact;
    if (!r || !instance) return nullptr;
    if (InstanceOfFixture(r->fixtureA) != instance && InstanceOfFixture(r->fixtureB) != instance) return nullptr;
    return r;
}

// The manifold and point that contact point n falls in; false past the last point.
bool LocatePoint(const ContactRecord& r, int32_t n, int32_t* manifold, int32_t* point) {
    // Contact points are numbered straight through the manifolds. With manifolds of 2 and 1
    // points, n = 2 skips the first, becomes 0 and gives manifold 1, point 0; n = 3 returns false.
    // On false the outputs are not written.
    if (n < 0) return false;
    for (int32_t i = 0; i < r.manifoldCount; ++i) {
        const int32_t count = r.manifolds[i].pointCount;
        if (n < count) {
            *manifold = i;
            *point = n;
            return true;
        }
        n -= count;
    }
    return false;
}

}  // namespace

// Returns a modifiable table, so a caller can swap in other drawing functions. The drawing methods
// fetch it on each call and pick up the change at once.
PhysicsDrawOps& GetPhysicsDrawOps() {
    static PhysicsDrawOps ops{RenderSetColour, RenderLine, RenderTriangle, RenderEllipse, RenderFilledEllipse};
    return ops;
}

void ContactRecord::AddManifold(const b2Manifold& manifold, const b2WorldManifold& worldManifold) {
    // A full record keeps its earliest manifolds; later ones are logged and dropped, so PointCount
    // does not include them.
    if (manifoldCount >= kMaxManifolds) {
        log::Write(3, "Too many manifolds in collision\n");
        return;
    }
    manifolds[manifoldCount] = manifold;
    worldManifolds[manifoldCount] = worldManifold;
    ++manifoldCount;
}

int32_t ContactRecord::PointCount() const {
    int32_t total = 0;
    for (int32_t i = 0; i < manifoldCount; ++i) total += manifolds[i].pointCount;
    return total;
}

// Box2D does not solve sensor contacts, so PostSolve does not report them and they have to be
// recorded here. Other contacts are left to PostSolve, which avoids recording their start twice.
// Box2D gives sensor contacts no manifold points, so such a record may have a point count of 0.
void CRunnerContactListener::BeginContact(b2Contact* contact) {
    if (contact->GetFixtureA()->IsSensor() || contact->GetFixtureB()->IsSensor()) world_->AddContact(contact);
}

// Box2D can call this more than once for a pair in one step, as continuous collision solves extra
// sub-steps. AddContact then adds manifolds to the pair's record instead of making another.
void CRunnerContactListener::PostSolve(b2Contact* contact, const b2ContactImpulse*) { world_->AddContact(contact); }

// ---- the pair index ----

void ContactIndex::Clear() {
    // Raising the stamp frees all slots at once without touching them, since a slot counts as used
    // only while its stamp equals the index's.
    used = 0;
    if (++stamp == 0) {  // the stamp wrapped: stale slots could look used
        for (Slot& slot : slots) slot.stamp = 0;
        stamp = 1;
    }
}

// Returns the pair's slot, or the free slot where it belongs; the caller tells them apart by
// comparing stamps. Probing ends only at a match or a free slot, so the table must not fill up,
// which Set ensures. The reference is good until Set grows the table.
ContactIndex::Slot& ContactIndex::Find(const b2Fixture* a, const b2Fixture* b) {
    if (slots.empty()) slots.resize(64);
    // Works as a remainder because the size is a power of two: 64 at first, then doubled.
    const size_t mask = slots.size() - 1;
    const auto x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
    // The different multipliers make (a, b) and (b, a) hash differently, so callers must pass a
    // pair in a fixed order. The shift drops the low bits, which vary little because fixture
    // addresses are aligned.
    size_t at = static_cast<size_t>((x * 0x9E3779B97F4A7C15ULL) ^ (y * 0xC2B2AE3D27D4EB4FULL)) >> 7;
    for (;; ++at) {
        Slot& slot = slots[at & mask];
        if (slot.stamp != stamp || (slot.a == a && slot.b == b)) return slot;
    }
}

void ContactIndex::Set(const b2Fixture* a, const b2Fixture* b, int32_t index) {
    // Keeps the table at most half full: with 64 slots the 32nd pair still fits (32 * 2 = 64), and
    // the 33rd doubles the table to 128. Only slots with the current stamp are carried over.
    if (size_t(used + 1) * 2 > slots.size()) {
        std::vector<Slot> old;
        old.swap(slots);
        slots.resize(std::max<size_t>(64, old.size() * 2));
        for (const Slot& slot : old)
            if (slot.stamp == stamp) Find(slot.a, slot.b) = slot;
    }
    Slot& slot = Find(a, b);
    if (slot.stamp != stamp) ++used;
    slot = {a, b, index, stamp};
}

// ---- the world's contact stack ----

void CPhysicsWorld::AddContact(b2Contact* contact) {
    b2Fixture* a = contact->GetFixtureA();
    b2Fixture* b = contact->GetFixtureB();
    b2WorldManifold worldManifold;
    contact->GetWorldManifold(&worldManifold);
    const b2Manifold& manifold = *contact->GetManifold();
    // Box2D may report the pair with A and B swapped, so both orders count as the same record.
    auto same = [a, b](const ContactRecord& r) {
        return (r.fixtureA == a && r.fixtureB == b) || (r.fixtureA == b && r.fixtureB == a);
    };
    // The first record of the pair; a pair has at most one, as a new record is made only when
    // none matches. The index is a hint: a stale entry (a popped record, a forgotten fixture
    // whose address came back) falls back to the search.
    if (!contactIndex) contactIndex = std::make_unique<ContactIndex>();
    // With the stack empty, every stored index is out of date.
    if (contacts.count == 0) contactIndex->Clear();
    // Sorting by address gives both orders of the pair the same key in the index.
    const b2Fixture* low = a < b ? a : b;
    const b2Fixture* high = a < b ? b : a;
    ContactIndex::Slot& hint = contactIndex->Find(low, high);
    const bool hinted = hint.stamp == contactIndex->stamp;
    if (hinted && hint.index < contacts.count && same(contacts.records[hint.index])) {
        contacts.records[hint.index].AddManifold(manifold, worldManifold);
        return;
    }
    // Without a hint the pair has had no record since the stack was last empty, so the search is
    // skipped. With a stale hint the pair may still have a record elsewhere, and a match found
    // here repairs the hint.
    if (hinted) {
        for (int32_t i = 0; i < contacts.count; ++i) {
            if (same(contacts.records[i])) {
                contacts.records[i].AddManifold(manifold, worldManifold);
                hint.index = i;
                return;
            }
        }
    }
    // The capacity goes 0, 10, 20, 30, 45, 67: the increase is 10 until half the capacity exceeds
    // it.
    if (contacts.count == contacts.capacity) {
        // Ten at first, then by half: a pile of bodies makes thousands of records, and growing
        // by ten each time would copy the whole stack hundreds of times in one step.
        const int32_t capacity = contacts.capacity + std::max(10, contacts.capacity / 2);
        auto* grown = new ContactRecord[capacity];
        for (int32_t i = 0; i < contacts.count; ++i) grown[i] = contacts.records[i];
        // The record being dispatched moves with the array.
        if (currentContact && currentContact >= contacts.records && currentContact < contacts.records + contacts.capacity)
            currentContact = grown + (currentContact - contacts.records);
        delete[] contacts.records;
        contacts.records = grown;
        contacts.capacity = capacity;
    }
    // The slot may still hold a popped record, so its manifold count is reset before the first
    // manifold is added.
    ContactRecord& r = contacts.records[contacts.count];
    r.manifoldCount = 0;
    r.fixtureA = a;
    r.fixtureB = b;
    r.AddManifold(manifold, worldManifold);
    // Set may grow the table and leave the hint reference dangling, so hint must not be used after
    // this call.
    contactIndex->Set(low, high, contacts.count);
    ++contacts.count;
}

// The returned record still lies in the stack's array, just past the new count. The next
// AddContact may overwrite it or move the array, so the pointer must not be kept beyond that.
ContactRecord* CPhysicsWorld::PopContact() {
    if (contacts.count <= 0) return nullptr;
    --contacts.count;
    return &contacts.records[contacts.count];
}

// Call this before the fixture is freed: a new fixture could get the same address and would match
// the old records. The records stay on the stack with that side null, so an instance on the other
// side can still be asked about.
void CPhysicsWorld::ForgetFixture(const b2Fixture* fixture) {
    if (!fixture) return;
    auto forget = [fixture](ContactRecord& r) {
        if (r.fixtureA == fixture) r.fixtureA = nullptr;
        if (r.fixtureB == fixture) r.fixtureB = nullptr;
    };
    for (int32_t i = 0; i < contacts.count; ++i) forget(contacts.records[i]);
    // The record being dispatched has left the stack already.
    if (currentContact) forget(*currentContact);
}

int32_t CPhysicsWorld::GetContactPointCount(const CInstance* instance) const {
    const ContactRecord* r = ContactFor(*this, instance);
    return r ? r->PointCount() : 0;
}

bool CPhysicsWorld::GetContactPoint(const CInstance* instance, int32_t n, float* x, float* y) const {
    const ContactRecord* r = ContactFor(*this, instance);
    int32_t m = 0, p = 0;
    if (!r || !LocatePoint(*r, n, &m, &p)) return false;
    // The scale is metres per pixel, so dividing by it gives pixels: at 0.1, a point at 5 metres
    // lies at pixel 50.
    const float inverse = 1.0f / scale;
    *x = r->worldManifolds[m].points[p].x * inverse;
    *y = r->worldManifolds[m].points[p].y * inverse;
    return true;
}

bool CPhysicsWorld::GetContactNormal(const CInstance* instance, int32_t n, float* x, float* y) const {
    const ContactRecord* r = ContactFor(*this, instance);
    int32_t m = 0, p = 0;
    // The normal belongs to the whole manifold, so all points of one manifold return the same one.
    // It is a direction and is not scaled to pixels.
    if (!r || !LocatePoint(*r, n, &m, &p)) return false;
    *x = r->worldManifolds[m].normal.x;
    *y = r->worldManifolds[m].normal.y;
    return true;
}

// ---- debug drawing ----

uint32_t PhysicsDrawColour(const b2Color& colour) {
    // Scales a channel by 256, truncates it and keeps the low 8 bits: 0.5 gives 128 (0x80). NaN
    // and values outside the int32_t range give 0, because converting them would be undefined.
    auto channel = [](float c) -> uint32_t {
        const float v = c * 256.0f;
        if (!(v > -2147483648.0f && v < 2147483648.0f)) return 0;
        return static_cast<uint32_t>(static_cast<int32_t>(v)) & 0xFFu;
    };
    // Red goes in the lowest byte and blue in the third; alpha is ignored. The colour (0.5, 0,
    // 0.25) becomes 0x400080.
    return channel(colour.r) | channel(colour.g) << 8 | channel(colour.b) << 16;
}

float CPhysicsDebugRender::Factor() const { return 1.0f / world_->scale; }

void CPhysicsDebugRender::DrawPolygon(const b2Vec2* v, int32 count, const b2Color& colour) {
    const PhysicsDrawOps& ops = GetPhysicsDrawOps();
    const float f = Factor();
    ops.setColour(PhysicsDrawColour(colour));
    // The modulo closes the outline: with 4 vertices, i = 4 joins v[3] to v[0].
    for (int32 i = 1; i <= count; ++i) {
        const b2Vec2& a = v[i - 1];
        const b2Vec2& b = v[i % count];
        ops.line(a.x * f, a.y * f, b.x * f, b.y * f);
    }
}

void CPhysicsDebugRender::DrawSolidPolygon(const b2Vec2* v, int32 count, const b2Color& colour) {
    const PhysicsDrawOps& ops = GetPhysicsDrawOps();
    const float f = Factor();
    ops.setColour(PhysicsDrawColour(colour));
    // Fans out from v[0], which is correct because Box2D polygons are convex. Five vertices give
    // three triangles, and fewer than three give none.
    for (int32 i = 2; i < count; ++i)
        ops.triangle(v[0].x * f, v[0].y * f, v[i - 1].x * f, v[i - 1].y * f, v[i].x * f, v[i].y * f);
}

void CPhysicsDebugRender::DrawCircle(const b2Vec2& c, float radius, const b2Color& colour) {
    const PhysicsDrawOps& ops = GetPhysicsDrawOps();
    const float f = Factor();
    ops.setColour(PhysicsDrawColour(colour));
    ops.ellipse((c.x - radius) * f, (c.y - radius) * f, (c.x + radius) * f, (c.y + radius) * f);
}

void CPhysicsDebugRender::DrawSolidCircle(const b2Vec2& c, float radius, const b2Vec2&, const b2Color& colour) {
    const PhysicsDrawOps& ops = GetPhysicsDrawOps();
    const float f = Factor();
    ops.setColour(PhysicsDrawColour(colour));
    ops.filledEllipse((c.x - radius) * f, (c.y - radius) * f, (c.x + radius) * f, (c.y + radius) * f);
}

void CPhysicsDebugRender::DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& colour) {
    const PhysicsDrawOps& ops = GetPhysicsDrawOps();
    const float f = Factor();
    ops.setColour(PhysicsDrawColour(colour));
    ops.line(p1.x * f, p1.y * f, p2.x * f, p2.y * f);
}

void CPhysicsDebugRender::DrawTransform(const b2Transform& xf) {
    const PhysicsDrawOps& ops = GetPhysicsDrawOps();
    const float f = Factor();
    const b2Vec2 p = xf.p;
    // The 0.4 is added before scaling, so the axes are 0.4 metres long and their pixel length
    // follows the world's scale.
    const b2Vec2 xAxis = p + 0.4f * xf.q.GetXAxis();
    const b2Vec2 yAxis = p + 0.4f * xf.q.GetYAxis();
    // In the byte order of PhysicsDrawColour this is red, for the x axis; the y axis below is
    // blue.
    ops.setColour(0x0000FF);
    ops.line(p.x * f, p.y * f, xAxis.x * f, xAxis.y * f);
    ops.setColour(0xFF0000);
    ops.line(p.x * f, p.y * f, yAxis.x * f, yAxis.y * f);
}

void CPhysicsDebugRender::DrawPoint(const b2Vec2&, float, const b2Color&) {}

void CPhysicsWorld::DrawDebug(uint32_t flags) {
    if (!world || !debugRender) return;
    uint32 bits = 0;
    // Maps the caller's bits to Box2D's, whose values need not match. Bits not tested here are
    // ignored: 9 draws shapes and bounding boxes, while 16 alone draws nothing.
    if (flags & 1) bits |= b2Draw::e_shapeBit;
    if (flags & 2) bits |= b2Draw::e_jointBit;
    if (flags & 4) bits |= b2Draw::e_centerOfMassBit;
    if (flags & 8) bits |= b2Draw::e_aabbBit;
    if (flags & 64) bits |= b2Draw::e_pairBit;
    debugRender->SetFlags(bits);
    if (bits) world->DebugDraw();
    // Clears the flags so that a later DebugDraw does not reuse this call's choice.
    debugRender->SetFlags(0);
}

// Outlines the body's polygons and circles and marks its joints, with the factor turning metres
// into pixels. It sets no colour, so the current draw colour applies. Other shape types are
// skipped.
void PhysicsBody::DrawDebug(float factor) const {
    if (!body) return;
    const PhysicsDrawOps& ops = GetPhysicsDrawOps();
    const b2Transform& xf = body->GetTransform();
    b2Transform sweepXf;
    // Polygon vertices are stored relative to the body, so they are rotated and moved by this
    // transform before scaling.
    sweepXf.Set(xf.p, body->GetAngle());
    for (const b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext()) {
        const b2Shape* shape = f->GetShape();
        if (shape->GetType() == b2Shape::e_polygon) {
            const auto* polygon = static_cast<const b2PolygonShape*>(shape);
            const int32_t n = polygon->m_count;
            for (int32_t i = 0; i < n; ++i) {
                const b2Vec2 a = b2Mul(sweepXf, polygon->m_vertices[i]);
                const b2Vec2 b = b2Mul(sweepXf, polygon->m_vertices[(i + 1) % n]);
                ops.line(a.x * factor, a.y * factor, b.x * factor, b.y * factor);
            }
        } else if (shape->GetType() == b2Shape::e_circle) {
            const b2Vec2 p = body->GetPosition();
            const float r = shape->m_radius;
            ops.ellipse((p.x - r) * factor, (p.y - r) * factor, (p.x + r) * factor, (p.y + r) * factor);
        }
    }
    // A joint is in the lists of both its bodies, so drawing both bodies visits it twice.
    for (const b2JointEdge* e = body->GetJointList(); e; e = e->next) {
        const b2Joint* joint = e->joint;
        const b2Vec2 a = joint->GetAnchorA();
        const b2Vec2 b = joint->GetAnchorB();
        switch (joint->GetType()) {
            case e_revoluteJoint: {
                // The 2 is added after scaling, so the cross on the pivot is 4 pixels wide at any
                // scale.
                const float ax = a.x * factor, ay = a.y * factor;
                ops.line(ax - 2.0f, ay - 2.0f, ax + 2.0f, ay + 2.0f);
                ops.line(ax - 2.0f, ay + 2.0f, ax + 2.0f, ay - 2.0f);
                break;
            }
            case e_prismaticJoint: {
                const b2Vec2 p = body->GetPosition();
                ops.line(a.x * factor, a.y * factor, p.x * factor, p.y * factor);
                break;
            }
            case e_distanceJoint:
                ops.line(a.x * factor, a.y * factor, b.x * factor, b.y * factor);
                break;
            case e_pulleyJoint: {
                auto* pulley = static_cast<b2PulleyJoint*>(const_cast<b2Joint*>(joint));
                // Each body draws the rope from its own anchor to its own ground anchor. The line
                // between the two ground anchors is drawn from either side.
                const bool isA = pulley->GetBodyA() == body;
                const b2Vec2 own = isA ? a : b;
                const b2Vec2 ground = isA ? pulley->GetGroundAnchorA() : pulley->GetGroundAnchorB();
                ops.line(own.x * factor, own.y * factor, ground.x * factor, ground.y * factor);
                const b2Vec2 ga = pulley->GetGroundAnchorA(), gb = pulley->GetGroundAnchorB();
                ops.line(ga.x * factor, ga.y * factor, gb.x * factor, gb.y * factor);
                break;
            }
            default:
                break;
        }
    }
}

}  // namespace tw
