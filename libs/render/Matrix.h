// 4x4 single-precision matrices: row-major, points as row vectors (p' = p × M, translation in row 3),
// left-handed (a view looks along +z). A × B applies A first, then B.
#pragma once

#include <cstdint>

namespace tw {

struct Matrix4 {
    float m[16];  // element (r, c) at 4r + c
};

struct Float3 {
    float x, y, z;
};

struct Rotation2D {
    double angle;  // radians
    double m00, m01, m10, m11;
};

// Every builder writes all 16 elements. Angles are radians.
void Matrix_Identity(Matrix4& out);
void Matrix_Build(Matrix4& out, float x, float y, float z, float a, float b, float c, float xs, float ys, float zs);
void Matrix_BuildLookAt(Matrix4& out, const Float3& eye, const Float3& at, const Float3& up);
void Matrix_BuildLookAt2D(Matrix4& out, float x, float y, float z, float angle);
void Matrix_BuildPerspectiveFov(Matrix4& out, float fovY, float aspect, float zn, float zf);
void Matrix_BuildPerspective(Matrix4& out, float w, float h, float zn, float zf);
void Matrix_BuildOrtho(Matrix4& out, float w, float h, float zn, float zf);
void Matrix_BuildRotationZ(Matrix4& out, float angle);
// a = a × b; b must not be a.
void Matrix_Multiply(Matrix4& a, const Matrix4& b);
// m becomes its inverse; false (m unchanged) when the determinant is 0.
bool Matrix_Invert(Matrix4& m);
Rotation2D& Rotation2D_FromDegrees(Rotation2D& out, double degrees);

}  // namespace tw
