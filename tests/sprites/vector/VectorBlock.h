// Writes vector blocks as the sprite record stores them, from a readable description: items
// (shapes with fills, line colours and meshes; bitmaps), frames of display objects and masks.
// The version decides the layout: below 5 meshes have 8 header words, 5 has 10, 6 and later 12;
// gradient fills and bitmap items change at 8. Version 4 with `plainHeader` writes word 0 as the
// JPEG tables' length alone.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace twtest {

// Turns a plain description into the bytes of a vector block, so tests can build valid input and
// then damage chosen words. BuildVectorBlock walks a VectorSpec once from front to back and
// appends to a single VecWriter, handing fills and meshes to WriteVecFill and WriteVecMesh. Counts
// come from the vectors' sizes, while versions, ids and indices are written as given and
// unchecked. The version is passed down to both helpers, because header words and the arrays they
// count must appear or vanish together.
struct VecMeshSpec {
    int32_t tag = 0;
    int32_t fill = -1, line = -1;
    std::vector<float> fillVertices;     // x, y pairs (twips)
    std::vector<int32_t> fillEdges;      // pairs
    std::vector<int32_t> fillTriangles;  // triples
    std::vector<float> lineVertices;
    std::vector<int32_t> lineTriangles;
    std::vector<int32_t> fillAAEdges;
    std::vector<float> fillExtrusions;
    std::vector<int32_t> lineAAEdges;
    std::vector<float> lineExtrusions;
};

struct VecFillSpec {
    int32_t kind = 1;  // 1 solid, 2 gradient, 3 bitmap, others nothing
    uint32_t colour = 0xFFFFFFFF;
    int32_t gradientKind = 0;
    int32_t pageEntry = -1;  // written from version 8 on
    // Index 2 comes back as m[12] of the reader's matrix.
    float matrix[6] = {1, 0, 0, 0, 1, 0};
    std::vector<std::pair<int32_t, uint32_t>> stops;
    int32_t bitmapMode = 0, bitmapId = 0;
};

struct VecSubShapeSpec {
    std::vector<VecFillSpec> fills;
    std::vector<uint32_t> lines;
    std::vector<VecMeshSpec> meshes;
};

// Kind 1 is a shape and 2 a bitmap; for other kinds only the kind and id words are written.
struct VecItemSpec {
    int32_t kind = 1, id = 0;
    std::vector<VecSubShapeSpec> subShapes;  // shapes
    // Bitmaps: below version 8 the encoded bytes, from 8 on a page-entry index.
    int32_t bitmapKind = 6, width = 0, height = 0;
    std::vector<uint8_t> data, alpha, palette;
    int32_t pageEntry = 0;
};

struct VecObjectSpec {
    int32_t drawFlag = 1, item = 0, depth = 1, clipDepth = 0;
    int32_t mul[4] = {255, 255, 255, 255};  // lanes: red, green, blue, alpha
    int32_t add[4] = {0, 0, 0, 0};
    float matrix[6] = {1, 0, 0, 0, 1, 0};
};

struct VecFrameSpec {
    std::vector<VecObjectSpec> objects;
    // Both horizontal edges come before the vertical ones: {30, 250, -15, 99} is 1.5 to 12.5
    // pixels across and -0.75 to 4.95 down.
    float bounds[4] = {0, 0, 0, 0};  // twips: left, right, top, bottom
};

struct VectorSpec {
    int32_t version = 8;
    bool plainHeader = false;
    std::vector<uint8_t> jpegTables;
    std::vector<VecItemSpec> items;
    std::vector<VecFrameSpec> frames;
    float bounds[4] = {0, 0, 2000, 2000};  // twips: left, right, top, bottom
    int32_t maskWidth = 0, maskHeight = 0;
    // The high bit of a byte is the value and the low seven bits the run length less one: 0x85 is
    // six 1s, 0x00 a single 0.
    std::vector<std::vector<uint8_t>> masks;  // run-length bytes
    int32_t timelineTag = 0;                  // the timeline's first word, kept and unused
};

