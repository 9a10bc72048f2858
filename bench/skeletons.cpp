// Skeleton sprites against the sprite path, one run: 200 instances of a 30-bone rig (24 region
// slots, a 60-vertex mesh weighted on 3 bones, a 2-bone IK, one animation on track 0 with a second
// blended in on track 1) posed and drawn each frame, against DrawPageEntryExt writing the same
// 4,800 turned, scaled quads from one page plus the mesh's triangles through the batch (target: at
// most 5 times as long). Each figure is the best of several frames, the two sides taking turns.
// Once warm, a skeleton frame allocates no more than the sprite frame does (the batch's own
// staging is counted on both sides). Exits with 1 when either check fails.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#define BENCH_RENDER_CORE
#include "BenchGpu.h"
#include "CountingNew.h"
#include "images/TexturePageEntry.h"
#include "images/VexaImage.h"
#include "render/Batch.h"
#include "render/Passes.h"
#include "render/Quads.h"
#include "render/RenderState.h"
#include "render/RenderTargets.h"
#include "render/TextureTable.h"
#include "sprites/CSpriteTW.h"
#include "sprites/SkeletonAnimation.h"
#include "sprites/SkeletonInstance.h"
#include "webgpu/twgpu.h"

namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The window size, and also the range over which the rigs are scattered.
constexpr uint32_t kWidth = 1280, kHeight = 720;
constexpr int kInstances = 200;
// Counts the root, so the others are named b1 to b29 and a bone's number equals its index in the
// list.
constexpr int kBones = 30;
constexpr int kRegions = 24;
constexpr int kMeshColumns = 30;  // two rows: 60 vertices, 58 triangles
constexpr int kRuns = 30;
constexpr float kDegreesToRadians = 0.0174532924f;

// Six significant digits without trailing zeros, which keeps the JSON short: 1/29 becomes
// 0.0344828.
std::string Num(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// The rig: bone i hangs from bone (i - 1) / 2, 12 units out; bone 29 hangs from the root as the IK
// target of bones 1 and 3. Regions r0..r3 are 16 x 16 cells of a 64 x 64 page.
std::string RigJson() {
    std::string j = R"({"skeleton":{"spine":"4.0.64"},"bones":[{"name":"root"})";
    for (int i = 1; i < kBones; ++i) {
        // The parent's number is always lower than the bone's own, so each parent is listed before
        // its children, as the Spine loader needs. Bone 4 hangs from b1, bones 1 and 2 from the
        // root.
        const int parent = i == kBones - 1 ? 0 : (i - 1) / 2;
        j += R"(,{"name":"b)" + std::to_string(i) + R"(","parent":")" +
             (parent ? "b" + std::to_string(parent) : std::string("root")) + R"(","x":12,"rotation":)" +
             Num(15 * i) + R"(,"length":12})";
    }
    // Slot k sits on bone k + 1 and shows region k % 4, so s5 is on b6 with r1. The skin's
    // attachments further down must repeat the same slot and region names.
    j += R"(],"slots":[)";
    for (int k = 0; k < kRegions; ++k)
        j += (k ? "," : "") + std::string(R"({"name":"s)") + std::to_string(k) + R"(","bone":"b)" +
             std::to_string(k + 1) + R"(","attachment":"r)" + std::to_string(k % 4) + R"("})";
    // Listed last, so the mesh comes after the regions in the setup draw order.
    j += R"(,{"name":"skin","bone":"root","attachment":"skin"}],)";
    // A two-bone constraint needs a parent and its child, and b3 does hang from b1: (3 - 1) / 2 =
    // 1.
    j += R"("ik":[{"name":"reach","bones":["b1","b3"],"target":"b29","bendPositive":false}],)";
    j += R"("skins":[{"name":"default","attachments":{)";
    for (int k = 0; k < kRegions; ++k)
        j += (k ? "," : "") + std::string(R"("s)") + std::to_string(k) + R"(":{"r)" + std::to_string(k % 4) +
             R"(":{"width":16,"height":16}})";
    // The mesh: two rows of 30 vertices, each weighted on bones 25, 26 and 27.
    std::string uvs, vertices, triangles;
    for (int row = 0; row < 2; ++row)
        for (int c = 0; c < kMeshColumns; ++c) {
            // u runs from 0 at the first column to 1 at the last, and v is 0 for the first row and
            // 1 for the second.
            const double u = double(c) / (kMeshColumns - 1), v = row;
            if (!uvs.empty()) uvs += ',';
            uvs += Num(u) + "," + Num(v);
            const double x = c * 2.0, y = row * 8.0;
            if (!vertices.empty()) vertices += ',';
            // The weighted form: a bone count, then index, x, y and weight for each bone, with
            // weights adding up to 1. That is 13 numbers a vertex, 780 in all against 120 texture
            // coordinates; Spine takes the mesh as weighted because the two lengths differ.
            vertices += "3,25," + Num(x) + "," + Num(y) + ",0.5,26," + Num(x) + "," + Num(y) + ",0.3,27," + Num(x) + "," +
                        Num(y) + ",0.2";
        }
    // Each step between columns adds two triangles. Column 0 gives 0, 30, 1 and 1, 30, 31; the 29
    // steps give 58 triangles, or 174 indices.
    for (int c = 0; c + 1 < kMeshColumns; ++c) {
        const int a = c, b = c + 1, d = kMeshColumns + c, e = kMeshColumns + c + 1;
        if (!triangles.empty()) triangles += ',';
        triangles += std::to_string(a) + "," + std::to_string(d) + "," + std::to_string(b) + "," + std::to_string(b) +
                     "," + std::to_string(d) + "," + std::to_string(e);
    }
    j += R"(,"skin":{"skin":{"type":"mesh","path":"r0","uvs":[)" + uvs + R"(],"triangles":[)" + triangles +
         R"(],"vertices":[)" + vertices + R"(],"hull":)" + std::to_string(2 * kMeshColumns) + "}}";
    // The walk turns b1 to b24, the bones that carry the region slots, over one second.
    j += R"(}}],"animations":{"walk":{"bones":{)";
    for (int i = 1; i <= kRegions; ++i)
        j += (i > 1 ? "," : "") + std::string(R"("b)") + std::to_string(i) +
             R"(":{"rotate":[{"angle":0},{"time":0.5,"angle":30},{"time":1,"angle":0}]})";
    j += R"(}},"wave":{"bones":{)";
    // The wave moves b25 to b29 over 1.5 seconds: the three bones the mesh is weighted on and the
    // IK target b29 among them. It shares no bone with the walk, so both tracks have work of their
    // own.
    for (int i = 25; i < kBones; ++i)
        j += (i > 25 ? "," : "") + std::string(R"("b)") + std::to_string(i) +
             R"(":{"translate":[{"x":0,"y":0},{"time":0.75,"x":6,"y":-4},{"time":1.5,"x":0,"y":0}]})";
    j += "}}}}";
    return j;
}

