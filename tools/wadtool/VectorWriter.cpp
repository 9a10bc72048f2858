/*
 * Turns a JSON description of shapes, bitmaps and frames into one little-endian binary block of
 * version 4 to 8. BuildVectorBlock hands the file to a VectorReader, whose Build parses it and
 * appends the header, the items and then the timeline to a Sink, counts ahead of the data they
 * count. Names and ids are collected into items_ before any item is written, because fills and
 * display objects refer to them. Writing a shape also leaves the box of its vertices in items_,
 * and the timeline derives left-out bounds from those boxes, so items must be written before
 * frames. Every fault goes through the reporter and ends the build.
 */
#include "VectorWriter.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

#include "images/VexaImage.h"

namespace wadtool {

namespace {

using rapidjson::Value;
namespace fs = std::filesystem;

// Bitmap kinds of the block.
constexpr int32_t kBitmapJpeg = 1;
// Chosen instead of kBitmapJpeg when a "jpeg" bitmap also gives an "alpha" image.
constexpr int32_t kBitmapJpegAlpha = 2;
constexpr int32_t kBitmapPng = 3;
constexpr int32_t kBitmapGif = 4;
// One byte per pixel, an index into a table of four-byte colours stored after the pixels.
constexpr int32_t kBitmapPalette = 5;
// Four bytes per pixel, with no table and no row padding.
constexpr int32_t kBitmapPixels = 6;

// The fields stand in the order the block stores them: left, right, top, bottom. Extent::AsBounds
// fills them by position, so reordering them would swap sides without a compile error.
struct Bounds {
    float left = 0, right = 0, top = 0, bottom = 0;
};

// A growing box of points; empty until the first point.
struct Extent {
    // A flag of its own, since a box of zeros is also the valid box of a single point at the
    // origin.
    bool empty = true;
    float left = 0, right = 0, top = 0, bottom = 0;
    // The first point sets all four sides, otherwise the zeros they start from would pull each box
    // towards the origin. The points (10, 20) and (30, 5) give left 10, right 30, top 5, bottom
    // 20.
    void Add(float x, float y) {
        if (empty) {
            left = right = x;
            top = bottom = y;
            empty = false;
            return;
        }
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    // Without any point this is a box of zeros, which is what a shape without vertices or a frame
    // without placed shapes gets in the block.
    Bounds AsBounds() const { return {left, right, top, bottom}; }
};

// (x, y) -> (w0 x + w1 y + w2, w3 x + w4 y + w5)
struct Matrix {
    // The identity, so an object or fill without a "matrix" leaves its points where they are.
    float w[6] = {1, 0, 0, 0, 1, 0};
    // With w = {2, 0, 10, 0, 3, 5} the point (4, 1) goes to (2*4 + 10, 3*1 + 5) = (18, 8).
    void Apply(float x, float y, float& ox, float& oy) const {
        ox = w[0] * x + w[1] * y + w[2];
        oy = w[3] * x + w[4] * y + w[5];
    }
};

// Little-endian words and bytes.
class Sink {
public:
    // Shifting, rather than copying the value's memory, keeps the byte order the same on every
    // host: 0x8000000A becomes 0A 00 00 80.
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    // Stores the float's bit pattern; a cast to uint32_t would convert the number and lose its
    // fraction. 1.0 is 0x3F800000 and comes out as 00 00 80 3F.
    void F32(float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        U32(v);
    }
    // Adds neither a length nor padding: the caller writes the size beforehand and calls Pad4
    // afterwards where the format wants it.
    void Bytes(const std::vector<uint8_t>& b) { bytes.insert(bytes.end(), b.begin(), b.end()); }
    // Aligns to the start of this sink, not to the start of the last piece. That works for the
    // main sink because it begins at the block's first byte.
    void Pad4() {
        while (bytes.size() % 4) bytes.push_back(0);
    }
    void Bounds4(const Bounds& b) {
        F32(b.left);
        F32(b.right);
        F32(b.top);
        F32(b.bottom);
    }
    std::vector<uint8_t> bytes;
};

// The state of a single build. Build appends to items_ without clearing it, so an instance is
// meant for one call.
class VectorReader {
public:
    VectorReader(const fs::path& file, const VectorFaultReporter& fault) : file_(file), fault_(fault) {}

    [[noreturn]] void Fault(const std::string& message) const { FileFault(file_, message); }
    // Callers rely on this never returning: they use a value straight after its check, as
    // WriteFill does with the item it searched for. The throw keeps that promise when a reporter
    // comes back.
    [[noreturn]] void FileFault(const fs::path& file, const std::string& message) const {
        fault_(file.string(), message);
        throw std::logic_error("the fault reporter returned");
    }

