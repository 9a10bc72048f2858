// The buffer_ built-ins: scripts name buffers by their table index and each built-in converts its
// arguments, finds the buffer and calls one operation of it.
#include <algorithm>
#include <string>

#include "base/Log.h"
#include "base/MemoryManager.h"
#include "base/buffer/IBuffer.h"
#include "core/AsyncEvents.h"
#include "data/BufferAsync.h"
#include "data/BufferTable.h"
#include "modules/ModuleInits.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

constexpr BuiltinOptions kGlobal{.attributes = 0};

// Turns a script's index into a buffer or raises. The dereference after the check relies on
// RaiseErrorF not returning. The reference takes no hold on the buffer, so it must not be kept
// past a call that may delete it.
IBuffer& Require(int32_t index) {
    IBuffer* buffer = GetBuffer(index);
    if (!buffer) RaiseErrorF("Illegal Buffer Index %d", index);
    return *buffer;
}

// The buffer a script value names, for the queries that answer rather than raise: numbers,
// booleans and numeric texts are indices; any other value names none.
IBuffer* Named(const twval& value) {
    switch (ValueKind(value)) {
        case kKindNumber:
        case kKindInt32:
        case kKindInt64:
        case kKindBool:
        case kKindString: return GetBuffer(ArgToInt32(value));
        default: return nullptr;
    }
}

twval Text(std::string text) { return BoxStdString(std::move(text)); }

int32_t Impl_buffer_create(int32_t size, int32_t format, int32_t alignment) {
    // Only negative sizes are refused here, so 0 goes through to CreateBuffer. The format is not
    // checked at this point: CreateBuffer raises for an unknown one before it takes a table slot.
    if (size < 0) RaiseErrorF("buffer_create: Illegal size %d", size);
    if (alignment < 1 || alignment > 1024) RaiseErrorF("buffer_create: Illegal alignment size %d", alignment);
    return CreateBuffer(size, format, alignment);
}

// Unlike the built-ins that go through Require, this one does not raise for an index that names no
// buffer: DeleteBuffer just returns. It does raise while the buffer's refCount is above 0.
void Impl_buffer_delete(int32_t buffer) { DeleteBuffer(buffer); }

int32_t Impl_buffer_write(int32_t buffer, int32_t type, twval value) {
    // The buffer is looked up before the value is converted, so a bad index is reported ahead of
    // any trouble with the value. buffer_poke and buffer_fill keep the same order.
    IBuffer& b = Require(buffer);
    return b.Write(ToBufferValue(static_cast<uint32_t>(type), value));
}

twval Impl_buffer_read(int32_t buffer, int32_t type) {
    const BufferValue value = Require(buffer).Read(static_cast<uint32_t>(type));
    // A failed read raises, while buffer_peek answers the same Failed() state with undefined.
    // Scripts can therefore probe an offset with peek without handling an error.
    if (value.Failed()) RaiseError("Attempting to read from outside the buffer, returning 0");
    return BufferValueToScript(value);
}

twval Impl_buffer_peek(int32_t buffer, int32_t offset, int32_t type) {
    const BufferValue value = Require(buffer).Peek(offset, static_cast<uint32_t>(type));
    return value.Failed() ? kUndefined : BufferValueToScript(value);
}

void Impl_buffer_poke(int32_t buffer, int32_t offset, int32_t type, twval value) {
    IBuffer& b = Require(buffer);
    b.Poke(offset, ToBufferValue(static_cast<uint32_t>(type), value));
}

int32_t Impl_buffer_seek(int32_t buffer, int32_t kind, int32_t offset) { return Require(buffer).Seek(kind, offset); }
int32_t Impl_buffer_tell(int32_t buffer) { return Require(buffer).cursor; }
int32_t Impl_buffer_get_size(int32_t buffer) { return Require(buffer).size; }

void Impl_buffer_resize(int32_t buffer, int32_t size) {
    IBuffer& b = Require(buffer);
    // The checks run from index to size to references, and Resize is reached only when all three
    // pass. A size of 0 is accepted. A pending async load also holds a reference, so the buffer
    // cannot be resized under it either.
    if (size < 0) RaiseErrorF("buffer_resize: Illegal size %d", size);
    // Sounds made over the buffer read its memory from the mixing thread.
    if (b.refCount > 0) RaiseErrorF("Cannot resize buffer, it's in use by %d others", b.refCount);
    b.Resize(size);
}

void Impl_buffer_fill(int32_t buffer, int32_t offset, int32_t type, twval value, int32_t size) {
    IBuffer& b = Require(buffer);
    // Scripts pass offset, type, value, size, whereas Fill wants offset, size, value. Keep the two
    // orders apart when editing, because offset and size are both int32 and a swap would still
    // compile.
    b.Fill(offset, size, ToBufferValue(static_cast<uint32_t>(type), value), -1, true);
}

