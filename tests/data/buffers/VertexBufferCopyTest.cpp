// The buffer built-ins that copy vertex buffers into binary buffers, and the vertex built-ins that
// copy binary buffers and other vertex buffers into vertex buffers.
#include <cstring>
#include <vector>

#include "BufferTestCalls.h"
#include "render/VertexBuilder.h"

namespace tw::buftest {

namespace {

// Extends the buffer fixture with vertex buffers and formats. The helpers record what they create
// in two lists, and TearDown deletes from those lists, so a test that calls a create built-in
// directly has to add the result itself.
class VertexCopyTest : public BufferTest {
protected:
    void TearDown() override {
        // Vertex buffers go before the formats they use, and the base class clears the binary
        // buffers last. Entries that a test has already deleted are still in the lists, so these
        // built-ins get called a second time for them.
        for (twval b : vertexBuffers) Call("vertex_delete_buffer", {b});
        for (int32_t f : formats) Call("vertex_format_delete", {I(f)});
        BufferTest::TearDown();
    }
    // position (float2) and colour: stride 12.
    int32_t PositionColour() {
        Call("vertex_format_begin");
        Call("vertex_format_add_position");
        Call("vertex_format_add_colour");
        // The newest format is always last, and tests use formats.back() to mean the format of the
        // buffer they have just filled. Making another format in between changes what it names.
        formats.push_back(CallInt("vertex_format_end"));
        return formats.back();
    }
    twval NewVertexBuffer(std::vector<twval> args = {}) {
        // Without arguments the buffer gets its default size; with them, the first is the starting
        // size in bytes.
        twval b = Call(args.empty() ? "vertex_create_buffer" : "vertex_create_buffer_ext", args);
        vertexBuffers.push_back(b);
        return b;
    }
    // `count` vertices (k, -k, colour 0x0000AA00 + k) in a position-colour buffer.
    twval Filled(int32_t count, bool end = true) {
        twval b = NewVertexBuffer();
        // Makes a format for this buffer alone, so a test can delete it without touching the
        // buffers that earlier calls filled.
        Call("vertex_begin", {b, I(PositionColour())});
        for (int32_t k = 0; k < count; ++k) {
            // The elements are written in the order of the format, position and then colour.
            // Vertex k has its own position and colour, so a copy that starts at the wrong vertex
            // shows up in the bytes.
            Call("vertex_position", {b, D(k), D(-k)});
            Call("vertex_argb", {b, I(0x0000AA00 + k)});
        }
        // With `end` false the buffer is left between vertex_begin and vertex_end, which
        // CopyMessages needs.
        if (end) Call("vertex_end", {b});
        return b;
    }
    // Copies the bytes out, so that EXPECT_EQ compares contents and not pointers.
    static std::vector<uint8_t> Bytes(const uint8_t* data, size_t n) { return std::vector<uint8_t>(data, data + n); }
    static std::vector<uint8_t> BinaryBytes(int32_t index) {
        const IBuffer* b = GetBuffer(index);
        // Takes the whole size and not usedSize, so bytes that were never written are compared as
        // well.
        return Bytes(b->data, size_t(b->size));
    }

