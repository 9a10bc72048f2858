// Constraints: IK (one bone aims, two bones bend to reach), transform (bones follow a target's
// world or local transform) and path (bones placed along a path attachment's Bezier curves).
#include <algorithm>
#include <cmath>
#include <limits>

#include "skeleton/BonePose.h"
#include "skeleton/SkeletonKit.h"

namespace {

using kitpose::kDegRad;
using kitpose::kPi;
using kitpose::kRadDeg;

constexpr float kConstraintsEpsilon = 0.00001f;

// ---- IK ----

// Points the bone's x axis at the target; with compress or stretch, scales it so its length
// reaches the target.
void constraintsIkOne(spBone* bone, float targetX, float targetY, bool compress, bool stretch, bool uniform,
                      float alpha) {
    kitpose::ParentFrame p = kitpose::FrameOf(bone);
    const spTransformMode mode = bone->parent ? bone->data->transformMode : SP_TRANSFORMMODE_NORMAL;
    float rotationIK = -bone->ashearX - bone->arotation;
    float tx = 0, ty = 0;
    if (mode == SP_TRANSFORMMODE_ONLYTRANSLATION) {
        tx = targetX - bone->worldX;
        ty = targetY - bone->worldY;
    } else {
        if (mode == SP_TRANSFORMMODE_NOROTATIONORREFLECTION) {
            // The parent's rotation does not reach the bone: aim through the frame it does see.
            const float sx = kitpose::SkeletonScaleX(bone->skeleton), sy = kitpose::SkeletonScaleY(bone->skeleton);
            const kitpose::ParentFrame m = kitpose::NoRotationFrame(p, sx, sy);
            p.a = m.a * sx, p.b = m.b * sx, p.c = m.c * sy, p.d = m.d * sy;
            rotationIK += m.rotation;
        }
        const float x = targetX - p.worldX, y = targetY - p.worldY;
        const float det = p.a * p.d - p.b * p.c;
        if (det == 0) return;
        tx = (x * p.d - y * p.b) / det - bone->ax;
        ty = (y * p.a - x * p.c) / det - bone->ay;
    }
    rotationIK += std::atan2(ty, tx) * kRadDeg;
    if (bone->ascaleX < 0) rotationIK += 180;
    rotationIK = kitpose::Wrap180(rotationIK);
    float sx = bone->ascaleX, sy = bone->ascaleY;
    if (compress || stretch) {
        if (mode == SP_TRANSFORMMODE_NOSCALE || mode == SP_TRANSFORMMODE_NOSCALEORREFLECTION) {
            tx = targetX - bone->worldX;
            ty = targetY - bone->worldY;
        }
        const float length = bone->data->length * sx, distance = std::sqrt(tx * tx + ty * ty);
        if (length > 0.0001f && ((compress && distance < length) || (stretch && distance > length))) {
            const float s = (distance / length - 1) * alpha + 1;
            sx *= s;
            if (uniform) sy *= s;
        }
    }
    spBone_updateWorldTransformWith(bone, bone->ax, bone->ay, bone->arotation + rotationIK * alpha, sx, sy, bone->ashearX,
                                    bone->ashearY);
}

// Bends parent and child so the child's tip reaches the target (law of cosines; with unequal
// parent scales, the nearest point of the ellipse the tip can sweep).
void constraintsIkTwo(spBone* parent, spBone* child, float targetX, float targetY, int bendDir, bool stretch,
                      bool uniform, float softness, float alpha) {
    const float px = parent->ax, py = parent->ay;
    float psx = parent->ascaleX, psy = parent->ascaleY, sx = psx, sy = psy, csx = child->ascaleX;
    // Negative scales mirror the angles; work with positive ones and turn back at the end.
    float os1 = 0, os2 = 0, s2 = 1;
    if (psx < 0) {
        psx = -psx;
        os1 = 180;
        s2 = -1;
    }
    if (psy < 0) {
        psy = -psy;
        s2 = -s2;
    }
    if (csx < 0) {
        csx = -csx;
        os2 = 180;
    }
    const float cx = child->ax;
    float cy = 0, cwx = 0, cwy = 0;
    const bool sameScale = std::fabs(psx - psy) <= 0.0001f;
    if (!sameScale || stretch) {
        cwx = parent->a * cx + parent->worldX;
        cwy = parent->c * cx + parent->worldY;
    } else {
        cy = child->ay;
        cwx = parent->a * cx + parent->b * cy + parent->worldX;
        cwy = parent->c * cx + parent->d * cy + parent->worldY;
    }
    const kitpose::ParentFrame pp = kitpose::FrameOf(parent);
    const float det = pp.a * pp.d - pp.b * pp.c;
    if (det == 0) return;
    const float id = 1 / det;
    float x = cwx - pp.worldX, y = cwy - pp.worldY;
    const float dx = (x * pp.d - y * pp.b) * id - px, dy = (y * pp.a - x * pp.c) * id - py;
    const float l1 = std::sqrt(dx * dx + dy * dy);
    float l2 = child->data->length * csx;
    if (l1 < 0.0001f) {
        constraintsIkOne(parent, targetX, targetY, false, stretch, false, alpha);
        spBone_updateWorldTransformWith(child, cx, cy, 0, child->ascaleX, child->ascaleY, child->ashearX, child->ashearY);
        return;
    }
    x = targetX - pp.worldX;
    y = targetY - pp.worldY;
    float tx = (x * pp.d - y * pp.b) * id - px, ty = (y * pp.a - x * pp.c) * id - py;
    float dd = tx * tx + ty * ty;
    if (softness != 0) {
        // Within `softness` of full reach the target is eased in, so the chain never snaps straight.
        softness *= psx * (csx + 1) * 0.5f;
        const float td = std::sqrt(dd), sd = td - l1 - l2 * psx + softness;
        if (sd > 0 && td > 0) {
            float p = std::min(1.0f, sd / (softness * 2)) - 1;
            p = (sd - softness * (1 - p * p)) / td;
            tx -= p * tx;
            ty -= p * ty;
            dd = tx * tx + ty * ty;
        }
    }
    float a1 = 0, a2 = 0;
    if (sameScale) {
        l2 *= psx;
        float cosine = (dd - l1 * l1 - l2 * l2) / (2 * l1 * l2);
        if (cosine < -1) {
            cosine = -1;
            a2 = kPi * static_cast<float>(bendDir);
        } else if (cosine > 1) {
            cosine = 1;
            a2 = 0;
            if (stretch) {
                const float s = (std::sqrt(dd) / (l1 + l2) - 1) * alpha + 1;
                sx *= s;
                if (uniform) sy *= s;
            }
        } else {
            a2 = std::acos(cosine) * static_cast<float>(bendDir);
        }
        const float a = l1 + l2 * cosine, b = l2 * std::sin(a2);
        a1 = std::atan2(ty * a - tx * b, tx * a + ty * b);
    } else {
        // The tip sweeps (l1 + a cos t, b sin t) in the parent's frame: solve for the x where
        // that ellipse meets the circle of the target's distance.
        const float a = psx * l2, b = psy * l2;
        const float aa = a * a, bb = b * b, ta = std::atan2(ty, tx);
        bool solved = false;
        float c = bb * l1 * l1 + aa * dd - aa * bb;
        const float c1 = -2 * bb * l1, c2 = bb - aa;
        const float disc = c1 * c1 - 4 * c2 * c;
        if (disc >= 0 && c2 != 0) {
            float q = std::sqrt(disc);
            if (c1 < 0) q = -q;
            q = -(c1 + q) * 0.5f;
            const float r0 = q / c2, r1 = q != 0 ? c / q : r0;
            const float r = std::fabs(r0) < std::fabs(r1) ? r0 : r1;
            if (r * r <= dd) {
                y = std::sqrt(dd - r * r) * static_cast<float>(bendDir);
                a1 = ta - std::atan2(y, r);
                a2 = std::atan2(y / psy, (r - l1) / psx);
                solved = true;
            }
        }
        if (!solved) {
            // Out of reach: the sweep's nearest or farthest point, whichever the target is closer to.
            float minAngle = kPi, minX = l1 - a, minDist = minX * minX, minY = 0;
            float maxAngle = 0, maxX = l1 + a, maxDist = maxX * maxX, maxY = 0;
            if (aa != bb) {
                c = -a * l1 / (aa - bb);
                if (c >= -1 && c <= 1) {
                    c = std::acos(c);
                    x = a * std::cos(c) + l1;
                    y = b * std::sin(c);
                    const float d = x * x + y * y;
                    if (d < minDist) minAngle = c, minDist = d, minX = x, minY = y;
                    if (d > maxDist) maxAngle = c, maxDist = d, maxX = x, maxY = y;
                }
            }
            if (dd <= (minDist + maxDist) * 0.5f) {
                a1 = ta - std::atan2(minY * static_cast<float>(bendDir), minX);
                a2 = minAngle * static_cast<float>(bendDir);
            } else {
                a1 = ta - std::atan2(maxY * static_cast<float>(bendDir), maxX);
                a2 = maxAngle * static_cast<float>(bendDir);
            }
        }
    }
    const float os = std::atan2(cy, cx) * s2;
    float rotation = parent->arotation;
    a1 = kitpose::Wrap180((a1 - os) * kRadDeg + os1 - rotation);
    spBone_updateWorldTransformWith(parent, px, py, rotation + a1 * alpha, sx, sy, 0, 0);
    rotation = child->arotation;
    a2 = kitpose::Wrap180(((a2 + os) * kRadDeg - child->ashearX) * s2 + os2 - rotation);
    spBone_updateWorldTransformWith(child, cx, cy, rotation + a2 * alpha, child->ascaleX, child->ascaleY,
                                    child->ashearX, child->ashearY);
}

// ---- transform ----

void constraintsRotateAxes(spBone* bone, float radians) {
    const float cosine = std::cos(radians), sine = std::sin(radians);
    const float a = bone->a, b = bone->b, c = bone->c, d = bone->d;
    bone->a = cosine * a - sine * c;
    bone->b = cosine * b - sine * d;
    bone->c = sine * a + cosine * c;
    bone->d = sine * b + cosine * d;
}

void constraintsTransformWorld(spTransformConstraint* constraint, bool relative) {
    const spTransformConstraintData* data = constraint->data;
    const spBone* target = constraint->target;
    const float ta = target->a, tb = target->b, tc = target->c, td = target->d;
    const float reflect = ta * td - tb * tc > 0 ? kDegRad : -kDegRad;
    const float offsetRotation = data->offsetRotation * reflect, offsetShearY = data->offsetShearY * reflect;
    const bool translate = constraint->mixX != 0 || constraint->mixY != 0;
    for (spBone* bone : constraint->bones) {
        if (constraint->mixRotate != 0) {
            float r = std::atan2(tc, ta) + offsetRotation;
            if (!relative) r -= std::atan2(bone->c, bone->a);
            constraintsRotateAxes(bone, kitpose::WrapPi(r) * constraint->mixRotate);
        }
        if (translate) {
            float x = 0, y = 0;
            spBone_localToWorld(target, data->offsetX, data->offsetY, &x, &y);
            if (relative) {
                bone->worldX += x * constraint->mixX;
                bone->worldY += y * constraint->mixY;
            } else {
                bone->worldX += (x - bone->worldX) * constraint->mixX;
                bone->worldY += (y - bone->worldY) * constraint->mixY;
            }
        }
        // One world axis (p, q) scaled toward the target's axis (tp, tq).
        const auto scaleAxis = [relative](float& p, float& q, float tp, float tq, float offset, float mix) {
            if (mix == 0) return;
            const float targetScale = std::sqrt(tp * tp + tq * tq);
            float s = 1;
            if (relative) {
                s = (targetScale - 1 + offset) * mix + 1;
            } else {
                const float scale = std::sqrt(p * p + q * q);
                if (scale != 0) s = (scale + (targetScale - scale + offset) * mix) / scale;
            }
            p *= s;
            q *= s;
        };
        scaleAxis(bone->a, bone->c, ta, tc, data->offsetScaleX, constraint->mixScaleX);
        scaleAxis(bone->b, bone->d, tb, td, data->offsetScaleY, constraint->mixScaleY);
        if (constraint->mixShearY > 0) {
            // The angle between the y and x axes, taken from the target (or added to, relative).
            const float b = bone->b, d = bone->d, by = std::atan2(d, b);
            const float targetShear = kitpose::WrapPi(std::atan2(td, tb) - std::atan2(tc, ta));
            float r = 0;
            if (relative) {
                r = by + (targetShear - kPi / 2 + offsetShearY) * constraint->mixShearY;
            } else {
                r = by + (kitpose::WrapPi(targetShear - (by - std::atan2(bone->c, bone->a))) + offsetShearY) *
                             constraint->mixShearY;
            }
            const float s = std::sqrt(b * b + d * d);
            bone->b = std::cos(r) * s;
            bone->d = std::sin(r) * s;
        }
        spBone_updateAppliedTransform(bone);
    }
}

void constraintsTransformLocal(spTransformConstraint* constraint, bool relative) {
    const spTransformConstraintData* data = constraint->data;
    const spBone* target = constraint->target;
    for (spBone* bone : constraint->bones) {
        float rotation = bone->arotation, x = bone->ax, y = bone->ay;
        float scaleX = bone->ascaleX, scaleY = bone->ascaleY, shearY = bone->ashearY;
        if (relative) {
            rotation += (target->arotation + data->offsetRotation) * constraint->mixRotate;
            x += (target->ax + data->offsetX) * constraint->mixX;
            y += (target->ay + data->offsetY) * constraint->mixY;
            scaleX *= (target->ascaleX - 1 + data->offsetScaleX) * constraint->mixScaleX + 1;
            scaleY *= (target->ascaleY - 1 + data->offsetScaleY) * constraint->mixScaleY + 1;
            shearY += (target->ashearY + data->offsetShearY) * constraint->mixShearY;
        } else {
            rotation += kitpose::Wrap180(target->arotation - rotation + data->offsetRotation) * constraint->mixRotate;
            x += (target->ax - x + data->offsetX) * constraint->mixX;
            y += (target->ay - y + data->offsetY) * constraint->mixY;
            scaleX += (target->ascaleX - scaleX + data->offsetScaleX) * constraint->mixScaleX;
            scaleY += (target->ascaleY - scaleY + data->offsetScaleY) * constraint->mixScaleY;
            shearY += kitpose::Wrap180(target->ashearY - shearY + data->offsetShearY) * constraint->mixShearY;
        }
        spBone_updateWorldTransformWith(bone, x, y, rotation, scaleX, scaleY, bone->ashearX, shearY);
    }
}

// ---- path ----

// Cumulative lengths of `steps` chords of the cubic (x1, y1) (cx1, cy1) (cx2, cy2) (x2, y2),
// by forward differences at even steps of t.
float constraintsChordLengths(const float* w, int steps, float* out) {
    const float x1 = w[0], y1 = w[1], cx1 = w[2], cy1 = w[3], cx2 = w[4], cy2 = w[5], x2 = w[6], y2 = w[7];
    const float h = 1.0f / static_cast<float>(steps), hh = h * h, hhh = hh * h;
    // B(t) = A t^3 + B t^2 + C t + P0.
    const float ax = x2 - x1 + 3 * (cx1 - cx2), ay = y2 - y1 + 3 * (cy1 - cy2);
    const float bx = 3 * (x1 - 2 * cx1 + cx2), by = 3 * (y1 - 2 * cy1 + cy2);
    const float cxx = 3 * (cx1 - x1), cyy = 3 * (cy1 - y1);
    float dfx = ax * hhh + bx * hh + cxx * h, dfy = ay * hhh + by * hh + cyy * h;
    float ddfx = 6 * ax * hhh + 2 * bx * hh, ddfy = 6 * ay * hhh + 2 * by * hh;
    const float dddfx = 6 * ax * hhh, dddfy = 6 * ay * hhh;
    float length = 0;
    for (int i = 0; i < steps; ++i) {
        length += std::sqrt(dfx * dfx + dfy * dfy);
        if (out) out[i] = length;
        dfx += ddfx;
        dfy += ddfy;
        ddfx += dddfx;
        ddfy += dddfy;
    }
    return length;
}

// The position `p` (a fraction 0..1 of the cubic's parameter) and, when asked, the tangent's
// angle; at the very start the angle of the first handle.
void constraintsCurvePosition(float p, const float* w, float* out, bool tangents) {
    const float x1 = w[0], y1 = w[1], cx1 = w[2], cy1 = w[3], cx2 = w[4], cy2 = w[5], x2 = w[6], y2 = w[7];
    if (p < kConstraintsEpsilon || std::isnan(p)) {
        out[0] = x1;
        out[1] = y1;
        out[2] = std::atan2(cy1 - y1, cx1 - x1);
        return;
    }
    const float tt = p * p, ttt = tt * p, u = 1 - p, uu = u * u, uuu = uu * u;
    const float ut = u * p, ut3 = ut * 3, uut3 = u * ut3, utt3 = ut3 * p;
    const float x = x1 * uuu + cx1 * uut3 + cx2 * utt3 + x2 * ttt;
    const float y = y1 * uuu + cy1 * uut3 + cy2 * utt3 + y2 * ttt;
    out[0] = x;
    out[1] = y;
    if (tangents) {
        if (p < 0.001f) {
            out[2] = std::atan2(cy1 - y1, cx1 - x1);
        } else {
            // The point minus the quadratic through the first three points lies along the tangent.
            out[2] = std::atan2(y - (y1 * uu + cy1 * ut * 2 + cy2 * tt), x - (x1 * uu + cx1 * ut * 2 + cx2 * tt));
        }
    }
}

// Beyond the ends an open path continues straight along its end handles.
void constraintsBeforePosition(float p, const float* w, float* out) {
    const float r = std::atan2(w[3] - w[1], w[2] - w[0]);
    out[0] = w[0] + p * std::cos(r);
    out[1] = w[1] + p * std::sin(r);
    out[2] = r;
}

void constraintsAfterPosition(float p, const float* w, float* out) {
    const float r = std::atan2(w[3] - w[1], w[2] - w[0]);
    out[0] = w[2] + p * std::cos(r);
    out[1] = w[3] + p * std::sin(r);
    out[2] = r;
}

// Scales a percent position to the path's length and returns what each spacing is multiplied by.
float constraintsScaleByMode(const spPathConstraintData* data, float pathLength, int spacesCount, float* position) {
    if (data->positionMode == SP_POSITION_MODE_PERCENT) *position *= pathLength;
    if (data->spacingMode == SP_SPACING_MODE_PERCENT) return pathLength;
    if (data->spacingMode == SP_SPACING_MODE_PROPORTIONAL) return pathLength / static_cast<float>(spacesCount);
    return 1;
}

// The index of the first cumulative length at or past p, and p as a fraction within that span.
size_t constraintsLocate(const float* lengths, size_t count, float* p) {
    size_t at = static_cast<size_t>(std::lower_bound(lengths, lengths + count, *p) - lengths);
    if (at >= count) at = count - 1;
    const float before = at == 0 ? 0 : lengths[at - 1];
    const float span = lengths[at] - before;
    *p = span > 0 ? (*p - before) / span : 0;
    return at;
}

// Fills constraint->positions with x, y, angle per space; false when the path cannot be followed.
bool constraintsPathPositions(spPathConstraint* constraint, spPathAttachment* path, int spacesCount, bool tangents) {
    const spPathConstraintData* data = constraint->data;
    spSlot* target = constraint->target;
    std::vector<float>& out = constraint->positions;
    std::vector<float>& world = constraint->world;
    const std::vector<float>& spaces = constraint->spaces;
    out.assign(static_cast<size_t>(spacesCount) * 3 + 2, 0.0f);
    const bool closed = path->closed;
    int verticesLength = path->worldVerticesLength;
    // Each anchor has an in handle, the point and an out handle: six floats.
    if (verticesLength < 12 || verticesLength % 6 != 0) return false;
    int curveCount = verticesLength / 6;
    float position = constraint->position;

    if (!path->constantSpeed) {
        // Lengths are given per curve (cumulative); parameter t is used as it stands.
        curveCount -= closed ? 1 : 2;
        if (curveCount < 0 || path->lengths.size() < static_cast<size_t>(curveCount) + 1) return false;
        const float* lengths = path->lengths.data();
        const float pathLength = lengths[curveCount];
        const float multiplier = constraintsScaleByMode(data, pathLength, spacesCount, &position);
        world.resize(8);
        for (int i = 0; i < spacesCount; ++i) {
            const float space = spaces[static_cast<size_t>(i)] * multiplier;
            position += space;
            float p = position;
            float* o = out.data() + i * 3;
            if (closed) {
                p = pathLength > 0 ? std::fmod(p, pathLength) : 0;
                if (p < 0) p += pathLength;
            } else if (p < 0) {
                spVertexAttachment_computeWorldVertices(path, target, 2, 4, world.data(), 0, 2);
                constraintsBeforePosition(p, world.data(), o);
                continue;
            } else if (p > pathLength) {
                spVertexAttachment_computeWorldVertices(path, target, verticesLength - 6, 4, world.data(), 0, 2);
                constraintsAfterPosition(p - pathLength, world.data(), o);
                continue;
            }
            const size_t curve = constraintsLocate(lengths, static_cast<size_t>(curveCount) + 1, &p);
            if (closed && curve == static_cast<size_t>(curveCount)) {
                // The closing curve runs from the last anchor back to the first.
                spVertexAttachment_computeWorldVertices(path, target, verticesLength - 4, 4, world.data(), 0, 2);
                spVertexAttachment_computeWorldVertices(path, target, 0, 4, world.data(), 4, 2);
            } else {
                spVertexAttachment_computeWorldVertices(path, target, static_cast<int>(curve) * 6 + 2, 8, world.data(), 0,
                                                        2);
            }
            constraintsCurvePosition(p, world.data(), o, tangents || (i > 0 && space < kConstraintsEpsilon));
        }
        return true;
    }

    // Constant speed: positions go by arc length, measured on the posed curves.
    if (closed) {
        verticesLength += 2;
        world.resize(static_cast<size_t>(verticesLength));
        spVertexAttachment_computeWorldVertices(path, target, 2, verticesLength - 4, world.data(), 0, 2);
        spVertexAttachment_computeWorldVertices(path, target, 0, 2, world.data(), verticesLength - 4, 2);
        world[static_cast<size_t>(verticesLength) - 2] = world[0];
        world[static_cast<size_t>(verticesLength) - 1] = world[1];
    } else {
        curveCount--;
        verticesLength -= 4;
        world.resize(static_cast<size_t>(verticesLength));
        spVertexAttachment_computeWorldVertices(path, target, 2, verticesLength, world.data(), 0, 2);
    }
    std::vector<float>& curves = constraint->curves;
    curves.resize(static_cast<size_t>(curveCount));
    float pathLength = 0;
    for (int i = 0; i < curveCount; ++i) {
        pathLength += constraintsChordLengths(world.data() + i * 6, 4, nullptr);
        curves[static_cast<size_t>(i)] = pathLength;
    }
    const float multiplier = constraintsScaleByMode(data, pathLength, spacesCount, &position);

    std::vector<float>& segments = constraint->segments;
    segments.resize(10);
    size_t previousCurve = std::numeric_limits<size_t>::max();
    for (int i = 0; i < spacesCount; ++i) {
        const float space = spaces[static_cast<size_t>(i)] * multiplier;
        position += space;
        float p = position;
        float* o = out.data() + i * 3;
        if (closed) {
            p = pathLength > 0 ? std::fmod(p, pathLength) : 0;
            if (p < 0) p += pathLength;
        } else if (p < 0) {
            constraintsBeforePosition(p, world.data(), o);
            continue;
        } else if (p > pathLength) {
            constraintsAfterPosition(p - pathLength, world.data() + verticesLength - 4, o);
            continue;
        }
        const size_t curve = constraintsLocate(curves.data(), curves.size(), &p);
        const float* points = world.data() + curve * 6;
        // Ten chords per curve map arc length back to the curve's parameter.
        if (curve != previousCurve) {
            previousCurve = curve;
            constraintsChordLengths(points, 10, segments.data());
        }
        p *= segments[9];
        const size_t segment = constraintsLocate(segments.data(), 10, &p);
        constraintsCurvePosition((static_cast<float>(segment) + p) * 0.1f, points, o,
                                 tangents || (i > 0 && space < kConstraintsEpsilon));
    }
    return true;
}

}  // namespace