    // Version and checking mode are settled before the first byte is written, because the header
    // and the item writers branch on them.
    VectorBlock Build() {
        const std::vector<uint8_t> text = ReadBytes(file_);
        rapidjson::Document document;
        // The iterative parser does not recurse, so deeply nested input cannot exhaust the call
        // stack. The length is passed because the bytes read from the file have no terminating
        // zero.
        document.Parse<rapidjson::kParseIterativeFlag>(reinterpret_cast<const char*>(text.data()), text.size());
        if (document.HasParseError())
            Fault("invalid JSON at byte " + std::to_string(document.GetErrorOffset()) + ": " +
                  rapidjson::GetParseError_En(document.GetParseError()));
        if (!document.IsObject()) Fault("the vector description must be an object");
        // Member treats an absent key as a default, so without this test a misspelt key would be
        // dropped silently. Each object read below gets the same test with its own list of keys.
        Keys(document, "", {"version", "jpegTables", "unchecked", "items", "bounds", "frames", "masks"});
        const Value& d = document;
        version_ = 6;
        if (const Value* v = Member(d, "version")) version_ = Int(*v, "version");
        if (version_ < 4 || version_ > 8) Fault("version must be 4 to 8");
        if (const Value* v = Member(d, "unchecked")) {
            if (!v->IsBool()) Fault("unchecked must be true or false");
            // Lifts only the checks on ranges and references. Types, array lengths and the 16-bit
            // limit on indices are still enforced.
            checked_ = !v->GetBool();
        }
        std::vector<uint8_t> tables;
        if (const Value* v = Member(d, "jpegTables")) tables = ReadBytes(PathOf(Text(*v, "jpegTables")));
        // The size must leave the top bit of its word free, since the header uses that bit as a
        // marker.
        if (tables.size() > 0x7FFFFFFF) Fault("jpegTables: too large");

        Sink out;
        // Version 4 starts with the bare size of the tables. Later versions set the top bit to
        // announce that a version word follows: version 6 with 10 bytes of tables gives
        // 0x8000000A, then 6. As a size never has that bit, the two layouts can be told apart.
        if (version_ == 4) {
            out.U32(static_cast<uint32_t>(tables.size()));
        } else {
            out.U32(0x80000000u | static_cast<uint32_t>(tables.size()));
            out.I32(version_);
        }
        out.Bytes(tables);
        // With 10 bytes of tables after an 8-byte header the sink holds 18 bytes, so two zeros
        // bring it to 20.
        out.Pad4();

        const Value* items = Member(d, "items");
        if (items && !items->IsArray()) Fault("items must be an array");
        // A missing list counts as zero items, and that zero is still written.
        const rapidjson::SizeType itemCount = items ? items->Size() : 0;
        // Names and ids first: display objects and bitmap fills may name items.
        for (rapidjson::SizeType i = 0; i < itemCount; ++i) {
            const std::string at = "items[" + std::to_string(i) + "]";
            const Value& item = (*items)[i];
            if (!item.IsObject()) Fault(at + " must be an object");
            ItemInfo info;
            // An item's id defaults to its index but can differ from it. Bitmap fills store the id
            // while display objects store the index: if item 2 has the id 40, a fill writes 40 and
            // a display object writes 2.
            info.id = static_cast<int32_t>(i);
            if (const Value* v = Member(item, "id")) info.id = Int(*v, at + ".id");
            if (const Value* v = Member(item, "name")) {
                info.name = Text(*v, at + ".name");
                // The search comes before the push below, so an item is not compared with itself.
                for (const ItemInfo& other : items_)
                    if (other.name == info.name) Fault(at + ".name: the name " + info.name + " is used twice");
            }
            // Pushed for each item in turn, so items_[i] always describes the i-th entry of
            // "items"; WriteItem and ItemIndex count on that.
            items_.push_back(info);
        }
        out.U32(itemCount);
        for (rapidjson::SizeType i = 0; i < itemCount; ++i) WriteItem(out, (*items)[i], i);

        // Last, because it reads the vertex boxes that WriteShape has stored in items_ by now.
        WriteTimeline(out, d);
        return {version_, std::move(out.bytes)};
    }

private:
    // Name and id are set in Build's first loop, the type in WriteItem, and the extent while a
    // shape's meshes are written.
    struct ItemInfo {
        int32_t id = 0;
        std::string name;
        int32_t type = 0;
        Extent extent;  // of a shape's vertices
    };

    // A relative name is looked up beside the description file, not in the working directory.
    fs::path PathOf(const std::string& name) const {
        return fs::path(name).is_absolute() ? fs::path(name) : file_.parent_path() / name;
    }

    std::vector<uint8_t> ReadBytes(const fs::path& path) const {
        std::ifstream in(path, std::ios::binary);
        if (!in) FileFault(path, std::string("cannot read: ") + std::strerror(errno));
        // Reading through iterators stops the same way at the end of the file and on a read error,
        // hence the bad() test afterwards. An empty file gives an empty vector and no fault.
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) FileFault(path, "cannot read");
        return bytes;
    }

    // A null value counts as absent, so "page": null behaves as if the key were not there. The
    // object must have been checked with IsObject before, and the pointer is good only while the
    // document lives.
    static const Value* Member(const Value& o, const char* key) {
        auto it = o.FindMember(key);
        return it == o.MemberEnd() || it->value.IsNull() ? nullptr : &it->value;
    }

    void Keys(const Value& o, const std::string& where, std::initializer_list<const char*> keys) const {
        for (auto it = o.MemberBegin(); it != o.MemberEnd(); ++it) {
            // Built with its length, so a key containing a zero character is compared whole
            // instead of matching by its first part.
            const std::string key(it->name.GetString(), it->name.GetStringLength());
            bool known = false;
            for (const char* k : keys) known = known || key == k;
            if (!known) Fault((where.empty() ? "" : where + ".") + key + ": unknown key");
        }
    }

    std::string Text(const Value& v, const std::string& where) const {
        if (!v.IsString()) Fault(where + " must be a string");
        return std::string(v.GetString(), v.GetStringLength());
    }

    int32_t Int(const Value& v, const std::string& where) const {
        // IsInt refuses numbers with a fraction part, 3.0 included, and whole numbers outside the
        // signed 32-bit range, such as 3000000000. That makes the GetInt below valid.
        if (!v.IsInt()) Fault(where + " must be a 32-bit integer");
        return v.GetInt();
    }

    float Float(const Value& v, const std::string& where) const {
        // Whole numbers are accepted as well, so [1, 0.5] is a valid point; GetDouble converts
        // either form before it is narrowed to a float.
        if (!v.IsNumber()) Fault(where + " must be a number");
        return static_cast<float>(v.GetDouble());
    }

    // "#RRGGBB", "#RRGGBBAA" (alpha 255 when left out), or the stored word (byte 0 red).
    uint32_t Colour(const Value& v, const std::string& where) const {
        // A number is stored untouched, and no alpha is filled in: 255 is the word 0x000000FF,
        // full red with alpha 0, whereas "#FF0000" gets alpha 255.
        if (v.IsUint()) return v.GetUint();
        if (v.IsString()) {
            const std::string t(v.GetString(), v.GetStringLength());
            // The length is tested first so that t[0] exists, and the digit search starts at 1 to
            // skip the '#'. Once this holds, stoul in the lambda below has only hex digits to read
            // and cannot throw.
            const bool ok = (t.size() == 7 || t.size() == 9) && t[0] == '#' &&
                            t.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos;
            if (ok) {
                const auto byte = [&](size_t at) { return static_cast<uint32_t>(std::stoul(t.substr(at, 2), nullptr, 16)); };
                const uint32_t alpha = t.size() == 9 ? byte(7) : 255;
                // Red goes to the lowest byte: "#FF8000" gives 0xFF | 0x80 << 8 | 0 << 16 | 255 <<
                // 24 = 0xFF0080FF, which U32 writes as FF 80 00 FF.
                return byte(1) | byte(3) << 8 | byte(5) << 16 | alpha << 24;
            }
        }
        Fault(where + " must be \"#RRGGBB\", \"#RRGGBBAA\" or a 32-bit word");
    }

