// Damaged vector blocks: cut short, bit-flipped, or with counts, sizes and indices that do not fit
// the block. Each is refused without reading past its end or allocating for what it claims; the
// sprite then loads without vector data and one line names it. JPEG bitmaps with and without their
// shared tables and alpha planes are read here too, from the image tests' JPEG fixture.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "RenderFixture.h"
#include "VectorBlock.h"
#include "base/MemoryManager.h"
#include "images/JPEG_Main.h"
#include "images/VexaImage.h"
#include "render/TextureTable.h"
#include "sprites/CSpriteTW.h"
#include "sprites/SWFData.h"

namespace twtest {
namespace {

using namespace tw;

constexpr int32_t kMeshTag = 0x5E5E0001;
constexpr int32_t kBitmapId = 0x5E5E0002;
constexpr int32_t kTimelineTag = 0x5E5E0003;
constexpr float kGradientMark = 12345.0f;

// Every kind of record once: a colour-mapped and a 32-bit bitmap, a shape with solid, gradient
// and bitmap fills, a mesh with every array, two frames with a clip, and masks.
VectorSpec RichSpec() {
    VectorSpec spec;
    spec.version = 7;
    spec.jpegTables = {9, 9, 9};
    VecItemSpec mapped;
    mapped.kind = 2;
    mapped.id = kBitmapId;
    mapped.bitmapKind = 5;
    mapped.width = 3;
    mapped.height = 2;
    mapped.data = {0, 1, 0, 0, 1, 0, 1, 0};
    mapped.palette = {1, 2, 3, 4, 5, 6, 7, 8};
    VecItemSpec direct = mapped;
    direct.id = 3;
    direct.bitmapKind = 9;
    direct.palette.clear();
    VecItemSpec shape = SquareItem(1, 0, 0, 400, 400, 0xFF8040C0);
    VecFillSpec gradient;
    gradient.kind = 2;
    gradient.gradientKind = 1;
    gradient.matrix[5] = kGradientMark;
    gradient.stops = {{0, 0xFF0000FF}, {255, 0xFFFF0000}};
    VecFillSpec bitmap;
    bitmap.kind = 3;
    bitmap.bitmapId = kBitmapId;
    shape.subShapes[0].fills.push_back(gradient);
    shape.subShapes[0].fills.push_back(bitmap);
    shape.subShapes[0].lines = {0xFF00FF00};
    VecMeshSpec mesh;
    mesh.tag = kMeshTag;
    mesh.fill = 1;
    mesh.line = 0;
    mesh.fillVertices = {0, 0, 100, 0, 100, 100};
    mesh.fillEdges = {0, 1};
    mesh.fillTriangles = {0, 1, 2};
    mesh.lineVertices = {0, 0, 10, 0, 0, 10};
    mesh.lineTriangles = {0, 1, 2};
    mesh.fillAAEdges = {0, 1, 1, 2};
    mesh.fillExtrusions = {0, -1, 1, 0, 0, 1};
    mesh.lineAAEdges = {2, 0};
    mesh.lineExtrusions = {-1, 0, 0, -1, 1, 1};
    shape.subShapes[0].meshes.push_back(mesh);
    spec.items = {mapped, direct, shape};
    spec.timelineTag = kTimelineTag;
    spec.frames.resize(2);
    VecObjectSpec clip;
    clip.item = 2;
    clip.clipDepth = 4;
    VecObjectSpec plain;
    plain.item = 2;
    plain.depth = 2;
    spec.frames[0].objects = {clip, plain};
    spec.frames[1].objects = {plain};
    spec.maskWidth = 4;
    spec.maskHeight = 2;
    spec.masks = {{0x87, 0x00, 0x00, 0x00}, {0x03, 0x83, 0x00, 0x00}};  // whole words: no padding
    return spec;
}

// Offset of the first word holding `value` (as its bits).
template <class T>
size_t FindWord(const std::vector<uint8_t>& block, T value) {
    for (size_t at = 0; at + 4 <= block.size(); at += 4)
        if (std::memcmp(block.data() + at, &value, 4) == 0) return at;
    ADD_FAILURE() << "marker not found";
    return 0;
}

void PutWord(std::vector<uint8_t>& block, size_t at, int32_t value) { std::memcpy(block.data() + at, &value, 4); }

class VectorBlockDamageTest : public RenderTest {
protected:
    void TearDown() override {
        sprite.reset();
        RenderTest::TearDown();
    }