// The page size has to agree with the image from PagePng, and the four cells with the entries the
// sprite side draws from.
const char* kRigAtlas =
    "rig.png\nsize: 64, 64\nfilter: Nearest, Nearest\n"
    "r0\n  bounds: 0, 0, 16, 16\nr1\n  bounds: 16, 0, 16, 16\nr2\n  bounds: 32, 0, 16, 16\n"
    "r3\n  bounds: 48, 0, 16, 16\n";

// Encodes the page in memory. The stream sets buffer and length when it is flushed or closed, and
// since neither happens here, the function relies on SaveImagePNG for it. The buffer comes from
// malloc, hence the free.
std::vector<uint8_t> PagePng() {
    char* buffer = nullptr;
    size_t length = 0;
    std::FILE* f = open_memstream(&buffer, &length);
    const std::vector<uint8_t> texels = RoundSpriteTexels(64);
    tw::SaveImagePNG(f, "rig.png", texels.data(), 64, 64);
    std::vector<uint8_t> out(buffer, buffer + length);
    std::free(buffer);
    return out;
}

// Appends the four bytes in the machine's own order.
void Word(std::vector<uint8_t>& out, int32_t v) {
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    out.insert(out.end(), p, p + 4);
}

// The skeleton section as the game-file tool writes it (version 2, one page image).
std::vector<uint8_t> Section() {
    std::string json = RigJson(), atlas = kRigAtlas;
    for (std::string* text : {&json, &atlas}) {
        // The key starts afresh for each text. Every byte has the key added, then the key becomes
        // k * (k + 1) modulo 256: 3 would be followed by 12 and then 156. The length does not
        // change, so the sizes written below hold for the scrambled text.
        uint8_t k = tw::kSkeletonScrambleSeed;
        for (char& c : *text) {
            c = char(uint8_t(c) + k);
            k = uint8_t(k * (k + 1));
        }
    }
    const std::vector<uint8_t> png = PagePng();
    std::vector<uint8_t> out;
    for (int32_t w : {2, 0, int32_t(json.size()), int32_t(atlas.size()), 1}) Word(out, w);
    out.insert(out.end(), json.begin(), json.end());
    out.insert(out.end(), atlas.begin(), atlas.end());
    for (int32_t w : {64, 64, int32_t(png.size())}) Word(out, w);
    out.insert(out.end(), png.begin(), png.end());
    return out;
}

