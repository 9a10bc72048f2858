// Reading a vector sprite's block: items (shapes, bitmaps), the timeline and the masks. The block
// lies in the game file and runs at most to the end of the sprite chunk; every count, size and
// index is checked against what is left of it before anything is read or allocated, so a damaged
// block is refused (the sprite keeps no vector data) instead of being read past its end.
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/Log.h"
#include "base/MemoryManager.h"
#include "images/GIF_Main.h"
#include "images/JPEG_Main.h"
#include "images/VexaImage.h"
#include "render/TextureTable.h"
#include "sprites/CSpriteTW.h"
#include "sprites/SWFData.h"

namespace tw {

namespace {

// Twips to pixels.
constexpr float kVecTwipsToPixels = 0.05f;

// A cursor over the block; the first read that does not fit stops it for good.
struct VecReader {
    // Borrowed, never freed here: pointers handed out by Bytes lie inside this block and are good
    // only while the caller keeps it.
    const uint8_t* data;
    int64_t size;
    int64_t at = 0;
    // The first reason given, or null while all reads have fitted. Once set, every later read
    // fails too, so callers may chain reads and look at this once at the end.
    const char* error = nullptr;

    // Returns false so that a reader can record the reason and leave in one statement. A later
    // failure does not replace the first reason, which is the one that explains the rest.
    bool Fail(const char* why) {
        if (!error) error = why;
        return false;
    }
    int64_t Left() const { return size - at; }
    // Copied with memcpy because the cursor need not stand on an aligned address. On failure `out`
    // is left as it was and the cursor does not move.
    bool Word(int32_t& out) {
        if (error || Left() < 4) return Fail("the block ends early");
        std::memcpy(&out, data + at, 4);
        at += 4;
        return true;
    }
    // The word's bits are taken as the float itself, with no check of the value, so NaN and
    // infinities can come through to the callers.
    bool Float(float& out) {
        int32_t w;
        if (!Word(w)) return false;
        std::memcpy(&out, &w, 4);
        return true;
    }
    bool Skip(int64_t bytes) {
        if (error || bytes < 0 || Left() < bytes) return Fail("the block ends early");
        at += bytes;
        return true;
    }
    // Room for `count` records of `words` words each: checked before anything is allocated.
    bool Fits(int64_t count, int64_t words, const char* what) {
        if (error) return false;
        // Dividing what is left, rather than multiplying the count, keeps a huge count from
        // overflowing. With 100 bytes left and 3-word records, 100 / 12 allows 8. Nothing is
        // consumed; callers pass the smallest size a record can have, and the reads that follow
        // still check themselves.
        if (count < 0 || count > Left() / (4 * words)) return Fail(what);
        return true;
    }
    // The bytes of a record of that length, then padding to the next word (from `from`).
    const uint8_t* Bytes(int64_t length) {
        // A length of 0 gives a non-null pointer, even at the very end of the block, so callers
        // can take null to mean failure. No padding is skipped here; callers follow up with
        // AlignFrom.
        if (error || length < 0 || Left() < length) {
            Fail("a byte run is larger than the block");
            return nullptr;
        }
        const uint8_t* p = data + at;
        at += length;
        return p;
    }
    bool AlignFrom(int64_t from) {
        // A run of 6 bytes gives 6 % 4 = 2 and a pad of 2; a run of 8 gives 4, which the outer % 4
        // turns into 0. The pad is cut to what is left, so a last run without its padding is still
        // accepted.
        const int64_t pad = (4 - (at - from) % 4) % 4;
        return Skip(std::min(pad, Left()));
    }
};

// The six stored floats in rows 0, 1 and 3 of columns 0 and 1: (x, y) -> (w0 x + w1 y + w2,
// w3 x + w4 y + w5).
bool VecReadMatrix(VecReader& r, Matrix4& m) {
    float w[6];
    for (float& f : w)
        if (!r.Float(f)) return false;
    // The block stores only six of the elements; the rest must come from the identity.
    Matrix_Identity(m);
    m.m[0] = w[0];
    m.m[4] = w[1];
    m.m[12] = w[2];
    m.m[1] = w[3];
    m.m[5] = w[4];
    m.m[13] = w[5];
    return true;
}

// `count` index words kept as their low 16 bits, each below `limit`.
bool VecReadIndices(VecReader& r, uint32_t count, uint32_t limit, std::vector<uint16_t>& out, const char* what) {
    // Must come before the resize, so that a false count cannot cause an allocation larger than
    // the block could justify.
    if (!r.Fits(count, 1, "an index count is larger than the block")) return false;
    out.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        int32_t w;
        if (!r.Word(w)) return false;
        out[i] = static_cast<uint16_t>(w & 0xFFFF);
        // The check is made on the value that is kept, so each stored index is below `limit` and
        // can be used on the vertex array without another test. With a limit of 0 any index is
        // refused.
        if (out[i] >= limit) return r.Fail(what);
    }
    return true;
}

bool VecReadPoints(VecReader& r, uint32_t count, std::vector<float>& out) {
    if (!r.Fits(count, 2, "a vertex count is larger than the block")) return false;
    // Two floats, x and y, for each vertex; the product is formed in size_t.
    out.resize(size_t{count} * 2);
    for (float& f : out)
        if (!r.Float(f)) return false;
    return true;
}

bool VecReadMesh(VecReader& r, int32_t version, SWFMesh& mesh) {
    // Older versions store a shorter header: 8 words, 10 from version 5, 12 from version 6. The
    // words not read stay 0, which the code below takes as "no such edges or extrusions", so one
    // path serves all versions.
    int32_t h[12] = {};
    const int words = version >= 6 ? 12 : version >= 5 ? 10 : 8;
    for (int i = 0; i < words; ++i)
        if (!r.Word(h[i])) return false;
    // Starts at 3 because the first three words are a tag and two indices, not counts. After this
    // loop the casts to unsigned in `u` cannot turn a negative into a huge count.
    for (int i = 3; i < 12; ++i)
        if (h[i] < 0) return r.Fail("a mesh count is negative");
    mesh.tag = h[0];
    mesh.fillIndex = h[1];
    mesh.lineIndex = h[2];
    const auto u = [&](int i) { return static_cast<uint32_t>(h[i]); };
    const uint32_t fillVertices = u(3), lineVertices = u(6);
    // Extrusion i belongs to vertex i; anti-aliasing edges index both.
    if (u(9) > fillVertices || u(11) > lineVertices) return r.Fail("more extrusions than vertices");
    // The limit for the anti-aliasing edges. With 10 vertices and 4 extrusions an edge may name
    // only 0 to 3, since it needs both arrays; with no extrusions it may name any of the 10
    // vertices.
    const uint32_t fillStrip = u(9) > 0 ? u(9) : fillVertices;
    const uint32_t lineStrip = u(11) > 0 ? u(11) : lineVertices;
    mesh.fillEdgeCount = u(4);
    if (!VecReadPoints(r, fillVertices, mesh.fillVertices)) return false;
    // The edge pairs themselves are stepped over, 8 bytes each; only their count is kept. The
    // arrays follow one another without markers, so each must be consumed in exactly this order.
    if (!r.Fits(u(4), 2, "an edge count is larger than the block") || !r.Skip(int64_t{u(4)} * 8)) return false;
    // Checked as whole triangles before the count is multiplied: 1431655766 * 3 wraps to 2 in 32
    // bits and would slip past the check inside VecReadIndices.
    if (!r.Fits(u(5), 3, "a triangle count is larger than the block")) return false;
    if (!VecReadIndices(r, u(5) * 3, fillVertices, mesh.fillTriangles, "a fill triangle names a missing vertex"))
        return false;
    if (!VecReadPoints(r, lineVertices, mesh.lineVertices)) return false;
    if (!r.Fits(u(7), 3, "a triangle count is larger than the block")) return false;
    if (!VecReadIndices(r, u(7) * 3, lineVertices, mesh.lineTriangles, "a line triangle names a missing vertex"))
        return false;
    // Edge pairs get the same check before doubling. Their indices are held against the strip
    // limit worked out above, not against the vertex count.
    if (!r.Fits(u(8), 2, "an edge count is larger than the block")) return false;
    if (!VecReadIndices(r, u(8) * 2, fillStrip, mesh.fillAAEdges, "a fill edge names a missing vertex")) return false;
    if (!VecReadPoints(r, u(9), mesh.fillExtrusions)) return false;
    if (!r.Fits(u(10), 2, "an edge count is larger than the block")) return false;
    if (!VecReadIndices(r, u(10) * 2, lineStrip, mesh.lineAAEdges, "a line edge names a missing vertex")) return false;
    return VecReadPoints(r, u(11), mesh.lineExtrusions);
}

// Reads one fill, whose length depends on its kind and the version. The kind is stored in the fill
// only when it is one of the three known ones. Textures and bitmap links are left to VecReadItem.
bool VecReadFill(VecReader& r, int32_t version, SWFFill& fill) {
    int32_t kind;
    if (!r.Word(kind)) return false;
    switch (kind) {
        case kSWFFillSolid: {
            int32_t c;
            if (!r.Word(c)) return false;
            fill.kind = kind;
            fill.colour = static_cast<uint32_t>(c);
            return true;
        }
        case kSWFFillGradient: {
            fill.kind = kind;
            if (!r.Word(fill.gradientKind)) return false;
            if (version >= 8 && !r.Word(fill.pageEntry)) return false;
            // Before version 8 the block has no such word, so the field is set to -1 rather than
            // read.
            if (version < 8) fill.pageEntry = -1;
            int32_t stops;
            // Three words follow the matrix and are stepped over; the stop count comes after them.
            if (!VecReadMatrix(r, fill.matrix) || !r.Skip(12) || !r.Word(stops)) return false;
            if (!r.Fits(stops, 2, "a stop count is larger than the block")) return false;
            fill.stops.resize(static_cast<size_t>(stops));
            for (SWFGradientStop& s : fill.stops) {
                int32_t c;
                if (!r.Word(s.ratio) || !r.Word(c)) return false;
                s.colour = static_cast<uint32_t>(c);
            }
            return true;
        }
        case kSWFFillBitmap:
            fill.kind = kind;
            return r.Word(fill.bitmapMode) && r.Word(fill.bitmapId) && VecReadMatrix(r, fill.matrix) && r.Skip(12);
        default:
            // A kind that draws nothing; its entry stays empty.
            return true;
    }
}

// Saturating truncation toward zero; NaN gives 0.
int32_t VecTrunc(float v) {
    // NaN is the only value that differs from itself. The tests here come before the cast because
    // converting a float that does not fit an int32_t is undefined in C++.
    if (!(v == v)) return 0;
    // As a float this constant rounds up to 2147483648, so >= catches everything that does not
    // fit; the next float below it, 2147483520, still converts.
    if (v >= 2147483647.0f) return 2147483647;
    if (v <= -2147483648.0f) return -2147483647 - 1;
    return static_cast<int32_t>(v);
}

// A run-length mask: byte b gives (b & 0x7F) + 1 bytes of b >> 7, clipped to the mask.
void VecExpandMask(const uint8_t* runs, int64_t length, std::vector<uint8_t>& mask) {
    // The caller sizes and clears the mask first. Runs 0x02 0x83 write three bytes of 0, then four
    // bytes of 1; if the runs end early, the rest of the mask keeps its old value.
    size_t at = 0;
    for (int64_t i = 0; i < length && at < mask.size(); ++i) {
        const size_t n = std::min(static_cast<size_t>((runs[i] & 0x7F) + 1), mask.size() - at);
        std::memset(mask.data() + at, runs[i] >> 7, n);
        at += n;
    }
}

// One mask's runs, still packed and still inside the block. They are noted while reading and
// expanded only after the whole block has been accepted, so they must not outlive Parse.
struct VecMaskRun {
    const uint8_t* runs;
    int64_t length;
};

// The largest image a bitmap item may make.
bool VecImageSizeOk(int32_t w, int32_t h) {
    // The signs are tested first, so the casts see positive numbers only, and the product of two
    // 32-bit values cannot overflow in 64 bits.
    return w > 0 && h > 0 && uint64_t(w) * uint64_t(h) <= VexaImage::kMaxPixels;
}

// Inflates a zlib stream into at most `capacity` bytes; returns how many came out.
size_t VecInflate(const uint8_t* in, size_t inSize, uint8_t* out, size_t capacity) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return 0;
    z.next_in = const_cast<Bytef*>(in);
    // zlib counts in uInt, so larger sizes are clamped instead of being cut to their low bits.
    z.avail_in = static_cast<uInt>(std::min<size_t>(inSize, 0xFFFFFFFFu));
    z.next_out = out;
    z.avail_out = static_cast<uInt>(std::min<size_t>(capacity, 0xFFFFFFFFu));
    int rc;
    do {
        // Goes on until the output is full, the input is used up, or zlib reports the end or an
        // error. A damaged stream is not refused: the bytes that came out before the fault are
        // still counted.
        rc = inflate(&z, Z_NO_FLUSH);
    } while (rc == Z_OK && z.avail_out > 0 && z.avail_in > 0);
    const size_t produced = z.total_out;
    inflateEnd(&z);
    return produced;
}