    // Parses the bytes into a fresh precise sprite; a copy of exactly `size` bytes, so ASan sees a
    // read past the end.
    bool Parse(const std::vector<uint8_t>& bytes, const char** error = nullptr) {
        sprite.reset(new CSpriteTW);
        sprite->kind = kSpriteVector;
        sprite->precise = true;
        std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size() + 1]);
        if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
        SWFData data(sprite.get());
        const bool ok = data.Parse(copy.get(), int64_t(bytes.size()), 0, 0);
        if (error) *error = data.error;
        return ok;
    }

    std::unique_ptr<CSpriteTW> sprite;
};

TEST_F(VectorBlockDamageTest, TheWholeBlockReadsAndEveryCutIsRefused) {
    const std::vector<uint8_t> block = BuildVectorBlock(RichSpec());
    ASSERT_TRUE(Parse(block));
    EXPECT_EQ(sprite->frameCount, 2);
    EXPECT_EQ(sprite->byteMasks.size(), 2u);
    for (size_t size = 0; size < block.size(); ++size)
        EXPECT_FALSE(Parse(std::vector<uint8_t>(block.begin(), block.begin() + ptrdiff_t(size)))) << size;
    EXPECT_FALSE(SWFData(sprite.get()).Parse(nullptr, 100, 0, 0));
}

TEST_F(VectorBlockDamageTest, FlippedBitsNeverReadPastTheBlock) {
    const std::vector<uint8_t> block = BuildVectorBlock(RichSpec());
    // Whatever a flip turns a word into, the read stays inside the copy (ASan watches its end).
    for (size_t byte = 0; byte < block.size(); ++byte)
        for (uint8_t flip : {uint8_t(0x01), uint8_t(0x10), uint8_t(0x80), uint8_t(0xFF)}) {
            std::vector<uint8_t> damaged = block;
            damaged[byte] ^= flip;
            Parse(damaged);
        }
    // A flip in the high byte of the item count claims more than the block holds.
    std::vector<uint8_t> damaged = block;
    damaged[15] ^= 0x40;
    EXPECT_FALSE(Parse(damaged));
}

TEST_F(VectorBlockDamageTest, CountsSizesAndIndicesMustFitTheBlock) {
    const std::vector<uint8_t> block = BuildVectorBlock(RichSpec());
    const size_t mesh = FindWord(block, kMeshTag);
    const size_t bitmap = FindWord(block, kBitmapId);
    const size_t timeline = FindWord(block, kTimelineTag);
    const size_t gradient = FindWord(block, kGradientMark);
    const size_t firstFrame = timeline + 9 * 4;
    const size_t masks = block.size() - 2 * 8;  // two masks of a length word and four bytes
    const struct {
        const char* name;
        size_t at;
        int32_t value;
    } cases[] = {
        {"item count", 12, 0x7FFFFFFF},
        {"negative item count", 12, -1},
        {"JPEG tables", 0, int32_t(0xFFFFFFF0u)},
        {"bitmap data size", bitmap + 16, 0x7FFFFFF0},
        {"negative palette size", bitmap + 24, -4},
        {"sub-shape count", FindWord(block, 0xFF8040C0u) - 5 * 4, 0x40000000},
        {"fill vertex count", mesh + 12, 0x40000000},
        {"fill triangle count", mesh + 20, 0x20000000},
        {"line vertex count", mesh + 24, -5},
        {"fill anti-aliasing edges", mesh + 32, 0x7FFFFFFF},
        {"more extrusions than vertices", mesh + 36, 4},
        {"triangle index", mesh + 48 + 6 * 4 + 2 * 4 + 4, 3},
        {"stop count", gradient + 16, 0x10000000},
        {"frame count", timeline + 4, 0x7FFFFFFF},
        {"display-object count", firstFrame, 0x7FFFFFFF},
        {"mask count", timeline + 24, 0x7FFFFFFF},
        {"mask width", timeline + 28, 0x10000},
        {"mask larger than its runs", timeline + 32, 1000},
        {"mask length", masks, 0x7FFFFFFF},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> damaged = block;
        ASSERT_LE(c.at + 4, damaged.size()) << c.name;
        PutWord(damaged, c.at, c.value);
        const char* error = nullptr;
        EXPECT_FALSE(Parse(damaged, &error)) << c.name;
        EXPECT_NE(error, nullptr) << c.name;
    }
}

