// Fixture descriptions: ids, shapes and their checks before the library sees them, and binding.
#include <box2d/b2_chain_shape.h>
#include <box2d/b2_circle_shape.h>
#include <box2d/b2_polygon_shape.h>

#include <cmath>
#include <functional>

#include "PhysicsTestSupport.h"

namespace tw::physicstest {
namespace {

using FixtureTest = PhysicsTest;

// The tests fill a fixture description with a shape and settings, bind it to an instance through
// the world, and then read the resulting Box2D body or the error raised. Setters take metres,
// while the Box helper and the room positions are in pixels, converted by the world's scale of
// 0.1. Some faults are reported while the shape is being built and others at BindFixture, and the
// refused binds are checked to leave no body behind. Descriptions live in a registry reached by
// id, so most tests push the id to `fixtures`, which the base class's destructor deletes.
TEST_F(FixtureTest, IdsCountUpAndAreNeverReused) {
    CPhysicsFixture* a = CreatePhysicsFixture();
    CPhysicsFixture* b = CreatePhysicsFixture();
    // The id is copied while the description still exists; the lines below delete it and go on
    // using the number.
    const int32_t first = a->id;
    EXPECT_EQ(b->id, first + 1);
    EXPECT_TRUE(DeletePhysicsFixture(first));
    EXPECT_FALSE(DeletePhysicsFixture(first));
    EXPECT_EQ(FindPhysicsFixture(first), nullptr);
    CPhysicsFixture* c = CreatePhysicsFixture();
    // `b` took first + 1, so the next id is first + 2 even though `first` has been free since its
    // deletion. Ids are compared relative to `first` because other tests in the same process also
    // draw from the counter.
    EXPECT_EQ(c->id, first + 2);
    EXPECT_EQ(FindPhysicsFixture(c->id), c);
    DeletePhysicsFixture(b->id);
    DeletePhysicsFixture(c->id);
}

TEST_F(FixtureTest, ANewDescriptionHasTheDefaults) {
    CPhysicsFixture* f = CreatePhysicsFixture();
    fixtures.push_back(f->id);
    EXPECT_EQ(f->Friction(), 0.2f);
    EXPECT_EQ(f->Density(), 0.0f);
    EXPECT_EQ(f->Restitution(), 0.0f);
    EXPECT_TRUE(f->awake);
    EXPECT_FALSE(f->kinematic);
    // These are the filter values Box2D itself starts with. Binding puts the world's collision
    // category bits in the bound fixture's filter, as the world tests show.
    EXPECT_EQ(f->def->filter.categoryBits, 1);
    EXPECT_EQ(f->def->filter.maskBits, 0xFFFF);
    EXPECT_EQ(f->ShapeKind(), kShapeNone);
    // The group is held in 16 signed bits, so 65535 (0xFFFF) reads back as -1.
    f->SetCollisionGroup(65535);
    EXPECT_EQ(f->CollisionGroup(), -1);
    // A negative friction is clamped to zero and raises no error here.
    f->SetFriction(-1.0f);
    EXPECT_EQ(f->Friction(), 0.0f);
}

TEST_F(FixtureTest, PolygonPointsMustRunClockwiseOnScreen) {
    CPhysicsFixture* f = CreatePhysicsFixture();
    fixtures.push_back(f->id);
    f->SetPolygonShape();
    // Right and then down: y grows downwards on screen, so this turn is clockwise. The cross
    // product of the edges (10, 0) and (0, 10) is +100.
    EXPECT_TRUE(f->AddPoint(0, 0));
    EXPECT_TRUE(f->AddPoint(10, 0));
    EXPECT_TRUE(f->AddPoint(10, 10));
    // Setting the shape again drops the earlier points, so one description can be refilled.
    f->SetPolygonShape();
    EXPECT_EQ(f->pointCount, 0);
    f->AddPoint(0, 0);
    f->AddPoint(10, 10);
    // The same corners in the other order: edges (10, 10) and (0, -10) have a cross product of
    // -100. Two points have no turn yet, so the third is the first that can show the wrong order.
    EXPECT_EQ(ErrorOf([&] { f->AddPoint(10, 0); }),
              "0:ERROR: The polygon shape for fixture " + std::to_string(f->id) +
                  " is concave or ordered anti-clockwise");
    // The error does not roll the point back, so the count is 3 and not 2.
    EXPECT_EQ(f->pointCount, 3) << "the point stays";
}

TEST_F(FixtureTest, APolygonTakesEightPointsAndRefusesTheNinth) {
    CPhysicsFixture* f = CreatePhysicsFixture();
    fixtures.push_back(f->id);
    f->SetPolygonShape();
    // Eight is Box2D's limit for polygon vertices. Rising angles run from (1, 0) towards (0, 1),
    // which is clockwise with y pointing down, and steps of 45 degrees keep the corners convex.
    for (int32_t i = 0; i < 8; ++i) {
        const double a = 2.0 * M_PI * i / 8.0;
        EXPECT_TRUE(f->AddPoint(static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a))));
    }
    // The full polygon is reported by the return value, and the count stays at 8.
    EXPECT_FALSE(f->AddPoint(0.5f, 0.5f));
    EXPECT_EQ(f->pointCount, 8);
}