// The same call as buffer_save_ext makes, with offset 0 and size -1.
void Impl_buffer_save(int32_t buffer, const char* path) { Require(buffer).Save(path, 0, -1); }

void Impl_buffer_save_ext(int32_t buffer, const char* path, int32_t offset, int32_t size) {
    Require(buffer).Save(path, offset, size);
}

// A new table entry holding what `fill` put into an empty grow buffer, or -1.
template <class Fill>
int32_t NewBufferFrom(Fill fill) {
    // The buffer is filled before it gets an index, so a failed fill uses up no table slot and no
    // lookup can find a half-filled buffer. Until RegisterBuffer is called this function owns the
    // buffer and has to delete it itself.
    auto* made = new Buffer_Standard();
    if (!fill(*made)) {
        delete made;
        return -1;
    }
    // From here the table owns the buffer, and emptying the slot is what deletes it.
    return RegisterBuffer(made);
}

int32_t Impl_buffer_load(const char* path) {
    // The lambda's result decides whether the new buffer is kept. A failed load is logged and
    // returned as -1 rather than raised, so the script has to test the index.
    const int32_t index = NewBufferFrom([&](IBuffer& b) { return b.Load(path, 0, -1, 0); });
    if (index < 0) log::Write(log::kDetail, "Failed to load buffer file: {} for buffer_load()\n", path);
    return index;
}

// The script's offset is passed as Load's last argument, the place in the buffer, and not as its
// second, the place in the file. buffer_load_partial exposes both: its offset goes second and its
// destOffset last. Neither built-in reports Load's result to the script.
void Impl_buffer_load_ext(int32_t buffer, const char* path, int32_t offset) { Require(buffer).Load(path, 0, -1, offset); }

void Impl_buffer_load_partial(int32_t buffer, const char* path, int32_t offset, int32_t srcLength, int32_t destOffset) {
    Require(buffer).Load(path, offset, srcLength, destOffset);
}

int32_t Impl_buffer_save_async(int32_t buffer, const char* path, int32_t offset, int32_t size) {
    // The index is handed on without a Require here. The result is the job's event id, which the
    // script matches against "id" in the event's map, or -1 when the request joined an open group
    // and buffer_async_group_end will return the id instead.
    return BufferSaveAsync(buffer, path, offset, size);
}

int32_t Impl_buffer_load_async(int32_t buffer, const char* path, int32_t offset, int32_t size) {
    return BufferLoadAsync(buffer, path, offset, size);
}

void Impl_buffer_async_group_begin(const char* name) { BufferGroupBegin(name); }
int32_t Impl_buffer_async_group_end() { return BufferGroupEnd(); }
int32_t Impl_buffer_async_group_option(const char* option, twval value) { return BufferGroupOption(option, value); }

void Impl_buffer_copy(int32_t srcBuffer, int32_t srcOffset, int32_t size, int32_t destBuffer, int32_t destOffset) {
    // Both indices are looked up by hand rather than through Require so that the error says which
    // of the two is wrong.
    IBuffer* source = GetBuffer(srcBuffer);
    if (!source) RaiseErrorF("Illegal Source Buffer Index %d", srcBuffer);
    IBuffer* destination = GetBuffer(destBuffer);
    if (!destination) RaiseErrorF("Illegal Destination Buffer Index %d", destBuffer);
    // The test compares the buffers found, after both lookups, so two bad but equal indices are
    // reported as an illegal source index instead.
    if (source == destination) RaiseError("Source and Destination buffers can't be the same");
    source->CopyTo(srcOffset, size, destination, destOffset);
}

void Impl_buffer_copy_stride(int32_t srcBuffer, int32_t srcOffset, int32_t srcSize, int32_t srcStride,
                             int32_t srcCount, int32_t destBuffer, int32_t destOffset, int32_t destStride) {
    IBuffer* source = GetBuffer(srcBuffer);
    if (!source) RaiseErrorF("Illegal Source Buffer Index %d", srcBuffer);
    // Negative sizes and counts raise, but 0 passes and makes CopyBufferStride return without
    // copying. Offsets and strides may be negative: an offset counts back from the end, so -4 in a
    // 16-byte buffer starts at byte 12.
    if (srcSize < 0) RaiseError("Size cannot be a negative number");
    if (srcCount < 0) RaiseError("Count cannot be a negative number");
    IBuffer* destination = GetBuffer(destBuffer);
    if (!destination) RaiseErrorF("Illegal Destination Buffer Index %d", destBuffer);
    if (source == destination) RaiseError("Source and Destination buffers can't be the same");
    CopyBufferStride(*source, srcOffset, srcSize, srcStride, srcCount, *destination, destOffset, destStride);
}

