// Bones: local transform -> world transform through the parent, by the bone's inherit mode, and
// back (the applied values a constraint's world change amounts to).
#include <cmath>

#include "skeleton/BonePose.h"
#include "skeleton/SkeletonKit.h"

namespace {

bool bonePoseYDown = false;

float bonePoseCosDeg(float degrees) { return std::cos(degrees * kitpose::kDegRad); }
float bonePoseSinDeg(float degrees) { return std::sin(degrees * kitpose::kDegRad); }

// 2x2 inverse times a column; false when the matrix is singular.
bool bonePoseSolve(float a, float b, float c, float d, float x, float y, float* outX, float* outY) {
    const float det = a * d - b * c;
    if (det == 0) return false;
    *outX = (x * d - y * b) / det;
    *outY = (y * a - x * c) / det;
    return true;
}

// Splits a local 2x2 matrix (columns: the x axis (ra, rc), the y axis (rb, rd)) into rotation,
// scales and y shear, with no x shear. A reflected matrix keeps its y axis reversed by a negative
// y scale, so the shear stays small.
void bonePoseDecompose(spBone* bone, float ra, float rb, float rc, float rd) {
    bone->ashearX = 0;
    bone->ascaleX = std::sqrt(ra * ra + rc * rc);
    const float lengthY = std::sqrt(rb * rb + rd * rd);
    if (bone->ascaleX > 0.0001f) {
        const float sign = ra * rd - rb * rc < 0 ? -1.0f : 1.0f;
        bone->arotation = std::atan2(rc, ra) * kitpose::kRadDeg;
        bone->ascaleY = lengthY * sign;
        bone->ashearY = kitpose::Wrap180(std::atan2(rd * sign, rb * sign) * kitpose::kRadDeg - bone->arotation - 90);
    } else {
        bone->ascaleX = 0;
        bone->ascaleY = lengthY;
        bone->ashearY = 0;
        bone->arotation = std::atan2(rd, rb) * kitpose::kRadDeg - 90;
    }
}

}  // namespace

namespace kitpose {

ParentFrame FrameOf(const spBone* bone) {
    ParentFrame frame;
    if (const spBone* parent = bone->parent) {
        frame.a = parent->a, frame.b = parent->b, frame.c = parent->c, frame.d = parent->d;
        frame.worldX = parent->worldX, frame.worldY = parent->worldY;
    } else {
        frame.a = SkeletonScaleX(bone->skeleton);
        frame.d = SkeletonScaleY(bone->skeleton);
        if (bone->skeleton) frame.worldX = bone->skeleton->x, frame.worldY = bone->skeleton->y;
    }
    return frame;
}

float SkeletonScaleX(const spSkeleton* skeleton) { return skeleton ? skeleton->scaleX : 1.0f; }

float SkeletonScaleY(const spSkeleton* skeleton) {
    const float scaleY = skeleton ? skeleton->scaleY : 1.0f;
    return bonePoseYDown ? -scaleY : scaleY;
}

void UpdateFromApplied(spBone* bone) {
    spBone_updateWorldTransformWith(bone, bone->ax, bone->ay, bone->arotation, bone->ascaleX, bone->ascaleY,
                                    bone->ashearX, bone->ashearY);
}

}  // namespace kitpose

void spBone_setYDown(int yDown) { bonePoseYDown = yDown != 0; }
int spBone_isYDown() { return bonePoseYDown ? 1 : 0; }

void spBone_setToSetupPose(spBone* bone) {
    const spBoneData* data = bone->data;
    bone->x = data->x, bone->y = data->y, bone->rotation = data->rotation;
    bone->scaleX = data->scaleX, bone->scaleY = data->scaleY;
    bone->shearX = data->shearX, bone->shearY = data->shearY;
}

void spBone_updateWorldTransform(spBone* bone) {
    spBone_updateWorldTransformWith(bone, bone->x, bone->y, bone->rotation, bone->scaleX, bone->scaleY, bone->shearX,
                                    bone->shearY);
}