    // All six numbers or none: an absent matrix is the identity, and a shorter or longer list is a
    // fault.
    Matrix ReadMatrix(const Value& o, const std::string& where) const {
        Matrix m;
        const Value* v = Member(o, "matrix");
        if (!v) return m;
        if (!v->IsArray() || v->Size() != 6) Fault(where + ".matrix must be an array of 6 numbers");
        for (rapidjson::SizeType k = 0; k < 6; ++k) m.w[k] = Float((*v)[k], where + ".matrix");
        return m;
    }

    // An empty result tells the caller to work the box out from vertices. Once the object is
    // present nothing is worked out any more, and a side left out of it is 0: {"right": 100} gives
    // left 0, right 100, top 0, bottom 0.
    std::optional<Bounds> ReadBounds(const Value& o, const std::string& where) const {
        const Value* v = Member(o, "bounds");
        if (!v) return std::nullopt;
        const std::string at = where + ".bounds";
        if (!v->IsObject()) Fault(at + " must be an object with left, top, right and bottom");
        Keys(*v, at, {"left", "top", "right", "bottom"});
        Bounds b;
        for (auto [key, field] : {std::pair{"left", &b.left}, std::pair{"right", &b.right},
                                  std::pair{"top", &b.top}, std::pair{"bottom", &b.bottom}})
            if (const Value* n = Member(*v, key)) *field = Float(*n, at + "." + key);
        return b;
    }

    // [[x, y], ...]
    std::vector<std::pair<float, float>> Points(const Value& o, const char* key, const std::string& where) const {
        std::vector<std::pair<float, float>> points;
        const Value* v = Member(o, key);
        // An absent list and an empty one are the same to the callers, which write a count of 0
        // for both.
        if (!v) return points;
        const std::string at = where + "." + key;
        if (!v->IsArray()) Fault(at + " must be an array of [x, y] pairs");
        for (rapidjson::SizeType k = 0; k < v->Size(); ++k) {
            const Value& p = (*v)[k];
            const std::string pa = at + "[" + std::to_string(k) + "]";
            if (!p.IsArray() || p.Size() != 2) Fault(pa + " must be an [x, y] pair");
            points.emplace_back(Float(p[0], pa), Float(p[1], pa));
        }
        return points;
    }

    // [[a, b], ...] or [[a, b, c], ...]: indices are stored as words and read as 16 bits.
    std::vector<std::vector<uint32_t>> Tuples(const Value& o, const char* key, rapidjson::SizeType width,
                                              const std::string& where, size_t limit) const {
        std::vector<std::vector<uint32_t>> tuples;
        const Value* v = Member(o, key);
        if (!v) return tuples;
        const std::string at = where + "." + key;
        if (!v->IsArray()) Fault(at + " must be an array of " + std::to_string(width) + "-index lists");
        for (rapidjson::SizeType k = 0; k < v->Size(); ++k) {
            const Value& t = (*v)[k];
            const std::string ta = at + "[" + std::to_string(k) + "]";
            if (!t.IsArray() || t.Size() != width) Fault(ta + " must hold " + std::to_string(width) + " indices");
            std::vector<uint32_t> tuple;
            for (rapidjson::SizeType n = 0; n < width; ++n) {
                // Enforced even with "unchecked", because the reader keeps only 16 bits: 65536
                // would arrive as 0 and point at another vertex. IsUint is tested first as it
                // makes GetUint valid.
                if (!t[n].IsUint() || t[n].GetUint() > 65535) Fault(ta + ": an index is 0 to 65535");
                // The limit is the number of points in the list the indices refer to, so three
                // vertices allow 0, 1 and 2.
                if (checked_ && t[n].GetUint() >= limit)
                    Fault(ta + ": index " + std::to_string(t[n].GetUint()) + " past the " + std::to_string(limit) +
                          " vertices");
                tuple.push_back(t[n].GetUint());
            }
            tuples.push_back(std::move(tuple));
        }
        return tuples;
    }

    // An item given by index or by name.
    int32_t ItemIndex(const Value& v, const std::string& where) const {
        if (v.IsString()) {
            const std::string name(v.GetString(), v.GetStringLength());
            for (size_t i = 0; i < items_.size(); ++i)
                if (items_[i].name == name) return static_cast<int32_t>(i);
            Fault(where + ": no item named " + name);
        }
        // With "unchecked" any 32-bit number gets through, negative ones too, which is why Placed
        // tests the range again before using it.
        const int32_t index = Int(v, where);
        if (checked_ && (index < 0 || static_cast<size_t>(index) >= items_.size()))
            Fault(where + ": no item " + std::to_string(index));
        return index;
    }

    void WriteItem(Sink& out, const Value& item, rapidjson::SizeType index) {
        const std::string at = "items[" + std::to_string(index) + "]";
        // The reference stays valid during the whole call because items_ no longer grows once
        // Build's first loop is done.
        ItemInfo& info = items_[index];
        const Value* type = Member(item, "type");
        if (!type) Fault(at + ".type is missing");
        // Kinds 1 and 2 have to be given by name, and as numbers they are refused, so an item
        // marked 1 or 2 always gets the data of its kind. Any other number yields an item of just
        // a type and an id.
        if (type->IsString() && Text(*type, at + ".type") == "shape") info.type = 1;
        else if (type->IsString() && Text(*type, at + ".type") == "bitmap") info.type = 2;
        else if (type->IsInt() && type->GetInt() != 1 && type->GetInt() != 2) info.type = type->GetInt();
        else Fault(at + ".type must be \"shape\", \"bitmap\" or the number of another kind");
        out.I32(info.type);
        out.I32(info.id);
        if (info.type == 1) WriteShape(out, item, at, index);
        else if (info.type == 2) WriteBitmap(out, item, at);
        else Keys(item, at, {"type", "id", "name"});
    }