TEST_F(FixtureTest, AChainGrowsByHalves) {
    CPhysicsFixture* f = CreatePhysicsFixture();
    fixtures.push_back(f->id);
    f->SetChainShape(false);
    // Starts with the capacity SetChainShape reserves; the loop below appends a value when the
    // capacity changes.
    std::vector<int32_t> capacities{f->pointCapacity};
    for (int32_t i = 0; i < 20; ++i) {
        ASSERT_TRUE(f->AddPoint(static_cast<float>(i), 0.0f));
        if (f->pointCapacity != capacities.back()) capacities.push_back(f->pointCapacity);
    }
    // Growth adds half of the current capacity: 8 + 4 = 12, 12 + 6 = 18, 18 + 9 = 27. The last
    // step is needed because 18 places cannot hold the 20 points.
    EXPECT_EQ(capacities, (std::vector<int32_t>{8, 12, 18, 27}));
}

TEST_F(FixtureTest, PointsNeedAShapeThatTakesThem) {
    CPhysicsFixture* f = CreatePhysicsFixture();
    fixtures.push_back(f->id);
    // With no shape set the call raises an error, whereas a circle or a box below just returns
    // false.
    EXPECT_EQ(ErrorOf([&] { f->AddPoint(1, 1); }), "0:physics_fixture_add_point called without shape having been set");
    f->SetCircleShape(1.0f);
    EXPECT_FALSE(f->AddPoint(1, 1));
    f->SetBoxShape(1.0f, 1.0f);
    EXPECT_FALSE(f->AddPoint(1, 1));
}

TEST_F(FixtureTest, BodyTypeFollowsDensityAndTheKinematicFlag) {
    struct Case {
        float density;
        bool kinematic;
        b2BodyType type;
    };
    // A positive density wins over the kinematic flag: 0.5 gives a dynamic body either way. The
    // flag decides between static and kinematic when the density is zero.
    const Case cases[] = {{0.0f, false, b2_staticBody}, {0.0f, true, b2_kinematicBody}, {0.5f, false, b2_dynamicBody},
                          {0.5f, true, b2_dynamicBody}};
    for (const Case& c : cases) {
        CPhysicsFixture* f = Box(8.0f, 8.0f, c.density);
        // Set before the bind, because the body's type is chosen when the first fixture is bound.
        f->kinematic = c.kinematic;
        CInstance* instance = Make(kCrate, 100.0f, 100.0f);
        EXPECT_EQ(world->BindFixture(f, instance, 0.0f, 0.0f, false), 0);
        EXPECT_EQ(BodyOf(instance)->GetType(), c.type) << c.density << " " << c.kinematic;
    }
}

TEST_F(FixtureTest, ASecondFixtureKeepsTheBodyTypeAndTakesTheNextIndex) {
    CInstance* instance = MakeBox(kCrate, 100.0f, 100.0f, 8.0f, 0.0f);
    CPhysicsFixture* heavy = Box(4.0f, 4.0f, 2.0f);
    // The result is the fixture's index on the body, so the second one gives 1. A density of 2
    // would make a new body dynamic, but this body became static with its first fixture of density
    // 0.
    EXPECT_EQ(world->BindFixture(heavy, instance, 0.0f, 0.0f, false), 1);
    EXPECT_EQ(BodyOf(instance)->GetType(), b2_staticBody);
}

