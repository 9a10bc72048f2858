// The vertex-format and vertex-buffer built-ins: 37 names over 36 wrappers (the two spellings of
// vertex_format_add_colour share one). A vertex buffer argument is passed as it is and resolved by
// the vertex builder, so a value that is no vertex buffer raises its own TypeError.
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "base/buffer/IBuffer.h"
#include "data/BufferTable.h"
#include "render/DrawColour.h"
#include "render/GraphicsModule.h"
#include "render/VertexBufferOps.h"
#include "render/VertexBuilder.h"
#include "render/VertexFormat.h"
#include "twvm/Array.h"
#include "twvm/Atoms.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/Object.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

// Shared by the DefineBuiltin registrations below, so they all carry the same attribute value, 0,
// which is also what the two hand-made colour registrations pass.
constexpr BuiltinOptions kVertexGlobal{.attributes = 0};

// Keeps an argument the script left out apart from one it gave as 0: the first becomes nullopt,
// the second an optional holding 0, and the builder's functions pick the default themselves.
std::optional<int32_t> GivenVertexArg(const Optional<int32_t>& v) {
    return v.present ? std::optional<int32_t>(v.value) : std::nullopt;
}

// Narrows each script double to a 4-byte float and packs them with no gaps. The number of values
// must match the element type behind the address: {x, y, z} writes 12 bytes, so the slot has to be
// a Float3, or the write would run into the next element. memcpy is used because the address is a
// plain byte pointer, with no float object behind it to assign through.
void StoreVertexFloats(uint8_t* at, std::initializer_list<double> values) {
    for (double v : values) {
        const float f = static_cast<float>(v);
        std::memcpy(at, &f, 4);
        at += 4;
    }
}

// Writes the word in the machine's own byte order: on a little-endian machine 0x11223344 lands in
// memory as 44 33 22 11.
void StoreVertexWord(uint8_t* at, uint32_t word) { std::memcpy(at, &word, 4); }

// ---- formats ----

void Impl_vertex_format_begin() { VertexFormatBegin(); }
// The first argument is the built-in's own name, passed along with the element's type and usage. A
// 2D position is a Float2 and a 3D one a Float3, both under the position usage, so only the type
// tells them apart; the writer called later must ask for the same pair.
void Impl_vertex_format_add_position() {
    VertexFormatAdd("vertex_format_add_position", kVertexTypeFloat2, kVertexUsagePosition);
}
void Impl_vertex_format_add_position_3d() {
    VertexFormatAdd("vertex_format_add_position_3d", kVertexTypeFloat3, kVertexUsagePosition);
}
void Impl_vertex_format_add_colour() {
    VertexFormatAdd("vertex_format_add_colour", kVertexTypeColour, kVertexUsageColour);
}
void Impl_vertex_format_add_normal() {
    VertexFormatAdd("vertex_format_add_normal", kVertexTypeFloat3, kVertexUsageNormal);
}
void Impl_vertex_format_add_texcoord() {
    VertexFormatAdd("vertex_format_add_texcoord", kVertexTypeFloat2, kVertexUsageTexcoord);
}
void Impl_vertex_format_add_custom(int32_t type, int32_t usage) { VertexFormatAddCustom(type, usage); }
int32_t Impl_vertex_format_end() { return VertexFormatEnd(); }
void Impl_vertex_format_delete(int32_t format) { VertexFormatDelete(format); }

void PutVertexInfo(VXObjectBase* object, const char* name, twval value) {
    object->PutOwnProperty(InternAtom(name), value, kAttrDefault);
}

// Describes a format as a new script object, or gives -1 when the id names no format, so a script
// must test for -1 before reading fields. A Float3 position followed by a colour gives stride 12 +
// 4 = 16, num_elements 2, and entries at offsets 0 and 12.
twval Impl_vertex_format_get_info(int32_t format) {
    const VertexFormat* f = FindVertexFormat(static_cast<uint32_t>(format));
    if (!f) return BoxInt32(-1);
    VXObjectBase* info = NewEmptyObject();
    PutVertexInfo(info, "stride", BoxInt32(f->stride));
    PutVertexInfo(info, "num_elements", BoxInt32(f->elementCount));
    std::vector<twval> elements;
    // Walks the elements in the order they were added, so an index in the script array is also the
    // element's index in the format.
    for (int32_t i = 0; i < f->elementCount; ++i) {
        const VertexElement& e = f->elements[i];
        VXObjectBase* element = NewEmptyObject();
        PutVertexInfo(element, "usage", BoxInt32(static_cast<int32_t>(e.usage)));
        PutVertexInfo(element, "type", BoxInt32(e.type));
        PutVertexInfo(element, "size", BoxInt32(VertexTypeSize(e.type)));
        PutVertexInfo(element, "offset", BoxInt32(e.offset));
        elements.push_back(BoxObject(element));
    }
    PutVertexInfo(info, "elements", BoxObject(NewArrayFromValues(elements, kArrayFillUndefined)->GetWrapper()));
    return BoxObject(info);
}