    void WriteShape(Sink& out, const Value& item, const std::string& at, rapidjson::SizeType index) {
        Keys(item, at, {"type", "id", "name", "bounds", "subShapes"});
        const Value* subShapes = Member(item, "subShapes");
        if (subShapes && !subShapes->IsArray()) Fault(at + ".subShapes must be an array");
        // The shape's bounds are written before its sub-shapes: build those first.
        Sink body;
        // Collected from the vertices even when the shape gives its own "bounds", since the
        // timeline works from the vertices and not from the given box.
        Extent& extent = items_[index].extent;
        const rapidjson::SizeType count = subShapes ? subShapes->Size() : 0;
        for (rapidjson::SizeType k = 0; k < count; ++k)
            WriteSubShape(body, (*subShapes)[k], at + ".subShapes[" + std::to_string(k) + "]", index, extent);
        // Must come after the loop, as the extent is complete only when the last mesh has been
        // visited.
        out.Bounds4(ReadBounds(item, at).value_or(extent.AsBounds()));
        out.U32(count);
        // The body holds nothing but whole words, so appending it keeps the outer sink aligned
        // without padding.
        out.Bytes(body.bytes);
    }

    void WriteSubShape(Sink& out, const Value& sub, const std::string& at, rapidjson::SizeType shape,
                       Extent& extent) {
        if (!sub.IsObject()) Fault(at + " must be an object");
        Keys(sub, at, {"fills", "lines", "meshes"});
        const Value* fills = Member(sub, "fills");
        const Value* lines = Member(sub, "lines");
        const Value* meshes = Member(sub, "meshes");
        for (auto [v, key] : {std::pair{fills, "fills"}, std::pair{lines, "lines"}, std::pair{meshes, "meshes"}})
            if (v && !v->IsArray()) Fault(at + "." + key + " must be an array");
        // Size is asked only now, after the test above has shown that every list present is an
        // array.
        const rapidjson::SizeType fillCount = fills ? fills->Size() : 0;
        const rapidjson::SizeType lineCount = lines ? lines->Size() : 0;
        const rapidjson::SizeType meshCount = meshes ? meshes->Size() : 0;
        // All three counts come before the lists, and the lists follow in the same order: fills,
        // line colours, meshes.
        out.U32(fillCount);
        out.U32(lineCount);
        out.U32(meshCount);
        for (rapidjson::SizeType k = 0; k < fillCount; ++k)
            WriteFill(out, (*fills)[k], at + ".fills[" + std::to_string(k) + "]", shape);
        for (rapidjson::SizeType k = 0; k < lineCount; ++k)
            out.U32(Colour((*lines)[k], at + ".lines[" + std::to_string(k) + "]"));
        for (rapidjson::SizeType k = 0; k < meshCount; ++k)
            WriteMesh(out, (*meshes)[k], at + ".meshes[" + std::to_string(k) + "]", fillCount, lineCount, extent);
    }

    void WriteFill(Sink& out, const Value& fill, const std::string& at, rapidjson::SizeType shape) {
        if (!fill.IsObject()) Fault(at + " must be an object");
        const Value* type = Member(fill, "type");
        if (!type) Fault(at + ".type is missing");
        // Left empty when the type is a number, so that none of the names match and the numeric
        // branch at the end decides.
        const std::string kind = type->IsString() ? Text(*type, at + ".type") : "";
        if (kind == "solid") {
            Keys(fill, at, {"type", "colour"});
            const Value* colour = Member(fill, "colour");
            if (!colour) Fault(at + ".colour is missing");
            out.I32(1);
            out.U32(Colour(*colour, at + ".colour"));
        } else if (kind == "gradient") {
            Keys(fill, at, {"type", "gradient", "page", "matrix", "stops"});
            int32_t gradient = 0;
            if (const Value* g = Member(fill, "gradient")) {
                if (g->IsString() && Text(*g, at + ".gradient") == "linear") gradient = 0;
                else if (g->IsString() && Text(*g, at + ".gradient") == "radial") gradient = 1;
                else if (g->IsInt()) gradient = g->GetInt();
                else Fault(at + ".gradient must be \"linear\", \"radial\" or a number");
            }
            out.I32(2);
            out.I32(gradient);
            // The page word exists only from version 8, where -1 stands for a gradient without a
            // page. Earlier layouts have no room for it, so the key is a fault there instead of
            // being dropped.
            if (version_ >= 8) {
                int32_t page = -1;
                if (const Value* p = Member(fill, "page")) page = Int(*p, at + ".page");
                out.I32(page);
            } else if (Member(fill, "page")) {
                Fault(at + ".page: gradients on texture pages need version 8");
            }
            WriteMatrixWords(out, ReadMatrix(fill, at));
            const Value* stops = Member(fill, "stops");
            if (stops && !stops->IsArray()) Fault(at + ".stops must be an array of [ratio, colour] pairs");
            // Without "stops" a count of 0 is written, and the loop below ends at once on the null
            // pointer.
            out.U32(stops ? stops->Size() : 0);
            for (rapidjson::SizeType k = 0; stops && k < stops->Size(); ++k) {
                const std::string sa = at + ".stops[" + std::to_string(k) + "]";
                const Value& s = (*stops)[k];
                if (!s.IsArray() || s.Size() != 2) Fault(sa + " must be a [ratio, colour] pair");
                const int32_t ratio = Int(s[0], sa);
                if (checked_ && (ratio < 0 || ratio > 255)) Fault(sa + ": a ratio is 0 to 255");
                out.I32(ratio);
                out.U32(Colour(s[1], sa));
            }
        } else if (kind == "bitmap") {
            Keys(fill, at, {"type", "bitmap", "mode", "matrix"});
            const Value* bitmap = Member(fill, "bitmap");
            if (!bitmap) Fault(at + ".bitmap is missing (a bitmap item's id or name)");
            int32_t id;
            if (bitmap->IsString()) {
                const std::string name = Text(*bitmap, at + ".bitmap");
                const auto found = std::find_if(items_.begin(), items_.end(),
                                                [&](const ItemInfo& i) { return i.name == name; });
                if (found == items_.end()) Fault(at + ".bitmap: no item named " + name);
                // Takes the item's id and not its index, unlike ItemIndex, because the id is what
                // the loader searches for.
                id = found->id;
            } else {
                id = Int(*bitmap, at + ".bitmap");
            }
            // The loader looks for the id among the items before the shape.
            if (checked_) {
                // Only items with a lower index than the shape count: a shape at index 3 may use
                // the ids of items 0 to 2, but not its own or a later one.
                bool earlier = false;
                for (rapidjson::SizeType i = 0; i < shape; ++i) earlier = earlier || items_[i].id == id;
                if (!earlier) Fault(at + ".bitmap: no item before this shape has the id " + std::to_string(id));
            }
            int32_t mode = 0;
            if (const Value* m = Member(fill, "mode")) {
                if (m->IsString() && Text(*m, at + ".mode") == "repeat") mode = 0;
                else if (m->IsString() && Text(*m, at + ".mode") == "clamp") mode = 1;
                else if (m->IsInt()) mode = m->GetInt();
                else Fault(at + ".mode must be \"repeat\", \"clamp\" or a number");
            }
            out.I32(3);
            out.I32(mode);
            out.I32(id);
            WriteMatrixWords(out, ReadMatrix(fill, at));
        } else if (type->IsInt() && type->GetInt() != 1 && type->GetInt() != 2 && type->GetInt() != 3) {
            // A kind without known contents is written as its type word alone. The numbers 1 to 3
            // are refused because those kinds carry data, which only the named forms above
            // describe.
            Keys(fill, at, {"type"});
            out.I32(type->GetInt());
        } else {
            Fault(at + ".type must be \"solid\", \"gradient\", \"bitmap\" or the number of another kind");
        }
    }