// The texture of a decoded bitmap or gradient under a new dynamic id; the pixels are copied.
int32_t VecMakeTexture(SWFData& data, const uint8_t* pixels, int32_t w, int32_t h) {
    const int32_t id = NextDynamicTextureId();
    // On failure the id is not recorded, so ownTextures lists just the textures that were made,
    // and the destructor frees exactly those.
    if (CreateTextureFromData(id, w, h, pixels, int64_t{w} * h * 4, kTextureFormatRGBA8) < 0) return -1;
    data.ownTextures.push_back(id);
    return id;
}

// A bitmap item's pixels by its kind; the item gets a texture when they decode.
void VecDecodeBitmap(SWFData& data, SWFItem& item, int32_t kind, int32_t width, int32_t height, const uint8_t* bytes,
                     int64_t byteCount, const uint8_t* alpha, int64_t alphaCount, const uint8_t* palette,
                     int64_t paletteCount, const uint8_t* tables, int64_t tableCount) {
    // Whichever kind fills this, the block is released by the TW_FREE at the end, so each case
    // must supply memory from that manager. Null means nothing decoded: the item then stays
    // without a texture and the rest of the sprite is still read.
    uint8_t* pixels = nullptr;  // memory manager block
    int32_t w = 0, h = 0;
    switch (kind) {
        case 0:
            // Kind 0 may keep its JPEG tables apart, at the head of the sprite's block, shared by
            // the items. The decoder takes a single buffer, so the tables are put in front of the
            // item's own bytes.
            if (tableCount > 0) {
                std::vector<uint8_t> joined(tables, tables + tableCount);
                joined.insert(joined.end(), bytes, bytes + byteCount);
                pixels = DecodeJpegFromMemory(joined.data(), joined.size(), w, h);
            } else {
                pixels = DecodeJpegFromMemory(bytes, static_cast<size_t>(byteCount), w, h);
            }
            break;
        case 1:
        case 2:
            pixels = DecodeJpegFromMemory(bytes, static_cast<size_t>(byteCount), w, h);
            if (pixels && kind == 2 && alphaCount > 0) {
                // The plane has one byte per pixel of the decoded image, not of the size stored in
                // the block. If the alpha stream yields fewer, the remaining pixels keep the alpha
                // the decoder gave them.
                const size_t count = size_t(w) * size_t(h);
                std::vector<uint8_t> plane(count);
                const size_t got = VecInflate(alpha, static_cast<size_t>(alphaCount), plane.data(), count);
                for (size_t i = 0; i < got; ++i) pixels[i * 4 + 3] = plane[i];
            }
            break;
        case 3:
            if (VexaImage* image = VexaImage::DecodePNG(bytes, static_cast<size_t>(byteCount))) {
                w = image->width;
                h = image->height;
                if (image->pixels) {
                    // The pixels are copied out because the image is destroyed below, while the
                    // common ending needs a block it can free itself.
                    pixels = static_cast<uint8_t*>(TW_ALLOC(size_t(w) * size_t(h) * 4, false));
                    std::memcpy(pixels, image->pixels, size_t(w) * size_t(h) * 4);
                }
                VexaImage::Destroy(image);
            }
            break;
        case 4:
            pixels = DecodeGifFromMemory(bytes, static_cast<size_t>(byteCount), w, h, nullptr, false);
            break;
        case 5:
        case 8: {
            // Rows of width palette indices, each row padded to a word.
            if (!VecImageSizeOk(width, height)) break;
            // A width of 5 gives a stride of 8, a width of 8 stays 8. The next test divides by it,
            // so 40 bytes at stride 8 back 5 rows and a height of 6 makes no texture.
            const int64_t stride = (int64_t{width} + 3) / 4 * 4;
            if (byteCount / stride < height) break;
            const int64_t entries = paletteCount / 4;
            w = width;
            h = height;
            pixels = static_cast<uint8_t*>(TW_ALLOC(size_t(w) * size_t(h) * 4, true));
            for (int64_t y = 0; y < h; ++y)
                for (int64_t x = 0; x < w; ++x) {
                    const int64_t index = bytes[y * stride + x];
                    if (index >= entries) continue;  // past the palette: transparent
                    const uint8_t* p = palette + index * 4;
                    uint8_t* out = pixels + (y * w + x) * 4;
                    // The first and third bytes change places, for the palette holds blue first
                    // and the texture red first: 10 20 30 FF becomes 30 20 10 FF. The
                    // direct-colour case below does the same.
                    out[0] = p[2];
                    out[1] = p[1];
                    out[2] = p[0];
                    out[3] = p[3];
                }
            break;
        }
        case 6:
        case 7:
        case 9: {
            // The data must hold every pixel: a size it cannot back makes no texture.
            if (!VecImageSizeOk(width, height) || byteCount / 4 < int64_t{width} * height) break;
            w = width;
            h = height;
            pixels = static_cast<uint8_t*>(TW_ALLOC(size_t(w) * size_t(h) * 4, true));
            // Each pixel is already a whole word here, so rows need no padding and the image can
            // be walked as one run.
            const int64_t count = int64_t{w} * h;
            for (int64_t i = 0; i < count; ++i) {
                const uint8_t* b = bytes + i * 4;
                uint8_t* out = pixels + i * 4;
                out[0] = b[2];
                out[1] = b[1];
                out[2] = b[0];
                out[3] = b[3];
            }
            break;
        }
        default:
            break;
    }
    if (!pixels) return;
    item.textureId = VecMakeTexture(data, pixels, w, h);
    // The size is set only together with a texture, so an item whose texture failed does not get
    // one.
    if (item.textureId >= 0) {
        item.width = w;
        item.height = h;
    }
    TW_FREE(pixels);
}