// ---- buffers ----

VXObjectBase* VertexHandleFor(int32_t id) { return TWVertexBufferHandle::ConstructForId(id)->GetWrapper(); }

VXObjectBase* Impl_vertex_create_buffer() {
    return TWVertexBufferHandle::ConstructNew(kDefaultVertexBufferSize)->GetWrapper();
}

// A zero or negative size gives a capacity of 0, and the block then grows when a vertex begins.
// Without the test, -1 would turn into 4294967295 when cast to unsigned.
VXObjectBase* Impl_vertex_create_buffer_ext(int32_t size) {
    return TWVertexBufferHandle::ConstructNew(size > 0 ? static_cast<uint32_t>(size) : 0)->GetWrapper();
}

// The format arrives as a raw script value and is converted only after the buffer lookup, so a
// missing buffer is reported ahead of a bad format. The copy takes usedSize bytes, the part of the
// source in use, not its whole size. The handle is made last, once the new buffer has an id.
VXObjectBase* Impl_vertex_create_buffer_from_buffer(int32_t buffer, twval format) {
    IBuffer* source = GetBuffer(buffer);
    if (!source) RaiseError("vertex_create_buffer_from_buffer: specified buffer doesn't exists");
    const VertexFormat* f = FindVertexFormat(static_cast<uint32_t>(ArgToInt32(format)));
    if (!f) RaiseError("vertex_create_buffer_from_buffer: specified vertex format doesn't exist");
    return VertexHandleFor(CreateVertexBufferFromBytes(source->data, source->usedSize, *f));
}

// Unlike the form without a range, this one passes the source's full size, and says whether the
// source is a wrap buffer, since only then may the copy run round the end. The offset and vertex
// count go on unchecked here; CreateVertexBufferFromRange deals with them.
VXObjectBase* Impl_vertex_create_buffer_from_buffer_ext(int32_t buffer, twval format, int32_t srcOffset,
                                                        int32_t vertNum) {
    IBuffer* source = GetBuffer(buffer);
    if (!source) RaiseError("vertex_create_buffer_from_buffer_ext: specified buffer doesn't exists");
    const VertexFormat* f = FindVertexFormat(static_cast<uint32_t>(ArgToInt32(format)));
    if (!f) RaiseError("vertex_create_buffer_from_buffer_ext: specified vertex format doesn't exist");
    return VertexHandleFor(CreateVertexBufferFromRange(source->data, source->size, source->type == kBufferWrap, srcOffset,
                                              vertNum, *f));
}

// The checks run in a fixed order, destination offset, source buffer, then source offset, and the
// first to fail decides the message. The vertex buffer value is not looked at until
// VertexUpdateFromBytes, so its TypeError comes after all of these.
void Impl_vertex_update_buffer_from_buffer(twval vb, int32_t destOffset, int32_t srcBuffer,
                                           Optional<int32_t> srcOffset, Optional<int32_t> srcSize) {
    if (destOffset < 0) RaiseError("vertex_update_buffer_from_buffer: destination offset must be a positive number");
    IBuffer* source = GetBuffer(srcBuffer);
    if (!source) RaiseError("vertex_update_buffer_from_buffer: specified buffer doesn't exists");
    if (srcOffset.present && srcOffset.value < 0)
        RaiseError("vertex_update_buffer_from_buffer: source offset must be a positive number");
    // A left-out source offset means 0, but a left-out size stays absent, because its default is
    // not a fixed number. The length passed is usedSize, so bytes past the used part are not
    // offered as source data.
    VertexUpdateFromBytes(vb, destOffset, source->data, source->usedSize, srcOffset.Or(0), GivenVertexArg(srcSize));
}

// Both vertex buffers go on as raw script values, and the two optional arguments keep their
// left-out state for VertexUpdateFromVertex to resolve.
void Impl_vertex_update_buffer_from_vertex(twval destination, int32_t destVert, twval source,
                                           Optional<int32_t> srcVert, Optional<int32_t> srcVertNum) {
    VertexUpdateFromVertex(destination, destVert, source, GivenVertexArg(srcVert), GivenVertexArg(srcVertNum));
}

int32_t Impl_vertex_get_buffer_size(twval vb) { return VertexBufferCapacity(vb); }
int32_t Impl_vertex_get_number(twval vb) { return VertexBufferVertexCount(vb); }
void Impl_vertex_delete_buffer(twval vb) { VertexBufferDelete(vb); }

// ---- building ----