// Goes through Named and not Require, because a script asks this precisely when the index may be
// stale or the value may not be an index at all. The type and alignment queries do likewise and
// answer -1.
bool Impl_buffer_exists(twval value) { return Named(value) != nullptr; }

int32_t Impl_buffer_get_type(twval value) {
    const IBuffer* buffer = Named(value);
    return buffer ? static_cast<int32_t>(buffer->type) : -1;
}

int32_t Impl_buffer_get_alignment(twval value) {
    const IBuffer* buffer = Named(value);
    return buffer ? buffer->alignment : -1;
}

twval Impl_buffer_md5(int32_t buffer, int32_t offset, int32_t size) { return Text(Require(buffer).MD5(offset, size)); }
twval Impl_buffer_sha1(int32_t buffer, int32_t offset, int32_t size) {
    return Text(Require(buffer).SHA1(offset, size));
}
// Returned as a double because a 32-bit checksum can reach 4294967295, which is beyond int32 but
// exact in a double.
double Impl_buffer_crc32(int32_t buffer, int32_t offset, int32_t size) { return Require(buffer).CRC32(offset, size); }

twval Impl_buffer_base64_encode(int32_t buffer, int32_t offset, int32_t size) {
    return Text(Require(buffer).EncodeBase64(offset, size));
}

int32_t Impl_buffer_base64_decode(const char* text) {
    // Follows the same path as buffer_load: text that fails to decode leaves no buffer behind and
    // gives -1, here without a log line.
    return NewBufferFrom([&](IBuffer& b) { return b.DecodeBase64(text, 0, -1); });
}

void Impl_buffer_base64_decode_ext(int32_t buffer, const char* text, int32_t offset) {
    // Decodes into an existing buffer at the given offset. The success flag that
    // buffer_base64_decode relies on is dropped, so the script gets no sign of a failure.
    Require(buffer).DecodeBase64(text, offset, -1);
}

int32_t Impl_buffer_sizeof(int32_t type) { return BufferDataTypeSize(static_cast<uint32_t>(type)); }

// This is the address of the buffer's current memory block. It stops being valid once the buffer
// is deleted or its block is replaced, so scripts should ask again rather than store it.
twval Impl_buffer_get_address(int32_t buffer) { return BoxPtr(Require(buffer).data); }

// A new buffer over a block that an operation made, of the source's type and alignment, or -1.
int32_t TakeBlock(const IBuffer& source, unsigned char* block, int32_t length) {
    // This function takes over the block in both outcomes: it either frees it here or passes it
    // on, so callers must not touch it afterwards. A block with no length counts as a failure,
    // just like a null one.
    if (!block || length <= 0) {
        TW_FREE(block);
        return -1;
    }
    // Passing true for ownership makes the new buffer responsible for the block. For a fast buffer
    // the bytes are copied and the block is freed at once; the other types are built over it.
    return CreateBufferFromData(block, length, true, static_cast<int32_t>(source.type), source.alignment);
}

int32_t Impl_buffer_compress(int32_t buffer, int32_t offset, int32_t size) {
    IBuffer& b = Require(buffer);
    // Starting at 0 means that an operation which leaves the length unset ends in TakeBlock's -1
    // branch.
    int32_t length = 0;
    unsigned char* block = b.Compress(offset, size, &length);
    return TakeBlock(b, block, length);
}

int32_t Impl_buffer_decompress(int32_t buffer) {
    IBuffer& b = Require(buffer);
    int32_t length = 0;
    unsigned char* block = b.Decompress(&length);
    return TakeBlock(b, block, length);
}

void Impl_buffer_set_used_size(int32_t buffer, int32_t size) {
    IBuffer& b = Require(buffer);
    if (size < 0) RaiseErrorF("Illegal size passed to buffer_set_used_size %d", size);
    // The used size can be raised but not lowered, and never ends above the buffer's size. With
    // size 100 and 40 bytes used, asking for 20 leaves 40, asking for 60 gives 60, and asking for
    // 500 gives 100.
    b.usedSize = std::min(std::max(size, b.usedSize), b.size);
}

}  // namespace

// buffer_create_from_vertex_buffer, its _ext and buffer_copy_from_vertex_buffer
// (BufferVertexCopyBuiltins.cpp).
void DefineBufferVertexCopyBuiltins();

