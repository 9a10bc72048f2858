/*
 * Builds view, projection and world matrices, multiplies and inverts them, and sets up a 2D
 * rotation. The functions keep no state: each writes into a matrix the caller owns. The projection
 * builders map depth to 0 at the near plane and 1 at the far plane, and they fall back to the
 * identity when a size or the depth range is zero, which avoids a division by zero.
 * Matrix_Multiply and Matrix_Invert work in place and compute from copies.
 */
#include "render/Matrix.h"

#include <cmath>
#include <cstring>

namespace tw {

namespace {

void Normalise(Float3& v) {
    float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (len == 0.0f) return;  // a zero-length vector stays as it is
    v.x /= len;
    v.y /= len;
    v.z /= len;
}

// The order of the operands matters: x cross y gives +z, and swapping them flips the sign.
// Matrix_BuildLookAt relies on this for its left-handed axes.
Float3 Cross(const Float3& a, const Float3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float Dot(const Float3& a, const Float3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

void Zero(Matrix4& out) { std::memset(out.m, 0, sizeof(out.m)); }

}  // namespace

void Matrix_Identity(Matrix4& out) {
    Zero(out);
    out.m[0] = out.m[5] = out.m[10] = out.m[15] = 1.0f;
}

// Rotates about y by b, then about x by a, then about z by c. Each scale multiplies a whole
// column, so it acts after the rotation, and the translation in row 3 is not scaled. With c = 90
// degrees and a = b = 0, the point (1, 0, 0) lands at (x, y + ys, z).
void Matrix_Build(Matrix4& out, float x, float y, float z, float a, float b, float c, float xs, float ys, float zs) {
    float sa = std::sin(a), ca = std::cos(a);
    float sb = std::sin(b), cb = std::cos(b);
    float sc = std::sin(c), cc = std::cos(c);
    float* m = out.m;
    m[0] = (cb * cc - sa * sb * sc) * xs;
    m[1] = (cb * sc + sa * sb * cc) * ys;
    m[2] = -sb * ca * zs;
    m[3] = 0.0f;
    m[4] = -sc * ca * xs;
    m[5] = cc * ca * ys;
    m[6] = sa * zs;
    m[7] = 0.0f;
    m[8] = (sb * cc + cb * sa * sc) * xs;
    m[9] = (sb * sc - cb * sa * cc) * ys;
    m[10] = ca * cb * zs;
    m[11] = 0.0f;
    m[12] = x;
    m[13] = y;
    m[14] = z;
    m[15] = 1.0f;
}

// The axes go into the columns, which inverts the camera's rotation, and the negated dot products
// move the eye to the origin. The eye must differ from the target and up must not be parallel to
// the view: otherwise a cross product or the forward vector is zero, its column stays zero and the
// matrix has no inverse.
void Matrix_BuildLookAt(Matrix4& out, const Float3& eye, const Float3& at, const Float3& up) {
    Float3 f{at.x - eye.x, at.y - eye.y, at.z - eye.z};
    Normalise(f);
    Float3 u0 = up;
    Normalise(u0);
    Float3 r = Cross(u0, f);
    Normalise(r);
    Float3 u = Cross(f, r);
    Normalise(u);
    float* m = out.m;
    m[0] = r.x, m[1] = u.x, m[2] = f.x, m[3] = 0.0f;
    m[4] = r.y, m[5] = u.y, m[6] = f.y, m[7] = 0.0f;
    m[8] = r.z, m[9] = u.z, m[10] = f.z, m[11] = 0.0f;
    m[12] = -Dot(r, eye), m[13] = -Dot(u, eye), m[14] = -Dot(f, eye), m[15] = 1.0f;
}

// Looks straight at the z = 0 plane, so z must not be 0. A negative z looks along +z, and at angle
// 0 up is +y.
void Matrix_BuildLookAt2D(Matrix4& out, float x, float y, float z, float angle) {
    Matrix_BuildLookAt(out, Float3{x, y, z}, Float3{x, y, 0.0f}, Float3{std::sin(angle), std::cos(angle), 0.0f});
}

void Matrix_BuildPerspectiveFov(Matrix4& out, float fovY, float aspect, float zn, float zf) {
    if (fovY == 0.0f || aspect == 0.0f || zf - zn == 0.0f) {
        Matrix_Identity(out);
        return;
    }
    // A 90-degree field of view gives 1 / tan(45 degrees) = 1. With aspect 2, xscale is then 0.5.
    float yscale = 1.0f / std::tan(fovY * 0.5f);
    float xscale = yscale / aspect;
    Zero(out);
    out.m[0] = xscale;
    out.m[5] = yscale;
    out.m[10] = zf / (zf - zn);
    // Copies z into w for the perspective divide. With zn = 1 and zf = 101, elements 10 and 14 are
    // 1.01 and -1.01: z = 1 gives 0, and z = 101 gives 101 / 101 = 1.
    out.m[11] = 1.0f;
    out.m[14] = -zn * zf / (zf - zn);
}

void Matrix_BuildPerspective(Matrix4& out, float w, float h, float zn, float zf) {
    if (w == 0.0f || h == 0.0f || zf - zn == 0.0f) {
        Matrix_Identity(out);
        return;
    }
    Zero(out);
    // w and h measure the view at the near plane: x = w / 2 at z = zn gives zn, and dividing by w
    // = zn yields 1.
    out.m[0] = 2.0f * zn / w;
    out.m[5] = 2.0f * zn / h;
    out.m[10] = zf / (zf - zn);
    out.m[11] = 1.0f;
    out.m[14] = -zn * zf / (zf - zn);
}

void Matrix_BuildOrtho(Matrix4& out, float w, float h, float zn, float zf) {
    if (w == 0.0f || h == 0.0f || zf - zn == 0.0f) {
        Matrix_Identity(out);
        return;
    }
    Zero(out);
    out.m[0] = 2.0f / w;
    out.m[5] = 2.0f / h;
    out.m[10] = 1.0f / (zf - zn);
    // Shifts zn to depth 0. Element 15 keeps w at 1, so there is no perspective divide.
    out.m[14] = zn / (zn - zf);
    out.m[15] = 1.0f;
}

// A positive angle turns the opposite way from c in Matrix_Build: at 90 degrees (1, 0, 0) goes to
// (0, -1, 0).
void Matrix_BuildRotationZ(Matrix4& out, float angle) {
    float s = std::sin(angle), c = std::cos(angle);
    Zero(out);
    out.m[0] = c;
    out.m[1] = -s;
    out.m[4] = s;
    out.m[5] = c;
    out.m[10] = 1.0f;
    out.m[15] = 1.0f;
}

void Matrix_Multiply(Matrix4& a, const Matrix4& b) {
    float s[16];
    // The loop overwrites a while later columns still need its old rows, so they are read from
    // this copy.
    std::memcpy(s, a.m, sizeof(s));
    const float* q = b.m;
    for (int i = 0; i < 4; ++i) {
        const float* row = s + 4 * i;
        for (int j = 0; j < 4; ++j)
            a.m[4 * i + j] = ((row[0] * q[j] + row[1] * q[4 + j]) + row[2] * q[8 + j]) + row[3] * q[12 + j];
    }
}

bool Matrix_Invert(Matrix4& mat) {
    const float* m = mat.m;
    float inv[16];
    // inv collects the transposed cofactors. It is separate from mat because each element needs
    // the untouched input.
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    // The test is for exactly 0, so a nearly singular matrix is still inverted and can give very
    // large values.
    if (det == 0.0f) return false;
    float r = 1.0f / det;
    for (int i = 0; i < 16; ++i) mat.m[i] = inv[i] * r;
    return true;
}

Rotation2D& Rotation2D_FromDegrees(Rotation2D& out, double degrees) {
    // The factor is pi / 180. For 90 degrees the elements are about 0, -1, 1, 0.
    out.angle = degrees * 0.017453292519943295;
    double c = std::cos(out.angle), s = std::sin(out.angle);
    out.m00 = c;
    out.m01 = -s;
    out.m10 = s;
    out.m11 = c;
    return out;
}

}  // namespace tw