// A root bone behaves as the child, in the normal mode, of a frame that is the skeleton's scale
// (y negated when y points down) placed at the skeleton's position.
void spBone_updateWorldTransformWith(spBone* bone, float x, float y, float rotation, float scaleX, float scaleY,
                                     float shearX, float shearY) {
    bone->ax = x, bone->ay = y, bone->arotation = rotation, bone->ascaleX = scaleX, bone->ascaleY = scaleY;
    bone->ashearX = shearX, bone->ashearY = shearY;

    const kitpose::ParentFrame p = kitpose::FrameOf(bone);
    bone->worldX = p.a * x + p.b * y + p.worldX;
    bone->worldY = p.c * x + p.d * y + p.worldY;

    const spTransformMode mode = bone->parent ? bone->data->transformMode : SP_TRANSFORMMODE_NORMAL;
    const float sx = kitpose::SkeletonScaleX(bone->skeleton), sy = kitpose::SkeletonScaleY(bone->skeleton);
    switch (mode) {
        case SP_TRANSFORMMODE_NORMAL: {
            const float la = bonePoseCosDeg(rotation + shearX) * scaleX;
            const float lb = bonePoseCosDeg(rotation + 90 + shearY) * scaleY;
            const float lc = bonePoseSinDeg(rotation + shearX) * scaleX;
            const float ld = bonePoseSinDeg(rotation + 90 + shearY) * scaleY;
            bone->a = p.a * la + p.b * lc;
            bone->b = p.a * lb + p.b * ld;
            bone->c = p.c * la + p.d * lc;
            bone->d = p.c * lb + p.d * ld;
            return;
        }
        case SP_TRANSFORMMODE_ONLYTRANSLATION: {
            bone->a = bonePoseCosDeg(rotation + shearX) * scaleX;
            bone->b = bonePoseCosDeg(rotation + 90 + shearY) * scaleY;
            bone->c = bonePoseSinDeg(rotation + shearX) * scaleX;
            bone->d = bonePoseSinDeg(rotation + 90 + shearY) * scaleY;
            break;
        }
        case SP_TRANSFORMMODE_NOROTATIONORREFLECTION: {
            // The parent's axes with its rotation taken out: its x axis turned onto +x, its y axis
            // perpendicular with the length that keeps the parent's area.
            const kitpose::ParentFrame m = kitpose::NoRotationFrame(p, sx, sy);
            const float rx = rotation + shearX - m.rotation, ry = rotation + shearY - m.rotation + 90;
            const float la = bonePoseCosDeg(rx) * scaleX, lb = bonePoseCosDeg(ry) * scaleY;
            const float lc = bonePoseSinDeg(rx) * scaleX, ld = bonePoseSinDeg(ry) * scaleY;
            bone->a = m.a * la + m.b * lc;
            bone->b = m.a * lb + m.b * ld;
            bone->c = m.c * la + m.d * lc;
            bone->d = m.c * lb + m.d * ld;
            break;
        }
        case SP_TRANSFORMMODE_NOSCALE:
        case SP_TRANSFORMMODE_NOSCALEORREFLECTION: {
            // The bone's direction through the parent, made unit length; its y axis at a right
            // angle, flipped when the parent reflects (noScale only).
            const kitpose::ParentFrame z = kitpose::NoScaleFrame(p, sx, sy, rotation, mode == SP_TRANSFORMMODE_NOSCALE);
            const float la = bonePoseCosDeg(shearX) * scaleX, lb = bonePoseCosDeg(90 + shearY) * scaleY;
            const float lc = bonePoseSinDeg(shearX) * scaleX, ld = bonePoseSinDeg(90 + shearY) * scaleY;
            bone->a = z.a * la + z.b * lc;
            bone->b = z.a * lb + z.b * ld;
            bone->c = z.c * la + z.d * lc;
            bone->d = z.c * lb + z.d * ld;
            break;
        }
    }
    bone->a *= sx;
    bone->b *= sx;
    bone->c *= sy;
    bone->d *= sy;
}

