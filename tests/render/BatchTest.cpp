/*
 * Tests how vertex requests gather into one pending batch, and what makes a request start a new
 * one. A test reserves vertices, changes some render state, reserves again, then reads the vertex
 * and index counts of the pending batch and the draw and submission counters. A pending batch is
 * counted as a draw only once it is broken or flushed, so the final FlushBatch matters. Render
 * state, light state and counters are global, so loops over cases reset them between cases.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "RenderFixture.h"
#include "render/VertexBuffer.h"

namespace twtest {
namespace {

using namespace tw;

class BatchTest : public RenderTest {};

// Copies indices out of the pending batch's staging buffer. The start is given in bytes and the
// count in indices: 24 indices take 48 bytes, so index 24 is read with from = 48. Nothing checks
// the range, so ask only for indices that have been written.
std::vector<uint16_t> IndexStream(uint64_t from, uint64_t count) {
    const StagingBuffer* s = GetPendingBatch()->indexStaging;
    std::vector<uint16_t> out(count);
    std::memcpy(out.data(), s->writePointer + from, count * 2);
    return out;
}

// A fan of n vertices is stored as n - 2 separate triangles, each made of the fan's first vertex
// and two neighbours. The second fan starts at vertex 10 of the batch, so its first triangle is
// 10, 11, 12, and its 9 indices bring the total from 24 to 33.
TEST_F(BatchTest, FanIndicesContinueFromTheBatchBase) {
    AllocFanVertices(format, white, 10);  // 8 triangles: 24 indices
    ASSERT_EQ(GetPendingBatch()->vertexCount, 10u);
    AllocFanVertices(format, white, 5);
    EXPECT_EQ(GetPendingBatch()->vertexCount, 15u);
    EXPECT_EQ(GetPendingBatch()->indexCount, 33u);
    EXPECT_EQ(IndexStream(48, 9), (std::vector<uint16_t>{10, 11, 12, 10, 12, 13, 10, 13, 14}));
    EXPECT_EQ(IndexStream(0, 3), (std::vector<uint16_t>{0, 1, 2}));

    // A fan of two vertices reserves vertices and no indices.
    uint64_t cursor = GetPendingBatch()->indexStaging->cursor;
    void* p = AllocFanVertices(format, white, 2);
    // The two vertices still take their place after the 15 before them, at 24 bytes each, so the
    // offset is 360.
    EXPECT_EQ(VertexOffset(p), 15u * 24);
    EXPECT_EQ(GetPendingBatch()->indexStaging->cursor, cursor);
    EXPECT_EQ(GetPendingBatch()->indexCount, 33u);
}

// Three 16-bit indices take 6 bytes. The flush rounds this up to 8 with a zero index as filler,
// and the filler must not be drawn or counted as part of the fan.
TEST_F(BatchTest, IndexedBatchesArePaddedToEightBytes) {
    AllocFanVertices(format, white, 3);  // 3 indices
    // Ends the batch but keeps the same staging buffer, so the padding can be read back below and
    // the next batch is written behind it.
    FlushBatch(false);
    EXPECT_EQ(GetChunkSet(kChunkIndex).chunks[0].used, 8u);
    EXPECT_EQ(GetPendingBatch()->indexStaging->cursor, 8u);
    const uint16_t padded[4] = {0, 1, 2, 0};
    EXPECT_EQ(std::memcmp(GetPendingBatch()->indexStaging->writePointer, padded, 8), 0);
    AllocFanVertices(format, white, 4);  // the next indexed batch starts 8 bytes on
    // A new batch counts its vertices from 0 again, so these indices do not continue from the
    // first fan's three vertices.
    EXPECT_EQ(IndexStream(8, 6), (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));
    FlushBatch(true);
    EXPECT_EQ(GetRenderStats().draws, 2u);
}

// A quad becomes the triangles P1 P2 P3 and P3 P4 P1. The last two colours are given in the other
// order than the corners: P3 takes 0x44 and P4 takes 0x33.
TEST_F(BatchTest, QuadVerticesAtTheDrawDepth) {
    SetDrawDepth(-20.5f);
    EmitQuadVertices(white, {1, 2}, {3, 4}, {5, 6}, {7, 8}, 0.25f, 0.5f, 0.75f, 1.0f, 0x11, 0x22, 0x33, 0x44);
    // Has the same layout as the default vertex: position in 12 bytes, texture coordinates in 8,
    // colour in 4. That makes 24 bytes without gaps, so whole arrays can be compared with memcmp.
    struct V {
        float x, y, z, u, v;
        uint32_t c;
    } expected[6] = {{1, 2, -20.5f, 0.25f, 0.5f, 0x11}, {3, 4, -20.5f, 0.75f, 0.5f, 0x22},
                     {5, 6, -20.5f, 0.75f, 1.0f, 0x44}, {5, 6, -20.5f, 0.75f, 1.0f, 0x44},
                     {7, 8, -20.5f, 0.25f, 1.0f, 0x33}, {1, 2, -20.5f, 0.25f, 0.5f, 0x11}};
    EXPECT_EQ(std::memcmp(GetPendingBatch()->vertexStaging->writePointer, expected, sizeof(expected)), 0);

    // With corner ids each corner carries its index in bit 0 of red and blue.
    SetCornerIdFlag(true);
    EmitQuadVertices(white, {1, 2}, {3, 4}, {5, 6}, {7, 8}, 0, 0, 1, 1, 0xFF000000, 0xFF000000, 0xFF000000,
                     0xFF000000);
    SetCornerIdFlag(false);
    // Skips the first quad, 6 vertices of 24 bytes. The colour lies 20 bytes into each vertex.
    const uint8_t* second = GetPendingBatch()->vertexStaging->writePointer + 144;
    uint32_t colours[6];
    for (int i = 0; i < 6; ++i) std::memcpy(&colours[i], second + 24 * i + 20, 4);
    EXPECT_EQ(colours[0], 0xFF000000u);  // P1, corner 0
    EXPECT_EQ(colours[1], 0xFF000001u);  // P2, corner 1
    EXPECT_EQ(colours[2], 0xFF010000u);  // P3 takes c4, corner 3
    EXPECT_EQ(colours[4], 0xFF010001u);  // P4 takes c3, corner 2
    // SetDrawDepth returns the depth it settled on: an infinite one is limited to 16000.
    EXPECT_EQ(SetDrawDepth(std::numeric_limits<float>::infinity()), 16000.0f);
}

// ReturnUnusedVertices gives back the tail of the last reservation and returns its size in bytes:
// 4 vertices are 96. Six of the ten remain, so the next request starts at 6 × 24 = 144 and reuses
// the returned space.
TEST_F(BatchTest, ReturnedVerticesAreReservedAgain) {
    void* first = AllocVertices(kPrimTriangleList, white, 10);
    EXPECT_EQ(ReturnUnusedVertices(4), 96u);
    EXPECT_EQ(GetPendingBatch()->vertexCount, 6u);
    void* next = AllocVertices(kPrimTriangleList, white, 3);
    EXPECT_EQ(VertexOffset(next) - VertexOffset(first), 144u);
    EXPECT_EQ(GetPendingBatch()->vertexCount, 9u);
    // Never more than the batch holds.
    EXPECT_EQ(ReturnUnusedVertices(100), 9u * 24);
    EXPECT_EQ(GetPendingBatch()->vertexCount, 0u);
}

// One row of the join table: two requests of six vertices each, with an optional change between
// them.
struct JoinCase {
    const char* name;
    int32_t firstType, secondType;
    // May be null, in which case the second request follows the first directly.
    std::function<void(RenderTest&)> between;
    uint64_t draws;  // after both requests and a flush
};

// One draw means that the second request joined the first, two that it started a new batch. Strips
// cannot be put end to end without triangles or lines linking them, so two strips stay apart,
// while fans are stored as indexed triangles and can join. Three draws mean that something of its
// own was drawn in between.
TEST_F(BatchTest, JoinRules) {
    const int32_t other = MakeTexture(1, 1, {0xFF0000FF});
    const float zeros[18] = {};
    // 18 floats are 72 bytes, three vertices of the 24-byte format. The last case holds this
    // pointer, so the buffer must live until the loop is done.
    IVertexBuffer* frozen = IVertexBuffer::Create(zeros, sizeof(zeros));
    const JoinCase cases[] = {
        {"two lists", kPrimTriangleList, kPrimTriangleList, nullptr, 1},
        {"two triangle strips", kPrimTriangleStrip, kPrimTriangleStrip, nullptr, 2},
        {"two line strips", kPrimLineStrip, kPrimLineStrip, nullptr, 2},
        {"two line lists", kPrimLineList, kPrimLineList, nullptr, 1},
        {"a list after a fan", kPrimTriangleFan, kPrimTriangleList, nullptr, 2},
        {"two fans", kPrimTriangleFan, kPrimTriangleFan, nullptr, 1},
        {"points after lines", kPrimLineList, kPrimPointList, nullptr, 2},
        {"a cull change", kPrimTriangleList, kPrimTriangleList, [](RenderTest&) { SetCullMode(1); }, 1},
        {"the same blend again", kPrimTriangleList, kPrimTriangleList, [](RenderTest&) { SetSrcBlend(4); }, 1},
        {"a blend change", kPrimTriangleList, kPrimTriangleList, [](RenderTest&) { SetDestBlend(1); }, 2},
        {"a fog end change", kPrimTriangleList, kPrimTriangleList, [](RenderTest&) { SetFogEnd(3.0f); }, 2},
        {"a NaN fog start", kPrimTriangleList, kPrimTriangleList,
         [](RenderTest&) { SetFogStart(std::numeric_limits<float>::quiet_NaN()); }, 2},
        {"a stage change", kPrimTriangleList, kPrimTriangleList, [](RenderTest&) { SetSamplerAddressU(5, 1); }, 2},
        {"a matrix change", kPrimTriangleList, kPrimTriangleList,
         [](RenderTest&) {
             Matrix4 m;
             Matrix_Build(m, 1, 0, 0, 0, 0, 0, 1, 1, 1);
             SetMatrix(kMatrixWorld, m.m);
         },
         2},
        {"a viewport change", kPrimTriangleList, kPrimTriangleList, [](RenderTest&) { SetViewport(0, 0, 10, 10); }, 2},
        {"a queued uniform write", kPrimTriangleList, kPrimTriangleList,
         [](RenderTest&) { SetShaderUniformF(GetDefaultShader()->GetUniformIndex("tw_FogStart"), 1, 2, 0, 0, 0); },
         2},
        {"a light change with lighting on", kPrimTriangleList, kPrimTriangleList,
         [](RenderTest&) { GetLightState()->lightingEnable = 1.0f; }, 2},
        {"a light direction written with lighting off", kPrimTriangleList, kPrimTriangleList,
         [](RenderTest&) {
             // A light direction counts even while lighting is off, so writing one breaks the
             // batch.
             GetLightState()->direction[3][1] = 1.0f;
             GetLightState()->changed = 1;
         },
         2},
        // A pop restores change bits with the fields: the state differs from what was applied last.
        {"a pop back to the first state", kPrimTriangleList, kPrimTriangleList,
         [this](RenderTest&) {
             // Three draws: the first request under the default blend, the one made here under the
             // changed blend, and the second request after the pop.
             GpuPushState();
             SetDestBlend(1);
             AllocVerticesFormat(kPrimTriangleList, format, white, 6);
             GpuPopState();
         },
         3},
        {"a frozen buffer drawn in between", kPrimTriangleList, kPrimTriangleList,
         [this, other, frozen](RenderTest&) { SubmitVertexBuffer(frozen, 0, 3, format, kPrimTriangleList, other); },
         3},
    };
    for (const JoinCase& c : cases) {
        ResetRenderStats();
        FlushBatch(true);
        // Read after the flush above, so a submission made by that flush is not counted against
        // the case.
        uint64_t submitted = GetRenderStats().submissions;
        AllocVerticesFormat(c.firstType, format, white, 6);
        if (c.between) c.between(*this);
        AllocVerticesFormat(c.secondType, format, white, 6);
        FlushBatch(true);
        EXPECT_EQ(GetRenderStats().draws, c.draws) << c.name;
        // Breaking a batch adds a draw but no submission: all the draws of a case go out together
        // with the last flush.
        EXPECT_EQ(GetRenderStats().submissions, submitted + 1) << c.name;
        // Back to the defaults for the next case.
        *GetLightState() = LightState{};
        // Must follow the assignment above, which overwrites this flag along with the rest of the
        // state.
        GetLightState()->changed = 1;
        InitRenderDefaults(0, 0, kWidth, kHeight, false);
    }
    delete frozen;

    // The same texture again joins; another texture does not.
    ResetRenderStats();
    AllocVertices(kPrimTriangleList, other, 6);
    AllocVertices(kPrimTriangleList, other, 6);
    EXPECT_EQ(GetPendingBatch()->vertexCount, 12u);
    AllocVertices(kPrimTriangleList, white, 6);
    // The count starting over at 6 shows the break. Only the 12 vertices of the other texture are
    // drawn so far, as this batch is still pending.
    EXPECT_EQ(GetPendingBatch()->vertexCount, 6u);
    EXPECT_EQ(GetRenderStats().draws, 1u);

    // A NaN fog start breaks every request, not only the first.
    SetFogStart(std::numeric_limits<float>::quiet_NaN());
    // NaN is unequal even to itself, so a comparison of fog values never finds the state
    // unchanged. Each request stays alone with 6 vertices instead of growing to 12 and 18.
    for (int i = 0; i < 3; ++i) {
        AllocVertices(kPrimTriangleList, white, 6);
        EXPECT_EQ(GetPendingBatch()->vertexCount, 6u) << i;
    }
    FlushBatch(true);
}

// Quads that follow a quad which joined keep joining on a few checks: each kind of change between
// two such quads still breaks the batch exactly where the whole join test would.
TEST_F(BatchTest, AChangeBetweenQuadsOfARunBreaksTheBatchAsTheJoinTestWould) {
    const int32_t other = MakeTexture(1, 1, {0xFF00FF00});
    struct Case {
        const char* name;
        std::function<void()> between;
        // 1 when the quad after the change joins, 2 when it starts a new batch. The vertex count
        // expected below follows from it too.
        uint64_t draws;
    };
    const Case cases[] = {
        {"nothing", [] {}, 1},
        {"the same blend again", [] { SetSrcBlend(4); }, 1},
        {"a blend change", [] { SetDestBlend(1); }, 2},
        {"a stage change", [] { SetSamplerAddressU(7, 1); }, 2},
        {"a matrix change",
         [] {
             Matrix4 m;
             Matrix_Build(m, 1, 0, 0, 0, 0, 0, 1, 1, 1);
             SetMatrix(kMatrixWorld, m.m);
         },
         2},
        {"a viewport change", [] { SetViewport(0, 0, 10, 10); }, 2},
        {"a queued uniform write",
         [] { SetShaderUniformF(GetDefaultShader()->GetUniformIndex("tw_FogStart"), 1, 2, 0, 0, 0); }, 2},
        {"lighting switched on",
         [] {
             GetLightState()->lightingEnable = 1.0f;
             GetLightState()->changed = 1;
         },
         2},
        {"a light written", [] { NoteLightWrite(); }, 1},
        {"a NaN fog start", [] { SetFogStart(std::numeric_limits<float>::quiet_NaN()); }, 2},
        {"another texture", [] {}, 2},
    };
    for (const Case& c : cases) {
        ResetRenderStats();
        FlushBatch(true);
        // The texture is an argument of the draw and not a state to change, so this case has an
        // empty callback and is recognised by its name. Keep the name here and in the table the
        // same.
        const bool otherTexture = std::string(c.name) == "another texture";
        // The first quad opens the batch, the second joins through the whole test and the third
        // already takes the shorter path, so the quad after the change meets that path.
        for (int i = 0; i < 3; ++i) DrawTexturedQuad(white, 0, 0, 4, 4, 0, 0, 1, 1, ~0u, ~0u, ~0u, ~0u);
        c.between();
        DrawTexturedQuad(otherTexture ? other : white, 0, 0, 4, 4, 0, 0, 1, 1, ~0u, ~0u, ~0u, ~0u);
        // A quad has 6 vertices: four joined quads give 24, and after a break only the last quad's
        // 6 are pending.
        EXPECT_EQ(GetPendingBatch()->vertexCount, c.draws == 1 ? 24u : 6u) << c.name;
        FlushBatch(true);
        EXPECT_EQ(GetRenderStats().draws, c.draws) << c.name;
        *GetLightState() = LightState{};
        GetLightState()->changed = 1;
        InitRenderDefaults(0, 0, kWidth, kHeight, false);
    }
}

// Light state is compared by its bits: a light holding a NaN breaks the batch once, where it is
// written, and the requests after it join again.
TEST_F(BatchTest, ANaNLightBreaksTheBatchOnlyWhereItIsWritten) {
    // With a normal, lighting reaches the program as on.
    VertexFormat lit;
    lit.AddElement(kVertexTypeFloat3, kVertexUsagePosition, 1);
    lit.AddElement(kVertexTypeFloat3, kVertexUsageNormal, 2);
    lit.AddElement(kVertexTypeColour, kVertexUsageColour, 4);
    lit.AddElement(kVertexTypeFloat2, kVertexUsageTexcoord, 8);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct NaNWrite {
        std::function<void(LightState&)> write;
        bool breaksUnlit;  // light colours reach the program as zero while lighting is off
    };
    const NaNWrite writes[] = {
        {[nan](LightState& l) { l.direction[2][0] = nan; }, true},
        {[nan](LightState& l) { l.posRange[5][3] = nan; }, true},
        {[nan](LightState& l) { l.ambient[1] = nan; }, true},
        {[nan](LightState& l) { l.colour[4][2] = nan; }, false},
    };
    // Runs each write with lighting off and on, because the colour write must break the batch only
    // when lighting is on.
    for (bool lighting : {false, true}) {
        for (size_t w = 0; w < std::size(writes); ++w) {
            SCOPED_TRACE(testing::Message() << "write " << w << (lighting ? " with lighting on" : ""));
            *GetLightState() = LightState{};
            GetLightState()->lightingEnable = lighting ? 1.0f : 0.0f;
            // The colour write in the table goes to light 4, so that light has to be enabled for
            // it to matter.
            GetLightState()->enable[4] = 1.0f;
            GetLightState()->changed = 1;
            // Empties the pending batch, so the counts below start with the request made under the
            // light state without a NaN.
            FlushBatch(true);
            AllocVerticesFormat(kPrimTriangleList, &lit, white, 3);
            writes[w].write(*GetLightState());
            GetLightState()->changed = 1;
            AllocVerticesFormat(kPrimTriangleList, &lit, white, 3);
            // 3 means that the second request started a new batch, 6 that it joined the first.
            const uint32_t first = lighting || writes[w].breaksUnlit ? 3u : 6u;
            EXPECT_EQ(GetPendingBatch()->vertexCount, first);
            // The state still holds the NaN, but its bits no longer change, so three more requests
            // must join: 3 grows to 6, 9 and 12. Comparing the floats as numbers would break the
            // batch at each of them, as a NaN fog start does.
            for (uint32_t i = 1; i <= 3; ++i) {
                AllocVerticesFormat(kPrimTriangleList, &lit, white, 3);
                EXPECT_EQ(GetPendingBatch()->vertexCount, first + 3u * i) << i;
            }
        }
    }
    FlushBatch(true);
    *GetLightState() = LightState{};
    GetLightState()->changed = 1;
}

// A joining request that the staging buffer cannot take submits first instead of writing past it.
TEST_F(BatchTest, RequestsNeverRunPastTheStagingBuffer) {
    // Closes the core the fixture set up, so that it can be started again with a staging size
    // chosen for this test. The fixture's own TearDown then closes the second one.
    TearDown();
    errors.clear();
    StartRenderCore(kWidth, kHeight, 4096);  // 170 default vertices per staging buffer
    // Takes 3600 of the 4096 bytes, which leaves room for 20 more vertices.
    void* a = AllocVertices(kPrimTriangleList, white, 150);
    ASSERT_NE(a, nullptr);
    uint64_t submissions = GetRenderStats().submissions;
    void* b = AllocVertices(kPrimTriangleList, white, 30);  // would join, but 180 × 24 > 4096
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(GetRenderStats().submissions, submissions + 1);
    EXPECT_EQ(GetPendingBatch()->vertexCount, 30u);
    // The request starts at the beginning of a fresh staging buffer and not behind the 150
    // vertices.
    EXPECT_EQ(VertexOffset(b), 0u);

    // More than a whole staging buffer: served from scratch memory, not drawn.
    void* huge = AllocVertices(kPrimTriangleList, white, 1000);
    ASSERT_NE(huge, nullptr);
    // Writes all 24,000 bytes, since a caller will fill whatever it asked for; the memory must be
    // that large even though it is never drawn.
    std::memset(huge, 0xAB, 1000 * 24);
    EXPECT_EQ(GetPendingBatch()->vertexCount, 30u);
    // Sizes past 32 bits are computed in 64 bits, not wrapped into a small reservation; beyond any
    // scratch memory the request is refused.
    EXPECT_EQ(AllocVertices(kPrimTriangleList, white, 0xB0000000u), nullptr);
    EXPECT_EQ(GetPendingBatch()->vertexCount, 30u);
    FlushBatch(true);
}

// 16-bit indices: a fan that would address vertex 65536 of the batch starts a new batch.
TEST_F(BatchTest, FansNeverAddressPastSixteenBits) {
    TearDown();
    errors.clear();
    // 8 MiB holds both fans easily, as 66,000 vertices of 24 bytes are about 1.6 MB. Only the
    // reach of the indices can split them.
    StartRenderCore(kWidth, kHeight, 8 << 20);
    AllocFanVertices(format, white, 65000);
    void* p = AllocFanVertices(format, white, 1000);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(GetPendingBatch()->vertexCount, 1000u);
    EXPECT_EQ(GetRenderStats().draws, 1u);
    // The last 6 bytes before the cursor are the final triangle, because padding is added only at
    // a flush. It reads 0, 998, 999, so the second fan counts from its own batch and not from
    // 65000.
    EXPECT_EQ(IndexStream(GetPendingBatch()->indexStaging->cursor - 6, 3), (std::vector<uint16_t>{0, 998, 999}));
    FlushBatch(true);
}

}  // namespace
}  // namespace twtest
