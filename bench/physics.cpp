// A room's physics update against a bare Box2D loop over the same scene.
//
// The game is tool-built: a room with a world (gravity (0, 10), 0.1 m a pixel), a box object of
// 16 x 16 px and a static ground. 1,000 box instances are created in a grid above the ground; each
// gets its body from the object's settings and has its position and angle written back every
// frame. The bare side is a second b2World holding copies of the room world's bodies (same types,
// places, shapes, materials and filters, made in the same order), stepped with the same time step
// and iterations. Both run 600 frames, interleaved frame by frame (the order alternating), while
// the boxes fall, land and pile up; the row is the ratio of the summed times (target: 1.2x). The
// two worlds must end where the other ended.
//
// Usage: physics [frames]; exits 1 when the worlds part ways or the ratio is above its target.
#include <box2d/b2_body.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_polygon_shape.h>
#include <box2d/b2_world.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "BenchGame.h"
#include "core/FrameTimer.h"
#include "instances/Instance.h"
#include "physics/PhysicsComponents.h"
#include "physics/PhysicsWorld.h"
#include "rooms/Room.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBoxes = 1000;
constexpr int kColumns = 40;
constexpr int kBoxObject = 0;     // obj_box
constexpr int kGroundObject = 1;  // obj_ground
constexpr double kTarget = 1.2;

// The room world's bodies, copied into `bare` in the order they were made (the library keeps
// the newest first), so both worlds hold the same proxies and contacts in the same order.
void CopyBodies(b2World& from, b2World& bare) {
    std::vector<b2Body*> bodies;
    for (b2Body* b = from.GetBodyList(); b; b = b->GetNext()) bodies.push_back(b);
    std::reverse(bodies.begin(), bodies.end());
    for (b2Body* b : bodies) {
        b2BodyDef def;
        def.type = b->GetType();
        def.position = b->GetPosition();
        def.angle = b->GetAngle();
        def.linearVelocity = b->GetLinearVelocity();
        def.angularVelocity = b->GetAngularVelocity();
        def.linearDamping = b->GetLinearDamping();
        def.angularDamping = b->GetAngularDamping();
        def.allowSleep = b->IsSleepingAllowed();
        def.awake = b->IsAwake();
        def.fixedRotation = b->IsFixedRotation();
        def.bullet = b->IsBullet();
        def.gravityScale = b->GetGravityScale();
        b2Body* copy = bare.CreateBody(&def);
        std::vector<b2Fixture*> fixtures;
        for (b2Fixture* f = b->GetFixtureList(); f; f = f->GetNext()) fixtures.push_back(f);
        std::reverse(fixtures.begin(), fixtures.end());
        for (b2Fixture* f : fixtures) {
            b2FixtureDef fd;
            fd.shape = f->GetShape();
            fd.density = f->GetDensity();
            fd.friction = f->GetFriction();
            fd.restitution = f->GetRestitution();
            fd.isSensor = f->IsSensor();
            fd.filter = f->GetFilterData();
            copy->CreateFixture(&fd);
        }
        b2MassData mass;
        b->GetMassData(&mass);
        copy->SetMassData(&mass);
    }
}

// The largest distance between the bodies of the two worlds, taken in creation order.
float LargestGap(b2World& a, b2World& b) {
    std::vector<b2Body*> x, y;
    for (b2Body* p = a.GetBodyList(); p; p = p->GetNext()) x.push_back(p);
    for (b2Body* p = b.GetBodyList(); p; p = p->GetNext()) y.push_back(p);
    if (x.size() != y.size()) return INFINITY;
    float gap = 0;
    for (size_t i = 0; i < x.size(); ++i) gap = std::max(gap, (x[i]->GetPosition() - y[i]->GetPosition()).Length());
    return gap;
}

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 600;
    tw::CRoomTW* room = StartBenchGame(PHYSICS_GAME);
    if (!room) return 2;
    tw::RoomPhysicsComponent* component = tw::GetRoomPhysicsComponent(room);
    if (!component || !component->world) return 2;
    tw::CPhysicsWorld& world = *component->world;

    if (!tw::CRoomTW::CreateInstance(room, kGroundObject, -1, 0, 960, 1, 1, 0)) return 2;
    std::vector<tw::CInstance*> boxes;
    for (int i = 0; i < kBoxes; ++i) {
        const float x = 40.0f + 30.0f * float(i % kColumns) + float(i / kColumns % 3) * 4.0f;
        const float y = 100.0f + 30.0f * float(i / kColumns);
        tw::CInstance* box = tw::CRoomTW::CreateInstance(room, kBoxObject, -1, x, y, 1, 1, 0);
        if (!box) return 2;
        boxes.push_back(box);
    }
    int bodies = world.world->GetBodyCount();
    if (bodies != kBoxes + 1) {
        std::printf("the room's world holds %d bodies, not %d\n", bodies, kBoxes + 1);
        return 2;
    }

    b2World bare(world.world->GetGravity());
    CopyBodies(*world.world, bare);
    const float step = 1.0f / 60.0f;
    const int32_t iterations = world.iterations;
    const double speed = tw::FrameTimer_GetSpeed();

    double ours = 0, theirs = 0;
    std::vector<double> ratios;
    for (int f = 0; f < frames; ++f) {
        double a = 0, b = 0;
        if (f % 2 == 0) {
            auto start = Clock::now();
            tw::StepRoomPhysics(room);
            a = Seconds(start);
            start = Clock::now();
            bare.Step(step, iterations, iterations);
            b = Seconds(start);
        } else {
            auto start = Clock::now();
            bare.Step(step, iterations, iterations);
            b = Seconds(start);
            start = Clock::now();
            tw::StepRoomPhysics(room);
            a = Seconds(start);
        }
        ours += a;
        theirs += b;
        ratios.push_back(a / b);
    }
    std::sort(ratios.begin(), ratios.end());

    const float gap = LargestGap(*world.world, bare);
    float lowest = 0;
    for (tw::CInstance* box : boxes) lowest = std::max(lowest, box->y);
    std::printf("%d boxes falling on a ground, %d frames at %.0f fps (steps of 1/60 s, %d iterations)\n", kBoxes, frames,
                speed, iterations);
    std::printf("%-44s %12s %12s %8s %8s\n", "", "room ms", "Box2D ms", "ratio", "target");
    std::printf("%-44s %12.2f %12.2f %7.2fx %7.2fx\n", "the room's update against b2World::Step", ours * 1e3,
                theirs * 1e3, ours / theirs, kTarget);
    std::printf("per frame: median ratio %.2fx, 90th percentile %.2fx; %.3f ms a frame in the room\n",
                ratios[ratios.size() / 2], ratios[ratios.size() * 9 / 10], ours * 1e3 / frames);
    std::printf("worlds apart by at most %g m; the lowest box at y %.1f px\n", gap, lowest);

    bool ok = true;
    if (!(gap < 1e-3f)) {
        std::printf("the two worlds part ways\n");
        ok = false;
    }
    if (ours / theirs > kTarget) ok = false;
    return ok ? 0 : 1;
}