// A corner of the rig's mesh as posed at the origin; SpriteSeconds turns and moves it for each
// placement.
struct MeshVertex {
    float x, y, u, v;
};

// Where a rig stands, used by both sides. The angle is in degrees, and the phase is added to the
// frame number so that the rigs are not all in the same pose.
struct Placement {
    float x, y, scale, angle, phase;
};

// Holds both sides of the comparison. The BenchRenderCore base is constructed before the members
// and the constructor's body, so the renderer set up there comes before the sprite and its
// texture.
struct Scene : BenchRenderCore {
    std::vector<uint8_t> section = Section();
    tw::CSpriteTW* sprite = new tw::CSpriteTW;
    std::vector<tw::CSkeletonInstance*> instances;
    std::vector<Placement> placements;
    tw::TexturePageEntry entries[4];
    std::vector<MeshVertex> mesh;
    int32_t page = -1;
    // Advanced by SkeletonSeconds alone, so the animations move on by one frame per skeleton run.
    int frame = 0;

    Scene() : BenchRenderCore(kWidth, kHeight) {
        sprite->name = "spr_rig";
        sprite->kind = tw::kSpriteSkeleton;
        sprite->playbackSpeed = 30;
        sprite->playbackSpeedType = 0;
        // Points into the section vector, which must keep its storage for as long as the sprite
        // may read it.
        sprite->skeletonBlock = section.data();
        sprite->skeletonBlockSize = int64_t(section.size());
        tw::LoadSpriteSkeletonData(sprite);
        if (!tw::GetSpriteSkeletonAnimation(sprite)) {
            std::fprintf(stderr, "the rig did not load\n");
            std::exit(1);
        }
        page = sprite->skeleton->GetPageTextureId(0);
        tw::UploadTextureImage(page, false);
        // The same cells as in the atlas: entry i starts at x = 16 * i, so 0, 16, 32 and 48.
        for (int16_t i = 0; i < 4; ++i) entries[i] = tw::TexturePageEntry{int16_t(16 * i), 0, 16, 16, 0, 0, 16, 16, 16, 16, page};

        // The fixed seed gives the same placements on every run of one build, so that results can
        // be compared.
        std::mt19937 random(7);
        std::uniform_real_distribution<float> px(0, kWidth), py(0, kHeight), scale(0.5f, 1.5f), turn(0, 360),
            phase(0, 60);
        for (int i = 0; i < kInstances; ++i) {
            auto* instance = new tw::CSkeletonInstance(nullptr, sprite->skeleton);
            instance->SetAnimationOnTrack("walk", 0, true, nullptr);
            instance->SetAnimationOnTrack("wave", 1, true, nullptr);
            // Half weight makes track 1 a blend over track 0 and not a full replacement. The test
            // covers a track that holds no entry.
            if (spTrackEntry* layered = spAnimationState_getCurrent(instance->state, 1)) layered->alpha = 0.5f;
            instances.push_back(instance);
            // Braces evaluate from left to right, so the random numbers are drawn in a fixed
            // order.
            placements.push_back({px(random), py(random), scale(random), turn(random), phase(random)});
        }
        // The sprite side's mesh: the rig's triangles as posed once, 174 vertices.
        tw::CSkeletonInstance probe(nullptr, sprite->skeleton);
        // Posed at the origin with scale 1 and no turn, so the vertices come out in the rig's own
        // coordinates.
        probe.Pose(0, 0, 0, 1, 1, 0, nullptr, sprite);
        for (spSlot* slot : probe.GetSkeleton()->slots) {
            if (!slot->attachment || slot->attachment->type != SP_ATTACHMENT_MESH) continue;
            auto* m = static_cast<spMeshAttachment*>(slot->attachment);
            // The length counts floats, two per vertex: 120 for the 60 vertices.
            std::vector<float> world(size_t(m->worldVerticesLength));
            spVertexAttachment_computeWorldVertices(m, slot, 0, m->worldVerticesLength, world.data(), 0, 2);
            // Expands the indices into a plain triangle list, because the sprite side writes its
            // vertices unindexed.
            for (unsigned short t : m->triangles)
                mesh.push_back({world[2 * t], world[2 * t + 1], m->uvs[2 * t], m->uvs[2 * t + 1]});
        }
    }

    // The instances go first, since they were made from the skeleton that belongs to the sprite.
    ~Scene() {
        for (tw::CSkeletonInstance* instance : instances) delete instance;
        delete sprite;
    }

    // The viewport and the view area have the same size, so one unit is one pixel.
    void BeginFrame() {
        tw::RendererBeginFrame();
        tw::SetRenderTarget(0, tw::kWindowTargetId, -1);
        tw::SetViewport(0, 0, kWidth, kHeight);
        tw::SetViewArea(0, 0, kWidth, kHeight, 0);
    }