// Linear: 256 × 1 texels by ratio. Radial: 64 × 64, the ratio growing with the distance from
// (31, 31) to 255 at 31 texels.
void VecBuildGradientTexture(SWFData& data, SWFFill& fill) {
    // Any other gradient kind is left without a texture.
    if (fill.gradientKind == 0) {
        uint32_t texels[256];
        for (int32_t i = 0; i < 256; ++i) texels[i] = SWFGradientColour(fill.stops, i);
        fill.textureId = VecMakeTexture(data, reinterpret_cast<const uint8_t*>(texels), 256, 1);
    } else if (fill.gradientKind == 1) {
        // The 256 colours are worked out once and looked up by distance, instead of interpolating
        // the stops again for each of the 4096 texels.
        uint32_t ramp[256];
        for (int32_t i = 0; i < 256; ++i) ramp[i] = SWFGradientColour(fill.stops, i);
        std::vector<uint32_t> texels(64 * 64);
        for (int32_t r = 0; r < 64; ++r)
            for (int32_t c = 0; c < 64; ++c) {
                const float dx = static_cast<float>(c - 31), dy = static_cast<float>(r - 31);
                // At c = 31, r = 0 the distance is 31 and gives 255, the last colour. The corner c
                // = 63, r = 63 gives 372, which the clamp brings back to 255, so the corners
                // repeat the last colour.
                const int32_t d = static_cast<int32_t>(std::sqrt(dx * dx + dy * dy) / 31.0f * 255.0f);
                texels[size_t(r * 64 + c)] = ramp[std::clamp(d, 0, 255)];
            }
        fill.textureId = VecMakeTexture(data, reinterpret_cast<const uint8_t*>(texels.data()), 64, 64);
    }
}