namespace kitpose {

ParentFrame NoRotationFrame(const ParentFrame& p, float sx, float sy) {
    ParentFrame m;
    float pa = p.a, pc = p.c;
    float s = pa * pa + pc * pc;
    if (s > 0.0001f) {
        s = std::fabs(p.a * p.d - p.b * p.c) / s;
        pa /= sx;
        pc /= sy;
        m.a = pa, m.c = pc;
        m.b = -pc * s;
        m.d = pa * s;
        m.rotation = std::atan2(pc, pa) * kRadDeg;
    } else {
        m.a = 0, m.c = 0;
        m.b = -p.b, m.d = p.d;  // only the y axis is left
        m.rotation = 90 - std::atan2(p.d, p.b) * kRadDeg;
    }
    return m;
}

ParentFrame NoScaleFrame(const ParentFrame& p, float sx, float sy, float rotation, bool keepReflection) {
    const float cosine = bonePoseCosDeg(rotation), sine = bonePoseSinDeg(rotation);
    float za = (p.a * cosine + p.b * sine) / sx;
    float zc = (p.c * cosine + p.d * sine) / sy;
    float s = std::sqrt(za * za + zc * zc);
    if (s > 0.00001f) s = 1 / s;
    za *= s;
    zc *= s;
    s = std::sqrt(za * za + zc * zc);
    if (keepReflection && ((p.a * p.d - p.b * p.c < 0) != ((sx < 0) != (sy < 0)))) s = -s;
    ParentFrame z;
    z.a = za, z.c = zc;
    z.b = -zc * s;  // the x axis turned a quarter, times s
    z.d = za * s;
    return z;
}

}  // namespace kitpose

// The inverse of spBone_updateWorldTransformWith for the bone's own inherit mode: the applied
// values that give the current world transform.
void spBone_updateAppliedTransform(spBone* bone) {
    const kitpose::ParentFrame p = kitpose::FrameOf(bone);
    const float sx = kitpose::SkeletonScaleX(bone->skeleton), sy = kitpose::SkeletonScaleY(bone->skeleton);
    float lx = 0, ly = 0;
    if (bonePoseSolve(p.a, p.b, p.c, p.d, bone->worldX - p.worldX, bone->worldY - p.worldY, &lx, &ly)) {
        bone->ax = lx, bone->ay = ly;
    }
    const spTransformMode mode = bone->parent ? bone->data->transformMode : SP_TRANSFORMMODE_NORMAL;
    // The world axes without the skeleton's scale (every mode but normal applies it last).
    const float wa = bone->a / sx, wb = bone->b / sx, wc = bone->c / sy, wd = bone->d / sy;
    switch (mode) {
        case SP_TRANSFORMMODE_NORMAL: {
            const float det = p.a * p.d - p.b * p.c;
            if (det == 0) return;
            const float ia = p.d / det, ib = p.b / det, ic = p.c / det, id = p.a / det;
            bonePoseDecompose(bone, ia * bone->a - ib * bone->c, ia * bone->b - ib * bone->d, id * bone->c - ic * bone->a,
                              id * bone->d - ic * bone->b);
            return;
        }
        case SP_TRANSFORMMODE_ONLYTRANSLATION:
            bonePoseDecompose(bone, wa, wb, wc, wd);
            return;
        case SP_TRANSFORMMODE_NOROTATIONORREFLECTION: {
            const kitpose::ParentFrame m = kitpose::NoRotationFrame(p, sx, sy);
            const float det = m.a * m.d - m.b * m.c;
            if (det == 0) return;
            const float ia = m.d / det, ib = m.b / det, ic = m.c / det, id = m.a / det;
            bonePoseDecompose(bone, ia * wa - ib * wc, ia * wb - ib * wd, id * wc - ic * wa, id * wd - ic * wb);
            bone->arotation += m.rotation;
            return;
        }
        case SP_TRANSFORMMODE_NOSCALE:
        case SP_TRANSFORMMODE_NOSCALEORREFLECTION: {
            // The world x axis's direction fixes the local rotation: the angle whose direction
            // through the parent points that way. What is left is scale and shear.
            float dirX = 0, dirY = 0;
            const float worldRotation = std::atan2(wc, wa);
            if (!bonePoseSolve(p.a, p.b, p.c, p.d, std::cos(worldRotation) * sx, std::sin(worldRotation) * sy, &dirX,
                               &dirY)) {
                return;
            }
            const float rotation = std::atan2(dirY, dirX) * kitpose::kRadDeg;
            const kitpose::ParentFrame z = kitpose::NoScaleFrame(p, sx, sy, rotation, mode == SP_TRANSFORMMODE_NOSCALE);
            const float det = z.a * z.d - z.b * z.c;
            if (det == 0) return;
            const float ia = z.d / det, ib = z.b / det, ic = z.c / det, id = z.a / det;
            bonePoseDecompose(bone, ia * wa - ib * wc, ia * wb - ib * wd, id * wc - ic * wa, id * wd - ic * wb);
            // The decomposition's rotation is the x shear here; keep the y axis where it was.
            bone->ashearX = bone->arotation;
            bone->ashearY += bone->arotation;
            bone->arotation = rotation;
            return;
        }
    }
}