void spIkConstraint_update(spIkConstraint* constraint) {
    if (constraint->mix == 0 || !constraint->target || constraint->bones.empty()) return;
    const spBone* target = constraint->target;
    if (constraint->bones.size() == 1) {
        constraintsIkOne(constraint->bones[0], target->worldX, target->worldY, constraint->compress, constraint->stretch,
                         constraint->data->uniform, constraint->mix);
    } else {
        constraintsIkTwo(constraint->bones[0], constraint->bones[1], target->worldX, target->worldY,
                         constraint->bendDirection < 0 ? -1 : 1, constraint->stretch, constraint->data->uniform,
                         constraint->softness, constraint->mix);
    }
}

void spTransformConstraint_update(spTransformConstraint* constraint) {
    if (constraint->mixRotate == 0 && constraint->mixX == 0 && constraint->mixY == 0 && constraint->mixScaleX == 0 &&
        constraint->mixScaleY == 0 && constraint->mixShearY == 0) {
        return;
    }
    if (constraint->data->local) {
        constraintsTransformLocal(constraint, constraint->data->relative);
    } else {
        constraintsTransformWorld(constraint, constraint->data->relative);
    }
}

void spPathConstraint_update(spPathConstraint* constraint) {
    spAttachment* attachment = constraint->target->attachment;
    if (!attachment || attachment->type != SP_ATTACHMENT_PATH) return;
    auto* path = static_cast<spPathAttachment*>(attachment);
    const float mixRotate = constraint->mixRotate, mixX = constraint->mixX, mixY = constraint->mixY;
    if (mixRotate == 0 && mixX == 0 && mixY == 0) return;
    const spPathConstraintData* data = constraint->data;
    const bool tangents = data->rotateMode == SP_ROTATE_MODE_TANGENT;
    const bool scale = data->rotateMode == SP_ROTATE_MODE_CHAIN_SCALE;
    const int boneCount = static_cast<int>(constraint->bones.size());
    if (boneCount == 0) return;
    // Without tangents each bone also aims at the next position: one more space.
    const int spacesCount = tangents ? boneCount : boneCount + 1;
    std::vector<float>& spaces = constraint->spaces;
    std::vector<float>& lengths = constraint->lengths;
    spaces.assign(static_cast<size_t>(spacesCount), 0.0f);
    lengths.assign(static_cast<size_t>(boneCount), 0.0f);
    const float spacing = constraint->spacing;

    // The bones' world lengths; spaces[i + 1] is the gap after bone i.
    auto worldLength = [](const spBone* bone) {
        const float x = bone->data->length * bone->a, y = bone->data->length * bone->c;
        return std::sqrt(x * x + y * y);
    };
    const int gaps = spacesCount - 1;
    switch (data->spacingMode) {
        case SP_SPACING_MODE_PERCENT:
            for (int i = 0; i < gaps; ++i) {
                const spBone* bone = constraint->bones[static_cast<size_t>(i)];
                if (scale) lengths[static_cast<size_t>(i)] = bone->data->length < kConstraintsEpsilon ? 0 : worldLength(bone);
                spaces[static_cast<size_t>(i) + 1] = spacing;
            }
            break;
        case SP_SPACING_MODE_PROPORTIONAL: {
            float sum = 0;
            for (int i = 0; i < gaps; ++i) {
                const spBone* bone = constraint->bones[static_cast<size_t>(i)];
                if (bone->data->length < kConstraintsEpsilon) {
                    spaces[static_cast<size_t>(i) + 1] = spacing;
                } else {
                    const float length = worldLength(bone);
                    if (scale) lengths[static_cast<size_t>(i)] = length;
                    spaces[static_cast<size_t>(i) + 1] = length;
                    sum += length;
                }
            }
            if (sum > 0) {
                sum = static_cast<float>(spacesCount) / sum * spacing;
                for (int i = 1; i < spacesCount; ++i) spaces[static_cast<size_t>(i)] *= sum;
            }
            break;
        }
        default: {
            const bool lengthSpacing = data->spacingMode == SP_SPACING_MODE_LENGTH;
            for (int i = 0; i < gaps; ++i) {
                const spBone* bone = constraint->bones[static_cast<size_t>(i)];
                const float setupLength = bone->data->length;
                if (setupLength < kConstraintsEpsilon) {
                    spaces[static_cast<size_t>(i) + 1] = spacing;
                } else {
                    const float length = worldLength(bone);
                    if (scale) lengths[static_cast<size_t>(i)] = length;
                    spaces[static_cast<size_t>(i) + 1] = (lengthSpacing ? setupLength + spacing : spacing) * length / setupLength;
                }
            }
            break;
        }
    }

    if (!constraintsPathPositions(constraint, path, spacesCount, tangents)) return;
    const float* positions = constraint->positions.data();
    float boneX = positions[0], boneY = positions[1], offsetRotation = data->offsetRotation;
    bool tip = false;
    if (offsetRotation == 0) {
        tip = data->rotateMode == SP_ROTATE_MODE_CHAIN;
    } else {
        const spBone* p = constraint->target->bone;
        offsetRotation *= p->a * p->d - p->b * p->c > 0 ? kDegRad : -kDegRad;
    }
    for (int i = 0, p = 3; i < boneCount; ++i, p += 3) {
        spBone* bone = constraint->bones[static_cast<size_t>(i)];
        bone->worldX += (boneX - bone->worldX) * mixX;
        bone->worldY += (boneY - bone->worldY) * mixY;
        const float x = positions[p], y = positions[p + 1], dx = x - boneX, dy = y - boneY;
        if (scale) {
            const float length = lengths[static_cast<size_t>(i)];
            if (length >= kConstraintsEpsilon) {
                const float s = (std::sqrt(dx * dx + dy * dy) / length - 1) * mixRotate + 1;
                bone->a *= s;
                bone->c *= s;
            }
        }
        boneX = x;
        boneY = y;
        if (mixRotate > 0) {
            const float a = bone->a, c = bone->c;
            float r = 0;
            if (tangents) {
                r = positions[p - 1];
            } else if (spaces[static_cast<size_t>(i) + 1] < kConstraintsEpsilon) {
                r = positions[p + 2];
            } else {
                r = std::atan2(dy, dx);
            }
            r -= std::atan2(c, a);
            if (tip) {
                // In a chain the next bone starts where this one's tip lands once turned.
                const float cosine = std::cos(r), sine = std::sin(r), length = bone->data->length;
                boneX += (length * (cosine * a - sine * c) - dx) * mixRotate;
                boneY += (length * (sine * a + cosine * c) - dy) * mixRotate;
            } else {
                r += offsetRotation;
            }
            constraintsRotateAxes(bone, kitpose::WrapPi(r) * mixRotate);
        }
        spBone_updateAppliedTransform(bone);
    }
}