// Reads one item; `index` is its place in data.items, and the items before it are already
// complete. False means the block is bad, and the reader holds the reason; a bitmap that merely
// fails to decode still returns true.
bool VecReadItem(VecReader& r, SWFData& data, SWFItem& item, size_t index, const uint8_t* tables,
                 int64_t tableCount) {
    if (!r.Word(item.kind) || !r.Word(item.id)) return false;
    if (item.kind == kSWFItemBitmap) {
        // From version 8 a bitmap carries no pixels, just three words that are dropped and a page
        // entry.
        if (data.version >= 8) {
            int32_t unused[3];
            for (int32_t& w : unused)
                if (!r.Word(w)) return false;
            return r.Word(item.pageEntry);
        }
        int32_t kind, width, height, dataSize, alphaSize, paletteSize;
        if (!r.Word(kind) || !r.Word(width) || !r.Word(height) || !r.Word(dataSize) || !r.Word(alphaSize) ||
            !r.Word(paletteSize))
            return false;
        if (dataSize < 0 || alphaSize < 0 || paletteSize < 0) return r.Fail("a bitmap size is negative");
        // The three runs lie back to back, with one padding after the last, so it is measured from
        // here: 5 + 2 + 8 bytes make 15 and 1 byte of padding.
        const int64_t from = r.at;
        const uint8_t* bytes = r.Bytes(dataSize);
        const uint8_t* alpha = r.Bytes(alphaSize);
        const uint8_t* palette = r.Bytes(paletteSize);
        if (!bytes || !alpha || !palette || !r.AlignFrom(from)) return false;
        VecDecodeBitmap(data, item, kind, width, height, bytes, dataSize, alpha, alphaSize, palette, paletteSize,
                        tables, tableCount);
        return true;
    }
    // For an unknown kind only the kind and id are consumed; the next item is read from right
    // behind them.
    if (item.kind != kSWFItemShape) return true;  // kept empty

    for (float& b : item.bounds)
        if (!r.Float(b)) return false;
    int32_t subShapes;
    if (!r.Word(subShapes) || !r.Fits(subShapes, 3, "a sub-shape count is larger than the block")) return false;
    item.subShapes.resize(static_cast<size_t>(subShapes));
    for (SWFSubShape& sub : item.subShapes) {
        int32_t fills, lines, meshes;
        if (!r.Word(fills) || !r.Word(lines) || !r.Word(meshes)) return false;
        // The smallest sizes: a fill is at least its kind word, a line is one colour word, and a
        // mesh has at least the 8-word header of the oldest version.
        if (!r.Fits(fills, 1, "a fill count is larger than the block") ||
            !r.Fits(lines, 1, "a line count is larger than the block") ||
            !r.Fits(meshes, 8, "a mesh count is larger than the block"))
            return false;
        sub.fills.resize(static_cast<size_t>(fills));
        for (SWFFill& fill : sub.fills) {
            if (!VecReadFill(r, data.version, fill)) return false;
            // The search ends at the first match. A bitmap stored after the shape that uses it is
            // not found, so the order of items in the block matters.
            if (fill.kind == kSWFFillBitmap) {
                // The first earlier item with the bitmap's id.
                for (size_t i = 0; i < index && fill.bitmapItem < 0; ++i)
                    if (data.items[i].id == fill.bitmapId) fill.bitmapItem = static_cast<int32_t>(i);
            } else if (fill.kind == kSWFFillGradient) {
                // The texture is made while reading is still going on. Should the block be refused
                // later, it is freed with the SWFData that owns it.
                VecBuildGradientTexture(data, fill);
            }
        }
        sub.lineColours.resize(static_cast<size_t>(lines));
        for (uint32_t& c : sub.lineColours) {
            int32_t w;
            if (!r.Word(w)) return false;
            c = static_cast<uint32_t>(w);
        }
        sub.meshes.resize(static_cast<size_t>(meshes));
        for (SWFMesh& mesh : sub.meshes)
            if (!VecReadMesh(r, data.version, mesh)) return false;
    }
    return true;
}