float spBone_getWorldRotationX(const spBone* bone) { return std::atan2(bone->c, bone->a) * kitpose::kRadDeg; }
float spBone_getWorldRotationY(const spBone* bone) { return std::atan2(bone->d, bone->b) * kitpose::kRadDeg; }
float spBone_getWorldScaleX(const spBone* bone) { return std::sqrt(bone->a * bone->a + bone->c * bone->c); }
float spBone_getWorldScaleY(const spBone* bone) { return std::sqrt(bone->b * bone->b + bone->d * bone->d); }

void spBone_worldToLocal(const spBone* bone, float worldX, float worldY, float* localX, float* localY) {
    float x = 0, y = 0;
    bonePoseSolve(bone->a, bone->b, bone->c, bone->d, worldX - bone->worldX, worldY - bone->worldY, &x, &y);
    *localX = x;
    *localY = y;
}

void spBone_localToWorld(const spBone* bone, float localX, float localY, float* worldX, float* worldY) {
    *worldX = localX * bone->a + localY * bone->b + bone->worldX;
    *worldY = localX * bone->c + localY * bone->d + bone->worldY;
}

// A world direction as a rotation value for the bone: its own rotation plus the direction's angle
// from the bone's x axis, measured in the bone's frame (exact for bones without non-uniform scale
// or shear, and always the inverse of spBone_localToWorldRotation).
float spBone_worldToLocalRotation(const spBone* bone, float worldRotation) {
    float x = 0, y = 0;
    if (!bonePoseSolve(bone->a, bone->b, bone->c, bone->d, bonePoseCosDeg(worldRotation), bonePoseSinDeg(worldRotation),
                       &x, &y)) {
        return bone->rotation;
    }
    return std::atan2(y, x) * kitpose::kRadDeg + bone->rotation;
}

float spBone_localToWorldRotation(const spBone* bone, float localRotation) {
    localRotation -= bone->rotation;
    const float cosine = bonePoseCosDeg(localRotation), sine = bonePoseSinDeg(localRotation);
    return std::atan2(cosine * bone->c + sine * bone->d, cosine * bone->a + sine * bone->b) * kitpose::kRadDeg;
}

// Turns the world axes about the bone's origin (the applied values are not updated).
void spBone_rotateWorld(spBone* bone, float degrees) {
    const float cosine = bonePoseCosDeg(degrees), sine = bonePoseSinDeg(degrees);
    const float a = bone->a, b = bone->b, c = bone->c, d = bone->d;
    bone->a = cosine * a - sine * c;
    bone->b = cosine * b - sine * d;
    bone->c = sine * a + cosine * c;
    bone->d = sine * b + cosine * d;
}