class VecWriter {
public:
    // Copies the word in the host's byte order.
    void Word(int32_t w) {
        uint8_t b[4];
        std::memcpy(b, &w, 4);
        bytes.insert(bytes.end(), b, b + 4);
    }
    // Stores the bit pattern, not a converted number: 1.0f becomes 0x3F800000.
    void Float(float f) {
        int32_t w;
        std::memcpy(&w, &f, 4);
        Word(w);
    }
    void Floats(const std::vector<float>& fs) {
        for (float f : fs) Float(f);
    }
    void Words(const std::vector<int32_t>& ws) {
        for (int32_t w : ws) Word(w);
    }
    void Raw(const std::vector<uint8_t>& b) { bytes.insert(bytes.end(), b.begin(), b.end()); }
    // Counts from `from`, the start of the raw bytes: 6 bytes gain two zeros, 8 gain none. As the
    // rest is written in whole words, later words stay on multiples of 4, which the damage tests'
    // word search depends on.
    void Pad(size_t from) {
        while ((bytes.size() - from) % 4) bytes.push_back(0);
    }
    std::vector<uint8_t> bytes;
};

inline void WriteVecMesh(VecWriter& w, int32_t version, const VecMeshSpec& m) {
    // Counts are of vertices, edges and triangles, not numbers: six floats give 3 vertices. The
    // arrays must hold whole pairs or triples, since the division drops a remainder that would
    // still be written below.
    w.Words({m.tag, m.fill, m.line, int32_t(m.fillVertices.size() / 2), int32_t(m.fillEdges.size() / 2),
             int32_t(m.fillTriangles.size() / 3), int32_t(m.lineVertices.size() / 2),
             int32_t(m.lineTriangles.size() / 3)});
    // These counts extend the header, so they go before the first array.
    if (version >= 5) w.Words({int32_t(m.fillAAEdges.size() / 2), int32_t(m.fillExtrusions.size() / 2)});
    if (version >= 6) w.Words({int32_t(m.lineAAEdges.size() / 2), int32_t(m.lineExtrusions.size() / 2)});
    w.Floats(m.fillVertices);
    w.Words(m.fillEdges);
    w.Words(m.fillTriangles);
    w.Floats(m.lineVertices);
    w.Words(m.lineTriangles);
    // Must match the version tests of the header, or the reader would take the wrong words for the
    // next mesh.
    if (version >= 5) {
        w.Words(m.fillAAEdges);
        w.Floats(m.fillExtrusions);
    }
    if (version >= 6) {
        w.Words(m.lineAAEdges);
        w.Floats(m.lineExtrusions);
    }
}

inline void WriteVecFill(VecWriter& w, int32_t version, const VecFillSpec& f) {
    w.Word(f.kind);
    const std::vector<float> matrix(f.matrix, f.matrix + 6);
    switch (f.kind) {
        case 1:
            w.Word(int32_t(f.colour));
            break;
        case 2:
            w.Word(f.gradientKind);
            if (version >= 8) w.Word(f.pageEntry);
            w.Floats(matrix);
            // The stop count is the fourth word after the matrix; a damage test finds it 16 bytes
            // past the matrix's last float.
            w.Words({0, 0, 0, int32_t(f.stops.size())});
            for (const auto& s : f.stops) w.Words({s.first, int32_t(s.second)});
            break;
        case 3:
            w.Words({f.bitmapMode, f.bitmapId});
            w.Floats(matrix);
            w.Words({0, 0, 0});
            break;
        // An unknown kind is its kind word alone, with no payload.
        default:
            break;
    }
}