    // The six matrix floats, then three words nothing reads.
    static void WriteMatrixWords(Sink& out, const Matrix& m) {
        // Nine words in all, 36 bytes; WriteTimeline writes the same layout for a display object's
        // matrix.
        for (float w : m.w) out.F32(w);
        for (int k = 0; k < 3; ++k) out.U32(0);
    }

    void WriteMesh(Sink& out, const Value& mesh, const std::string& at, size_t fillCount, size_t lineCount,
                   Extent& extent) {
        if (!mesh.IsObject()) Fault(at + " must be an object");
        Keys(mesh, at, {"fill", "line", "vertices", "edges", "triangles", "lineVertices", "lineTriangles",
                        "aaEdges", "extrusions", "lineAaEdges", "lineExtrusions"});
        // A mesh without a fill or a line gets -1 for it. Negative values skip the range checks
        // below, which compare only values from 0 up with the sub-shape's counts.
        int32_t fill = -1, line = -1;
        if (const Value* v = Member(mesh, "fill")) fill = Int(*v, at + ".fill");
        if (const Value* v = Member(mesh, "line")) line = Int(*v, at + ".line");
        if (checked_ && fill >= 0 && static_cast<size_t>(fill) >= fillCount)
            Fault(at + ".fill: the sub-shape has " + std::to_string(fillCount) + " fills");
        if (checked_ && line >= 0 && static_cast<size_t>(line) >= lineCount)
            Fault(at + ".line: the sub-shape has " + std::to_string(lineCount) + " line colours");
        // Both point lists are read first because their sizes are the limits for the index lists.
        // Everything is read and checked before the first word is written, since the counts come
        // ahead of the data.
        const auto vertices = Points(mesh, "vertices", at);
        const auto lineVertices = Points(mesh, "lineVertices", at);
        const auto edges = Tuples(mesh, "edges", 2, at, vertices.size());
        const auto triangles = Tuples(mesh, "triangles", 3, at, vertices.size());
        const auto lineTriangles = Tuples(mesh, "lineTriangles", 3, at, lineVertices.size());
        const auto aaEdges = Tuples(mesh, "aaEdges", 2, at, vertices.size());
        const auto extrusions = Points(mesh, "extrusions", at);
        const auto lineAaEdges = Tuples(mesh, "lineAaEdges", 2, at, lineVertices.size());
        const auto lineExtrusions = Points(mesh, "lineExtrusions", at);
        // Older layouts have no place for these lists, so they are refused rather than left out of
        // the block unnoticed.
        if (version_ < 5 && (!aaEdges.empty() || !extrusions.empty()))
            Fault(at + ": fill anti-aliasing (aaEdges, extrusions) needs version 5");
        if (version_ < 6 && (!lineAaEdges.empty() || !lineExtrusions.empty()))
            Fault(at + ": line anti-aliasing (lineAaEdges, lineExtrusions) needs version 6");
        // Extrusion i belongs to vertex i.
        if (checked_ && !extrusions.empty() && extrusions.size() != vertices.size())
            Fault(at + ".extrusions: one per vertex");
        if (checked_ && !lineExtrusions.empty() && lineExtrusions.size() != lineVertices.size())
            Fault(at + ".lineExtrusions: one per line vertex");
        // Fill and line vertices both widen the shape's box, while extrusions do not take part in
        // it.
        for (const auto& [x, y] : vertices) extent.Add(x, y);
        for (const auto& [x, y] : lineVertices) extent.Add(x, y);

        out.U32(0);  // read and kept, not used
        out.I32(fill);
        out.I32(line);
        // The order of the counts must match the order of the data below. Four vertices and two
        // triangles give 4, 0, 2, 0, 0 in version 4; version 5 adds two counts and version 6
        // another two, present even when they are 0.
        for (size_t n : {vertices.size(), edges.size(), triangles.size(), lineVertices.size(), lineTriangles.size()})
            out.U32(static_cast<uint32_t>(n));
        if (version_ >= 5) {
            out.U32(static_cast<uint32_t>(aaEdges.size()));
            out.U32(static_cast<uint32_t>(extrusions.size()));
        }
        if (version_ >= 6) {
            out.U32(static_cast<uint32_t>(lineAaEdges.size()));
            out.U32(static_cast<uint32_t>(lineExtrusions.size()));
        }
        const auto points = [&](const std::vector<std::pair<float, float>>& list) {
            for (const auto& [x, y] : list) {
                out.F32(x);
                out.F32(y);
            }
        };
        // Each index takes a full 32-bit word although it is at most 65535, so two triangles
        // occupy 24 bytes.
        const auto indices = [&](const std::vector<std::vector<uint32_t>>& list) {
            for (const auto& tuple : list)
                for (uint32_t i : tuple) out.U32(i);
        };
        points(vertices);
        indices(edges);
        indices(triangles);
        points(lineVertices);
        indices(lineTriangles);
        // The same version tests as for the counts: the two must change together, or a reader
        // would take points for the next mesh.
        if (version_ >= 5) {
            indices(aaEdges);
            points(extrusions);
        }
        if (version_ >= 6) {
            indices(lineAaEdges);
            points(lineExtrusions);
        }
    }