void Impl_vertex_begin(twval vb, int32_t format) { VertexBegin(vb, format); }
// This and the writers below follow one pattern: ask the builder for the address of an element by
// usage and type, then store the values there straight away. The request itself marks the element
// as written and may complete the vertex, so no other builder call should come between the two
// steps.
void Impl_vertex_position(twval vb, double x, double y) {
    StoreVertexFloats(VertexElementSlot(vb, kVertexUsagePosition, kVertexTypeFloat2), {x, y});
}
void Impl_vertex_position_3d(twval vb, double x, double y, double z) {
    StoreVertexFloats(VertexElementSlot(vb, kVertexUsagePosition, kVertexTypeFloat3), {x, y, z});
}
// Colour and alpha are merged into one 32-bit word, which goes into the same kind of element that
// vertex_argb fills, so either call can supply a vertex's colour.
void Impl_vertex_colour(twval vb, int32_t colour, double alpha) {
    StoreVertexWord(VertexElementSlot(vb, kVertexUsageColour, kVertexTypeColour),
              MakeColourAlpha(static_cast<uint32_t>(colour), alpha));
}
// The script's signed number is reinterpreted bit for bit, so -1 is stored as 0xFFFFFFFF; no
// separate alpha is mixed in.
void Impl_vertex_argb(twval vb, int32_t argb) {
    StoreVertexWord(VertexElementSlot(vb, kVertexUsageColour, kVertexTypeColour), static_cast<uint32_t>(argb));
}
void Impl_vertex_normal(twval vb, double nx, double ny, double nz) {
    StoreVertexFloats(VertexElementSlot(vb, kVertexUsageNormal, kVertexTypeFloat3), {nx, ny, nz});
}
void Impl_vertex_texcoord(twval vb, double u, double v) {
    StoreVertexFloats(VertexElementSlot(vb, kVertexUsageTexcoord, kVertexTypeFloat2), {u, v});
}
// The custom writers ask by type alone, with no usage, so they fill the next unwritten element of
// that type whatever it is for. In a format with a Float2 position and a Float2 texcoord, two
// vertex_float2 calls fill the position first and the texcoord second.
void Impl_vertex_float1(twval vb, double a) { StoreVertexFloats(VertexCustomSlot(vb, kVertexTypeFloat1), {a}); }
void Impl_vertex_float2(twval vb, double a, double b) { StoreVertexFloats(VertexCustomSlot(vb, kVertexTypeFloat2), {a, b}); }
void Impl_vertex_float3(twval vb, double a, double b, double c) {
    StoreVertexFloats(VertexCustomSlot(vb, kVertexTypeFloat3), {a, b, c});
}
void Impl_vertex_float4(twval vb, double a, double b, double c, double d) {
    StoreVertexFloats(VertexCustomSlot(vb, kVertexTypeFloat4), {a, b, c, d});
}
void Impl_vertex_ubyte4(twval vb, int32_t a, int32_t b, int32_t c, int32_t d) {
    // Each value keeps only its low 8 bits and is not clamped: 256 becomes 0 and -1 becomes 255.
    // The first value goes to the lowest address.
    const uint8_t bytes[4] = {uint8_t(a), uint8_t(b), uint8_t(c), uint8_t(d)};
    std::memcpy(VertexCustomSlot(vb, kVertexTypeUByte4), bytes, 4);
}
void Impl_vertex_end(twval vb) { VertexEnd(vb); }
int32_t Impl_vertex_freeze(twval vb) { return VertexFreeze(vb); }

// ---- drawing ----

void Impl_vertex_submit(twval vb, int32_t primitive, twval texture) { VertexSubmit(vb, primitive, texture, 0, -1); }
// Offset and number are passed on as given, so a negative number draws all the vertices, which is
// how vertex_submit asks for the whole buffer.
void Impl_vertex_submit_ext(twval vb, int32_t primitive, twval texture, int32_t offset, int32_t number) {
    VertexSubmit(vb, primitive, texture, offset, number);
}

}  // namespace