    std::vector<twval> vertexBuffers;
    std::vector<int32_t> formats;
};

TEST_F(VertexCopyTest, CreatingABufferCopiesTheVertexBytes) {
    twval vb = Filled(3);
    const uint8_t* data = VertexBufferOfValue(vb)->data;
    const int32_t all = CallInt("buffer_create_from_vertex_buffer", {vb, I(kBufferGrow), I(4)});
    // Three vertices of 12 bytes make 36. The copy counts as used data, but the cursor stays at 0,
    // ready for reading from the start.
    EXPECT_EQ(BinaryBytes(all), Bytes(data, 36));
    EXPECT_EQ(GetBuffer(all)->usedSize, 36);
    EXPECT_EQ(GetBuffer(all)->cursor, 0);
    // A run past the last vertex is cut there.
    const int32_t run = CallInt("buffer_create_from_vertex_buffer_ext", {vb, I(kBufferFixed), I(1), I(1), I(5)});
    // Five vertices from vertex 1 were asked for and only 1 and 2 exist, so the result is bytes 12
    // to 35, 24 in all.
    EXPECT_EQ(BinaryBytes(run), Bytes(data + 12, 24));

    // And back: a vertex buffer from the binary buffer holds the same vertices.
    twval back = Call("vertex_create_buffer_from_buffer", {I(all), I(formats.back())});
    vertexBuffers.push_back(back);
    const Buffer_Vertex* v = VertexBufferOfValue(back);
    // The 36 bytes of data get a capacity of 256, and the 100 bytes in the next test get the same.
    // The _ext built-in behaves differently: it sizes the buffer to exactly the vertices asked
    // for.
    EXPECT_EQ(v->capacity, 256u);
    EXPECT_EQ(v->vertexCount, 3);
    EXPECT_EQ(v->writeOffset, 36u);
    EXPECT_EQ(Bytes(v->data, 36), Bytes(data, 36));
}

TEST_F(VertexCopyTest, AVertexBufferFromAHundredBytesHoldsFourVertices) {
    Call("vertex_format_begin");
    Call("vertex_format_add_position_3d");
    Call("vertex_format_add_texcoord");
    Call("vertex_format_add_colour");
    formats.push_back(CallInt("vertex_format_end"));  // stride 24
    const int32_t binary = CallInt("buffer_create", {I(100), I(kBufferFixed), I(1)});
    // Writes the last of the 100 bytes, so that the written part of the buffer reaches its end.
    Call("buffer_seek", {I(binary), I(kBufferSeekStart), I(99)});
    Call("buffer_write", {I(binary), I(kBufferU8), I(7)});
    twval vb = Call("vertex_create_buffer_from_buffer", {I(binary), I(formats.back())});
    vertexBuffers.push_back(vb);
    EXPECT_EQ(CallInt("vertex_get_buffer_size", {vb}), 256);
    // 100 / 24 is 4 with 4 bytes over. The count takes whole vertices only, while writeOffset
    // below covers all 100 bytes, the loose 4 included.
    EXPECT_EQ(CallInt("vertex_get_number", {vb}), 4);
    EXPECT_EQ(VertexBufferOfValue(vb)->writeOffset, 100u);
}

TEST_F(VertexCopyTest, CopiesIntoAWrapBufferRunRoundItsEnd) {
    twval vb = Filled(3);
    const uint8_t* data = VertexBufferOfValue(vb)->data;
    const int32_t wrap = CallInt("buffer_create", {I(20), I(kBufferWrap), I(1)});
    Call("buffer_copy_from_vertex_buffer", {vb, I(0), I(3), I(wrap), I(8)});
    std::vector<uint8_t> expected(20, 0);
    // 36 bytes go into 20 from offset 8, so the run passes the end twice and later bytes replace
    // earlier ones. Going through i in order gives the same result: places 0 to 3 end up with
    // source bytes 32 to 35, and places 4 to 19 with bytes 16 to 31.
    for (int32_t i = 0; i < 36; ++i) expected[size_t((8 + i) % 20)] = data[i];
    EXPECT_EQ(BinaryBytes(wrap), expected);
    // The copy writes at the offset it is given and leaves the buffer's own cursor alone.
    EXPECT_EQ(GetBuffer(wrap)->cursor, 0);

    // A grow buffer grows to take the run; a fixed one takes what fits.
    const int32_t grow = CallInt("buffer_create", {I(4), I(kBufferGrow), I(1)});
    Call("buffer_copy_from_vertex_buffer", {vb, I(1), I(2), I(grow), I(10)});
    // Offset 10 plus two vertices of 12 bytes is 34. This is an ASSERT because the next line reads
    // up to byte 33, which must exist.
    ASSERT_EQ(GetBuffer(grow)->size, 34);
    EXPECT_EQ(Bytes(GetBuffer(grow)->data + 10, 24), Bytes(data + 12, 24));
    const int32_t fixed = CallInt("buffer_create", {I(16), I(kBufferFixed), I(1)});
    // From offset 4 only 12 of the 16 bytes are left, room for one vertex. The other 24 bytes are
    // dropped without an error.
    Call("buffer_copy_from_vertex_buffer", {vb, I(0), I(3), I(fixed), I(4)});
    EXPECT_EQ(Bytes(GetBuffer(fixed)->data + 4, 12), Bytes(data, 12));

    // A wrapping source for vertex_create_buffer_from_buffer_ext: vertices taken round its end.
    twval wrapped = Call("vertex_create_buffer_from_buffer_ext", {I(wrap), I(formats.back()), I(16), I(2)});
    vertexBuffers.push_back(wrapped);
    std::vector<uint8_t> round(24);
    // Two vertices are 24 bytes: places 16 to 19 first, then 0 to 19 after the wrap.
    for (int32_t i = 0; i < 24; ++i) round[size_t(i)] = expected[size_t((16 + i) % 20)];
    EXPECT_EQ(Bytes(VertexBufferOfValue(wrapped)->data, 24), round);
    EXPECT_EQ(CallInt("vertex_get_number", {wrapped}), 2);
    EXPECT_EQ(CallInt("vertex_get_buffer_size", {wrapped}), 24);
}

TEST_F(VertexCopyTest, CopyMessages) {
    // Two vertices are written but vertex_end is not called, and the built-ins report such a
    // buffer as empty.
    twval building = Filled(2, false);
    twval ended = Filled(3);
    twval frozen = Filled(1);
    Call("vertex_freeze", {frozen});
    twval deleted = Filled(1);
    Call("vertex_delete_buffer", {deleted});
    twval orphan = Filled(2);  // its format is deleted below
    // Must directly follow the last Filled call, because formats.back() is the orphan's format
    // only until another one is made.
    Call("vertex_format_delete", {I(formats.back())});
    const int32_t dest = CallInt("buffer_create", {I(64), I(kBufferFixed), I(1)});

    struct Case {
        const char* builtin;
        std::vector<twval> args;
        const char* message;
    };
    // `ended` holds 3 vertices, so start 3 is the first one out of range. A start outside the
    // buffer is refused, unlike a run that starts inside and goes past the end, which is cut.
    const Case cases[] = {
        {"buffer_create_from_vertex_buffer",
         {deleted, I(1), I(1)},
         "buffer_create_from_vertex_buffer: Specified vertex buffer doesn't exist."},
        {"buffer_create_from_vertex_buffer",
         {frozen, I(1), I(1)},
         "buffer_create_from_vertex_buffer: Can't create buffer from frozen vertex buffer."},
        {"buffer_create_from_vertex_buffer",
         {building, I(1), I(1)},
         "buffer_create_from_vertex_buffer: Can't create buffer from empty vertex buffer."},
        {"buffer_create_from_vertex_buffer",
         {ended, I(1), I(0)},
         "buffer_create_from_vertex_buffer: Illegal alignment size"},
        {"buffer_create_from_vertex_buffer",
         {ended, I(1), I(1025)},
         "buffer_create_from_vertex_buffer: Illegal alignment size"},
        {"buffer_create_from_vertex_buffer",
         {orphan, I(1), I(1)},
         "buffer_create_from_vertex_buffer: vertex format is invalid."},
        {"buffer_create_from_vertex_buffer", {I(0), I(1), I(1)}, "type error"},
        {"buffer_create_from_vertex_buffer_ext",
         {ended, I(1), I(1), I(0), I(0)},
         "buffer_create_from_vertex_buffer_ext: Specified number of verts invalid."},
        {"buffer_create_from_vertex_buffer_ext",
         {ended, I(1), I(1), I(3), I(1)},
         "buffer_create_from_vertex_buffer_ext: Specified start vertex out of range."},
        {"buffer_create_from_vertex_buffer_ext",
         {ended, I(1), I(1), I(-1), I(1)},
         "buffer_create_from_vertex_buffer_ext: Specified start vertex out of range."},
        {"buffer_create_from_vertex_buffer_ext",
         {building, I(1), I(1), I(0), I(1)},
         "buffer_create_from_vertex_buffer_ext: Can't create buffer from empty vertex buffer."},
        {"buffer_copy_from_vertex_buffer",
         {deleted, I(0), I(1), I(dest), I(0)},
         "buffer_copy_from_vertex_buffer: Illegal Vertex Buffer Index"},
        {"buffer_copy_from_vertex_buffer",
         {frozen, I(0), I(1), I(dest), I(0)},
         "buffer_copy_from_vertex_buffer: Can't copy from frozen vertex buffer."},
        {"buffer_copy_from_vertex_buffer",
         {ended, I(0), I(-2), I(dest), I(0)},
         "buffer_copy_from_vertex_buffer: Specified number of verts invalid."},
        {"buffer_copy_from_vertex_buffer",
         {ended, I(5), I(1), I(dest), I(0)},
         "buffer_copy_from_vertex_buffer: Specified start vertex out of range."},
        {"buffer_copy_from_vertex_buffer",
         {orphan, I(0), I(1), I(dest), I(0)},
         "buffer_copy_from_vertex_buffer: vertex format is invalid."},
        {"buffer_copy_from_vertex_buffer", {ended, I(0), I(1), I(99), I(0)}, "Illegal Buffer Index 99"},
        {"vertex_create_buffer_from_buffer",
         {I(99), I(0)},
         "vertex_create_buffer_from_buffer: specified buffer doesn't exists"},
        {"vertex_create_buffer_from_buffer",
         {I(dest), I(987654)},
         "vertex_create_buffer_from_buffer: specified vertex format doesn't exist"},
        {"vertex_create_buffer_from_buffer_ext",
         {I(99), I(0), I(0), I(1)},
         "vertex_create_buffer_from_buffer_ext: specified buffer doesn't exists"},
        {"vertex_create_buffer_from_buffer_ext",
         {I(dest), I(987654), I(0), I(1)},
         "vertex_create_buffer_from_buffer_ext: specified vertex format doesn't exist"},
    };
    for (const Case& c : cases) EXPECT_EQ(Raised(c.builtin, c.args), c.message) << c.builtin;
    // `dest` was never written by the test, so any byte other than zero would come from a copy
    // that should have been refused.
    EXPECT_EQ(BinaryBytes(dest), std::vector<uint8_t>(64, 0)) << "no refused copy wrote anything";
}

TEST_F(VertexCopyTest, UpdatesFromBinaryBuffers) {
    twval vb = Filled(2);
    const int32_t source = CallInt("buffer_create", {I(64), I(kBufferFixed), I(1)});
    // Bytes 1 to 64 are all different and none is zero, so a shifted or skipped copy cannot pass
    // as a correct one.
    for (int32_t i = 0; i < 64; ++i) GetBuffer(source)->data[i] = uint8_t(i + 1);
    // Set by hand below the size of 64, so that a call without a size shows whether it takes the
    // used bytes or the whole buffer.
    GetBuffer(source)->usedSize = 40;

    struct Case {
        std::vector<twval> args;  // after the vertex buffer
        const char* message;
    };
    // The alignment that counts is 4 bytes, not the stride of 12: offset 2 and size 6 are refused
    // here, while offsets 4 and 20 and size 8 are accepted below. The -4 is a multiple of 4, so
    // only its sign is wrong.
    const Case refused[] = {
        {{I(-4), I(source)}, "vertex_update_buffer_from_buffer: destination offset must be a positive number"},
        {{I(0), I(99)}, "vertex_update_buffer_from_buffer: specified buffer doesn't exists"},
        {{I(0), I(source), I(-1)}, "vertex_update_buffer_from_buffer: source offset must be a positive number"},
        {{I(2), I(source)}, "vertex_update_buffer_from_buffer: destination offset must be aligned to a vertex element"},
        {{I(0), I(source), I(0), I(6)},
         "vertex_update_buffer_from_buffer: destination size must be aligned to a vertex element"},
    };
    for (const Case& c : refused) {
        std::vector<twval> args{vb};
        args.insert(args.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(Raised("vertex_update_buffer_from_buffer", args), c.message);
    }
    // vertex_begin was never called on this buffer, so it has no format yet.
    EXPECT_EQ(Raised("vertex_update_buffer_from_buffer", {NewVertexBuffer(), I(0), I(source)}),
              "vertex_update_buffer_from_buffer: unknown vertex buffer format");

    // 8 bytes from source offset 4 to destination offset 20; then the whole used size (40 bytes)
    // from offset 0, which grows the data to 44 bytes and makes 3 whole vertices.
    Call("vertex_update_buffer_from_buffer", {vb, I(20), I(source), I(4), I(8)});
    const Buffer_Vertex* v = VertexBufferOfValue(vb);
    EXPECT_EQ(Bytes(v->data + 20, 8), Bytes(GetBuffer(source)->data + 4, 8));
    // The write covers bytes 20 to 27 and goes past the 24 that were there, but 28 / 12 is still 2
    // whole vertices.
    EXPECT_EQ(v->vertexCount, 2);
    // 16 bytes hold the single 12-byte vertex written next but not the 44 bytes of the update, so
    // the buffer has to grow.
    twval small = NewVertexBuffer({I(16)});
    Call("vertex_begin", {small, I(formats.back())});
    Call("vertex_position", {small, D(0), D(0)});
    Call("vertex_argb", {small, I(0)});
    Call("vertex_end", {small});
    Call("vertex_update_buffer_from_buffer", {small, I(4), I(source)});
    // Looked up again because `v` still points at the first buffer.
    v = VertexBufferOfValue(small);
    // Growth here goes to exactly the 4 + 40 bytes needed. 44 / 12 leaves 8 bytes that writeOffset
    // counts and vertexCount does not.
    EXPECT_EQ(v->capacity, 44u);
    EXPECT_EQ(v->writeOffset, 44u);
    EXPECT_EQ(v->vertexCount, 3);
    EXPECT_EQ(Bytes(v->data + 4, 40), Bytes(GetBuffer(source)->data, 40));
}

TEST_F(VertexCopyTest, UpdatesFromOtherVertexBuffers) {
    twval source = Filled(4);
    twval fresh = NewVertexBuffer();
    EXPECT_EQ(Raised("vertex_update_buffer_from_vertex", {source, I(0), source}),
              "vertex_update_buffer_from_vertex: source and destination cannot be the same vertex buffer");
    // Into a new buffer it takes the source's format and count.
    Call("vertex_update_buffer_from_vertex", {fresh, I(0), source});
    // `f` is used again after the copy that grows the buffer, so the bytes are reached through
    // f->data each time and not through a saved data pointer.
    const Buffer_Vertex* f = VertexBufferOfValue(fresh);
    const Buffer_Vertex* s = VertexBufferOfValue(source);
    EXPECT_EQ(f->format, s->format);
    EXPECT_EQ(f->vertexCount, 4);
    EXPECT_EQ(Bytes(f->data, 48), Bytes(s->data, 48));
    // Vertices 1 and 2 of the source over vertex 3 of the destination: it grows to 5 vertices.
    Call("vertex_update_buffer_from_vertex", {fresh, I(3), source, I(1), I(2)});
    // Vertex 3 is replaced and vertex 4 is added. In bytes, 12 to 35 of the source land at 36 to
    // 59.
    EXPECT_EQ(f->vertexCount, 5);
    EXPECT_EQ(Bytes(f->data + 36, 24), Bytes(s->data + 12, 24));

    twval other = NewVertexBuffer();
    // The same two elements in the opposite order, so the stride is 12 as well. The copy must
    // still be refused, because equal size does not mean equal layout.
    Call("vertex_format_begin");
    Call("vertex_format_add_colour");
    Call("vertex_format_add_position");
    formats.push_back(CallInt("vertex_format_end"));
    Call("vertex_begin", {other, I(formats.back())});
    // Ended with no vertices: the buffer is empty, but it has a format that can be compared.
    Call("vertex_end", {other});
    EXPECT_EQ(Raised("vertex_update_buffer_from_vertex", {other, I(0), source}),
              "vertex_update_buffer_from_vertex: source and destination vertex buffers must use the same vertex "
              "format");
    twval frozen = Filled(1);
    Call("vertex_freeze", {frozen});
    EXPECT_EQ(Raised("vertex_update_buffer_from_vertex", {frozen, I(0), source}),
              "vertex_update_buffer_from_vertex: destination vertex buffer cannot be frozen");
    EXPECT_EQ(Raised("vertex_update_buffer_from_vertex", {fresh, I(0), frozen}),
              "vertex_update_buffer_from_vertex: source vertex buffer cannot be frozen");
    EXPECT_EQ(Raised("vertex_update_buffer_from_vertex", {fresh, I(0), NewVertexBuffer()}),
              "vertex_update_buffer_from_vertex: unknown source vertex buffer format");
    EXPECT_EQ(Raised("vertex_update_buffer_from_vertex", {fresh, I(-1), source}),
              "vertex_update_buffer_from_vertex: destination vertex must be a positive number");
    EXPECT_EQ(Raised("vertex_update_buffer_from_vertex", {fresh, I(0), source, I(-1)}),
              "vertex_update_buffer_from_vertex: source vertex must be a positive number");
    // A destination vertex far past the end would need more than a vertex buffer can hold.
    EXPECT_EQ(Raised("vertex_update_buffer_from_vertex", {fresh, I(0x7FFFFFF0), source}),
              "vertex_update_buffer_from_vertex: too many vertices for one vertex buffer");
    const int32_t binary = CallInt("buffer_create", {I(16), I(kBufferFixed), I(1)});
    // The size asked for is 0x7FFFFFFF * 12 = 25769803764 bytes, which does not fit in 32 bits, so
    // the limit has to be checked before a size is worked out in 32-bit arithmetic.
    // formats.front() is the 12-byte format of `source`.
    EXPECT_EQ(Raised("vertex_create_buffer_from_buffer_ext", {I(binary), I(formats.front()), I(0), I(0x7FFFFFFF)}),
              "vertex_create_buffer_from_buffer_ext: too many vertices for one vertex buffer");
    // A negative count is not an error here: it gives a vertex buffer with no vertices and no
    // bytes. buffer_copy_from_vertex_buffer, by contrast, refuses -2.
    twval none = Call("vertex_create_buffer_from_buffer_ext", {I(binary), I(formats.front()), I(0), I(-3)});
    vertexBuffers.push_back(none);
    EXPECT_EQ(CallInt("vertex_get_number", {none}), 0);
    EXPECT_EQ(CallInt("vertex_get_buffer_size", {none}), 0);
}

TEST_F(VertexCopyTest, ACountThatOutrunsTheDataCopiesOnlyWholeVertices) {
    // Ten 8-byte vertices fill an 80-byte buffer exactly; once their format is gone, a copy from a
    // 24-byte format gives the buffer that format while its count still says 10.
    Call("vertex_format_begin");
    Call("vertex_format_add_position");
    // Not added to `formats`, since the test deletes this format itself further down.
    const int32_t narrow = CallInt("vertex_format_end");
    twval liar = NewVertexBuffer({I(80)});
    Call("vertex_begin", {liar, I(narrow)});
    for (int32_t k = 0; k < 10; ++k) Call("vertex_position", {liar, D(k), D(k)});
    Call("vertex_end", {liar});
    Call("vertex_format_delete", {I(narrow)});
    twval wide = NewVertexBuffer();
    Call("vertex_format_begin");
    Call("vertex_format_add_position_3d");
    Call("vertex_format_add_colour");
    Call("vertex_format_add_texcoord");
    formats.push_back(CallInt("vertex_format_end"));
    Call("vertex_begin", {wide, I(formats.back())});
    // One vertex of 12 + 4 + 8 = 24 bytes, written in the order of the format.
    Call("vertex_position_3d", {wide, D(1), D(2), D(3)});
    Call("vertex_argb", {wide, I(-1)});
    Call("vertex_texcoord", {wide, D(0), D(1)});
    Call("vertex_end", {wide});
    Call("vertex_update_buffer_from_vertex", {liar, I(0), wide});
    // The state the rest of the test depends on, hence the ASSERTs: a count of 10 at 24 bytes each
    // claims 240 bytes, and only 80 exist.
    ASSERT_EQ(CallInt("vertex_get_number", {liar}), 10);
    ASSERT_EQ(CallInt("vertex_get_buffer_size", {liar}), 80);

    const int32_t all = CallInt("buffer_create_from_vertex_buffer", {liar, I(kBufferGrow), I(1)});
    // 80 / 24 is 3 with 8 bytes over, so the copy is 3 * 24 = 72 bytes.
    EXPECT_EQ(GetBuffer(all)->size, 72) << "three whole 24-byte vertices";
    // Start 5 is below the count of 10 and passes the range check, but it lies at byte 120, beyond
    // the 80 there are. Nothing is copied and the new buffer has size 0.
    const int32_t tail = CallInt("buffer_create_from_vertex_buffer_ext", {liar, I(kBufferGrow), I(1), I(5), I(2)});
    EXPECT_EQ(GetBuffer(tail)->size, 0);
    twval copy = NewVertexBuffer();
    Call("vertex_update_buffer_from_vertex", {copy, I(0), liar});
    // The copy between vertex buffers is cut in the same way, and the new buffer counts the 3
    // vertices that arrived, not the 10 claimed.
    EXPECT_EQ(CallInt("vertex_get_number", {copy}), 3);
}

}  // namespace

}  // namespace tw::buftest
