/*
 * Checks the matrix builders, multiplication, inversion and the 2D rotation against values worked
 * out by hand. Matrices hold 16 floats row by row and act on row vectors, so the translation sits
 * in elements 12 to 14 and the left factor of a product applies first. Where exact results can be
 * expected the comparison is exact; angles and inverses get a tolerance.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render/Matrix.h"

namespace tw {
namespace {

Matrix4 Identity() {
    Matrix4 m;
    Matrix_Identity(m);
    return m;
}

// Prefilled so that an element a builder forgets to write keeps the fill and fails the comparison.
Matrix4 Filled(float fill) {
    Matrix4 m;
    for (float& f : m.m) f = fill;
    return m;
}

// Takes the expected values row by row; a tolerance of 0 asks for exact equality.
void ExpectMatrix(const Matrix4& m, std::initializer_list<float> expected, float tolerance = 0.0f) {
    int i = 0;
    for (float e : expected) {
        if (tolerance == 0.0f)
            EXPECT_EQ(m.m[i], e) << "element " << i;
        else
            EXPECT_NEAR(m.m[i], e, tolerance) << "element " << i;
        ++i;
    }
}

// Row-vector transform of a point (x, y, z, 1).
void Transform(const Matrix4& m, float x, float y, float z, float out[3]) {
    // Computes x, y and z only, without w or a division by it, so it suits affine matrices but not
    // perspective ones.
    for (int j = 0; j < 3; ++j) out[j] = x * m.m[j] + y * m.m[4 + j] + z * m.m[8 + j] + m.m[12 + j];
}

TEST(MatrixTest, BuildFromTranslationRotationAndScale) {
    Matrix4 m = Filled(7.0f);
    Matrix_Build(m, 0, 0, 0, 0, 0, 0, 1, 1, 1);
    ExpectMatrix(m, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});

    // The translation stays 5, 6, 7 under a scale of 2, 3, 4, so it is applied after the scale.
    Matrix_Build(m, 5, 6, 7, 0, 0, 0, 2, 3, 4);
    ExpectMatrix(m, {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 5, 6, 7, 1});

    // A quarter turn about z carries the x axis to (0, 1, 0) (row 0 = (cc, sc, 0)).
    Matrix_Build(m, 0, 0, 0, 0, 0, static_cast<float>(M_PI / 2), 1, 1, 1);
    float p[3];
    Transform(m, 1, 0, 0, p);
    EXPECT_NEAR(p[0], 0.0f, 1e-6f);
    EXPECT_NEAR(p[1], 1.0f, 1e-6f);
    // Columns carry the scale of their axis.
    Matrix_Build(m, 0, 0, 0, 0.3f, 0.4f, 0.5f, 2, 1, 1);
    Matrix4 unscaled;
    Matrix_Build(unscaled, 0, 0, 0, 0.3f, 0.4f, 0.5f, 1, 1, 1);
    // Scaling x doubles m[0], m[4] and m[8] and leaves column 1 alone: the scale acts after the
    // rotation, along the fixed axes.
    for (int r = 0; r < 3; ++r) {
        EXPECT_FLOAT_EQ(m.m[4 * r], 2.0f * unscaled.m[4 * r]);
        EXPECT_FLOAT_EQ(m.m[4 * r + 1], unscaled.m[4 * r + 1]);
    }
}

TEST(MatrixTest, LookAt) {
    Matrix4 m = Filled(7.0f);
    // The view looks along +z: the eye at z = -10 lands at 0 and the origin at depth 10, which is
    // m[14].
    Matrix_BuildLookAt(m, {0, 0, -10}, {0, 0, 0}, {0, 1, 0});
    ExpectMatrix(m, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 10, 1});

    // The 2D form looks from (x, y, z) at (x, y, 0): the point under the eye lands on the axis.
    Matrix_BuildLookAt2D(m, 100, 50, -16000, 0);
    float p[3];
    Transform(m, 100, 50, 0, p);
    EXPECT_NEAR(p[0], 0.0f, 1e-3f);
    EXPECT_NEAR(p[1], 0.0f, 1e-3f);
    EXPECT_NEAR(p[2], 16000.0f, 1e-2f);

    // A zero-length direction stays zero instead of turning into NaN.
    Matrix_BuildLookAt(m, {1, 2, 3}, {1, 2, 3}, {0, 1, 0});
    for (float f : m.m) EXPECT_FALSE(std::isnan(f));
}

// Degenerate sizes give the identity; a NaN is not degenerate and propagates.
TEST(MatrixTest, ProjectionsTable) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        // The four builders share this signature, but for the field-of-view one a and b are the
        // angle and the aspect ratio, not a width and a height.
        void (*build)(Matrix4&, float, float, float, float);
        float a, b, zn, zf;
        bool identity;
    } cases[] = {
        {"ortho w 0", Matrix_BuildOrtho, 0, 10, 1, 2, true},
        {"ortho h 0", Matrix_BuildOrtho, 10, 0, 1, 2, true},
        {"ortho zn = zf", Matrix_BuildOrtho, 10, 10, 2, 2, true},
        {"perspective zn = zf", Matrix_BuildPerspective, 10, 10, 5, 5, true},
        {"perspective w 0", Matrix_BuildPerspective, 0, 10, 1, 5, true},
        {"fov 0", Matrix_BuildPerspectiveFov, 0, 1, 1, 5, true},
        {"aspect 0", Matrix_BuildPerspectiveFov, 1, 0, 1, 5, true},
        {"ortho NaN", Matrix_BuildOrtho, nan, 10, 1, 2, false},
        {"perspective NaN", Matrix_BuildPerspective, 10, 10, nan, 5, false},
    };
    for (const Case& c : cases) {
        Matrix4 m = Filled(7.0f);
        c.build(m, c.a, c.b, c.zn, c.zf);
        if (c.identity) {
            Matrix4 id = Identity();
            for (int i = 0; i < 16; ++i) EXPECT_EQ(m.m[i], id.m[i]) << c.name << " element " << i;
        } else {
            bool anyNan = false;
            for (float f : m.m) anyNan = anyNan || std::isnan(f);
            EXPECT_TRUE(anyNan) << c.name;
        }
    }

    Matrix4 m = Filled(7.0f);
    // Depth runs from 0 to 1: z = 1 gives 1/32000 - 1/32000 = 0, and z = 32001 gives 32001/32000 -
    // 1/32000 = 1.
    Matrix_BuildOrtho(m, 640, 480, 1, 32001);
    ExpectMatrix(m, {2.0f / 640, 0, 0, 0, 0, 2.0f / 480, 0, 0, 0, 0, 1.0f / 32000, 0, 0, 0, 1.0f / -32000, 1});
    // Element 11 copies z into w for the division. At z = 1 the depth is (1.5 - 1.5) / 1 = 0, at z
    // = 3 it is (4.5 - 1.5) / 3 = 1.
    Matrix_BuildPerspective(m, 2, 4, 1, 3);
    ExpectMatrix(m, {1, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1.5f, 1, 0, 0, -1.5f, 0});
    // Half of the quarter turn has a tangent of 1, so m[5] is 1 and m[0] is 1 divided by the
    // aspect 2. The tolerance covers the rounded pi.
    Matrix_BuildPerspectiveFov(m, static_cast<float>(M_PI / 2), 2, 1, 3);
    ExpectMatrix(m, {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.5f, 1, 0, 0, -1.5f, 0}, 1e-6f);
}

TEST(MatrixTest, RotationZ) {
    Matrix4 m = Filled(7.0f);
    Matrix_BuildRotationZ(m, static_cast<float>(M_PI / 2));
    float p[3];
    Transform(m, 1, 0, 0, p);
    EXPECT_NEAR(p[0], 0.0f, 1e-6f);
    // The opposite direction to Matrix_Build, which carries the x axis to +1 for the same angle;
    // the two are not interchangeable.
    EXPECT_NEAR(p[1], -1.0f, 1e-6f);
    EXPECT_EQ(p[2], 0.0f);
    EXPECT_EQ(m.m[10], 1.0f);
    EXPECT_EQ(m.m[15], 1.0f);
    EXPECT_EQ(m.m[12], 0.0f);
}

// The product replaces the first argument, and for row vectors that argument's transform comes
// first.
TEST(MatrixTest, MultiplyOrder) {
    Matrix4 a;
    Matrix_Build(a, 1, 2, 3, 0.1f, 0.2f, 0.3f, 1, 2, 3);
    Matrix4 before = a;
    Matrix_Multiply(a, Identity());
    for (int i = 0; i < 16; ++i) EXPECT_EQ(a.m[i], before.m[i]);

    // Translation then scale: the translation is scaled too.
    Matrix4 t, s;
    Matrix_Build(t, 10, 20, 30, 0, 0, 0, 1, 1, 1);
    Matrix_Build(s, 0, 0, 0, 0, 0, 0, 2, 3, 4);
    Matrix_Multiply(t, s);
    // The offsets become 10 * 2, 20 * 3 and 30 * 4.
    ExpectMatrix(t, {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 20, 60, 120, 1});
}

TEST(MatrixTest, Invert) {
    Matrix4 m;
    Matrix_Build(m, 1, 2, 3, 0.1f, 0.2f, 0.3f, 1, 2, 3);
    Matrix4 original = m;
    // Inverts in place, so the original is kept aside for the product.
    ASSERT_TRUE(Matrix_Invert(m));
    Matrix4 product = original;
    Matrix_Multiply(product, m);
    ExpectMatrix(product, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 1e-5f);
    ASSERT_TRUE(Matrix_Invert(m));
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(m.m[i], original.m[i], 1e-5f) << i;

    Matrix4 singular = original;
    for (int c = 0; c < 4; ++c) singular.m[4 + c] = 0.0f;  // a zero row
    Matrix4 kept = singular;
    // With a zero row the determinant is 0: the call returns false and leaves the matrix
    // untouched.
    EXPECT_FALSE(Matrix_Invert(singular));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(singular.m[i], kept.m[i]);

    Matrix4 withNan = Identity();
    withNan.m[0] = std::numeric_limits<float>::quiet_NaN();
    // A NaN does not count as singular. The call returns true and the NaN spreads to other
    // elements, so true does not promise finite numbers.
    EXPECT_TRUE(Matrix_Invert(withNan));
    EXPECT_TRUE(std::isnan(withNan.m[5]));
}

TEST(MatrixTest, Rotation2DFromDegrees) {
    Rotation2D r;
    // Returns its own argument, and stores the angle in radians.
    Rotation2D& back = Rotation2D_FromDegrees(r, 90.0);
    EXPECT_EQ(&back, &r);
    EXPECT_DOUBLE_EQ(r.angle, M_PI / 2);
    EXPECT_NEAR(r.m00, 0.0, 1e-15);
    // The sine is negated in m01 and positive in m10. The cosine of the rounded pi / 2 is not
    // exactly 0, hence the small tolerance on the diagonal.
    EXPECT_DOUBLE_EQ(r.m01, -1.0);
    EXPECT_DOUBLE_EQ(r.m10, 1.0);
    EXPECT_NEAR(r.m11, 0.0, 1e-15);
}

}  // namespace
}  // namespace tw