TEST_F(FixtureTest, BindExtMovesTheShapeAndLeavesTheDescriptionAsItWas) {
    CPhysicsFixture* f = CreatePhysicsFixture();
    fixtures.push_back(f->id);
    f->SetCircleShape(0.5f);
    CInstance* instance = Make(kCrate, 100.0f, 100.0f);
    // The offset is in pixels: 10 * 0.1 moves the bound circle's centre by 1 metre, while the body
    // stays at 100 * 0.1 = 10.
    world->BindFixture(f, instance, 10.0f, 0.0f, false);
    const auto* placed = static_cast<const b2CircleShape*>(BodyOf(instance)->GetFixtureList()->GetShape());
    EXPECT_FLOAT_EQ(placed->m_p.x, 1.0f);
    EXPECT_FLOAT_EQ(placed->m_p.y, 0.0f);
    EXPECT_FLOAT_EQ(BodyOf(instance)->GetPosition().x, 10.0f);
    EXPECT_EQ(GetPhysicsBody(instance)->offsetX, 0.0f);
    // The description keeps its own circle at the origin, so a later bind would not start from an
    // already shifted shape.
    EXPECT_FLOAT_EQ(static_cast<const b2CircleShape*>(f->shape)->m_p.x, 0.0f);
}

TEST_F(FixtureTest, BindingErrorsNameTheObjectAndLeaveNoBody) {
    CInstance* instance = Make(kCrate, 100.0f, 100.0f);
    CPhysicsFixture* empty = CreatePhysicsFixture();
    fixtures.push_back(empty->id);
    EXPECT_EQ(ErrorOf([&] { world->BindFixture(empty, instance, 0, 0, false); }),
              "0:No fixture shape data present for obj_crate\n");
    CPhysicsFixture* two = CreatePhysicsFixture();
    fixtures.push_back(two->id);
    two->SetPolygonShape();
    two->AddPoint(0, 0);
    two->AddPoint(1, 0);
    // AddPoint accepts the first two points, since more may follow; the minimum of three can be
    // checked only when the polygon is bound.
    EXPECT_EQ(ErrorOf([&] { world->BindFixture(two, instance, 0, 0, false); }),
              "0:Too few vertices in polygon shape fixture for obj_crate");
    EXPECT_EQ(GetPhysicsBody(instance), nullptr);
    EXPECT_EQ(world->world->GetBodyCount(), 0);
}