TEST_F(VectorBlockDamageTest, ARefusedBlockLeavesTheSpriteWithoutVectorDataAndSaysWhich) {
    std::vector<uint8_t> block = BuildVectorBlock(RichSpec());
    PutWord(block, FindWord(block, kMeshTag) + 12, 0x40000000);
    CSpriteTW s;
    s.name = "spr_broken";
    s.kind = kSpriteVector;
    s.width = 7;
    s.frameCount = 1;
    s.vectorData = block.data();
    s.vectorDataSize = int64_t(block.size());
    test::LogCapture log;
    LoadSpriteVectorData(&s);
    EXPECT_EQ(s.vector, nullptr);
    EXPECT_EQ(s.width, 7);  // the record's fields stay
    EXPECT_EQ(s.frameCount, 1);
    const std::string text = log.Text();
    EXPECT_NE(text.find("spr_broken"), std::string::npos) << text;
    EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
    // It draws nothing.
    s.Draw(0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
}

std::vector<uint8_t> ReadFixture(const char* name) {
    std::ifstream in(std::string(IMAGE_FIXTURES) + "/" + name, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST_F(VectorBlockDamageTest, JpegBitmapsJoinTheSharedTablesAndTakeAlphaPlanes) {
    const std::vector<uint8_t> jpeg = ReadFixture("colour.jpg");
    ASSERT_GT(jpeg.size(), 200u);
    int32_t w = 0, h = 0;
    uint8_t* decoded = DecodeJpegFromMemory(jpeg.data(), jpeg.size(), w, h);
    ASSERT_NE(decoded, nullptr);
    std::vector<uint32_t> expected(size_t(w) * size_t(h));
    std::memcpy(expected.data(), decoded, expected.size() * 4);
    TW_FREE(decoded);

    // The alpha plane: byte i for pixel i, zlib-compressed; a short one reaches 3 pixels.
    std::vector<uint8_t> plane(expected.size());
    for (size_t i = 0; i < plane.size(); ++i) plane[i] = uint8_t(i * 7);
    auto compress = [](const std::vector<uint8_t>& bytes) {
        uLongf size = compressBound(uLong(bytes.size()));
        std::vector<uint8_t> out(size);
        compress2(out.data(), &size, bytes.data(), uLong(bytes.size()), 9);
        out.resize(size);
        return out;
    };
    VectorSpec spec;
    spec.version = 7;
    spec.jpegTables.assign(jpeg.begin(), jpeg.begin() + 150);  // a cut anywhere rejoins the stream
    VecItemSpec whole;
    whole.kind = 2;
    whole.bitmapKind = 1;
    whole.data = jpeg;
    VecItemSpec split = whole;
    split.bitmapKind = 0;
    split.data.assign(jpeg.begin() + 150, jpeg.end());
    VecItemSpec alpha = whole;
    alpha.bitmapKind = 2;
    alpha.alpha = compress(plane);
    VecItemSpec shortAlpha = alpha;
    shortAlpha.alpha = compress({1, 2, 3});
    spec.items = {whole, split, alpha, shortAlpha};
    spec.frames.resize(1);
    const std::vector<uint8_t> block = BuildVectorBlock(spec);
    SWFData data(nullptr);
    CSpriteTW s;
    data.sprite = &s;
    ASSERT_TRUE(data.Parse(block.data(), int64_t(block.size()), 0, 0)) << data.error;
    auto texels = [](int32_t id) {
        const Texture* t = FindTexture(id);
        std::vector<uint32_t> out;
        if (!t || !t->data || !t->data->image) return out;
        out.resize(size_t(t->data->image->width) * size_t(t->data->image->height));
        std::memcpy(out.data(), t->data->image->pixels, out.size() * 4);
        return out;
    };
    EXPECT_EQ(texels(data.items[0].textureId), expected);
    EXPECT_EQ(texels(data.items[1].textureId), expected);
    std::vector<uint32_t> withAlpha = expected;
    for (size_t i = 0; i < withAlpha.size(); ++i) withAlpha[i] = (withAlpha[i] & 0x00FFFFFF) | uint32_t(plane[i]) << 24;
    EXPECT_EQ(texels(data.items[2].textureId), withAlpha);
    std::vector<uint32_t> firstThree = expected;
    for (uint32_t i = 0; i < 3; ++i) firstThree[i] = (firstThree[i] & 0x00FFFFFF) | (i + 1) << 24;
    EXPECT_EQ(texels(data.items[3].textureId), firstThree);
    EXPECT_EQ(data.items[0].width, w);
}

}  // namespace
}  // namespace twtest