    // Times just the draw call: the posing and the writing of vertices on the CPU. Starting the
    // frame, the flush and the device tick lie outside both the clock and the allocation count.
    template <class F>
    double Time(F&& draw, long& allocations) {
        BeginFrame();
        const long before = gAllocations.load();
        auto t0 = Clock::now();
        draw();
        const double s = Seconds(Clock::now() - t0);
        allocations = gAllocations.load() - before;
        // Drops the vertices still pending, so the flush has none of them to rasterise.
        tw::GetPendingBatch()->vertexCount = 0;
        tw::FlushBatch(true);
        wgpuDeviceTick(device);
        return s;
    }

    double SkeletonSeconds(long& allocations) {
        ++frame;
        return Time(
            [&] {
                for (int i = 0; i < kInstances; ++i) {
                    const Placement& p = placements[size_t(i)];
                    // Draw takes no instance as an argument; the one to pose is handed over
                    // through this global, which is set back to null after the loop.
                    tw::CurrentSkeletonInstance = instances[size_t(i)];
                    sprite->skeleton->Draw(float(frame) + p.phase, p.x, p.y, p.scale, p.scale, p.angle, 0xFFFFFF, 1);
                }
                tw::CurrentSkeletonInstance = nullptr;
            },
            allocations);
    }

    double SpriteSeconds(long& allocations) {
        // Looked up before the clock starts, as it is the same for all the meshes.
        const int32_t texture = tw::GetTextureId(tw::GetTexture(page));
        return Time(
            [&] {
                for (int i = 0; i < kInstances; ++i) {
                    const Placement& p = placements[size_t(i)];
                    // The same regions in the same order as the rig's slots. Each quad turns about
                    // the centre of its cell, is shifted by one more pixel and turned 15 degrees
                    // further than the last.
                    for (int k = 0; k < kRegions; ++k)
                        tw::DrawPageEntryExt(&entries[k % 4], 8, 8, p.x + float(k), p.y - float(k), p.scale, p.scale,
                                             (p.angle + 15 * k) * kDegreesToRadians, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF,
                                             0xFFFFFF, 1);
                    // Reserves room for the 174 vertices in one go; the loop below must fill
                    // exactly that many, one stride at a time.
                    auto* out = static_cast<uint8_t*>(
                        tw::AllocVertices(tw::kPrimTriangleList, texture, uint32_t(mesh.size())));
                    const float c = std::cos(p.angle * kDegreesToRadians), s = std::sin(p.angle * kDegreesToRadians);
                    for (const MeshVertex& v : mesh) {
                        // With y pointing down, these signs turn counter-clockwise on screen: at
                        // 90 degrees the point (10, 0) lands 10 units above the placement.
                        tw::StoreDefaultVertex(out, c * v.x + s * v.y + p.x, -s * v.x + c * v.y + p.y, 0, v.u, v.v,
                                               0xFFFFFFFF);
                        out += tw::kDefaultVertexStride;
                    }
                }
            },
            allocations);
    }
};

}  // namespace

int main() {
    twgpuSetThreadCount(0);
    double skeleton = 1e30, sprite = 1e30;
    // Overwritten by each run, so after the loop they hold the counts of the last frame on either
    // side, when the buffers have long since grown.
    long skeletonAllocations = 0, spriteAllocations = 0;
    {
        Scene scene;
        scene.SkeletonSeconds(skeletonAllocations);  // warm: buffers and the clipper grow once
        // Taking turns exposes both sides to the same load on the machine, and the minimum drops
        // the disturbed frames.
        for (int run = 0; run < kRuns; ++run) {
            sprite = std::min(sprite, scene.SpriteSeconds(spriteAllocations));
            skeleton = std::min(skeleton, scene.SkeletonSeconds(skeletonAllocations));
        }
    }
    const double ratio = skeleton / sprite;
    std::printf("%-58s %12s %12s %8s %8s\n", "comparison (best frame)", "skeletons", "sprites", "ratio", "target");
    std::printf("%-58s %9.3f ms %9.3f ms %8.2f %8.2f\n", "200 rigs posed and drawn vs 4,800 quads and their meshes",
                skeleton * 1e3, sprite * 1e3, ratio, 5.0);
    std::printf("allocations in the last frame: skeletons %ld, sprites %ld\n", skeletonAllocations,
                spriteAllocations);
    // Both conditions must hold for an exit code of 0: at a ratio of 4.0, a single allocation more
    // than the sprite frame still fails.
    return ratio <= 5.0 && skeletonAllocations <= spriteAllocations ? 0 : 1;
}