inline std::vector<uint8_t> BuildVectorBlock(const VectorSpec& spec) {
    VecWriter w;
    const int32_t tables = int32_t(spec.jpegTables.size());
    if (spec.plainHeader) {
        // No version word follows, so the spec's version must be 4 for the later layout to agree
        // with what is read.
        w.Word(tables);
    } else {
        // The top bit makes word 0 negative, which marks that a version follows: 3 bytes of tables
        // give 0x80000003.
        w.Word(int32_t(0x80000000u | uint32_t(tables)));
        w.Word(spec.version);
    }
    size_t from = w.bytes.size();
    w.Raw(spec.jpegTables);
    w.Pad(from);
    w.Word(int32_t(spec.items.size()));
    for (const VecItemSpec& item : spec.items) {
        w.Words({item.kind, item.id});
        if (item.kind == 2) {
            if (spec.version >= 8) {
                w.Words({item.bitmapKind, item.width, item.height, item.pageEntry});
            } else {
                w.Words({item.bitmapKind, item.width, item.height, int32_t(item.data.size()),
                         int32_t(item.alpha.size()), int32_t(item.palette.size())});
                // The three arrays run together and share one padding: sizes 3, 2 and 1 make 6
                // bytes and two zeros.
                from = w.bytes.size();
                w.Raw(item.data);
                w.Raw(item.alpha);
                w.Raw(item.palette);
                w.Pad(from);
            }
            continue;
        }
        if (item.kind != 1) continue;
        w.Floats({0, 0, 0, 0});
        w.Word(int32_t(item.subShapes.size()));
        for (const VecSubShapeSpec& sub : item.subShapes) {
            // All three counts precede the first fill.
            w.Words({int32_t(sub.fills.size()), int32_t(sub.lines.size()), int32_t(sub.meshes.size())});
            for (const VecFillSpec& f : sub.fills) WriteVecFill(w, spec.version, f);
            for (uint32_t c : sub.lines) w.Word(int32_t(c));
            for (const VecMeshSpec& m : sub.meshes) WriteVecMesh(w, spec.version, m);
        }
    }
    w.Words({spec.timelineTag, int32_t(spec.frames.size())});
    w.Floats({spec.bounds[0], spec.bounds[1], spec.bounds[2], spec.bounds[3]});
    // Mask count and size belong to the nine-word timeline header, but the runs follow the last
    // frame.
    w.Words({int32_t(spec.masks.size()), spec.maskWidth, spec.maskHeight});
    for (const VecFrameSpec& f : spec.frames) {
        w.Word(int32_t(f.objects.size()));
        w.Floats({f.bounds[0], f.bounds[1], f.bounds[2], f.bounds[3]});
        for (const VecObjectSpec& o : f.objects) {
            w.Words({o.drawFlag, o.item, o.depth, o.clipDepth});
            // Lanes are stored blue, green, red, alpha, so red and blue swap places here and in
            // the next line.
            w.Words({o.mul[2], o.mul[1], o.mul[0], o.mul[3]});
            w.Words({o.add[2], o.add[1], o.add[0], o.add[3]});
            w.Floats({0, 0, 0, 0});
            w.Floats(std::vector<float>(o.matrix, o.matrix + 6));
            w.Words({0, 0, 0});
        }
    }
    for (const std::vector<uint8_t>& runs : spec.masks) {
        // The length leaves out the padding: 3 run bytes are written as 3 but take 4.
        w.Word(int32_t(runs.size()));
        from = w.bytes.size();
        w.Raw(runs);
        w.Pad(from);
    }
    return w.bytes;
}

// A square shape item of one solid fill: two triangles over (x0, y0)-(x1, y1) in twips.
inline VecItemSpec SquareItem(int32_t id, float x0, float y0, float x1, float y1, uint32_t colour) {
    VecMeshSpec mesh;
    // Selects the single fill added below; `line` stays -1, so the mesh names no line colour.
    mesh.fill = 0;
    mesh.fillVertices = {x0, y0, x1, y0, x1, y1, x0, y1};
    // Corners 0 to 3 go around the square, and both triangles share the diagonal from 0 to 2.
    mesh.fillTriangles = {0, 1, 2, 2, 3, 0};
    VecSubShapeSpec sub;
    sub.fills.push_back(VecFillSpec{});
    sub.fills[0].colour = colour;
    sub.meshes.push_back(mesh);
    VecItemSpec item;
    item.id = id;
    item.subShapes.push_back(sub);
    return item;
}

}  // namespace twtest