bool VecReadDisplayObject(VecReader& r, SWFDisplayObject& o) {
    // Four words of placement, four multipliers, four addends and four bounds. With the matrix's
    // six and the three skipped after it that makes 25 words, the record size VecReadTimeline
    // checks with; the two must change together.
    int32_t w[16];
    for (int32_t& v : w)
        if (!r.Word(v)) return false;
    o.drawFlag = w[0];
    o.item = w[1];
    o.depth = w[2];
    o.clipDepth = w[3];
    // Colour lanes are stored with the first and third swapped, so words 4 and 6 cross over here,
    // as 8 and 10 do for the addends.
    o.colour.mul[0] = w[6];
    o.colour.mul[1] = w[5];
    o.colour.mul[2] = w[4];
    o.colour.mul[3] = w[7];
    o.colour.add[0] = w[10];
    o.colour.add[1] = w[9];
    o.colour.add[2] = w[8];
    o.colour.add[3] = w[11];
    o.colour.outerAdd[0] = 0;
    o.colour.outerAdd[1] = w[9];
    o.colour.outerAdd[2] = w[8];
    o.colour.outerAdd[3] = w[11];
    for (int i = 0; i < 4; ++i) {
        float f;
        // The bounds were read as integer words, so their bits are copied into a float, not
        // converted. They go to pixels here (200 becomes 10), while the matrix below is kept as
        // stored.
        std::memcpy(&f, &w[12 + i], 4);
        o.bounds[i] = f * kVecTwipsToPixels;
    }
    return VecReadMatrix(r, o.matrix) && r.Skip(12);
}