    // A decoded PNG, for the kinds that store pixels.
    std::unique_ptr<tw::VexaImage, void (*)(tw::VexaImage*)> Decode(const fs::path& path,
                                                                     const std::vector<uint8_t>& bytes) const {
        tw::VexaImage* image = tw::VexaImage::DecodePNG(bytes.data(), bytes.size());
        // Refusing an image without pixels lets WriteBitmap divide by the width when it fills
        // palette rows.
        if (!image || image->width <= 0 || image->height <= 0) FileFault(path, "not a PNG image");
        // The deleter hands the image back through Destroy however the caller leaves, including
        // when a fault throws.
        return {image, [](tw::VexaImage* i) { tw::VexaImage::Destroy(i); }};
    }

    void WriteBitmap(Sink& out, const Value& item, const std::string& at) {
        Keys(item, at, {"type", "id", "name", "format", "image", "alpha", "palette", "page", "width", "height"});
        // These two matter only where nothing is decoded, that is for a numeric format or from
        // version 8. The named formats replace them with the image's real size.
        int32_t width = 0, height = 0;
        if (const Value* v = Member(item, "width")) width = Int(*v, at + ".width");
        if (const Value* v = Member(item, "height")) height = Int(*v, at + ".height");
        int32_t kind = -1;
        std::string format;
        if (const Value* f = Member(item, "format")) {
            if (f->IsInt()) kind = f->GetInt();
            else format = Text(*f, at + ".format");
        }
        // From version 8 a bitmap is four words and no data: kind, width, height and the page
        // index. It returns before the code below, which needs an image file.
        if (version_ >= 8) {
            // A bitmap on one of the sprite's texture pages: the words before its index are not read.
            const Value* page = Member(item, "page");
            if (!page) Fault(at + ".page is missing: from version 8 a bitmap is a page entry of the sprite's frames");
            if (!format.empty() || Member(item, "image")) Fault(at + ": from version 8 a bitmap gives a page, not an image");
            out.I32(kind < 0 ? kBitmapPng : kind);
            out.I32(width);
            out.I32(height);
            out.I32(Int(*page, at + ".page"));
            return;
        }
        if (Member(item, "page")) Fault(at + ".page: bitmaps on texture pages need version 8");
        const Value* imageName = Member(item, "image");
        if (!imageName) Fault(at + ".image is missing");
        const fs::path path = PathOf(Text(*imageName, at + ".image"));
        std::vector<uint8_t> file = ReadBytes(path);
        std::vector<uint8_t> data, alpha, palette;
        if (kind >= 0) {
            // Any kind, the files written as they are.
            data = std::move(file);
            // Nothing is decoded in this branch, so the size stays what the description gives, 0
            // when left out.
            if (const Value* v = Member(item, "alpha")) alpha = ReadBytes(PathOf(Text(*v, at + ".alpha")));
            if (const Value* v = Member(item, "palette")) palette = ReadBytes(PathOf(Text(*v, at + ".palette")));
        } else if (format.empty() || format == "png") {
            kind = kBitmapPng;
            // Decoded only to prove that it is a PNG and to learn its size; the file's own bytes
            // are what gets stored.
            const auto image = Decode(path, file);
            width = image->width;
            height = image->height;
            data = std::move(file);
        } else if (format == "jpeg" || format == "gif") {
            tw::VexaImage* image = format == "jpeg" ? tw::VexaImage::DecodeJPEG(file.data(), file.size())
                                                    : tw::VexaImage::DecodeGIF(file.data(), file.size());
            if (!image) FileFault(path, format == "jpeg" ? "not a JPEG image" : "not a GIF image");
            width = image->width;
            height = image->height;
            // Only the size was needed, so the decoded image is released here and the compressed
            // file is stored as it is.
            tw::VexaImage::Destroy(image);
            kind = format == "jpeg" ? kBitmapJpeg : kBitmapGif;
            data = std::move(file);
            if (const Value* v = Member(item, "alpha")) {
                // A JPEG's alpha plane: the alpha channel of a PNG of the same size, deflated.
                if (format != "jpeg") Fault(at + ".alpha: only a JPEG takes an alpha plane");
                const fs::path alphaPath = PathOf(Text(*v, at + ".alpha"));
                const auto mask = Decode(alphaPath, ReadBytes(alphaPath));
                // The plane carries no size of its own, so it has to match the JPEG's pixel for
                // pixel.
                if (mask->width != width || mask->height != height)
                    FileFault(alphaPath, "the alpha plane's size differs from the JPEG's");
                std::vector<uint8_t> plain(static_cast<size_t>(width) * static_cast<size_t>(height));
                // Pixels are four bytes with alpha last, so the alpha of pixel 2 is byte 2*4 + 3 =
                // 11.
                for (size_t p = 0; p < plain.size(); ++p) plain[p] = mask->pixels[p * 4 + 3];
                // compressBound gives the largest size deflating can produce, enough for the
                // buffer. compress2 then sets packed to the length really used, and the second
                // resize cuts the rest off.
                uLongf packed = compressBound(static_cast<uLong>(plain.size()));
                alpha.resize(packed);
                if (compress2(alpha.data(), &packed, plain.data(), static_cast<uLong>(plain.size()), 9) != Z_OK)
                    FileFault(alphaPath, "cannot deflate the alpha plane");
                alpha.resize(packed);
                // Changed only now that the plane exists, so the kind word tells a reader to
                // expect it.
                kind = kBitmapJpegAlpha;
            }
        } else if (format == "pixels" || format == "palette") {
            const auto image = Decode(path, file);
            width = image->width;
            height = image->height;
            const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
            // Stored b2, b1, b0, b3 of each colour: blue, green, red, alpha.
            const auto stored = [&](size_t p) {
                const uint8_t* c = image->pixels + p * 4;
                return std::array<uint8_t, 4>{c[2], c[1], c[0], c[3]};
            };
            if (format == "pixels") {
                kind = kBitmapPixels;
                for (size_t p = 0; p < pixels; ++p)
                    for (uint8_t b : stored(p)) data.push_back(b);
            } else {
                // Rows of palette indices, each padded to a multiple of 4 bytes.
                kind = kBitmapPalette;
                // Keyed by all four stored bytes, so two pixels that differ only in alpha take two
                // palette entries.
                std::map<std::array<uint8_t, 4>, uint8_t> indexOf;
                // Rounds the width up to a multiple of 4: a width of 5 gives (5 + 3) / 4 * 4 = 8,
                // and a width of 8 stays 8.
                const size_t row = (static_cast<size_t>(width) + 3) / 4 * 4;
                // Filled with zeros beforehand, so the padding at the end of each row needs no
                // further step.
                data.assign(row * static_cast<size_t>(height), 0);
                for (size_t p = 0; p < pixels; ++p) {
                    const auto colour = stored(p);
                    auto found = indexOf.find(colour);
                    if (found == indexOf.end()) {
                        // Tested only for a new colour and before it is added: 256 entries use up
                        // the indices 0 to 255, and one more would wrap around in a byte.
                        if (indexOf.size() == 256) FileFault(path, "more than 256 colours for a palette");
                        // The size is taken before the insertion, so the first colour gets index
                        // 0. Appending the colour to the palette in the same step keeps index and
                        // table position equal, in order of first appearance.
                        found = indexOf.emplace(colour, static_cast<uint8_t>(indexOf.size())).first;
                        palette.insert(palette.end(), colour.begin(), colour.end());
                    }
                    // Splits the pixel number into row and column and uses the padded row length.
                    // With a width of 5, pixel 7 is row 1, column 2, and lands at 1*8 + 2 = 10.
                    data[(p / static_cast<size_t>(width)) * row + p % static_cast<size_t>(width)] = found->second;
                }
            }
        } else {
            Fault(at + ".format must be \"png\", \"jpeg\", \"gif\", \"pixels\", \"palette\" or a bitmap kind");
        }
        // The limit applies to the three parts together, which also means each size fits its word
        // below.
        if (data.size() + alpha.size() + palette.size() > 0x7FFFFFFF) FileFault(path, "too large for a bitmap");
        out.I32(kind);
        out.I32(width);
        out.I32(height);
        // Sizes are in bytes, so a palette of 3 colours counts as 12. The parts follow one another
        // without gaps, and only the end is padded.
        out.U32(static_cast<uint32_t>(data.size()));
        out.U32(static_cast<uint32_t>(alpha.size()));
        out.U32(static_cast<uint32_t>(palette.size()));
        out.Bytes(data);
        out.Bytes(alpha);
        out.Bytes(palette);
        out.Pad4();
    }

