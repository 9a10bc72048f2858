// The queue, the command encoder, the render and bundle encoders and the compute pass as scripts
// call them, on the runtime's own device started headless. Bytes are read back from the device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "../GpuScriptTest.h"
#include "data/BufferTable.h"
#include "gpuapi/GpuDescriptors.h"
#include "gpuapi/GpuObjects.h"
#include "gpuapi/GpuPassRecords.h"
#include "gpuapi/GpuRecords.h"
#include "twvm/Atoms.h"
#include "twvm/Object.h"
#include "webgpu/webgpu.h"

namespace tw {
namespace {

using test::ArrayValue;
using test::Str;
using namespace gputest;

// Drives the script-facing GPU objects by member name, through Call, RaisesError or a raw
// InvokeFunction, and compares the outcome with bytes read back from the device or with the text
// of the raised error. The static helpers box native handles as script objects, make prefilled
// buffers and small textures, and copy results into a mappable staging buffer. Recorded commands
// change nothing until the encoder is finished and the result submitted, so the tests record,
// finish, submit and only then read back. Two kinds of refusal are kept apart: a raise reaches the
// script at the call, while a refusal by the device lands in the fixture's errors list.
class GpuCommandsTest : public gputest::HeadlessGpuTest {
protected:
    // Script objects over new references to native handles.
    static twval QueueObject() {
        // The added reference is the one the box holds. The fixture's own reference to the queue
        // stays untouched, so a test may make as many queue objects as it likes.
        wgpuQueueAddRef(queue);
        return BoxObject(WrapGpuHandle<QueueBox>(queue));
    }
    static twval BufferObject(WGPUBuffer buffer) {
        // The caller keeps its own reference and must still release it, which is why the tests end
        // with wgpuBufferRelease on buffers they have also boxed.
        wgpuBufferAddRef(buffer);
        return BoxObject(WrapBuffer(buffer, 0));
    }
    static twval EncoderObject() {
        // A newly created encoder already carries one reference and the box takes that one, so
        // there is no AddRef here and nothing for the caller to release.
        return BoxObject(WrapGpuHandle<CommandEncoderBox>(wgpuDeviceCreateCommandEncoder(device, nullptr)));
    }
    // A render bundle encoder for one rgba8unorm target.
    static twval BundleEncoderObject() {
        WGPURenderBundleEncoderDescriptor d{};
        // The descriptor only points at this local, so it has to live until the create call
        // returns. Format and sample count match what NewTexture makes; a bundle can only be
        // executed in a pass whose attachments agree with it.
        WGPUTextureFormat format = WGPUTextureFormat_RGBA8Unorm;
        d.colorFormatCount = 1;
        d.colorFormats = &format;
        d.sampleCount = 1;
        return BoxObject(WrapGpuHandle<RenderBundleEncoderBox>(wgpuDeviceCreateRenderBundleEncoder(device, &d)));
    }

    // The default usage covers both ends of a test: CopyDst for queue writes, clears and copies
    // into the buffer, CopySrc so that ReadBuffer can copy out of it. Callers that pass their own
    // usage need CopySrc if they want to read the buffer back.
    static WGPUBuffer NewBuffer(uint64_t size, WGPUBufferUsageFlags usage = WGPUBufferUsage_CopyDst |
                                                                         WGPUBufferUsage_CopySrc) {
        WGPUBufferDescriptor d{};
        d.size = size;
        d.usage = usage;
        return wgpuDeviceCreateBuffer(device, &d);
    }
    // A buffer of `size` bytes of 0xEE, so that what a write leaves alone shows.
    static WGPUBuffer FilledBuffer(uint64_t size) {
        // WebGPU takes queue writes only in multiples of four bytes, so size has to be one.
        WGPUBuffer b = NewBuffer(size);
        std::vector<uint8_t> fill(size, 0xEE);
        wgpuQueueWriteBuffer(queue, b, 0, fill.data(), size);
        return b;
    }
    static WGPUTexture NewTexture(uint32_t width, uint32_t height) {
        WGPUTextureDescriptor d{};
        // CopyDst serves writeTexture and buffer copies, RenderAttachment the passes, and CopySrc
        // the read back in ReadTexel. One level and one sample keep a texel at four plain bytes.
        d.usage = WGPUTextureUsage_CopyDst | WGPUTextureUsage_CopySrc | WGPUTextureUsage_RenderAttachment;
        d.dimension = WGPUTextureDimension_2D;
        d.size = {width, height, 1};
        d.format = WGPUTextureFormat_RGBA8Unorm;
        d.mipLevelCount = 1;
        d.sampleCount = 1;
        return wgpuDeviceCreateTexture(device, &d);
    }

    // The bytes of a buffer, through a copy into a mappable one.
    static std::vector<uint8_t> ReadBuffer(WGPUBuffer source, uint64_t size) {
        // WebGPU lets MapRead be combined with CopyDst only, so a buffer under test cannot be
        // mapped itself and its bytes go through this staging buffer. The copy starts at byte 0,
        // and size must be a multiple of four.
        WGPUBuffer staging = NewBuffer(size, WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst);
        WGPUCommandEncoder encoder = wgpuDeviceCreateCommandEncoder(device, nullptr);
        wgpuCommandEncoderCopyBufferToBuffer(encoder, source, 0, staging, 0, size);
        WGPUCommandBuffer commands = wgpuCommandEncoderFinish(encoder, nullptr);
        // The queue runs work in order, so this copy sees every write and submit made before the
        // call, with no extra waiting.
        wgpuQueueSubmit(queue, 1, &commands);
        // Hands over the staging buffer, the encoder and the command buffer; none of them may be
        // used after this.
        return MapAndRelease(staging, size, {encoder, commands});
    }
    // Reads the texel at (0, 0) of level 0. The staging buffer is 256 bytes for a texel of four
    // because WebGPU wants bytesPerRow to be a multiple of 256 in such copies.
    static std::vector<uint8_t> ReadTexel(WGPUTexture texture) {
        WGPUBuffer staging = NewBuffer(256, WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst);
        WGPUCommandEncoder encoder = wgpuDeviceCreateCommandEncoder(device, nullptr);
        WGPUImageCopyTexture from{nullptr, texture, 0, {0, 0, 0}, WGPUTextureAspect_All};
        WGPUImageCopyBuffer to{nullptr, {nullptr, 0, 256, 1}, staging};
        WGPUExtent3D size{1, 1, 1};
        wgpuCommandEncoderCopyTextureToBuffer(encoder, &from, &to, &size);
        WGPUCommandBuffer commands = wgpuCommandEncoderFinish(encoder, nullptr);
        wgpuQueueSubmit(queue, 1, &commands);
        std::vector<uint8_t> bytes = MapAndRelease(staging, 256, {encoder, commands});
        // Only the first four bytes belong to the texel, in the order r, g, b, a. If the map
        // failed, the vector arrives empty and this makes it four zeros.
        bytes.resize(4);
        return bytes;
    }
    // Maps the staging buffer, copies its bytes out and releases all three handles, whether or not
    // the map succeeded. A failed map returns an empty vector, so a comparison with expected
    // buffer bytes fails instead of reading a null range.
    static std::vector<uint8_t> MapAndRelease(WGPUBuffer staging, uint64_t size,
                                              std::pair<WGPUCommandEncoder, WGPUCommandBuffer> made) {
        bool mapped = false;
        // The callback writes through a pointer to the local flag, so it has to run before this
        // function returns.
        wgpuBufferMapAsync(
            staging, WGPUMapMode_Read, 0, size,
            [](WGPUBufferMapAsyncStatus status, void* user) {
                *static_cast<bool*>(user) = status == WGPUBufferMapAsyncStatus_Success;
            },
            &mapped);
        // The tick is what lets the device deliver the map callback. There is one tick and no
        // loop, so the flag is final right after it.
        wgpuDeviceTick(device);
        std::vector<uint8_t> bytes;
        if (mapped) {
            auto* p = static_cast<const uint8_t*>(wgpuBufferGetConstMappedRange(staging, 0, size));
            // The bytes are copied before the unmap, since the mapped pointer is no longer valid
            // after it.
            bytes.assign(p, p + size);
            wgpuBufferUnmap(staging);
        }
        wgpuCommandBufferRelease(made.second);
        wgpuCommandEncoderRelease(made.first);
        wgpuBufferRelease(staging);
        return bytes;
    }

