/*
 * Checks that vertex data handed to IVertexBuffer::Create ends up in a GPU buffer of its own,
 * padded to a multiple of four bytes, and that a draw can take its vertices from that buffer.
 */
#include <gtest/gtest.h>

#include <vector>

#include "DrawFixture.h"
#include "render/VertexBuffer.h"

namespace tw {
namespace {

class FrozenVertexBuffers : public twtest::DrawTest {};

TEST_F(FrozenVertexBuffers, SizesRoundUpToFourBytes) {
    // WebGPU writes buffers in multiples of four bytes, so 10 becomes 12 and 1 becomes 4, while 72
    // stays.
    struct Case {
        uint64_t bytes, size;
    } cases[] = {{72, 72}, {10, 12}, {1, 4}};
    for (const Case& c : cases) {
        std::vector<uint8_t> data(size_t(c.bytes), 7);
        IVertexBuffer* vb = IVertexBuffer::Create(data.data(), c.bytes);
        WGPUBuffer b = *vb->GetBuffer();
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(wgpuBufferGetSize(b), c.size);
        EXPECT_EQ(wgpuBufferGetUsage(b), WGPUBufferUsage_Vertex | WGPUBufferUsage_CopyDst);
        delete vb;
    }
}

TEST_F(FrozenVertexBuffers, DrawFromTheirOwnBuffer) {
    // Three vertices (72 bytes) of the default format: one triangle over the whole target.
    const twtest::Vertex triangle[3] = {{-1, -1, 0, 0, 0, 0xFF00FF00u}, {3, -1, 0, 0, 0, 0xFF00FF00u},
                                        {-1, 3, 0, 0, 0, 0xFF00FF00u}};
    IVertexBuffer* vb = IVertexBuffer::Create(triangle, sizeof triangle);
    int32_t target = MakeSurface(2, 2, kTextureFormatRGBA8);
    Draw(target, nullptr, sizeof triangle, 3, -1, true, *vb->GetBuffer());
    // The corners reach to 3, so the triangle covers the whole clip square. 0xFF00FF00 lies in
    // memory as 00 FF 00 FF, opaque green.
    EXPECT_EQ(twtest::Pixel(Read(target, 0, 0, 2, 2), 2, 1, 0), (std::vector<uint8_t>{0, 255, 0, 255}));
    delete vb;
}

}  // namespace
}  // namespace tw
