// The vertex-format and vertex-buffer built-ins called as scripts call them: the format builder,
// element writing and its order rules, growth, copies between vertex buffers and binary buffers,
// freezing, and submission into the batch and onto the window target.
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "GraphicsFixture.h"
#include "Png.h"
#include "data/BufferTable.h"
#include "render/Batch.h"
#include "render/DefaultProgram.h"
#include "render/GpuBuffers.h"
#include "render/VertexBuilder.h"
#include "render/VertexFormat.h"
#include "twvm/Array.h"
#include "twvm/Object.h"

namespace twtest {

using namespace tw;

namespace {

// Fixture for the tests below: buffer values and format ids recorded in its lists are released
// after each test. A test that builds a format by hand has to push its id into `formats` or delete
// it itself, because the game and its tables stay loaded from one test to the next.
class VertexTest : public GraphicsTest {
protected:
    // The built-ins called here need the base fixture still up, so its TearDown runs last. A list
    // may name something the test has already deleted, which is fine for buffers since deleting
    // one twice raises nothing. Resetting the builder drops a format begun but not ended, which
    // would otherwise still be open in the next test.
    void TearDown() override {
        for (twval b : buffers) Call("vertex_delete_buffer", {b});
        for (int32_t f : formats) Call("vertex_format_delete", {Int(f)});
        for (int32_t b : binaries) FreeBufferSlot(b);
        ResetVertexFormatBuilder();
        GraphicsTest::TearDown();
    }

    // A finished format made of the named adds ("position", "colour", ...).
    int32_t MakeFormat(std::initializer_list<const char*> adds) {
        // The order of the names is the order of the elements in memory: {"position", "colour"}
        // puts the colour at byte 8 of a 12-byte vertex. Each name is appended to
        // "vertex_format_add_", so "position_3d" works too.
        Call("vertex_format_begin", {});
        for (const char* add : adds) {
            // The joined string is a temporary that lives until the end of this full expression,
            // so the pointer from c_str() holds for the whole call.
            Call((std::string("vertex_format_add_") + add).c_str(), {});
            EXPECT_EQ(raised, "") << add;
        }
        const int32_t id = int32_t(Number(Call("vertex_format_end", {})));
        formats.push_back(id);
        return id;
    }
    // With the defaults this makes a buffer of 32,768 bytes. Tests that need a given capacity pass
    // "vertex_create_buffer_ext" and the size in bytes. The value is recorded even if the test
    // deletes the buffer later.
    twval NewBuffer(const char* name = "vertex_create_buffer", std::vector<twval> args = {}) {
        twval b = Call(name, std::move(args));
        EXPECT_EQ(raised, "");
        buffers.push_back(b);
        return b;
    }
    int32_t NewBinary(int32_t size, int32_t type) {
        const int32_t index = CreateBuffer(size, type, 1);
        binaries.push_back(index);
        return index;
    }
    // Counts finished vertices only: a vertex with some of its elements still unwritten adds
    // nothing.
    int32_t Count(twval b) { return int32_t(Number(Call("vertex_get_number", {b}))); }
    // Gives the capacity in bytes, not the bytes written, so it changes when the block grows and
    // not with each vertex.
    int32_t Size(twval b) { return int32_t(Number(Call("vertex_get_buffer_size", {b}))); }
    // A position-colour vertex (stride 12).
    void PositionColour(twval b, double x, double y, int32_t colour) {
        // These two writes finish one vertex in a format of just these two elements, whichever
        // comes first in it, because each writer finds its own element. The buffer must be between
        // vertex_begin and vertex_end.
        Call("vertex_position", {b, Num(x), Num(y)});
        Call("vertex_colour", {b, Int(colour), Num(1)});
    }
    // The bytes a call writes into the pending batch.
    template <class F>
    std::vector<uint8_t> BatchBytes(F&& f) {
        // Notes the staging buffer and its cursor before the call and copies what lies between
        // there and the new cursor. With the cursor at 48, two 12-byte vertices give bytes 48 to
        // 72. The result is empty if there is no staging buffer afterwards.
        const StagingBuffer* before = GetPendingBatch()->vertexStaging;
        uint64_t from = before ? before->cursor : 0;
        f();
        const StagingBuffer* s = GetPendingBatch()->vertexStaging;
        if (!s) return {};
        // If the call moved on to another staging buffer, the old cursor means nothing in it, so
        // the copy starts at its beginning.
        if (s != before) from = 0;
        return std::vector<uint8_t>(s->writePointer + from, s->writePointer + s->cursor);
    }
    // Ends a format left under construction, so that it is deleted with the test's.
    void EndOpenFormat() {
        // With no format open this call raises, and the empty check keeps its result out of
        // `formats`. The message then stays in `raised` until the next Call, so a test must not
        // check `raised` straight after this helper.
        twval r = Call("vertex_format_end", {});
        if (raised.empty()) formats.push_back(int32_t(Number(r)));
    }