// Shapes the library would end the process on are refused with an error first.
TEST_F(FixtureTest, BadShapesRaiseErrorsInsteadOfReachingTheLibrary) {
    struct Case {
        const char* name;
        std::function<void(CPhysicsFixture*)> build;
        const char* expected;  // the start of the error
    };
    const Case cases[] = {
        {"negative radius", [](CPhysicsFixture* f) { f->SetCircleShape(-1.0f); }, "0:physics_fixture_set_circle_shape"},
        {"NaN radius", [](CPhysicsFixture* f) { f->SetCircleShape(NAN); }, "0:physics_fixture_set_circle_shape"},
        {"zero half width", [](CPhysicsFixture* f) { f->SetBoxShape(0.0f, 1.0f); }, "0:physics_fixture_set_box_shape"},
        {"infinite half height", [](CPhysicsFixture* f) { f->SetBoxShape(1.0f, INFINITY); },
         "0:physics_fixture_set_box_shape"},
        {"edge of one point", [](CPhysicsFixture* f) { f->SetEdgeShape(1, 1, 1, 1); }, "0:physics_fixture_set_edge_shape"},
        {"NaN point", [](CPhysicsFixture* f) { f->SetPolygonShape(); f->AddPoint(NAN, 0); },
         "0:physics_fixture_add_point"},
        {"collinear polygon",
         [](CPhysicsFixture* f) {
             // Both edges lie on one line, so the cross product is 0 and the polygon has no area.
             f->SetPolygonShape();
             f->AddPoint(0, 0);
             f->AddPoint(1, 0);
             f->AddPoint(2, 0);
         },
         "0:The polygon shape for fixture"},
        {"polygon of one repeated point",
         [](CPhysicsFixture* f) {
             f->SetPolygonShape();
             for (int32_t i = 0; i < 3; ++i) f->AddPoint(1, 1);
         },
         "0:The polygon shape for fixture"},
        {"chain with a repeated point",
         [](CPhysicsFixture* f) {
             f->SetChainShape(false);
             f->AddPoint(0, 0);
             // The last two points coincide, which would make a segment of zero length.
             f->AddPoint(1, 0);
             f->AddPoint(1, 0);
         },
         "0:The chain shape for fixture"},
        {"loop of two points",
         [](CPhysicsFixture* f) {
             // Box2D needs at least three points to close a loop.
             f->SetChainShape(true);
             f->AddPoint(0, 0);
             f->AddPoint(1, 0);
         },
         "0:The chain shape for fixture"},
        {"a million chain points",
         [](CPhysicsFixture* f) {
             f->SetChainShape(false);
             // Whole numbers below 2^24 are exact as floats, so neighbouring points stay distinct
             // and the count is the sole fault.
             for (int32_t i = 0; i < 1000000; ++i) f->AddPoint(static_cast<float>(i), 0.0f);
         },
         "0:physics_fixture_add_point: a chain shape holds at most 100000 points"},
    };
    for (const Case& c : cases) {
        CPhysicsFixture* f = CreatePhysicsFixture();
        fixtures.push_back(f->id);
        CInstance* instance = Make(kCrate, 100.0f, 100.0f);
        // Building and binding share one call, so a case passes whichever of the two reports the
        // fault.
        const std::string raised = ErrorOf([&] {
            c.build(f);
            world->BindFixture(f, instance, 0, 0, false);
        });
        // rfind from position 0 is a prefix test, which allows for endings such as the fixture's
        // id.
        EXPECT_EQ(raised.rfind(c.expected, 0), 0u) << c.name << ": " << raised;
        EXPECT_EQ(GetPhysicsBody(instance), nullptr) << c.name;
    }
    EXPECT_EQ(world->world->GetBodyCount(), 0);
}

TEST_F(FixtureTest, ChainsAndLoopsBindAndCanBeBoundTwice) {
    for (bool loop : {false, true}) {
        CPhysicsFixture* f = CreatePhysicsFixture();
        fixtures.push_back(f->id);
        f->SetChainShape(loop);
        f->AddPoint(0, 0);
        f->AddPoint(1, 0);
        f->AddPoint(1, 1);
        // The second bind shows that the first did not use up the description's points.
        for (int32_t i = 0; i < 2; ++i) {
            CInstance* instance = Make(kCrate, 100.0f, 100.0f);
            EXPECT_EQ(world->BindFixture(f, instance, 0, 0, false), 0);
            const auto* chain = static_cast<const b2ChainShape*>(BodyOf(instance)->GetFixtureList()->GetShape());
            // A Box2D loop stores its first vertex again at the end, so three points become four.
            EXPECT_EQ(chain->m_count, loop ? 4 : 3);
        }
    }
}

TEST_F(FixtureTest, BindingWithANonPositiveScaleIsRefused) {
    CInstance* instance = Make(kCrate, 100.0f, 100.0f);
    // Made before the scale becomes zero, because Box multiplies the extents by the scale and
    // would ask for a box of no size.
    CPhysicsFixture* f = Box(1.0f, 1.0f, 1.0f);
    world->scale = 0.0f;
    EXPECT_EQ(ErrorOf([&] { world->BindFixture(f, instance, 0, 0, false); }).rfind("0:physics_fixture_bind", 0), 0u);
    world->scale = 0.1f;
    CInstance* bound = MakeBox(kCrate, 50.0f, 60.0f, 4.0f, 1.0f);
    world->scale = 0.0f;
    world->Update(60, false);
    EXPECT_EQ(bound->x, 50.0f) << "no write-back without a usable scale";
    world->scale = 0.1f;
}

}  // namespace
}  // namespace tw::physicstest