    // One item placed on a frame. The colour lanes are kept as red, green, blue, alpha, the order
    // of the description, and are rearranged only when written.
    struct DisplayObject {
        int32_t draw = 1, item = 0, depth = 0, clipDepth = 0;
        int32_t multiply[4] = {255, 255, 255, 255};
        int32_t add[4] = {0, 0, 0, 0};
        // Stays empty when not given, so that WriteTimeline can fall back to the box Placed works
        // out.
        std::optional<Bounds> bounds;
        Matrix matrix;
    };

    // The box of an item's vertices placed by the matrix; empty for items without vertices.
    Extent Placed(const DisplayObject& o) const {
        Extent e;
        // The range is tested before the index is used, because "unchecked" lets any number
        // through ItemIndex. Bitmaps and other kinds have an empty extent and so place nothing.
        if (o.item < 0 || static_cast<size_t>(o.item) >= items_.size() || items_[o.item].extent.empty) return e;
        const Extent& s = items_[o.item].extent;
        // All four corners are needed, since a turn can make any of them the outermost. A box from
        // (0, 0) to (10, 4) under (x, y) -> (-y, x) becomes left -4, right 0, top 0, bottom 10.
        // The result encloses the turned box, so it can be larger than the turned vertices need.
        for (float x : {s.left, s.right})
            for (float y : {s.top, s.bottom}) {
                float px, py;
                o.matrix.Apply(x, y, px, py);
                e.Add(px, py);
            }
        return e;
    }

    DisplayObject ReadDisplayObject(const Value& v, const std::string& at) const {
        if (!v.IsObject()) Fault(at + " must be an object");
        Keys(v, at, {"item", "depth", "clipDepth", "draw", "multiply", "add", "bounds", "matrix"});
        DisplayObject o;
        const Value* item = Member(v, "item");
        if (!item) Fault(at + ".item is missing");
        o.item = ItemIndex(*item, at + ".item");
        if (const Value* d = Member(v, "depth")) o.depth = Int(*d, at + ".depth");
        if (const Value* d = Member(v, "clipDepth")) o.clipDepth = Int(*d, at + ".clipDepth");
        // Accepts true and false as 1 and 0, or any 32-bit integer, which is stored as given.
        if (const Value* d = Member(v, "draw")) {
            if (d->IsBool()) o.draw = d->GetBool() ? 1 : 0;
            else o.draw = Int(*d, at + ".draw");
        }
        // The pairs hold pointers to o's own arrays, so writing to lanes fills o. A list that is
        // left out keeps its defaults of 255 or 0.
        for (auto [key, lanes] : {std::pair{"multiply", o.multiply}, std::pair{"add", o.add}}) {
            const Value* l = Member(v, key);
            if (!l) continue;
            const std::string la = at + "." + key;
            if (!l->IsArray() || l->Size() != 4) Fault(la + " must be [red, green, blue, alpha]");
            for (rapidjson::SizeType k = 0; k < 4; ++k) lanes[k] = Int((*l)[k], la);
        }
        o.bounds = ReadBounds(v, at);
        o.matrix = ReadMatrix(v, at);
        return o;
    }