    std::vector<twval> buffers;
    std::vector<int32_t> formats;
    std::vector<int32_t> binaries;
};

// A script number may be held as an int32 or as a double, so both are accepted; a double is cut to
// its whole part.
int32_t IntProperty(twval object, const char* name) {
    twval v = ValueToObjectOrNull(object)->GetPropertyByName(name);
    return ValueIsInt32(v) ? ValueInt32(v) : int32_t(ValueDouble(v));
}

TEST_F(VertexTest, FormatInfoReportsPackedElements) {
    const int32_t f = MakeFormat({"position", "colour", "texcoord"});
    EXPECT_GT(f, int32_t(0)) << "the render core's default format takes the first id";
    twval info = Call("vertex_format_get_info", {Int(f)});
    ASSERT_EQ(raised, "");
    EXPECT_EQ(IntProperty(info, "stride"), 20);
    EXPECT_EQ(IntProperty(info, "num_elements"), 3);
    VXArray* elements = ValueAs<VXArray>(ValueToObjectOrNull(info)->GetPropertyByName("elements"));
    ASSERT_NE(elements, nullptr);
    ASSERT_EQ(elements->Length(), 3u);
    // Each row is usage, type, size and offset. An offset is the sum of the sizes before it: 0,
    // then 8 after the position, then 8 + 4 = 12 after the colour. The last 8 bytes bring the
    // stride to 20.
    const int32_t expected[3][4] = {{1, 2, 8, 0}, {2, 5, 4, 8}, {4, 2, 8, 12}};
    for (int32_t i = 0; i < 3; ++i) {
        twval e = elements->Get(uint64_t(i));
        EXPECT_EQ(IntProperty(e, "usage"), expected[i][0]) << i;
        EXPECT_EQ(IntProperty(e, "type"), expected[i][1]) << i;
        EXPECT_EQ(IntProperty(e, "size"), expected[i][2]) << i;
        EXPECT_EQ(IntProperty(e, "offset"), expected[i][3]) << i;
    }
    // An unknown id gives the number -1 in place of a struct, so callers have to test for it
    // before reading properties.
    EXPECT_EQ(Number(Call("vertex_format_get_info", {Int(987654)})), -1);
}

// Blend weights and blend indices are kept as texture coordinates, while fog keeps its own usage.
// The stride is 16 bytes for the float4, 4 for the ubyte4 and 4 for the float1, 24 in all.
TEST_F(VertexTest, CustomElementsStoreBlendUsagesAsTexcoords) {
    Call("vertex_format_begin", {});
    Call("vertex_format_add_custom", {Int(kVertexTypeFloat4), Int(kVertexUsageBlendWeight)});
    Call("vertex_format_add_custom", {Int(kVertexTypeUByte4), Int(kVertexUsageBlendIndices)});
    Call("vertex_format_add_custom", {Int(kVertexTypeFloat1), Int(kVertexUsageFog)});
    const int32_t f = int32_t(Number(Call("vertex_format_end", {})));
    formats.push_back(f);
    const VertexFormat* format = FindVertexFormat(uint32_t(f));
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->elements[0].usage, kVertexUsageTexcoord);
    EXPECT_EQ(format->elements[1].usage, kVertexUsageTexcoord);
    // Both blend elements now share one usage, so the second gets index 1 to stay distinct from
    // the first.
    EXPECT_EQ(format->elements[1].usageIndex, 1);
    EXPECT_EQ(format->elements[2].usage, kVertexUsageFog);
    EXPECT_EQ(format->stride, 24);
}

TEST_F(VertexTest, FormatBuilderMessages) {
    struct Case {
        std::vector<const char*> calls;  // the last one raises
        std::vector<twval> lastArgs;
        const char* message;
    };
    // Calls before the last one get no arguments; only the last gets `lastArgs`. The custom cases
    // try values just outside the accepted ranges, types 0 and 7 and usages 0 and 15, and the
    // American spelling vertex_format_add_color reports under the British name.
    const Case cases[] = {
        {{"vertex_format_add_position"}, {}, "vertex_format_add_position(): haven't started a new format."},
        {{"vertex_format_add_position_3d"}, {}, "vertex_format_add_position_3d(): haven't started a new format."},
        {{"vertex_format_add_colour"}, {}, "vertex_format_add_colour(): haven't started a new format."},
        {{"vertex_format_add_color"}, {}, "vertex_format_add_colour(): haven't started a new format."},
        {{"vertex_format_add_normal"}, {}, "vertex_format_add_normal(): haven't started a new format."},
        {{"vertex_format_add_texcoord"}, {}, "vertex_format_add_texcoord(): haven't started a new format."},
        {{"vertex_format_end"}, {}, "vertex_format_end(): Can't end format, you haven't started one yet."},
        {{"vertex_format_begin", "vertex_format_end", "vertex_format_end"},
         {},
         "vertex_format_end(): Can't end format, you haven't started one yet."},
        {{"vertex_format_begin", "vertex_format_add_custom"},
         {Int(7), Int(1)},
         "vertex_format_add_custom(): illegal types"},
        {{"vertex_format_begin", "vertex_format_add_custom"},
         {Int(0), Int(1)},
         "vertex_format_add_custom(): illegal types"},
        {{"vertex_format_begin", "vertex_format_add_custom"},
         {Int(1), Int(0)},
         "vertex_format_add_custom(): illegal usage"},
        {{"vertex_format_begin", "vertex_format_add_custom"},
         {Int(1), Int(15)},
         "vertex_format_add_custom(): illegal usage"},
        {{"vertex_format_add_custom"}, {Int(1), Int(1)}, "vertex_format_add_custom(): haven't started a new format."},
    };
    for (const Case& c : cases) {
        // A refused add leaves its format open, so the one begun by the previous case is ended
        // first. Without this the last case, which expects that no format has been started, would
        // follow an open one.
        EndOpenFormat();
        for (size_t i = 0; i < c.calls.size(); ++i) {
            twval r = Call(c.calls[i], i + 1 == c.calls.size() ? c.lastArgs : std::vector<twval>{});
            // In the begin, end, end case the first end succeeds and makes a format that must be
            // deleted later. The second raises, so its result is not recorded.
            if (std::string(c.calls[i]) == "vertex_format_end" && raised.empty()) formats.push_back(int32_t(Number(r)));
        }
        EXPECT_EQ(raised, c.message) << c.calls.back();
    }
    EndOpenFormat();
}

TEST_F(VertexTest, AFormatTakesThirtyTwoElements) {
    Call("vertex_format_begin", {});
    for (int32_t i = 0; i < 32; ++i) {
        // Even steps add an 8-byte position and odd steps a 4-byte colour, 16 of each, which gives
        // the stride of 192 checked at the end.
        Call(i % 2 ? "vertex_format_add_colour" : "vertex_format_add_position", {});
        ASSERT_EQ(raised, "") << i;
    }
    Call("vertex_format_add_position", {});
    EXPECT_EQ(raised, "vertex_format_add_position(): Too many elements");
    Call("vertex_format_add_custom", {Int(1), Int(1)});
    EXPECT_EQ(raised, "vertex_format_add_custom(): Too many elements");
    // The two refused adds neither close nor spoil the format: it still ends normally with its 32
    // elements.
    const int32_t f = int32_t(Number(Call("vertex_format_end", {})));
    formats.push_back(f);
    const VertexFormat* format = FindVertexFormat(uint32_t(f));
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->elementCount, 32);
    // With 32 elements each bit of the 32-bit mask is set. This is the edge where building the
    // mask as (1u << count) - 1 would fail, since shifting a 32-bit value by 32 is undefined in
    // C++.
    EXPECT_EQ(format->elementMask, 0xFFFFFFFFu);
    EXPECT_EQ(format->stride, 16 * 8 + 16 * 4);
}