// Reads the timeline's header and its frames. The mask count is handed back because the masks lie
// behind the last frame and are read by VecReadMasks.
bool VecReadTimeline(VecReader& r, SWFTimeline& t, int32_t& maskCount) {
    int32_t frames;
    if (!r.Word(t.tag) || !r.Word(frames)) return false;
    float b[4];
    for (float& f : b)
        if (!r.Float(f)) return false;
    // The block gives left, right, top, bottom, in that order.
    t.left = b[0] * kVecTwipsToPixels;
    t.right = b[1] * kVecTwipsToPixels;
    t.top = b[2] * kVecTwipsToPixels;
    t.bottom = b[3] * kVecTwipsToPixels;
    if (!r.Word(maskCount) || !r.Word(t.maskWidth) || !r.Word(t.maskHeight)) return false;
    // A frame takes at least 5 words: its object count and four bounds.
    if (!r.Fits(frames, 5, "a frame count is larger than the block")) return false;
    t.frames.resize(static_cast<size_t>(frames));
    for (SWFFrame& frame : t.frames) {
        int32_t objects;
        if (!r.Word(objects)) return false;
        for (float& f : frame.bounds) {
            if (!r.Float(f)) return false;
            f *= kVecTwipsToPixels;
        }
        if (!r.Fits(objects, 25, "a display-object count is larger than the block")) return false;
        frame.objects.resize(static_cast<size_t>(objects));
        for (SWFDisplayObject& o : frame.objects)
            if (!VecReadDisplayObject(r, o)) return false;
    }
    return true;
}