    // Gives the memory image of the values as 32-bit floats, four bytes each in host order. On a
    // little-endian machine 1.0 becomes 00 00 80 3F.
    static std::vector<uint8_t> FloatBytes(std::vector<float> values) {
        std::vector<uint8_t> bytes(values.size() * 4);
        std::memcpy(bytes.data(), values.data(), bytes.size());
        return bytes;
    }
};

// ---- the queue ----

TEST_F(GpuCommandsTest, WriteBufferTakesFloatsFromArraysAndBytesFromRuntimeBuffers) {
    const int32_t runtime = CreateBuffer(64, 0, 1);
    // Byte i holds the value i, so each byte found in the target tells which source offset it came
    // from.
    for (int i = 0; i < 64; i++) GetBuffer(runtime)->data[i] = static_cast<uint8_t>(i);
    const twval four = ArrayValue({Num(1), Num(2), Num(3), Num(4)});
    std::vector<uint8_t> fromSixteen(48);
    // With an offset of 16 and no size the write runs to the end of the 64 bytes, so bytes 16 to
    // 63 are expected, 48 in all.
    for (int i = 0; i < 48; i++) fromSixteen[i] = static_cast<uint8_t>(16 + i);
    // Offset and size count elements for an array but bytes for a runtime buffer. For the array,
    // offset 1 leaves three floats, 12 bytes, and offset 0 with size 2 gives 8 bytes.
    const struct {
        const char* what;
        std::vector<twval> args;  // after the buffer and its offset
        std::vector<uint8_t> written;
    } cases[] = {
        {"four numbers", {four}, FloatBytes({1, 2, 3, 4})},
        {"from element 1", {four, Int(1)}, FloatBytes({2, 3, 4})},
        {"two from element 0", {four, Int(0), Int(2)}, FloatBytes({1, 2})},
        {"runtime buffer from byte 16", {Int(runtime), Int(16)}, fromSixteen},
    };
    for (const auto& c : cases) {
        // A fresh target for each row keeps the bytes of a longer write from showing under a
        // shorter one.
        WGPUBuffer target = FilledBuffer(64);
        std::vector<twval> args = {BufferObject(target), Int(0)};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Call(QueueObject(), "writeBuffer", args);
        std::vector<uint8_t> expected = c.written;
        // Pads with the fill value, so the check also proves that nothing after the written bytes
        // changed. For the row from element 1 that is 12 bytes of floats and then 52 of 0xEE.
        expected.resize(64, 0xEE);
        EXPECT_EQ(ReadBuffer(target, 64), expected) << c.what;
        wgpuBufferRelease(target);
    }
    FreeBufferSlot(runtime);
    EXPECT_TRUE(errors.empty());
}

// All rows aim at one target that is read once at the end, so even a partial write by any of them
// would show.
TEST_F(GpuCommandsTest, WriteBufferRefusesRangesOutsideItsSourceAndWritesNothing) {
    const int32_t runtime = CreateBuffer(16, 0, 1);
    const twval three = ArrayValue({Num(1), Num(2), Num(3)});
    // The bounds are tried from both sides. Offset 4 lies past 3 elements, offset 1 with size 3
    // would end at 4, and for the 16-byte runtime buffer 8 + 9 ends at 17. Negative values are
    // refused too. The later rows fail before any range is looked at: an integer that names no
    // buffer, a string and a fraction.
    const struct {
        std::vector<twval> args;  // data, dataOffset, size
        const char* raised;
    } cases[] = {
        {{three, Int(4)}, "Error: Data offset 4 is outside the data's 3 elements!"},
        {{three, Int(-1)}, "Error: Data offset -1 is outside the data's 3 elements!"},
        {{three, Int(1), Int(3)}, "Error: Data offset 1 and size 3 exceed the data's 3 elements!"},
        {{three, Int(0), Int(-2)}, "Error: Data offset 0 and size -2 exceed the data's 3 elements!"},
        {{Int(runtime), Int(8), Int(9)}, "Error: Data offset 8 and size 9 exceed the data's 16 bytes!"},
        {{Int(runtime), Int(17)}, "Error: Data offset 17 is outside the data's 16 bytes!"},
        {{Int(987654)}, "Error: Invalid argument 'data'! Expected an array or an existing buffer."},
        {{Str("bytes")}, "Error: Invalid argument 'data'! Expected an array or an existing buffer."},
        {{Num(0.5)}, "Error: Invalid argument 'data'! Expected an array or an existing buffer."},
        // An element that does not convert stops the write before anything is written.
        {{ArrayValue({Num(1), Obj({})})}, nullptr},
    };
    WGPUBuffer target = FilledBuffer(16);
    for (const auto& c : cases) {
        std::vector<twval> args = {BufferObject(target), Int(0)};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // RaisesError gives the text of the error, or a fixed marker when there was none. Rows
        // with a null text accept any error, so their wording may change freely.
        const std::string raised = RaisesError(QueueObject(), "writeBuffer", args);
        if (c.raised) EXPECT_EQ(raised, c.raised);
        else EXPECT_NE(raised, "<nothing raised>");
    }
    EXPECT_EQ(ReadBuffer(target, 16), std::vector<uint8_t>(16, 0xEE));
    wgpuBufferRelease(target);
    FreeBufferSlot(runtime);
}

// Unlike writeBuffer, which stores array numbers as floats, writeTexture stores each one as a
// 32-bit integer. 255 therefore lands as FF 00 00 00; as a float it would be 00 00 7F 43.
TEST_F(GpuCommandsTest, WriteTextureWritesEachElementAsFourBytes) {
    WGPUTexture texture = NewTexture(1, 1);
    // This reference goes to the box. The test keeps the first one, which ReadTexel uses and the
    // last line releases.
    wgpuTextureAddRef(texture);
    const twval textureObject = BoxObject(WrapGpuHandle<TextureBox>(texture));
    Call(QueueObject(), "writeTexture",
         {Obj({{"texture", textureObject}}), ArrayValue({Int(255)}), Obj({}), ArrayValue({Int(1)})});
    EXPECT_EQ(ReadTexel(texture), (std::vector<uint8_t>{0xFF, 0x00, 0x00, 0x00}));
    EXPECT_TRUE(errors.empty());

    // A runtime buffer gives all its bytes.
    const int32_t runtime = CreateBuffer(4, 0, 1);
    std::memcpy(GetBuffer(runtime)->data, "\x01\x02\x03\x04", 4);
    Call(QueueObject(), "writeTexture", {Obj({{"texture", textureObject}}), Int(runtime), Obj({}), ArrayValue({Int(1)})});
    EXPECT_EQ(ReadTexel(texture), (std::vector<uint8_t>{1, 2, 3, 4}));
    FreeBufferSlot(runtime);

    // Data shorter than the layout asks for is the device's to refuse: it reads nothing past it.
    const std::string raised = ErrorRaisedBy([&] {
        Call(QueueObject(), "writeTexture",
             {Obj({{"texture", textureObject}}), ArrayValue({Int(7)}), Obj({{"offset", Int(4)}}), ArrayValue({Int(1)})});
    });
    EXPECT_EQ(raised, "<nothing raised>");
    // Exactly one error can be expected because the list was empty until here. The texel still
    // holds the bytes of the write before.
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_EQ(ReadTexel(texture), (std::vector<uint8_t>{1, 2, 3, 4}));
    wgpuTextureRelease(texture);
}

// The valid command buffer stands first in the mixed list. A submit that went element by element
// would have run its clear before reaching the bundle, and the target would no longer be all 0xEE.
TEST_F(GpuCommandsTest, SubmitChecksEveryElementBeforeSubmittingAny) {
    WGPUBuffer target = FilledBuffer(16);
    const twval encoder = EncoderObject();
    // Only recorded here. The target keeps its fill until the finished commands are submitted.
    Call(encoder, "clearBuffer", {BufferObject(target)});
    const twval commands = Call(encoder, "finish");
    const twval bundleEncoder = BundleEncoderObject();
    const twval bundle = Call(bundleEncoder, "finish");

    EXPECT_EQ(RaisesError(QueueObject(), "submit", {ArrayValue({commands, bundle})}),
              "TypeError: Not a GPUCommandBuffer!");
    // A bare command buffer in place of an array fails while the argument is converted, so the
    // message names the argument and the method instead of the element type.
    EXPECT_EQ(RaisesError(QueueObject(), "submit", {commands}),
              "argument 'commandBuffers' was invalid in call to 'submit': TypeError: type error");
    EXPECT_EQ(ReadBuffer(target, 16), std::vector<uint8_t>(16, 0xEE));

    // An empty list is accepted and does nothing. The submit after it also shows that the refused
    // attempts left the command buffer usable, since a command buffer can be submitted only once.
    Call(QueueObject(), "submit", {ArrayValue({})});
    Call(QueueObject(), "submit", {ArrayValue({commands})});
    EXPECT_EQ(ReadBuffer(target, 16), std::vector<uint8_t>(16, 0));
    wgpuBufferRelease(target);
    EXPECT_TRUE(errors.empty());
}

TEST_F(GpuCommandsTest, WorkDoneWithoutACallbackDoesNothingAndRefusesOtherValues) {
    // Without an argument not even self is looked at.
    const twval f = ValueToObjectOrNull(QueueObject())->OpGet(InternAtom("onSubmittedWorkDone"));
    EXPECT_EQ(InvokeFunction(Obj({}), f, 0, nullptr), kUndefined);
    EXPECT_EQ(RaisesError(QueueObject(), "onSubmittedWorkDone", {Int(3)}),
              "argument 'callback' was invalid in call to 'onSubmittedWorkDone': TypeError: expected function");
    // Self is checked once the callback is known to be a function.
    twval callback = ValueToObjectOrNull(QueueObject())->OpGet(InternAtom("submit"));
    EXPECT_EQ(ErrorRaisedBy([&] { InvokeFunction(Obj({}), f, 1, &callback); }), "TypeError: Not a GPUQueue!");
}

// ---- records ----

TEST_F(GpuCommandsTest, ExtentsColoursAndOriginsReadTheirDefaultsAndRefuseWhatIsMissing) {
    // Width is the one required member; height and layer count fall back to 1. Array and object
    // forms follow the same rule, so an empty array and an object with only a height are both
    // refused below.
    const struct {
        twval value;
        WGPUExtent3D extent;
    } extents[] = {
        {ArrayValue({Int(64)}), {64, 1, 1}},
        {ArrayValue({Int(4), Int(5), Int(6)}), {4, 5, 6}},
        {Obj({{"width", Int(8)}, {"height", Int(8)}}), {8, 8, 1}},
    };
    for (const auto& c : extents) {
        const WGPUExtent3D e = ReadExtent(c.value);
        EXPECT_EQ(e.width, c.extent.width);
        EXPECT_EQ(e.height, c.extent.height);
        EXPECT_EQ(e.depthOrArrayLayers, c.extent.depthOrArrayLayers);
    }
    EXPECT_NE(ErrorRaisedBy([] { ReadExtent(ArrayValue({})); }), "<nothing raised>");
    EXPECT_NE(ErrorRaisedBy([] { ReadExtent(Obj({{"height", Int(8)}})); }), "<nothing raised>");
    EXPECT_EQ(ErrorRaisedBy([] { ReadExtent(Int(8)); }), "Error: expected object");

    // Colours have no defaults: all four channels must be there. An array of three numbers and an
    // object without its a are refused.
    const WGPUColor c = ReadColor(Obj({{"r", Num(0.5)}, {"g", Int(1)}, {"b", Int(0)}, {"a", Num(0.25)}}));
    EXPECT_EQ((std::vector<double>{c.r, c.g, c.b, c.a}), (std::vector<double>{0.5, 1, 0, 0.25}));
    EXPECT_NE(ErrorRaisedBy([] { ReadColor(ArrayValue({Int(1), Int(2), Int(3)})); }), "<nothing raised>");
    EXPECT_NE(ErrorRaisedBy([] { ReadColor(Obj({{"r", Int(1)}, {"g", Int(1)}, {"b", Int(1)}})); }), "<nothing raised>");

    WGPUTexture texture = NewTexture(4, 4);
    wgpuTextureAddRef(texture);
    const twval textureObject = BoxObject(WrapGpuHandle<TextureBox>(texture));
    // Origins fall back to 0 where extents fall back to 1, and no member is required. An object
    // with only y set to 2 gives (0, 2, 0).
    const struct {
        twval origin;  // unset: no origin member
        WGPUOrigin3D expected;
    } origins[] = {
        {kUnset, {0, 0, 0}},
        {ArrayValue({Int(5)}), {5, 0, 0}},
        {Obj({{"y", Int(2)}}), {0, 2, 0}},
        {ArrayValue({Int(1), Int(2), Int(3)}), {1, 2, 3}},
    };
    for (const auto& o : origins) {
        DescriptorScratch scratch;
        std::vector<std::pair<const char*, twval>> members = {{"texture", textureObject}};
        // The row without an origin leaves the member out altogether; it does not pass an
        // undefined value under that name.
        if (o.origin != kUnset) members.push_back({"origin", o.origin});
        const WGPUImageCopyTexture copy = ReadCopyTexture(Obj(members), scratch);
        EXPECT_EQ(copy.texture, texture);
        EXPECT_EQ(copy.mipLevel, 0u);
        EXPECT_EQ(copy.aspect, WGPUTextureAspect_All);
        EXPECT_EQ(copy.origin.x, o.expected.x);
        EXPECT_EQ(copy.origin.y, o.expected.y);
        EXPECT_EQ(copy.origin.z, o.expected.z);
    }
    // Aspect names must match exactly, capitals included, so the capital D is enough for a
    // refusal. A number as origin is neither an array nor an object, so it is refused and not
    // taken as x.
    const struct {
        std::vector<std::pair<const char*, twval>> members;
        const char* raised;
    } badCopies[] = {
        {{{"texture", Obj({})}}, "TypeError: Not a GPUTexture!"},
        {{{"texture", textureObject}, {"aspect", Str("Depth-only")}}, "Error: Invalid texture aspect!"},
        {{{"texture", textureObject}, {"origin", Int(3)}}, "Error: expected object"},
    };
    for (const auto& b : badCopies) {
        DescriptorScratch scratch;
        EXPECT_EQ(ErrorRaisedBy([&] { ReadCopyTexture(Obj(b.members), scratch); }), b.raised);
    }
    wgpuTextureRelease(texture);
}

// Assigning a label is accepted, yet reading it back gives undefined: the value is not kept as an
// ordinary property of the object.
TEST_F(GpuCommandsTest, LabelsAreWriteOnly) {
    const twval encoder = EncoderObject();
    ValueToObjectOrNull(encoder)->OpSet(InternAtom("label"), Str("frame"));
    EXPECT_EQ(ValueToObjectOrNull(encoder)->OpGet(InternAtom("label")), kUndefined);
}

// ---- the command encoder ----

TEST_F(GpuCommandsTest, ClearBufferTakesASizeOnlyAfterAnOffset) {
    // Without a size the clear runs to the end of the buffer, so offset 16 clears 48 of the 64
    // bytes. With size 8 it stops at byte 24. All values are multiples of four, as WebGPU requires
    // for clears.
    const struct {
        std::vector<twval> args;
        size_t from, to;  // the bytes cleared
    } cases[] = {
        {{}, 0, 64},
        {{Int(16)}, 16, 64},
        {{Int(16), Int(8)}, 16, 24},
    };
    for (const auto& c : cases) {
        WGPUBuffer target = FilledBuffer(64);
        // Finishing ends an encoder's use, so each row records on a new one.
        const twval encoder = EncoderObject();
        std::vector<twval> args = {BufferObject(target)};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Call(encoder, "clearBuffer", args);
        Call(QueueObject(), "submit", {ArrayValue({Call(encoder, "finish")})});
        std::vector<uint8_t> expected(64, 0xEE);
        // Only the half-open range from..to turns to zero; the 0xEE on both sides must survive, so
        // a wrong offset and a wrong length are both caught.
        std::fill(expected.begin() + c.from, expected.begin() + c.to, 0);
        EXPECT_EQ(ReadBuffer(target, 64), expected) << c.from << ".." << c.to;
        wgpuBufferRelease(target);
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(GpuCommandsTest, CopiesMoveBytesBetweenBuffersAndTextures) {
    // Source byte i will hold i, so the result shows where each byte came from. The copies name
    // 256 bytes per row, but the last row needs only its own texels: offset 100 ends at 104 here,
    // and offset 12 ends at 16, exactly the target's size.
    WGPUBuffer source = NewBuffer(256);
    std::vector<uint8_t> bytes(256);
    for (int i = 0; i < 256; i++) bytes[i] = static_cast<uint8_t>(i);
    wgpuQueueWriteBuffer(queue, source, 0, bytes.data(), 256);
    WGPUBuffer target = FilledBuffer(16);
    WGPUTexture texture = NewTexture(2, 2);
    wgpuTextureAddRef(texture);
    const twval textureObject = BoxObject(WrapGpuHandle<TextureBox>(texture));

    const twval encoder = EncoderObject();
    // Moves bytes 8 to 11 of the source to bytes 4 to 7 of the target, leaving the fill on either
    // side.
    Call(encoder, "copyBufferToBuffer", {BufferObject(source), Int(8), BufferObject(target), Int(4), Int(4)});
    // Bytes 100.. into texel (1, 1), then that texel back into the buffer's last four bytes.
    Call(encoder, "copyBufferToTexture",
         {Obj({{"buffer", BufferObject(source)}, {"offset", Int(100)}, {"bytesPerRow", Int(256)}}),
          Obj({{"texture", textureObject}, {"origin", ArrayValue({Int(1), Int(1)})}}), ArrayValue({Int(1)})});
    // Commands on one encoder run in the order recorded, so this reads the texel the copy above
    // has just written. Origin and extent are given as objects here and as arrays above, so both
    // forms are covered.
    Call(encoder, "copyTextureToBuffer",
         {Obj({{"texture", textureObject}, {"origin", Obj({{"x", Int(1)}, {"y", Int(1)}})}}),
          Obj({{"buffer", BufferObject(target)}, {"offset", Int(12)}, {"bytesPerRow", Int(256)}}),
          Obj({{"width", Int(1)}})});
    Call(QueueObject(), "submit", {ArrayValue({Call(encoder, "finish", {Obj({{"label", Str("copies")}})})})});

    EXPECT_EQ(ReadBuffer(target, 16),
              (std::vector<uint8_t>{0xEE, 0xEE, 0xEE, 0xEE, 8, 9, 10, 11, 0xEE, 0xEE, 0xEE, 0xEE, 100, 101, 102, 103}));
    EXPECT_TRUE(errors.empty());
    wgpuBufferRelease(source);
    wgpuBufferRelease(target);
    wgpuTextureRelease(texture);
}

TEST_F(GpuCommandsTest, BeginRenderPassClearsItsAttachmentAndRefusesBadDescriptors) {
    WGPUTexture texture = NewTexture(1, 1);
    // The view's only reference goes to the box, so the test releases just the texture.
    const twval view = BoxObject(WrapGpuHandle<TextureViewBox>(wgpuTextureCreateView(texture, nullptr)));
    // Builds an attachment with a valid view plus the given members, so that each bad row differs
    // from a good attachment in one respect.
    auto attachment = [&](std::vector<std::pair<const char*, twval>> extra) {
        std::vector<std::pair<const char*, twval>> members = {{"view", view}};
        members.insert(members.end(), extra.begin(), extra.end());
        return Obj(members);
    };
    const twval red = ArrayValue({Int(1), Int(0), Int(0), Int(1)});

    // Load and store op names must match exactly, so "Clear" is refused. A null resolveTarget is
    // not the same as a missing one: it is refused. The last three rows use an empty colour list,
    // which is itself valid, so that the query set and depth view checks are reached. A null text
    // accepts any error.
    const struct {
        twval descriptor;
        const char* raised;
    } bad[] = {
        {Obj({}), "TypeError: type error"},
        {Obj({{"colorAttachments", Int(1)}}), "TypeError: type error"},
        {Obj({{"colorAttachments", ArrayValue({kNull})}}), "Error: expected object"},
        {Obj({{"colorAttachments", ArrayValue({attachment({{"loadOp", Str("Clear")}, {"storeOp", Str("store")}})})}}),
         "Error: Invalid load op!"},
        {Obj({{"colorAttachments", ArrayValue({attachment({{"loadOp", Str("load")}, {"storeOp", Str("keep")}})})}}),
         "Error: Invalid store op!"},
        {Obj({{"colorAttachments", ArrayValue({attachment({{"loadOp", Str("clear")}, {"storeOp", Str("store")},
                                                              {"resolveTarget", kNull}})})}}),
         "TypeError: Not a GPUTextureView!"},
        {Obj({{"colorAttachments", ArrayValue({attachment({{"loadOp", Str("clear")}, {"storeOp", Str("store")},
                                                              {"clearValue", ArrayValue({Int(1)})}})})}}),
         nullptr},
        {Obj({{"colorAttachments", ArrayValue({})}, {"occlusionQuerySet", view}}), "TypeError: Not a GPUQuerySet!"},
        {Obj({{"colorAttachments", ArrayValue({})}, {"timestampWrites", Obj({})}}), "TypeError: Not a GPUQuerySet!"},
        {Obj({{"colorAttachments", ArrayValue({})}, {"depthStencilAttachment", Obj({{"view", Int(0)}})}}),
         "TypeError: Not a GPUTextureView!"},
    };
    for (const auto& b : bad) {
        // Each row gets its own encoder, so a refused descriptor has no effect on the encoder used
        // for the real pass below.
        const std::string raised = RaisesError(EncoderObject(), "beginRenderPass", {b.descriptor});
        if (b.raised) EXPECT_EQ(raised, b.raised);
        else EXPECT_NE(raised, "<nothing raised>");
    }

    const twval encoder = EncoderObject();
    const twval pass = Call(encoder, "beginRenderPass",
                            {Obj({{"colorAttachments", ArrayValue({attachment({{"loadOp", Str("clear")},
                                                                                 {"storeOp", Str("store")},
                                                                                 {"clearValue", red}})})}})});
    // The pass must end before its encoder can be finished. Ending it is enough to clear the
    // attachment; no draw is needed.
    Call(pass, "end_");
    Call(QueueObject(), "submit", {ArrayValue({Call(encoder, "finish")})});
    EXPECT_EQ(ReadTexel(texture), (std::vector<uint8_t>{0xFF, 0x00, 0x00, 0xFF}));
    EXPECT_TRUE(errors.empty());
    wgpuTextureRelease(texture);
}

// What a render pass descriptor leaves out reaches the device as its "undefined" values.
TEST_F(GpuCommandsTest, RenderPassDescriptorsFillTheDeviceDefaults) {
    WGPUTexture texture = NewTexture(1, 1);
    // The raw handle is kept only for comparing. Its single reference belongs to the box made
    // next, so it stays valid as long as view does; the query set below is handled the same way.
    WGPUTextureView viewHandle = wgpuTextureCreateView(texture, nullptr);
    const twval view = BoxObject(WrapGpuHandle<TextureViewBox>(viewHandle));
    WGPUQuerySetDescriptor queryDescriptor{};
    queryDescriptor.type = WGPUQueryType_Occlusion;
    queryDescriptor.count = 2;
    WGPUQuerySet querySetHandle = wgpuDeviceCreateQuerySet(device, &queryDescriptor);
    const twval querySet = BoxObject(WrapGpuHandle<QuerySetBox>(querySetHandle));

    // The returned descriptor points to its attachments, timestamp writes and label, so the
    // scratch is declared first and outlives the reading of pass.
    DescriptorScratch scratch;
    // The descriptor is only inspected and does not go to the device. That is why one colour view
    // can stand in for the depth attachment and one query set can serve both uses.
    const WGPURenderPassDescriptor pass = ReadRenderPassDescriptor(
        Obj({{"colorAttachments",
              ArrayValue({Obj({{"view", view}, {"loadOp", Str("load")}, {"storeOp", Str("discard")}})})},
             {"depthStencilAttachment", Obj({{"view", view}, {"stencilLoadOp", Str("clear")}})},
             {"occlusionQuerySet", querySet},
             {"timestampWrites", Obj({{"querySet", querySet}, {"beginningOfPassWriteIndex", Int(0)}})},
             {"label", Str("shadows")}}),
        scratch);
    // An ASSERT, because the next line reads element 0 and must not run when the list is empty;
    // the null checks further down guard their dereferences likewise.
    ASSERT_EQ(pass.colorAttachmentCount, 1u);
    const WGPURenderPassColorAttachment& colour = pass.colorAttachments[0];
    EXPECT_EQ(colour.view, viewHandle);
    EXPECT_EQ(colour.depthSlice, WGPU_DEPTH_SLICE_UNDEFINED);
    EXPECT_EQ(colour.resolveTarget, nullptr);
    EXPECT_EQ(colour.loadOp, WGPULoadOp_Load);
    EXPECT_EQ(colour.storeOp, WGPUStoreOp_Discard);
    EXPECT_EQ((std::vector<double>{colour.clearValue.r, colour.clearValue.g, colour.clearValue.b, colour.clearValue.a}),
              (std::vector<double>{0, 0, 0, 0}));
    ASSERT_NE(pass.depthStencilAttachment, nullptr);
    const WGPURenderPassDepthStencilAttachment& depth = *pass.depthStencilAttachment;
    // NaN marks a depth clear value that was not given, as 0 is a usable depth. NaN is unequal to
    // itself, so EXPECT_EQ could not test for it.
    EXPECT_TRUE(std::isnan(depth.depthClearValue));
    EXPECT_EQ(depth.depthLoadOp, WGPULoadOp_Undefined);
    EXPECT_EQ(depth.depthStoreOp, WGPUStoreOp_Undefined);
    // The one op that was given. Its neighbours stay Undefined, which shows that setting the
    // stencil load op does not fill in the others.
    EXPECT_EQ(depth.stencilLoadOp, WGPULoadOp_Clear);
    EXPECT_EQ(depth.stencilStoreOp, WGPUStoreOp_Undefined);
    EXPECT_EQ(depth.stencilClearValue, 0u);
    EXPECT_FALSE(depth.depthReadOnly);
    EXPECT_EQ(pass.occlusionQuerySet, querySetHandle);
    ASSERT_NE(pass.timestampWrites, nullptr);
    EXPECT_EQ(pass.timestampWrites->querySet, querySetHandle);
    EXPECT_EQ(pass.timestampWrites->beginningOfPassWriteIndex, 0u);
    // The missing end index becomes the largest 32-bit value and not 0, since 0 is a real index,
    // as the begin index just above shows.
    EXPECT_EQ(pass.timestampWrites->endOfPassWriteIndex, 0xFFFFFFFFu);
    EXPECT_STREQ(pass.label, "shadows");

    // Reuses the scratch, so pass is not read again after this. With nothing but an empty colour
    // list, the optional parts and the label come out as null pointers.
    const WGPURenderPassDescriptor empty = ReadRenderPassDescriptor(Obj({{"colorAttachments", ArrayValue({})}}), scratch);
    EXPECT_EQ(empty.colorAttachmentCount, 0u);
    EXPECT_EQ(empty.depthStencilAttachment, nullptr);
    EXPECT_EQ(empty.timestampWrites, nullptr);
    EXPECT_EQ(empty.label, nullptr);
    wgpuTextureRelease(texture);
}

// Each encoder member checks its receiver and then its GPU objects, in argument order.
TEST_F(GpuCommandsTest, EncoderMembersCheckTheirReceiverAndObjects) {
    WGPUBuffer b = NewBuffer(16);
    const twval buffer = BufferObject(b);
    const twval encoder = EncoderObject();
    // Self is kept apart from the member so that the first row can call the encoder's finish on a
    // queue. Too few arguments are reported by count even when those given are valid. An explicit
    // undefined counts as an argument, so finish refuses it although finish with none is fine.
    const struct {
        twval self;
        const char* member;
        std::vector<twval> args;
        const char* raised;
    } cases[] = {
        {QueueObject(), "finish", {}, "TypeError: Not a GPUCommandEncoder!"},
        {encoder, "copyBufferToBuffer", {buffer, Int(0), Obj({}), Int(0), Int(4)}, "TypeError: Not a GPUBuffer!"},
        {encoder, "copyBufferToBuffer", {buffer, Int(0), buffer, Int(0)},
         "at least 5 arguments required in call to 'copyBufferToBuffer', got 4"},
        {encoder, "resolveQuerySet", {buffer, Int(0), Int(1), buffer, Int(0)}, "TypeError: Not a GPUQuerySet!"},
        {encoder, "clearBuffer", {kNull}, "TypeError: Not a GPUBuffer!"},
        {encoder, "copyBufferToTexture", {Obj({{"buffer", buffer}}), Obj({{"texture", buffer}}), ArrayValue({Int(1)})},
         "TypeError: Not a GPUTexture!"},
        {encoder, "copyTextureToBuffer", {Int(1), Obj({{"buffer", buffer}}), ArrayValue({Int(1)})},
         "Error: expected object"},
        {encoder, "finish", {kUndefined}, "Error: expected object"},
    };
    for (const auto& c : cases) {
        // The function always comes from the encoder, whatever the row's self is; RaisesError
        // would look it up on the object it is called on.
        const twval f = ValueToObjectOrNull(encoder)->OpGet(InternAtom(c.member));
        EXPECT_EQ(ErrorRaisedBy([&] {
                      // The rows are const and InvokeFunction takes a plain pointer, so it gets a
                      // copy of the arguments.
                      std::vector<twval> args = c.args;
                      InvokeFunction(c.self, f, static_cast<int32_t>(args.size()), args.data());
                  }),
                  c.raised)
            << c.member;
    }
    wgpuBufferRelease(b);
}

TEST_F(GpuCommandsTest, BeginComputePassTakesNoDescriptorOrAnObject) {
    // An explicit undefined is not treated as a missing descriptor: it is refused, while the call
    // without arguments below succeeds.
    EXPECT_EQ(RaisesError(EncoderObject(), "beginComputePass", {kUndefined}), "Error: expected object");
    const twval encoder = EncoderObject();
    // The first pass is ended before the second begins, because an encoder can have only one pass
    // open at a time.
    Call(Call(encoder, "beginComputePass"), "end_");
    Call(Call(encoder, "beginComputePass", {Obj({{"label", Str("pass")}})}), "end_");
    Call(QueueObject(), "submit", {ArrayValue({Call(encoder, "finish")})});
    EXPECT_TRUE(errors.empty());
}

// ---- passes ----

TEST_F(GpuCommandsTest, PassesEndWithEndUnderscoreAndCheckTheObjectsTheyAreGiven) {
    WGPUTexture texture = NewTexture(1, 1);
    const twval view = BoxObject(WrapGpuHandle<TextureViewBox>(wgpuTextureCreateView(texture, nullptr)));
    const twval encoder = EncoderObject();
    const twval pass = Call(encoder, "beginRenderPass",
                            {Obj({{"colorAttachments", ArrayValue({Obj({{"view", view},
                                                                        {"loadOp", Str("load")},
                                                                        {"storeOp", Str("store")}})})}})});
    // The compute pass gets an encoder of its own, since the render pass is still open on the
    // other one.
    const twval compute = Call(EncoderObject(), "beginComputePass");
    const twval bundleEncoder = BundleEncoderObject();
    WGPUBuffer b = NewBuffer(16);
    const twval buffer = BufferObject(b);

    // Scripts must call end_; the plain name gives undefined on both kinds of pass.
    for (twval encoderObject : {pass, compute}) {
        EXPECT_EQ(ValueToObjectOrNull(encoderObject)->OpGet(InternAtom("end")), kUndefined);
        EXPECT_TRUE(ValueIsFunction(ValueToObjectOrNull(encoderObject)->OpGet(InternAtom("end_"))));
    }
    // Texts are compared whole, so the setPipeline message of the render pass ends without an
    // exclamation mark while the other two have one. Members that exist on several encoders are
    // listed for more than one of them, as each has its own check. In the setIndexBuffer rows
    // either the format or the buffer is wrong, never both, so each check is seen alone.
    const struct {
        twval object;
        const char* member;
        std::vector<twval> args;
        const char* raised;
    } cases[] = {
        {pass, "setPipeline", {buffer}, "TypeError: Not a GPURenderPipeline"},
        {bundleEncoder, "setPipeline", {buffer}, "TypeError: Not a GPURenderPipeline!"},
        {compute, "setPipeline", {buffer}, "TypeError: Not a GPUComputePipeline!"},
        {pass, "setVertexBuffer", {Int(0), kNull}, "TypeError: Not a GPUBuffer!"},
        {bundleEncoder, "setVertexBuffer", {Int(0), kNull}, "TypeError: Not a GPUBuffer!"},
        {pass, "setBindGroup", {Int(0), kNull}, "TypeError: Not a GPUBindGroup!"},
        {compute, "setBindGroup", {Int(0), kNull}, "TypeError: Not a GPUBindGroup!"},
        {pass, "setIndexBuffer", {buffer, Str("uint8")}, "Error: Invalid index format!"},
        {pass, "setIndexBuffer", {kNull, Str("uint16")}, "TypeError: Not a GPUBuffer!"},
        {pass, "executeBundles", {ArrayValue({buffer})}, "TypeError: Not a GPURenderBundle!"},
        {pass, "executeBundles", {buffer}, "argument 'bundles' was invalid in call to 'executeBundles': TypeError: type error"},
        {pass, "drawIndirect", {Obj({}), Int(0)}, "TypeError: Not a GPUBuffer!"},
        {compute, "dispatchWorkgroupsIndirect", {view, Int(0)}, "TypeError: Not a GPUBuffer!"},
        {pass, "setBlendConstant", {Int(1)}, "Error: expected object"},
        {pass, "setViewport", {Int(0), Int(0), Int(1), Int(1), Int(0)},
         "at least 6 arguments required in call to 'setViewport', got 5"},
        {pass, "draw", {}, "at least 1 argument required in call to 'draw', got 0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RaisesError(c.object, c.member, c.args), c.raised) << c.member;
    }
    // A method of one class called on another.
    const twval dispatch = ValueToObjectOrNull(compute)->OpGet(InternAtom("dispatchWorkgroups"));
    // Not const, because InvokeFunction takes a pointer to arguments it could change.
    twval one = Int(1);
    EXPECT_EQ(ErrorRaisedBy([&] { InvokeFunction(pass, dispatch, 1, &one); }),
              "TypeError: Not a GPUComputePassEncoder!");
    // Bundle encoders have a draw of their own, yet the one taken from a render pass still refuses
    // them: the check is on the exact class, not on having a like-named member.
    const twval draw = ValueToObjectOrNull(pass)->OpGet(InternAtom("draw"));
    EXPECT_EQ(ErrorRaisedBy([&] { InvokeFunction(bundleEncoder, draw, 1, &one); }),
              "TypeError: Not a GPURenderPassEncoder!");

    // What is well formed goes through without a raise.
    Call(pass, "setVertexBuffer", {Int(0)});
    Call(pass, "setBindGroup", {Int(0)});
    Call(pass, "executeBundles", {ArrayValue({})});
    Call(pass, "setBlendConstant", {ArrayValue({Int(0), Int(0), Int(0), Int(1)})});
    // The pass is closed but its encoder is neither finished nor submitted, so none of these calls
    // reach the queue.
    Call(pass, "end_");
    wgpuBufferRelease(b);
    wgpuTextureRelease(texture);
}

// A pipeline that fills what it covers with white, for counting what draws reach.
WGPURenderPipeline WhitePipeline(WGPUDevice device) {
    // The corners (-1, -1), (3, -1) and (-1, 3) make one triangle that covers the whole clip
    // square from -1 to 1. Each instance is shifted right by 4, so instance 1 starts at x = 3 and
    // misses the target. The remainder by 3 makes vertices 3, 4 and 5 repeat the same triangle, so
    // a non-zero first vertex still covers.
    const char* source = R"(
@vertex fn vs(@builtin(vertex_index) v: u32, @builtin(instance_index) i: u32) -> @builtin(position) vec4f {
    let p = array(vec2f(-1.0, -1.0), vec2f(3.0, -1.0), vec2f(-1.0, 3.0));
    return vec4f(p[v % 3u] + vec2f(f32(i) * 4.0, 0.0), 0.0, 1.0);
}
@fragment fn fs() -> @location(0) vec4f { return vec4f(1.0, 1.0, 1.0, 1.0); }
)";
    WGPUShaderModule module = NewModule(device, source);
    WGPURenderPipeline pipeline = NewRenderPipeline(device, module);
    // The pipeline keeps what it needs of the module, so the module can go at once. The pipeline's
    // reference passes to the caller, who boxes it.
    wgpuShaderModuleRelease(module);
    return pipeline;
}

// The draw arguments' defaults: one instance from vertex 0 and instance 0. An instance count of 0
// draws nothing, and a first instance of 1 moves the triangle off the target.
TEST_F(GpuCommandsTest, DrawsTakeTheirDefaultsFromTheArgumentCount) {
    // The last row tells first vertex from first instance: a 3 in third place still covers, since
    // vertices 3 to 5 wrap round, but taken as an instance it would shift the triangle by 12.
    const struct {
        std::vector<twval> args;
        bool covered;
    } cases[] = {
        {{Int(3)}, true},
        {{Int(3), Int(0)}, false},
        {{Int(3), Int(1), Int(0), Int(1)}, false},
        {{Int(3), Int(1), Int(3)}, true},
    };
    const twval pipeline = BoxObject(WrapGpuHandle<RenderPipelineBox>(WhitePipeline(device)));
    // Each row runs once straight on the pass and once through a bundle, because the two classes
    // have separate draw methods that must agree on the defaults.
    for (bool viaBundle : {false, true}) {
        for (const auto& c : cases) {
            WGPUTexture texture = NewTexture(1, 1);
            const twval view = BoxObject(WrapGpuHandle<TextureViewBox>(wgpuTextureCreateView(texture, nullptr)));
            const twval encoder = EncoderObject();
            // No clearValue is given, so the texel starts as transparent black and can turn white
            // only through the draw.
            const twval pass = Call(encoder, "beginRenderPass",
                                    {Obj({{"colorAttachments",
                                           ArrayValue({Obj({{"view", view},
                                                            {"loadOp", Str("clear")},
                                                            {"storeOp", Str("store")}})})}})});
            if (viaBundle) {
                const twval bundleEncoder = BundleEncoderObject();
                Call(bundleEncoder, "setPipeline", {pipeline});
                Call(bundleEncoder, "draw", c.args);
                // The bundle must be finished before the pass can execute it. The pipeline is set
                // on the bundle encoder, as a bundle does not take over the pass's state.
                Call(pass, "executeBundles", {ArrayValue({Call(bundleEncoder, "finish", {Obj({})})})});
            } else {
                Call(pass, "setPipeline", {pipeline});
                Call(pass, "draw", c.args);
            }
            Call(pass, "end_");
            Call(QueueObject(), "submit", {ArrayValue({Call(encoder, "finish")})});
            const std::vector<uint8_t> covered{0xFF, 0xFF, 0xFF, 0xFF};
            // Compares two booleans: a row that expects no cover passes with any colour other than
            // full white.
            EXPECT_EQ(ReadTexel(texture) == covered, c.covered) << c.args.size() << " arguments, bundle " << viaBundle;
            wgpuTextureRelease(texture);
        }
    }
    // The message part is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(errors.empty()) << errors.front();
}

// Each workgroup marks its cell of a 4 x 4 x 4 grid, so the marks show the dispatch's size.
TEST_F(GpuCommandsTest, DispatchesTakeTheirCountsDirectlyOrFromABuffer) {
    // Cell (x, y, z) sits at index x + 4y + 16z. Workgroups outside the grid write nothing, so an
    // oversized dispatch could not spill into cells of other rows.
    const char* source = R"(
@group(0) @binding(0) var<storage, read_write> marks: array<u32, 64>;
@compute @workgroup_size(1) fn main(@builtin(workgroup_id) g: vec3u) {
    if (g.x < 4u && g.y < 4u && g.z < 4u) { marks[g.x + g.y * 4u + g.z * 16u] = 1u; }
}
)";
    WGPUShaderModule module = NewModule(device, source);
    WGPUComputePipelineDescriptor pipelineDescriptor{};
    pipelineDescriptor.compute.module = module;
    pipelineDescriptor.compute.entryPoint = "main";
    WGPUComputePipeline pipeline = wgpuDeviceCreateComputePipeline(device, &pipelineDescriptor);
    // One reference goes to the box and the other stays with the test, which asks the raw handle
    // for its bind group layout in each row and releases it at the end.
    wgpuComputePipelineAddRef(pipeline);
    const twval pipelineObject = BoxObject(WrapGpuHandle<ComputePipelineBox>(pipeline));
    WGPUBuffer indirect = NewBuffer(16, WGPUBufferUsage_Indirect | WGPUBufferUsage_CopyDst);
    // The leading 99 shows whether the offset is honoured. Read from byte 0 the counts would be 99
    // x 3 x 2, which would mark 4 x 3 x 2 cells instead of 3 x 2 x 1.
    const uint32_t counts[4] = {99, 3, 2, 1};  // from byte 4: 3 x 2 x 1
    wgpuQueueWriteBuffer(queue, indirect, 0, counts, sizeof counts);

    // Counts that are left out are 1, so one count of 4 marks a single line of four cells. The
    // third row skips y with an explicit 1 to show that the third argument is z.
    const struct {
        const char* what;
        const char* member;
        std::vector<twval> args;
        uint32_t x, y, z;  // the grid marked
    } cases[] = {
        {"one count", "dispatchWorkgroups", {Int(4)}, 4, 1, 1},
        {"two counts", "dispatchWorkgroups", {Int(2), Int(3)}, 2, 3, 1},
        {"three counts", "dispatchWorkgroups", {Int(2), Int(1), Int(4)}, 2, 1, 4},
        {"indirect from byte 4", "dispatchWorkgroupsIndirect", {BufferObject(indirect), Int(4)}, 3, 2, 1},
    };
    for (const auto& c : cases) {
        // WebGPU buffers start out zeroed, so cells that no workgroup marks read as 0. A new
        // buffer per row keeps marks from adding up.
        WGPUBuffer marks = NewBuffer(256, WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc);
        WGPUBindGroupEntry entry{};
        entry.buffer = marks;
        entry.size = 256;
        WGPUBindGroupDescriptor groupDescriptor{};
        // The descriptor named no layout, so the pipeline derives one from the shader and the
        // group has to be built from it. The call returns a new reference, released once the group
        // exists.
        groupDescriptor.layout = wgpuComputePipelineGetBindGroupLayout(pipeline, 0);
        groupDescriptor.entryCount = 1;
        groupDescriptor.entries = &entry;
        const twval group = BoxObject(WrapGpuHandle<BindGroupBox>(wgpuDeviceCreateBindGroup(device, &groupDescriptor)));
        wgpuBindGroupLayoutRelease(groupDescriptor.layout);

        const twval encoder = EncoderObject();
        const twval pass = Call(encoder, "beginComputePass");
        Call(pass, "setPipeline", {pipelineObject});
        Call(pass, "setBindGroup", {Int(0), group, ArrayValue({})});
        // The refusal is placed between a good setBindGroup and the dispatch on purpose: the marks
        // can appear only if the earlier binding is still in force.
        EXPECT_EQ(RaisesError(pass, "setBindGroup", {Int(0), group, Int(5)}),
                  "argument 'dynamicOffsets' was invalid in call to 'setBindGroup': TypeError: type error");
        Call(pass, c.member, c.args);
        Call(pass, "end_");
        Call(QueueObject(), "submit", {ArrayValue({Call(encoder, "finish")})});

        std::vector<uint8_t> expected(256, 0);
        // Each cell is a four-byte u32 whose low byte holds the 1, hence the factor 4. Cell (1, 2,
        // 0) is index 1 + 8 = 9, so byte 36 is set.
        for (uint32_t z = 0; z < c.z; z++)
            for (uint32_t y = 0; y < c.y; y++)
                for (uint32_t x = 0; x < c.x; x++) expected[(x + y * 4 + z * 16) * 4] = 1;
        EXPECT_EQ(ReadBuffer(marks, 256), expected) << c.what;
        wgpuBufferRelease(marks);
    }
    EXPECT_TRUE(errors.empty()) << errors.front();

    // This pass is used for script-side refusals only. It is not ended or submitted, and it comes
    // after the check of the error list.
    const twval pass = Call(EncoderObject(), "beginComputePass");
    EXPECT_EQ(RaisesError(pass, "setBindGroup", {Int(0), kNull}), "TypeError: Not a GPUBindGroup!");
    EXPECT_EQ(RaisesError(pass, "setPipeline", {BufferObject(indirect)}), "TypeError: Not a GPUComputePipeline!");
    // Releases the test's own references; the boxed objects hold theirs separately.
    wgpuBufferRelease(indirect);
    wgpuShaderModuleRelease(module);
    wgpuComputePipelineRelease(pipeline);
}

}  // namespace
}  // namespace tw