TEST_F(VertexTest, ElementsFillTheirVertexInAnyOrder) {
    const int32_t f = MakeFormat({"position", "colour"});
    twval b = NewBuffer();
    Call("vertex_begin", {b, Int(f)});
    Call("vertex_colour", {b, Int(0x0000FF), Num(0.5)});  // colour first, then position
    EXPECT_EQ(Count(b), 0);
    Call("vertex_position", {b, Num(1.5), Num(-2)});
    EXPECT_EQ(Count(b), 1);
    // The typed writers choose an element by its type, not its usage, so this fills the position
    // of the second vertex. The argb call after it stores its integer unchanged, with alpha in the
    // top byte.
    Call("vertex_float2", {b, Num(3), Num(4)});  // the only float2 is the position
    Call("vertex_argb", {b, Int(int32_t(0x80112233))});
    Call("vertex_end", {b});
    ASSERT_EQ(raised, "");
    const Buffer_Vertex* v = VertexBufferOfValue(b);
    // Two vertices of 12 bytes. The positions are read back from bytes 0 and 12 and the colours
    // from 8 and 20, although the first colour was written before its position.
    ASSERT_EQ(v->writeOffset, 24u);
    float xy[4];
    uint32_t colours[2];
    std::memcpy(xy, v->data, 8);
    std::memcpy(&colours[0], v->data + 8, 4);
    std::memcpy(xy + 2, v->data + 12, 8);
    std::memcpy(&colours[1], v->data + 20, 4);
    EXPECT_EQ(xy[0], 1.5f);
    EXPECT_EQ(xy[1], -2.0f);
    EXPECT_EQ(xy[2], 3.0f);
    EXPECT_EQ(xy[3], 4.0f);
    EXPECT_EQ(colours[0], 0x7F0000FFu);  // alpha byte trunc(0.5 x 255)
    EXPECT_EQ(colours[1], 0x80112233u);
}