    // Works in two passes: the first reads all frames and masks, the second writes. The frame
    // count, the overall bounds and the mask size stand ahead of the frames, so they must be known
    // before the first frame is written.
    void WriteTimeline(Sink& out, const Value& d) {
        const Value* frames = Member(d, "frames");
        if (frames && !frames->IsArray()) Fault("frames must be an array");
        std::vector<std::vector<DisplayObject>> objects;
        std::vector<std::optional<Bounds>> frameBounds;
        // Gathers the boxes derived from vertices over all frames; "bounds" given for an object or
        // a frame do not enter it.
        Extent all;
        for (rapidjson::SizeType f = 0; frames && f < frames->Size(); ++f) {
            const std::string at = "frames[" + std::to_string(f) + "]";
            const Value& frame = (*frames)[f];
            if (!frame.IsObject()) Fault(at + " must be an object");
            Keys(frame, at, {"bounds", "objects"});
            const Value* list = Member(frame, "objects");
            if (list && !list->IsArray()) Fault(at + ".objects must be an array");
            // Added even when the frame has no objects, so that objects[f] and frameBounds[f]
            // belong to the same frame.
            objects.emplace_back();
            for (rapidjson::SizeType k = 0; list && k < list->Size(); ++k) {
                objects.back().push_back(ReadDisplayObject((*list)[k], at + ".objects[" + std::to_string(k) + "]"));
                const Extent e = Placed(objects.back().back());
                if (!e.empty) {
                    // Two opposite corners are enough here, because Placed already returns a box
                    // with upright sides.
                    all.Add(e.left, e.top);
                    all.Add(e.right, e.bottom);
                }
            }
            frameBounds.push_back(ReadBounds(frame, at));
        }
        std::vector<std::vector<uint8_t>> masks;
        int32_t maskWidth = 0, maskHeight = 0;
        // Leaves the width and height at 0 when there are no masks, and those zeros are written
        // below.
        ReadMasks(d, masks, maskWidth, maskHeight);

        out.U32(0);  // read and kept, not used
        out.U32(static_cast<uint32_t>(objects.size()));
        out.Bounds4(ReadBounds(d, "").value_or(all.AsBounds()));
        out.U32(static_cast<uint32_t>(masks.size()));
        out.I32(maskWidth);
        out.I32(maskHeight);
        for (size_t f = 0; f < objects.size(); ++f) {
            out.U32(static_cast<uint32_t>(objects[f].size()));
            // Built from this frame's objects alone, and used only if the frame gives no "bounds"
            // of its own.
            Extent frameExtent;
            for (const DisplayObject& o : objects[f]) {
                const Extent e = Placed(o);
                if (!e.empty) {
                    frameExtent.Add(e.left, e.top);
                    frameExtent.Add(e.right, e.bottom);
                }
            }
            out.Bounds4(frameBounds[f].value_or(frameExtent.AsBounds()));
            for (const DisplayObject& o : objects[f]) {
                // An object takes 25 words: these four, eight colour lanes, four bounds and nine
                // for the matrix. A multiply of [10, 20, 30, 40] is written as 30, 20, 10, 40.
                out.I32(o.draw);
                out.I32(o.item);
                out.I32(o.depth);
                out.I32(o.clipDepth);
                // The lanes are stored blue, green, red, alpha.
                for (const int32_t* lanes : {o.multiply, o.add})
                    for (int lane : {2, 1, 0, 3}) out.I32(lanes[lane]);
                out.Bounds4(o.bounds.value_or(Placed(o).AsBounds()));
                for (float w : o.matrix.w) out.F32(w);
                // The same three spare words that WriteMatrixWords puts after a fill's matrix.
                for (int k = 0; k < 3; ++k) out.U32(0);
            }
        }
        for (const std::vector<uint8_t>& runs : masks) {
            // The length leaves out the padding: 5 bytes of runs are written as the word 5, the
            // bytes and three zeros.
            out.U32(static_cast<uint32_t>(runs.size()));
            out.Bytes(runs);
            out.Pad4();
        }
    }

    // "masks": text rows like a bitmap sprite's ('#' or 'x' solid, '.' empty), stored as runs: a
    // byte b stands for (b & 0x7F) + 1 bytes of b >> 7.
    void ReadMasks(const Value& d, std::vector<std::vector<uint8_t>>& masks, int32_t& width, int32_t& height) const {
        const Value* list = Member(d, "masks");
        if (!list) return;
        if (!list->IsArray()) Fault("masks must be an array of masks, each an array of text rows");
        for (rapidjson::SizeType m = 0; m < list->Size(); ++m) {
            const std::string at = "masks[" + std::to_string(m) + "]";
            const Value& rows = (*list)[m];
            // An empty mask is refused because the first row of the first mask sets the size for
            // all of them.
            if (!rows.IsArray() || rows.Empty()) Fault(at + " must be an array of text rows");
            std::vector<uint8_t> bits;
            for (rapidjson::SizeType y = 0; y < rows.Size(); ++y) {
                const std::string ra = at + "[" + std::to_string(y) + "]";
                const std::string row = Text(rows[y], ra);
                // Sets the width and height once; every later row, in this mask and the others, is
                // compared with them. Width counts characters, one mask value each.
                if (m == 0 && y == 0) {
                    width = static_cast<int32_t>(row.size());
                    height = static_cast<int32_t>(rows.Size());
                }
                if (row.size() != static_cast<size_t>(width) || rows.Size() != static_cast<rapidjson::SizeType>(height))
                    Fault(ra + ": every mask holds " + std::to_string(height) + " rows of " + std::to_string(width) +
                          " characters");
                for (char c : row) {
                    if (c != '#' && c != 'x' && c != '.') Fault(ra + ": a mask row holds '#', 'x' and '.' only");
                    bits.push_back(c == '.' ? 0 : 1);
                }
            }
            // Rows are joined before packing, so a run may pass from one row into the next. The
            // rows "##.." and "...." hold 2 solid and 6 empty values and become 0x81, 0x05. A run
            // ends at 128, as seven bits hold at most 127 for n - 1: 200 solid values become 0xFF
            // and 0xC7, that is 128 + 72.
            std::vector<uint8_t> runs;
            for (size_t at2 = 0; at2 < bits.size();) {
                size_t n = 1;
                while (n < 128 && at2 + n < bits.size() && bits[at2 + n] == bits[at2]) ++n;
                runs.push_back(static_cast<uint8_t>((bits[at2] << 7) | (n - 1)));
                at2 += n;
            }
            masks.push_back(std::move(runs));
        }
    }

    fs::path file_;
    // A reference and not a copy, so the reporter has to outlive the reader.
    const VectorFaultReporter& fault_;
    int32_t version_ = 6;
    // False once the description sets "unchecked", which lets out-of-range references be written
    // on purpose.
    bool checked_ = true;
    std::vector<ItemInfo> items_;
};

}  // namespace

// The reader exists only for this call, so the reference it keeps to the reporter stays valid. The
// block is returned only when the whole description was accepted; a fault leaves by exception and
// yields no partial block.
VectorBlock BuildVectorBlock(const fs::path& file, const VectorFaultReporter& fault) {
    return VectorReader(file, fault).Build();
}

}  // namespace wadtool