void BufferModuleInit() {
    CreateBufferLock();
    // Hands the async event code the function that frees an event's buffer by index.
    // ReleaseEventBuffer leaves a buffer that still has references in place.
    SetAsyncBufferRelease(ReleaseEventBuffer);
    // Each definition ties an implementation to its script name, followed by the argument names in
    // the order of the function's parameters. When a parameter is added or moved, its name has to
    // change here too.
    DefineBuiltin<Impl_buffer_create, "buffer_create", "size", "format", "alignment">(kGlobal);
    DefineBuiltin<Impl_buffer_delete, "buffer_delete", "buffer">(kGlobal);
    DefineBuiltin<Impl_buffer_write, "buffer_write", "buffer", "buffType", "value">(kGlobal);
    DefineBuiltin<Impl_buffer_read, "buffer_read", "buffer", "buffType">(kGlobal);
    DefineBuiltin<Impl_buffer_peek, "buffer_peek", "buffer", "offset", "buffType">(kGlobal);
    DefineBuiltin<Impl_buffer_poke, "buffer_poke", "buffer", "offset", "buffType", "value">(kGlobal);
    DefineBuiltin<Impl_buffer_seek, "buffer_seek", "buffer", "seekType", "offset">(kGlobal);
    DefineBuiltin<Impl_buffer_tell, "buffer_tell", "buffer">(kGlobal);
    DefineBuiltin<Impl_buffer_get_size, "buffer_get_size", "buffer">(kGlobal);
    DefineBuiltin<Impl_buffer_resize, "buffer_resize", "buffer", "size">(kGlobal);
    DefineBuiltin<Impl_buffer_fill, "buffer_fill", "buffer", "offset", "type", "value", "size">(kGlobal);
    DefineBuiltin<Impl_buffer_save, "buffer_save", "buffer", "filepath">(kGlobal);
    DefineBuiltin<Impl_buffer_save_ext, "buffer_save_ext", "buffer", "filepath", "offset", "size">(kGlobal);
    DefineBuiltin<Impl_buffer_load, "buffer_load", "filepath">(kGlobal);
    DefineBuiltin<Impl_buffer_load_ext, "buffer_load_ext", "buffer", "filename", "offset">(kGlobal);
    DefineBuiltin<Impl_buffer_load_partial, "buffer_load_partial", "buffer", "filename", "offset", "srcLength",
                  "destOffset">(kGlobal);
    DefineBuiltin<Impl_buffer_save_async, "buffer_save_async", "buffer", "filename", "offset", "size">(kGlobal);
    DefineBuiltin<Impl_buffer_load_async, "buffer_load_async", "buffer", "filename", "offset", "size">(kGlobal);
    DefineBuiltin<Impl_buffer_async_group_begin, "buffer_async_group_begin", "groupname">(kGlobal);
    DefineBuiltin<Impl_buffer_async_group_end, "buffer_async_group_end">(kGlobal);
    DefineBuiltin<Impl_buffer_async_group_option, "buffer_async_group_option", "option", "value">(kGlobal);
    DefineBuiltin<Impl_buffer_copy, "buffer_copy", "src_buffer", "src_offset", "size", "dest_buffer", "dest_offset">(
        kGlobal);
    DefineBuiltin<Impl_buffer_copy_stride, "buffer_copy_stride", "src_buffer", "src_offset", "src_size", "src_stride",
                  "src_count", "dest_buffer", "dest_offset", "dest_stride">(kGlobal);
    DefineBuiltin<Impl_buffer_exists, "buffer_exists", "val">(kGlobal);
    DefineBuiltin<Impl_buffer_get_type, "buffer_get_type", "val">(kGlobal);
    DefineBuiltin<Impl_buffer_get_alignment, "buffer_get_alignment", "val">(kGlobal);
    DefineBuiltin<Impl_buffer_md5, "buffer_md5", "index", "offset", "size">(kGlobal);
    DefineBuiltin<Impl_buffer_sha1, "buffer_sha1", "index", "offset", "size">(kGlobal);
    DefineBuiltin<Impl_buffer_crc32, "buffer_crc32", "index", "offset", "size">(kGlobal);
    DefineBuiltin<Impl_buffer_base64_encode, "buffer_base64_encode", "index", "offset", "size">(kGlobal);
    DefineBuiltin<Impl_buffer_base64_decode, "buffer_base64_decode", "str">(kGlobal);
    DefineBuiltin<Impl_buffer_base64_decode_ext, "buffer_base64_decode_ext", "index", "str", "offset">(kGlobal);
    DefineBuiltin<Impl_buffer_sizeof, "buffer_sizeof", "buffType">(kGlobal);
    DefineBuiltin<Impl_buffer_get_address, "buffer_get_address", "index">(kGlobal);
    DefineBuiltin<Impl_buffer_compress, "buffer_compress", "buffer", "offset", "size">(kGlobal);
    DefineBuiltin<Impl_buffer_decompress, "buffer_decompress", "buffer">(kGlobal);
    DefineBufferVertexCopyBuiltins();
    DefineBuiltin<Impl_buffer_set_used_size, "buffer_set_used_size", "index", "size">(kGlobal);
}

}  // namespace tw