// A write goes to the first matching element not yet filled in the current vertex. The first two
// calls fill bytes 0 to 16 of vertex 0, and the third finds that vertex complete and starts the
// next, so the eight floats lie in memory in call order.
TEST_F(VertexTest, TwoElementsOfOneKindFillInFormatOrder) {
    Call("vertex_format_begin", {});
    Call("vertex_format_add_texcoord", {});
    Call("vertex_format_add_texcoord", {});
    formats.push_back(int32_t(Number(Call("vertex_format_end", {}))));
    twval b = NewBuffer();
    Call("vertex_begin", {b, Int(formats.back())});
    Call("vertex_texcoord", {b, Num(1), Num(2)});
    Call("vertex_texcoord", {b, Num(3), Num(4)});
    Call("vertex_texcoord", {b, Num(5), Num(6)});
    Call("vertex_texcoord", {b, Num(7), Num(8)});
    EXPECT_EQ(Count(b), 2);
    const Buffer_Vertex* v = VertexBufferOfValue(b);
    std::vector<float> values(8);
    std::memcpy(values.data(), v->data, 32);
    EXPECT_EQ(values, (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(VertexTest, ElementWriterMessages) {
    const int32_t pc = MakeFormat({"position", "colour"});
    struct Case {
        const char* name;
        std::vector<const char*> before;  // written into the vertex first
        const char* writer;
        std::vector<twval> args;
        const char* message;
    };
    // vertex_position_3d is refused although the format has a position, because usage and type
    // must both match and this position has two floats. The custom repeat fails because the only
    // float2 is the position already written.
    const Case cases[] = {
        {"repeat",
         {"vertex_position"},
         "vertex_position",
         {Num(0), Num(0)},
         "VERTEX BUILDER: element already written, must write the whole vertex first\n\n"},
        {"missing usage",
         {},
         "vertex_texcoord",
         {Num(0), Num(0)},
         "VERTEX BUILDER: Vertex format does not contain selected type.\n\n"},
        {"missing type",
         {},
         "vertex_position_3d",
         {Num(0), Num(0), Num(0)},
         "VERTEX BUILDER: Vertex format does not contain selected type.\n\n"},
        {"custom repeat",
         {"vertex_position"},
         "vertex_float2",
         {Num(0), Num(0)},
         "VERTEX BUILDER: element already written, must write the whole vertex first\n\n"},
        {"custom missing",
         {},
         "vertex_float4",
         {Num(0), Num(0), Num(0), Num(0)},
         "VERTEX BUILDER: Vertex format does not contain selected type.\n\n"},
    };
    for (const Case& c : cases) {
        // A new buffer for each case keeps a half-written vertex from one case out of the next.
        twval b = NewBuffer();
        Call("vertex_begin", {b, Int(pc)});
        // Each preparing writer gets two arguments, so only writers of two values can be named in
        // `before`.
        for (const char* w : c.before) Call(w, {b, Num(1), Num(1)});
        std::vector<twval> args{b};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Call(c.writer, args);
        EXPECT_EQ(raised, c.message) << c.name;
        EXPECT_EQ(Count(b), 0) << c.name;
    }

    twval b = NewBuffer();
    Call("vertex_position", {b, Num(0), Num(0)});
    EXPECT_EQ(raised, "VERTEX BUILDER: Must use vertex_begin() before writing to buffer");
    // Only the message after the next write is checked. The unknown id shows up when an element is
    // written into the buffer.
    Call("vertex_begin", {b, Int(123456)});  // no such format
    Call("vertex_colour", {b, Int(0), Num(1)});
    EXPECT_EQ(raised, "VERTEX BUILDER: vertex format invalid\n\n");
    // A format deleted while a vertex is half written.
    const int32_t gone = MakeFormat({"position", "colour"});
    // The format is looked up again on a write, not just at vertex_begin, so deleting it between
    // two elements of one vertex makes the second write raise.
    Call("vertex_begin", {b, Int(gone)});
    Call("vertex_position", {b, Num(0), Num(0)});
    Call("vertex_format_delete", {Int(gone)});
    Call("vertex_colour", {b, Int(0), Num(1)});
    EXPECT_EQ(raised, "VERTEX BUILDER: vertex format invalid\n\n");
}

TEST_F(VertexTest, AFullBufferGrowsByHalfPlusOneVertex) {
    const int32_t f = MakeFormat({"position", "colour", "texcoord"});  // stride 20
    twval b = NewBuffer();
    EXPECT_EQ(Size(b), 32768);
    EXPECT_EQ(Count(b), 0);
    Call("vertex_begin", {b, Int(f)});
    for (int32_t i = 0; i < 1639; ++i) {
        // 32,768 / 20 leaves room for 1,638 whole vertices and 8 spare bytes. Index 1638 is the
        // first that does not fit, so the capacity must still be unchanged just before it is
        // written.
        if (i == 1638) {
            EXPECT_EQ(Size(b), 32768) << "1,638 vertices fill 32,760 bytes";
        }
        Call("vertex_position", {b, Num(i), Num(0)});
        Call("vertex_colour", {b, Int(0xFFFFFF), Num(1)});
        Call("vertex_texcoord", {b, Num(0), Num(0)});
    }
    ASSERT_EQ(raised, "");
    // The new size is the old one plus half of it plus one stride: 32,768 + 16,384 + 20 = 49,172
    // bytes.
    EXPECT_EQ(Size(b), 32768 + 16384 + 20);
    EXPECT_EQ(Count(b), 1639);
    // The last vertex landed whole in the grown block.
    float x;
    // This vertex starts at byte 32,760 and ends at 32,780, across the end of the old block, so it
    // would be torn if growth lost or moved any part of it.
    std::memcpy(&x, VertexBufferOfValue(b)->data + 1638 * 20, 4);
    EXPECT_EQ(x, 1638.0f);
    // A new build starts over from the first vertex.
    Call("vertex_end", {b});
    Call("vertex_begin", {b, Int(f)});
    EXPECT_EQ(Count(b), 0);

    twval small = NewBuffer("vertex_create_buffer_ext", {Int(1024)});
    EXPECT_EQ(Size(small), 1024);
    EXPECT_EQ(Count(small), 0);
    // A negative size counts as 0. Half of nothing is nothing, so it is the extra vertex in the
    // growth rule that lets such a buffer grow at all: 0 + 0 + 20 = 20 bytes.
    twval empty = NewBuffer("vertex_create_buffer_ext", {Int(-5)});
    EXPECT_EQ(Size(empty), 0);
    Call("vertex_begin", {empty, Int(f)});
    Call("vertex_position", {empty, Num(0), Num(0)});
    Call("vertex_colour", {empty, Int(0), Num(1)});
    Call("vertex_texcoord", {empty, Num(0), Num(0)});
    EXPECT_EQ(raised, "");
    EXPECT_EQ(Size(empty), 20);
}

TEST_F(VertexTest, BufferStateMessages) {
    const int32_t f = MakeFormat({"position"});
    twval frozen = NewBuffer();
    Call("vertex_begin", {frozen, Int(f)});
    Call("vertex_position", {frozen, Num(0), Num(0)});
    // The refused freeze leaves the buffer as it was, so it can still be ended and then frozen,
    // which returns 0.
    Call("vertex_freeze", {frozen});
    EXPECT_EQ(raised, "vertex_freeze: Must end the vertex builder first.");
    Call("vertex_end", {frozen});
    EXPECT_EQ(Number(Call("vertex_freeze", {frozen})), 0);
    EXPECT_EQ(Size(frozen), 32768) << "freezing keeps the capacity";
    twval blank = NewBuffer();  // a data block with no vertices in it
    EXPECT_EQ(Number(Call("vertex_freeze", {blank})), 0);
    twval noBlock = NewBuffer("vertex_create_buffer_ext", {Int(0)});
    EXPECT_EQ(Number(Call("vertex_freeze", {noBlock})), -1);
    Call("vertex_begin", {noBlock, Int(f)});
    EXPECT_EQ(raised, "") << "a buffer without a data block stays unfrozen";

    twval deleted = NewBuffer();
    Call("vertex_delete_buffer", {deleted});
    // Holds a position without its colour, so vertex_end must refuse it.
    twval halfway = NewBuffer();
    Call("vertex_begin", {halfway, Int(MakeFormat({"position", "colour"}))});
    Call("vertex_position", {halfway, Num(0), Num(0)});

    struct Case {
        const char* builtin;
        twval buffer;
        std::vector<twval> rest;
        const char* message;
    };
    // Frozen and deleted buffers are still values of the right kind, so they get the "Illegal
    // vertex buffer" messages, while plain numbers and strings give "type error". In the last case
    // it is the source argument, Int(7), that has the wrong kind.
    const Case cases[] = {
        {"vertex_freeze", frozen, {}, "vertex_freeze: Illegal vertex buffer specified."},
        {"vertex_freeze", deleted, {}, "vertex_freeze: Illegal vertex buffer specified."},
        {"vertex_begin", frozen, {Int(f)}, "vertex_begin: Illegal vertex buffer specified."},
        {"vertex_begin", deleted, {Int(f)}, "vertex_begin: Illegal vertex buffer specified."},
        {"vertex_end", frozen, {}, "Illegal vertex buffer specified."},
        {"vertex_end", deleted, {}, "Illegal vertex buffer specified."},
        {"vertex_end", halfway, {}, "Must finish writing vertex before end."},
        {"vertex_position", frozen, {Num(0), Num(0)}, "VERTEX BUILDER: Illegal vertex buffer specified."},
        {"vertex_position", deleted, {Num(0), Num(0)}, "VERTEX BUILDER: Illegal vertex buffer specified."},
        {"vertex_ubyte4",
         deleted,
         {Int(0), Int(0), Int(0), Int(0)},
         "VERTEX BUILDER: Illegal vertex buffer specified."},
        {"vertex_get_number", Int(3), {}, "type error"},
        {"vertex_begin", Str("buffer"), {Int(f)}, "type error"},
        {"vertex_submit", Num(1), {Int(4), Int(-1)}, "type error"},
        {"vertex_update_buffer_from_vertex", frozen, {Int(0), Int(7)}, "type error"},
    };
    for (const Case& c : cases) {
        std::vector<twval> args{c.buffer};
        args.insert(args.end(), c.rest.begin(), c.rest.end());
        Call(c.builtin, args);
        EXPECT_EQ(raised, c.message) << c.builtin;
    }
    // Queries and submits of a deleted buffer touch nothing and raise nothing.
    EXPECT_EQ(Count(deleted), 0);
    EXPECT_EQ(Size(deleted), 0);
    Call("vertex_delete_buffer", {deleted});
    EXPECT_EQ(raised, "");
    Call("vertex_submit", {deleted, Int(4), Int(-1)});
    EXPECT_EQ(raised, "");
}

TEST_F(VertexTest, SubmitChecksAndRanges) {
    const int32_t f = MakeFormat({"position", "colour"});  // stride 12
    twval b = NewBuffer();
    Call("vertex_begin", {b, Int(f)});
    for (int32_t k = 0; k < 4; ++k) {
        Call("vertex_position", {b, Num(4 + 8 * k), Num(4)});
        // The colours differ in their lowest bits, so no two vertices have the same bytes and a
        // range that is off by one cannot pass the comparison.
        Call("vertex_argb", {b, Int(int32_t(0xFF000000u) | k)});
    }
    twval unended = NewBuffer();
    Call("vertex_begin", {unended, Int(f)});
    Call("vertex_submit", {unended, Int(4), Int(-1)});
    EXPECT_EQ(raised, "Must finish vertex buffer with vertex_end() before submitting!");
    Call("vertex_end", {b});
    // The pointer is taken after the last write, since growth could move the block. The `bytes`
    // helper reads through it and must not be used once the buffer is frozen or written again.
    const uint8_t* data = VertexBufferOfValue(b)->data;
    auto bytes = [&](int32_t from, int32_t n) {
        return std::vector<uint8_t>(data + 12 * from, data + 12 * (from + n));
    };

    // `primitive`, `offset` and `number` are the submit arguments, where a number of -1 means up
    // to the end. `from` and `drawn` are the expected result: offset 1 with 100 vertices asked
    // for, out of four, gives from 1 and drawn 3.
    struct Range {
        int32_t primitive, offset, number;
        int32_t from, drawn;  // the vertices that reach the batch
    };
    const Range ranges[] = {
        {4, 0, -1, 0, 4},   // all
        {2, 1, 2, 1, 2},    // a run inside
        {1, 1, 100, 1, 3},  // a run past the end is cut there
        {4, 4, -1, 0, 0},   // starting at the end draws nothing
        {4, 9, 2, 0, 0},    // as does starting past it
        {6, 0, -1, 0, 4},   // a fan, made a list by the render core
    };
    for (const Range& r : ranges) {
        // Draws what is pending, so that vertices of one range do not mix with those of the next.
        FlushBatch(false);
        std::vector<uint8_t> got = BatchBytes([&] {
            Call("vertex_submit_ext", {b, Int(r.primitive), Int(-1), Int(r.offset), Int(r.number)});
        });
        EXPECT_EQ(raised, "");
        EXPECT_EQ(got, bytes(r.from, r.drawn)) << r.primitive << " " << r.offset << " " << r.number;
    }
    // This looks at the batch left by the last row of the table, so the fan has to stay last. Its
    // four vertices were compared unchanged above: the list is made with indices, not by repeating
    // vertices.
    EXPECT_EQ(GetPendingBatch()->indexed, 1) << "the fan is drawn through indices";

    struct Refused {
        std::vector<twval> args;
        const char* message;
    };
    const Refused refused[] = {
        {{b, Int(0), Int(-1), Int(0), Int(-1)}, "Invalid primitive type!"},
        {{b, Int(7), Int(-1), Int(0), Int(-1)}, "Invalid primitive type!"},
        {{b, Int(4), Int(-1), Int(-1), Int(2)}, "Offset cannot be a negative number but -1 was given!"},
        {{b, Int(4), Str("white"), Int(0), Int(-1)}, "unable to convert string \"white\" to integer"},
    };
    for (const Refused& r : refused) {
        Call("vertex_submit_ext", r.args);
        EXPECT_EQ(raised, r.message);
    }
    // Nothing to draw: the texture is not even looked at.
    Call("vertex_submit_ext", {b, Int(4), Str("white"), Int(4), Int(1)});
    EXPECT_EQ(raised, "");

    Call("vertex_freeze", {b});
    Call("vertex_submit", {b, Int(6), Int(-1)});
    EXPECT_EQ(raised, "Invalid primitive type!") << "a frozen buffer draws no fans";
    Call("vertex_format_delete", {Int(f)});
    // The only id recorded here has just been deleted, so TearDown has nothing left to do for
    // formats.
    formats.clear();
    Call("vertex_submit", {b, Int(4), Int(-1)});
    EXPECT_EQ(raised, "") << "a buffer whose format is gone draws nothing";
}

TEST_F(VertexTest, ASubmitDrawsOnlyVerticesThatLieInTheData) {
    // Ten 8-byte vertices fill an 80-byte block; once their format is gone a copy from a 24-byte
    // format gives the buffer that format, while its count still says 10.
    Call("vertex_format_begin", {});
    Call("vertex_format_add_position", {});
    const int32_t narrow = int32_t(Number(Call("vertex_format_end", {})));
    // 10 × 8 bytes fill the block exactly, so no growth changes the 80 bytes that the later sums
    // depend on.
    twval liar = NewBuffer("vertex_create_buffer_ext", {Int(80)});
    Call("vertex_begin", {liar, Int(narrow)});
    for (int32_t k = 0; k < 10; ++k) Call("vertex_position", {liar, Num(k), Num(k)});
    Call("vertex_end", {liar});
    Call("vertex_format_delete", {Int(narrow)});
    const int32_t wide = MakeFormat({"position_3d", "texcoord", "colour"});
    twval source = NewBuffer();
    Call("vertex_begin", {source, Int(wide)});
    Call("vertex_position_3d", {source, Num(1), Num(2), Num(3)});
    Call("vertex_texcoord", {source, Num(0), Num(0)});
    Call("vertex_argb", {source, Int(-1)});
    Call("vertex_end", {source});
    Call("vertex_update_buffer_from_vertex", {liar, Int(0), source});
    ASSERT_EQ(Count(liar), 10);
    ASSERT_EQ(Size(liar), 80);
    FlushBatch(false);
    // The drawn count is limited by the data as well as by the stored count: 80 / 24 leaves 3
    // whole vertices, and 3 × 24 = 72 bytes. Trusting the count of 10 would read 240 bytes from a
    // block of 80.
    std::vector<uint8_t> got = BatchBytes([&] { Call("vertex_submit", {liar, Int(4), Int(-1)}); });
    EXPECT_EQ(raised, "");
    EXPECT_EQ(got.size(), 72u) << "three whole vertices of 24 bytes";
    // Frozen, the same three come from the GPU buffer.
    Call("vertex_freeze", {liar});
    Call("vertex_submit", {liar, Int(4), Int(-1)});
    EXPECT_EQ(raised, "");
}

// A frame drawn through vertex buffers of three formats the default program reads in its own way:
// 2D positions with colours; colour, texture coordinates and 3D positions in that order (the
// attributes are found by usage); and a format with an extra element the program ignores.
TEST_F(VertexTest, CustomFormatsDrawTheGoldenFrame) {
    const int32_t pc = MakeFormat({"position", "colour"});
    const int32_t ctp = MakeFormat({"colour", "texcoord", "position_3d"});
    Call("vertex_format_begin", {});
    Call("vertex_format_add_position", {});
    // The tangent sits between the position and the colour, so the colour is at byte 8 + 16 = 24.
    // Reading it directly after the position would give wrong colours in the fan.
    Call("vertex_format_add_custom", {Int(kVertexTypeFloat4), Int(kVertexUsageTangent)});
    Call("vertex_format_add_colour", {});
    formats.push_back(int32_t(Number(Call("vertex_format_end", {}))));
    const int32_t ptc = formats.back();

    twval triangles = NewBuffer();
    Call("vertex_begin", {triangles, Int(pc)});
    const double tri[2][3][2] = {{{2, 2}, {30, 2}, {2, 30}}, {{34, 30}, {62, 2}, {62, 30}}};
    const int32_t triColours[2] = {0x0000FF, 0x00FF00};
    for (int32_t t = 0; t < 2; ++t)
        for (const auto& p : tri[t]) PositionColour(triangles, p[0], p[1], triColours[t]);
    Call("vertex_end", {triangles});

    twval strip = NewBuffer();
    Call("vertex_begin", {strip, Int(ctp)});
    // Strip order: top left, top right, bottom left, bottom right. The two triangles share the
    // middle two points and cover a square of 24 pixels.
    const double quad[4][2] = {{4, 36}, {28, 36}, {4, 60}, {28, 60}};
    for (const auto& p : quad) {
        Call("vertex_position_3d", {strip, Num(p[0]), Num(p[1]), Num(0)});  // any order in a vertex
        Call("vertex_texcoord", {strip, Num(0.5), Num(0.5)});
        Call("vertex_colour", {strip, Int(0xFF0000), Num(1)});
    }
    Call("vertex_end", {strip});
    // Only the strip is frozen, and it is submitted between the other two, so the frame goes from
    // batched vertices to a GPU buffer and back.
    Call("vertex_freeze", {strip});

    twval fan = NewBuffer();
    Call("vertex_begin", {fan, Int(ptc)});
    // The first point is the centre that the triangles share. Six vertices make 6 - 2 = 4
    // triangles, from the top point round the right side to the left one; the sector from there
    // back to the top stays open.
    const double ring[6][2] = {{46, 48}, {46, 36}, {58, 42}, {58, 54}, {46, 60}, {34, 48}};
    for (int32_t k = 0; k < 6; ++k) {
        // Fills the tangent, the only float4 in the format. A vertex counts as finished only when
        // it is written too, even though the program ignores it.
        Call("vertex_float4", {fan, Num(9), Num(9), Num(9), Num(9)});
        Call("vertex_position", {fan, Num(ring[k][0]), Num(ring[k][1])});
        Call("vertex_colour", {fan, Int(0x00FFFF), Num(0.75)});
    }
    Call("vertex_end", {fan});

    Call("vertex_submit", {triangles, Int(4), Int(-1)});
    Call("vertex_submit", {strip, Int(5), Int(-1)});
    Call("vertex_submit", {fan, Int(6), Int(-1)});
    ASSERT_EQ(raised, "");
    CheckGoldenPng("vertex_formats", std::string(GRAPHICS_GOLDEN_DIR) + "/vertex_formats.png", ReadFrame(), kTargetSize,
                   kTargetSize);
}

TEST_F(VertexTest, FrozenAndBatchedBuffersDrawTheSamePixels) {
    const int32_t f = MakeFormat({"position", "colour"});
    twval b = NewBuffer();
    Call("vertex_begin", {b, Int(f)});
    const double points[6][2] = {{8, 8}, {56, 12}, {20, 56}, {40, 40}, {60, 60}, {30, 62}};
    // Each vertex has its own colour, so the comparison covers interpolation too. From k = 4 the
    // low byte carries into the next one (0xCC + 0x40 = 0x10C), which does no harm because both
    // draws use the same vertices.
    for (int32_t k = 0; k < 6; ++k) PositionColour(b, points[k][0], points[k][1], 0x3366CC + 0x101010 * k);
    Call("vertex_end", {b});
    Call("vertex_submit_ext", {b, Int(4), Int(-1), Int(0), Int(6)});
    const std::vector<uint8_t> batched = ReadFrame();
    // Clears the target again; otherwise the second draw would land on top of the first and the
    // frames could match without it.
    BeginFrame();
    Call("vertex_freeze", {b});
    Call("vertex_submit_ext", {b, Int(4), Int(-1), Int(0), Int(6)});
    Call("vertex_delete_buffer", {b});  // deleted in the frame that drew it: the draw still runs
    const std::vector<uint8_t> frozen = ReadFrame();
    ASSERT_EQ(raised, "");
    EXPECT_EQ(batched, frozen);
    // Two blank frames would also be equal, so this makes sure something was drawn. The triangles
    // have areas of 1,128 and 320 pixels, well above the limit of 600. Alpha is left out because
    // the cleared background is opaque.
    size_t lit = 0;
    for (size_t i = 0; i < batched.size(); i += 4) lit += batched[i] || batched[i + 1] || batched[i + 2];
    EXPECT_GT(lit, size_t(600));
}

// A format deleted with vertices of it pending, and a new format made after it (likely in the same
// memory) with its elements the other way round: the new one's vertices are read by its own layout.
TEST_F(VertexTest, AFormatMadeAfterADeletedOneDrawsByItsOwnLayout) {
    Call("vertex_format_begin", {});
    Call("vertex_format_add_position", {});
    Call("vertex_format_add_colour", {});
    const int32_t first = int32_t(Number(Call("vertex_format_end", {})));
    twval a = NewBuffer();
    Call("vertex_begin", {a, Int(first)});
    for (const auto& p : {std::pair{2.0, 2.0}, {30.0, 2.0}, {2.0, 30.0}})
        PositionColour(a, p.first, p.second, 0x0000FF);
    Call("vertex_end", {a});
    Call("vertex_submit", {a, Int(4), Int(-1)});
    // The triangle is still waiting in the batch here, as nothing has read the frame yet. `first`
    // is not in `formats` because it is deleted within the test.
    Call("vertex_format_delete", {Int(first)});
    ASSERT_EQ(raised, "");

    // The stride is 12 as before, but the colour is now at byte 0 and the position at 4. A layout
    // remembered from the first format would therefore read colours as coordinates without any
    // mismatch in size.
    const int32_t second = MakeFormat({"colour", "position"});
    twval b = NewBuffer();
    Call("vertex_begin", {b, Int(second)});
    for (const auto& p : {std::pair{34.0, 34.0}, {62.0, 34.0}, {34.0, 62.0}})
        PositionColour(b, p.first, p.second, 0x00FF00);
    Call("vertex_end", {b});
    Call("vertex_submit", {b, Int(4), Int(-1)});
    const std::vector<uint8_t> frame = ReadFrame();
    // Packs red into the lowest byte, the same order as script colours, so a pixel can be compared
    // with the colour given to PositionColour. Alpha is left out.
    auto pixel = [&](int32_t x, int32_t y) {
        const uint8_t* p = &frame[size_t(y * kTargetSize + x) * 4];
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    };
    EXPECT_EQ(pixel(8, 8), 0x0000FFu) << "the pending vertices were drawn in their own format";
    EXPECT_EQ(pixel(40, 40), 0x00FF00u);
    // The slanted edge of the second triangle runs where x + y = 96, so (40, 40) is inside and
    // (60, 60) is outside and keeps the black background.
    EXPECT_EQ(pixel(60, 60), 0u);
}

// The render core's own format may be deleted from the table; the render core keeps drawing with it.
TEST_F(VertexTest, DeletingTheDefaultFormatLeavesTheRenderCoreItsFormat) {
    // The pointer is kept because once the id is deleted the table can no longer find the format,
    // and it is needed to put it back.
    VertexFormat* own = GetDefaultVertexFormat();
    ASSERT_NE(own, nullptr);
    Call("vertex_format_delete", {Int(int32_t(own->id))});
    EXPECT_EQ(FindVertexFormat(own->id), nullptr);
    EXPECT_EQ(Number(Call("vertex_format_get_info", {Int(int32_t(own->id))})), -1);
    Call("draw_rectangle", {Num(10), Num(10), Num(20), Num(20), Int(0)});
    const std::vector<uint8_t> frame = ReadFrame();
    // Registered again before the next assertion, since a failed ASSERT leaves the test at once
    // and would leave the shared table without this format for the tests that follow.
    RegisterVertexFormat(own);
    ASSERT_EQ(raised, "");
    EXPECT_EQ(GetDefaultVertexFormat(), own);
    EXPECT_EQ(own->stride, 24);
    // Reads the red byte at (15, 15), the middle of the rectangle from 10 to 20, so an outline
    // alone would not pass.
    EXPECT_NE(frame[size_t(15 * kTargetSize + 15) * 4], 0) << "the rectangle is drawn";
}

}  // namespace

}  // namespace twtest