// The masks' run-length data, checked: each mask's runs must be able to fill width × height
// bytes, so the masks never take more than 128 times the block's size.
bool VecReadMasks(VecReader& r, int32_t count, int32_t width, int32_t height, std::vector<VecMaskRun>& out) {
    // A negative count means no masks, just as 0 does; Parse treats it the same way.
    if (count <= 0) return true;
    if (width < 0 || height < 0 || uint64_t(width) * uint64_t(height) > VexaImage::kMaxPixels)
        return r.Fail("the mask size is out of range");
    if (!r.Fits(count, 1, "a mask count is larger than the block")) return false;
    out.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        int32_t length;
        if (!r.Word(length)) return false;
        const int64_t from = r.at;
        const uint8_t* runs = r.Bytes(length);
        if (!runs || !r.AlignFrom(from)) return false;
        // One run byte covers at most 128 mask bytes. A 100 × 100 mask needs 10000, so 78 run
        // bytes (9984) are refused and 79 (10112) pass. Passing does not prove the mask is filled,
        // which is why VecBuildMasks clears it first.
        if (int64_t{length} * 128 < int64_t{width} * height) return r.Fail("a mask's runs do not cover it");
        out.push_back({runs, length});
    }
    return true;
}

void VecBuildMasks(CSpriteTW* sprite, const std::vector<VecMaskRun>& masks) {
    // Runs for every sprite that has masks; the stored masks then replace its result only when the
    // sprite is precise.
    sprite->RebuildMasks();
    if (masks.empty() || !sprite->precise) return;
    // Parse must have set the sprite's size to the mask size before this call, or the runs would
    // be expanded into a buffer of the wrong size.
    const size_t bytes = size_t(std::max(sprite->width, 0)) * size_t(std::max(sprite->height, 0));
    sprite->byteMasks.resize(masks.size());
    for (size_t i = 0; i < masks.size(); ++i) {
        sprite->byteMasks[i].assign(bytes, 0);
        VecExpandMask(masks[i].runs, masks[i].length, sprite->byteMasks[i]);
    }
    sprite->maskCount = static_cast<int32_t>(masks.size());
    sprite->masksExpanded = true;
}

}  // namespace

// Finds the first stop at or above `i` and blends it with the one before, each 8-bit lane by
// itself. Stops are expected in rising order of ratio. Below the first stop and above the last,
// the end colours hold; with no stops the result is 0.
uint32_t SWFGradientColour(const std::vector<SWFGradientStop>& stops, int32_t i) {
    if (stops.empty()) return 0;
    if (i < stops[0].ratio) return stops[0].colour;
    for (size_t k = 1; k < stops.size(); ++k) {
        const SWFGradientStop& prev = stops[k - 1];
        const SWFGradientStop& next = stops[k];
        if (next.ratio < i) continue;
        const int64_t span = int64_t{next.ratio} - prev.ratio;
        // The previous ratio never exceeds `i` here, so t is not negative. The span is 0 when the
        // first two stops both sit at `i`; the test avoids dividing by it.
        const int64_t t = span <= 0 ? 0 : std::min<int64_t>((int64_t{i} - prev.ratio) * 256 / span, 255);
        uint32_t out = 0;
        for (int lane = 0; lane < 4; ++lane) {
            const int64_t a = (prev.colour >> (8 * lane)) & 0xFF;
            const int64_t b = (next.colour >> (8 * lane)) & 0xFF;
            // The weights are chosen so that both ends are exact: t = 0 gives a, and t = 255 gives
            // b. Between 0 at ratio 0 and 255 at ratio 255, i = 128 gives t = 128 and (129 * 255)
            // >> 8 = 128.
            const int64_t c = std::min<int64_t>(((t + 1) * b >> 8) + ((256 - t) * a >> 8), 255);
            out |= static_cast<uint32_t>(c) << (8 * lane);
        }
        return out;
    }
    return stops.back().colour;
}

// Frees the decoded bitmaps and gradients made by VecMakeTexture. This also cleans up after a
// block that was refused halfway.
SWFData::~SWFData() {
    for (int32_t id : ownTextures) {
        FreeTextureGpu(id);
        UnloadTexture(id);
    }
}

