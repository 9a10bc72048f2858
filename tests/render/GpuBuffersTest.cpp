/*
 * Checks how staging buffers and plain GPU buffers are created: their usage flags, sizes and write
 * pointers. Staging buffers come either mapped from a pool or, for a single record, backed by a
 * block of ordinary memory. The pools' chunk sizes outlast a test, so the fixture puts them back.
 */
#include <gtest/gtest.h>

#include "GpuFixture.h"
#include "base/MemoryManager.h"
#include "render/GpuBuffers.h"

namespace tw {
namespace {

class StagingPools : public twtest::GpuTest {
protected:
    // Restores the sizes for all three kinds, since a test may have shrunk one, and then lets the
    // base class release the device.
    void TearDown() override {
        for (StagingKind k : {StagingKind::Vertex, StagingKind::Index, StagingKind::Uniform})
            SetStagingChunkSize(k, kStagingChunkSize);
        GpuTest::TearDown();
    }
};

TEST_F(StagingPools, PoolsNameTheirKindsAndMapNewBuffers) {
    EXPECT_STREQ(GetStagingPool(StagingKind::Vertex).name, "vertex");
    EXPECT_STREQ(GetStagingPool(StagingKind::Index).name, "index");
    EXPECT_STREQ(GetStagingPool(StagingKind::Uniform).name, "UBO");
    SetStagingChunkSize(StagingKind::Index, 4096);
    StagingPool& pool = GetStagingPool(StagingKind::Index);
    StagingBuffer* a = AddStagingBuffer(pool);
    StagingBuffer* b = AddStagingBuffer(pool);
    ASSERT_EQ(pool.count, 2u);
    EXPECT_EQ(a->poolIndex, 0u);
    EXPECT_EQ(b->poolIndex, 1u);
    EXPECT_EQ(a->capacity, 4096u);
    EXPECT_EQ(a->remaining, 4096u);
    EXPECT_EQ(a->available, 1);
    EXPECT_EQ(a->cursor, 0u);
    ASSERT_NE(a->writePointer, nullptr);
    a->writePointer[4095] = 1;  // the whole range is mapped
    EXPECT_EQ(wgpuBufferGetUsage(a->buffer), WGPUBufferUsage_MapWrite | WGPUBufferUsage_CopySrc);
}

TEST_F(StagingPools, CpuShadowBuffersWriteThroughMemory) {
    StagingBuffer record;
    // With 1 as the last argument the write pointer is ordinary memory, so the buffer's usage has
    // CopyDst in place of MapWrite.
    CreateMappedBuffer(&record, 3, 512, 1);
    ASSERT_NE(record.writePointer, nullptr);
    EXPECT_EQ(record.available, 1);
    EXPECT_EQ(record.poolIndex, 3u);
    EXPECT_EQ(wgpuBufferGetUsage(record.buffer), WGPUBufferUsage_CopySrc | WGPUBufferUsage_CopyDst);
    // A record that already has its block keeps it.
    uint8_t* block = record.writePointer;
    // Only the GPU buffer is released. The record still holds its block, which the second call has
    // to reuse.
    wgpuBufferRelease(record.buffer);
    CreateMappedBuffer(&record, 3, 512, 1);
    EXPECT_EQ(record.writePointer, block);
    wgpuBufferRelease(record.buffer);
    TW_FREE(block);
}

TEST_F(StagingPools, BuffersWithDataAreFilledAtOnce) {
    const uint32_t words[3] = {1, 2, 3};
    WGPUBuffer b = CreateGpuBufferWithData(words, sizeof words, WGPUBufferUsage_Index);
    // CopyDst is added to the usage asked for.
    EXPECT_EQ(wgpuBufferGetUsage(b), WGPUBufferUsage_Index | WGPUBufferUsage_CopyDst);
    EXPECT_EQ(wgpuBufferGetSize(b), 12u);
    wgpuBufferRelease(b);
}

}  // namespace
}  // namespace tw
