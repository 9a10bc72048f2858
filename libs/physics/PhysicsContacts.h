// The contacts a world collects while it steps: one record per fixture pair and update, holding
// every manifold the library reported for the pair (at most 8).
#pragma once

#include <box2d/b2_collision.h>

#include <cstdint>

class b2Fixture;

namespace tw {

struct ContactRecord {
    static constexpr int32_t kMaxManifolds = 8;
    int32_t manifoldCount = 0;
    b2Fixture* fixtureA = nullptr;  // null once the fixture was removed
    b2Fixture* fixtureB = nullptr;
    b2Manifold manifolds[kMaxManifolds];
    b2WorldManifold worldManifolds[kMaxManifolds];

    // Drops the manifold with a log line when the record is full.
    void AddManifold(const b2Manifold& manifold, const b2WorldManifold& worldManifold);
    int32_t PointCount() const;
};

}  // namespace tw