bool SWFData::Parse(const uint8_t* block, int64_t size, int32_t xOrigin, int32_t yOrigin) {
    if (!block) return false;
    VecReader r{block, size};
    int32_t word0;
    if (!r.Word(word0)) return false;
    int64_t tableCount;
    // The top bit of the first word says that a version word follows; the other 31 bits are the
    // length of the JPEG tables. 0x80000010 means 16 bytes and a stored version, 0x00000010 means
    // 16 bytes and version 4.
    if (word0 < 0) {
        tableCount = word0 & 0x7FFFFFFF;
        if (!r.Word(version)) return false;
    } else {
        tableCount = word0;
        version = 4;
    }
    const int64_t tablesAt = r.at;
    const uint8_t* tables = r.Bytes(tableCount);
    int32_t itemCount = 0;
    if (tables && r.AlignFrom(tablesAt) && r.Word(itemCount) &&
        r.Fits(itemCount, 2, "the item count is larger than the block")) {
        // Sized once, before any item is read: VecReadItem holds a reference to one item while it
        // searches the others, so the vector must not grow meanwhile.
        items.resize(static_cast<size_t>(itemCount));
        for (size_t i = 0; i < items.size(); ++i)
            if (!VecReadItem(r, *this, items[i], i, tables, tableCount)) break;
    }
    int32_t maskCount = 0;
    std::vector<VecMaskRun> masks;
    if (!r.error && VecReadTimeline(r, timeline, maskCount))
        VecReadMasks(r, maskCount, timeline.maskWidth, timeline.maskHeight, masks);
    // The one place where failures of the items, timeline and masks are gathered; their return
    // values can be ignored above because the reader keeps the error. The sprite has not been
    // written to yet, so a refused block leaves its size, box and masks alone.
    if (r.error) {
        error = r.error;
        errorOffset = r.at;
        return false;
    }
    hasTimeline = true;

    CSpriteTW& s = *sprite;
    // With masks the sprite takes their size, set before they are built. Without them the size is
    // the right and bottom edge, counted from 0 and not from the left and top.
    if (maskCount > 0) {
        s.width = timeline.maskWidth;
        s.height = timeline.maskHeight;
        VecBuildMasks(sprite, masks);
    } else {
        s.width = VecTrunc(timeline.right);
        s.height = VecTrunc(timeline.bottom);
    }
    // Other sprites keep the box and origin they already have, and the radius below is worked out
    // from those.
    if (s.precise) {
        s.bboxLeft = VecTrunc(timeline.left);
        s.bboxTop = VecTrunc(timeline.top);
        s.bboxRight = VecTrunc(timeline.right);
        s.bboxBottom = VecTrunc(timeline.bottom);
        s.xOrigin = xOrigin;
        s.yOrigin = yOrigin;
    }
    s.frameCount = static_cast<int32_t>(timeline.frames.size());
    s.transparent = 1;
    // The farthest corner of the bounding box from the origin.
    const float corners[4][2] = {{float(s.bboxLeft), float(s.bboxTop)},
                                 {float(s.bboxRight), float(s.bboxTop)},
                                 {float(s.bboxLeft), float(s.bboxBottom)},
                                 {float(s.bboxRight), float(s.bboxBottom)}};
    // For a box from (0, 0) to (30, 40) the radius is 50 with the origin at (0, 0) and 25 with it
    // at (15, 20). The box and origin must be final by now.
    float largest = 0;
    for (const auto& c : corners) {
        const float dx = c[0] - float(s.xOrigin), dy = c[1] - float(s.yOrigin);
        largest = std::max(largest, std::sqrt(dx * dx + dy * dy));
    }
    s.radius = VecTrunc(largest);
    return true;
}

void LoadSpriteVectorData(CSpriteTW* sprite) {
    // Drops earlier data and its textures first and leaves the pointer null, so after a failed
    // load the sprite has no vector data rather than the old one.
    FreeSpriteVectorData(sprite);
    auto* data = new SWFData(sprite);
    if (!data->Parse(sprite->vectorData, sprite->vectorDataSize, sprite->xOrigin, sprite->yOrigin)) {
        log::Write(log::kWarning, "Vector sprite {}: {} (byte {}); it has no vector data\n", sprite->name,
                   data->error ? data->error : "no vector block", data->errorOffset);
        // Also frees the textures made before the reading failed.
        delete data;
        return;
    }
    sprite->vector = data;
}

void FreeSpriteVectorData(CSpriteTW* sprite) {
    // Deleting null does nothing, and the pointer is cleared afterwards, so this may be called for
    // a sprite without vector data and more than once.
    delete sprite->vector;
    sprite->vector = nullptr;
}

}  // namespace tw