// Registers the built-ins by script name. The strings after each name are the script parameter
// names, in the order of the C++ parameters, so a changed signature needs its strings changed with
// it.
void DefineVertexBufferBuiltins() {
    DefineBuiltin<Impl_vertex_format_begin, "vertex_format_begin">(kVertexGlobal);
    DefineBuiltin<Impl_vertex_format_add_position, "vertex_format_add_position">(kVertexGlobal);
    DefineBuiltin<Impl_vertex_format_add_position_3d, "vertex_format_add_position_3d">(kVertexGlobal);
    // One wrapper under both spellings.
    const NativeFunction addColour = Builtin<Impl_vertex_format_add_colour, "vertex_format_add_colour">;
    // Registered by hand because DefineBuiltin takes the name as a template argument, and a second
    // name there would make a second wrapper.
    DefineNativeFunction(nullptr, InternAtom("vertex_format_add_colour"), addColour, 0, "vertex_format_add_colour", 0);
    DefineNativeFunction(nullptr, InternAtom("vertex_format_add_color"), addColour, 0, "vertex_format_add_color", 0);
    DefineBuiltin<Impl_vertex_format_add_normal, "vertex_format_add_normal">(kVertexGlobal);
    DefineBuiltin<Impl_vertex_format_add_texcoord, "vertex_format_add_texcoord">(kVertexGlobal);
    DefineBuiltin<Impl_vertex_format_add_custom, "vertex_format_add_custom", "type", "usage">(kVertexGlobal);
    DefineBuiltin<Impl_vertex_format_end, "vertex_format_end">(kVertexGlobal);
    DefineBuiltin<Impl_vertex_format_delete, "vertex_format_delete", "format">(kVertexGlobal);
    DefineBuiltin<Impl_vertex_format_get_info, "vertex_format_get_info", "format">(kVertexGlobal);
    DefineBuiltin<Impl_vertex_create_buffer, "vertex_create_buffer">(kVertexGlobal);
    DefineBuiltin<Impl_vertex_create_buffer_ext, "vertex_create_buffer_ext", "size">(kVertexGlobal);
    DefineBuiltin<Impl_vertex_create_buffer_from_buffer, "vertex_create_buffer_from_buffer", "buffer", "format">(
        kVertexGlobal);
    DefineBuiltin<Impl_vertex_create_buffer_from_buffer_ext, "vertex_create_buffer_from_buffer_ext", "buffer",
                  "format", "src_offset", "vert_num">(kVertexGlobal);
    DefineBuiltin<Impl_vertex_update_buffer_from_buffer, "vertex_update_buffer_from_buffer", "vbuff", "dest_offset",
                  "src_buffer", "src_offset", "src_size">(kVertexGlobal);
    DefineBuiltin<Impl_vertex_update_buffer_from_vertex, "vertex_update_buffer_from_vertex", "dest_vbuff",
                  "dest_vert", "src_vbuff", "src_vert", "src_vert_num">(kVertexGlobal);
    DefineBuiltin<Impl_vertex_get_buffer_size, "vertex_get_buffer_size", "buffer">(kVertexGlobal);
    DefineBuiltin<Impl_vertex_get_number, "vertex_get_number", "buffer">(kVertexGlobal);
    DefineBuiltin<Impl_vertex_delete_buffer, "vertex_delete_buffer", "buffer">(kVertexGlobal);
    DefineBuiltin<Impl_vertex_begin, "vertex_begin", "vbuff", "format">(kVertexGlobal);
    DefineBuiltin<Impl_vertex_position, "vertex_position", "vbuff", "x", "y">(kVertexGlobal);
    DefineBuiltin<Impl_vertex_position_3d, "vertex_position_3d", "vbuff", "x", "y", "z">(kVertexGlobal);
    DefineBuiltin<Impl_vertex_colour, "vertex_colour", "vbuff", "colour", "alpha">(kVertexGlobal);
    // Here the second spelling does get a wrapper of its own, over the same implementation.
    DefineBuiltin<Impl_vertex_colour, "vertex_color", "vbuff", "colour", "alpha">(kVertexGlobal);
    DefineBuiltin<Impl_vertex_argb, "vertex_argb", "vbuff", "argb">(kVertexGlobal);
    DefineBuiltin<Impl_vertex_normal, "vertex_normal", "vbuff", "nx", "ny", "nz">(kVertexGlobal);
    DefineBuiltin<Impl_vertex_texcoord, "vertex_texcoord", "vbuff", "u", "v">(kVertexGlobal);
    DefineBuiltin<Impl_vertex_float1, "vertex_float1", "vbuff", "value1">(kVertexGlobal);
    DefineBuiltin<Impl_vertex_float2, "vertex_float2", "vbuff", "value1", "value2">(kVertexGlobal);
    DefineBuiltin<Impl_vertex_float3, "vertex_float3", "vbuff", "value1", "value2", "value3">(kVertexGlobal);
    DefineBuiltin<Impl_vertex_float4, "vertex_float4", "vbuff", "value1", "value2", "value3", "value4">(kVertexGlobal);
    DefineBuiltin<Impl_vertex_ubyte4, "vertex_ubyte4", "vbuff", "value1", "value2", "value3", "value4">(kVertexGlobal);
    DefineBuiltin<Impl_vertex_end, "vertex_end", "buffer">(kVertexGlobal);
    DefineBuiltin<Impl_vertex_freeze, "vertex_freeze", "buffer">(kVertexGlobal);
    DefineBuiltin<Impl_vertex_submit, "vertex_submit", "vbuff", "primitive", "texture">(kVertexGlobal);
    DefineBuiltin<Impl_vertex_submit_ext, "vertex_submit_ext", "vbuff", "primitive", "texture", "offset", "number">(
        kVertexGlobal);
}

}  // namespace tw
