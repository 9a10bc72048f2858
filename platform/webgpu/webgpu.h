// The WebGPU C interface as the runtime uses it, served by the software device of this folder.
// Handles are opaque reference-counted pointers; descriptors are plain structs; enum values follow
// the interface's numbering (0 is "undefined" wherever an enum has that value). Every enum ends in
// a Force32 value, which keeps it 32 bits wide: any value a caller passes is a value of its type,
// and the device refuses the ones it does not know.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// All 64 bits set, standing for "from the offset to the end" in 64-bit size arguments such as a
// bind group entry's size or a vertex buffer binding. It has the same bits as
// WGPU_LIMIT_U64_UNDEFINED, so the field it is stored in decides its meaning.
#define WGPU_WHOLE_SIZE (0xFFFFFFFFFFFFFFFFull)
// The mapping functions take size_t, so their "to the end" mark is SIZE_MAX. Where size_t is 32
// bits this is 4294967295, which a uint64_t parameter reads as an ordinary size and not as
// WGPU_WHOLE_SIZE; the two marks are not interchangeable there.
#define WGPU_WHOLE_MAP_SIZE SIZE_MAX
// Marks a limit the caller makes no demand on. Zero is a real number in a limit field, so clearing
// a WGPULimits with zeros is not the same as leaving its limits unspecified.
#define WGPU_LIMIT_U32_UNDEFINED (0xFFFFFFFFu)
// For the three uint64_t members of WGPULimits. Storing the 32-bit mark in one of them would give
// 4294967295, a real size just under 4 GiB.
#define WGPU_LIMIT_U64_UNDEFINED (0xFFFFFFFFFFFFFFFFull)
// For color attachments whose view is not 3D. Slice 0 is a valid slice, so zero cannot mean "no
// slice" and a cleared attachment struct still needs this value stored in it.
#define WGPU_DEPTH_SLICE_UNDEFINED (0xFFFFFFFFu)
// Stands for an omitted bytesPerRow or rowsPerImage, which WebGPU accepts only when the copy never
// has to step to a next row or a next image.
#define WGPU_COPY_STRIDE_UNDEFINED (0xFFFFFFFFu)
// Means the levels from baseMipLevel to the last one: with 10 levels and a base of 3, the view
// gets 7.
#define WGPU_MIP_LEVEL_COUNT_UNDEFINED (0xFFFFFFFFu)
// The count this stands for depends on the view's dimension: 1 layer for 2D, 6 for a cube, and the
// layers from baseArrayLayer onward for the array forms.
#define WGPU_ARRAY_LAYER_COUNT_UNDEFINED (0xFFFFFFFFu)

// Bit masks are plain integers and not enums because OR-ing two enumerators gives an integer,
// which C++ would not convert back to an enum type without a cast. The price is that the compiler
// cannot tell one kind of mask from another.
typedef uint32_t WGPUFlags;
// A 32-bit integer, so structs have the same layout in C and C++. It does not convert like bool:
// storing the 64-bit value 0x100000000 here leaves 0, so reduce wide masks with a comparison
// first.
typedef uint32_t WGPUBool;

// Each handle points to its own struct tag, declared but not defined here. The compiler therefore
// rejects a texture passed where a buffer is expected, and code that sees just this header cannot
// read, copy or measure the objects. Lifetime goes through the AddRef and Release functions
// declared at the end.
typedef struct WGPUAdapterImpl* WGPUAdapter;
typedef struct WGPUBindGroupImpl* WGPUBindGroup;
typedef struct WGPUBindGroupLayoutImpl* WGPUBindGroupLayout;
typedef struct WGPUBufferImpl* WGPUBuffer;
typedef struct WGPUCommandBufferImpl* WGPUCommandBuffer;
typedef struct WGPUCommandEncoderImpl* WGPUCommandEncoder;
typedef struct WGPUComputePassEncoderImpl* WGPUComputePassEncoder;
typedef struct WGPUComputePipelineImpl* WGPUComputePipeline;
typedef struct WGPUDeviceImpl* WGPUDevice;
typedef struct WGPUInstanceImpl* WGPUInstance;
typedef struct WGPUPipelineLayoutImpl* WGPUPipelineLayout;
typedef struct WGPUQuerySetImpl* WGPUQuerySet;
typedef struct WGPUQueueImpl* WGPUQueue;
typedef struct WGPURenderBundleImpl* WGPURenderBundle;
typedef struct WGPURenderBundleEncoderImpl* WGPURenderBundleEncoder;
typedef struct WGPURenderPassEncoderImpl* WGPURenderPassEncoder;
typedef struct WGPURenderPipelineImpl* WGPURenderPipeline;
typedef struct WGPUSamplerImpl* WGPUSampler;
typedef struct WGPUShaderModuleImpl* WGPUShaderModule;
typedef struct WGPUSurfaceImpl* WGPUSurface;
typedef struct WGPUSwapChainImpl* WGPUSwapChain;
typedef struct WGPUTextureImpl* WGPUTexture;
typedef struct WGPUTextureViewImpl* WGPUTextureView;

// ---- Enums ----------------------------------------------------------------------------------

typedef enum WGPUSType {
    // The tag in a chain header tells the reader which larger struct the header begins. Zero names
    // no struct, so a header that was cleared and never tagged cannot be taken for a real
    // extension.
    WGPUSType_Invalid = 0,
    WGPUSType_ShaderModuleSPIRVDescriptor = 1,
    WGPUSType_ShaderModuleWGSLDescriptor = 2,
    // Tags a struct the callee writes into, so it belongs in a WGPUChainedStructOut chain; the two
    // shader tags above belong in the read-only WGPUChainedStruct chain.
    WGPUSType_AdapterPropertiesPowerPreference = 0x00050009,
    // The largest value a 32-bit int holds. Enumerators in C traditionally have to fit in int,
    // which is why the top bit stays clear.
    WGPUSType_Force32 = 0x7FFFFFFF,
} WGPUSType;

// Used in both directions: as a wish in WGPURequestAdapterOptions, where Undefined states no
// preference, and as a report in the adapter's properties and info.
typedef enum WGPUBackendType {
    WGPUBackendType_Undefined = 0,
    WGPUBackendType_Null = 1,
    WGPUBackendType_WebGPU = 2,
    WGPUBackendType_D3D11 = 3,
    WGPUBackendType_D3D12 = 4,
    WGPUBackendType_Metal = 5,
    WGPUBackendType_Vulkan = 6,
    WGPUBackendType_OpenGL = 7,
    WGPUBackendType_OpenGLES = 8,
    WGPUBackendType_Force32 = 0x7FFFFFFF,
} WGPUBackendType;

// Numbering starts at 1, so a cleared struct holds no named adapter type; "not known" has its own
// value, 4.
typedef enum WGPUAdapterType {
    WGPUAdapterType_DiscreteGPU = 1,
    WGPUAdapterType_IntegratedGPU = 2,
    WGPUAdapterType_CPU = 3,
    WGPUAdapterType_Unknown = 4,
    WGPUAdapterType_Force32 = 0x7FFFFFFF,
} WGPUAdapterType;

// A hint for choosing an adapter, with Undefined for no preference. The same type carries the
// answer back in WGPUAdapterPropertiesPowerPreference.
typedef enum WGPUPowerPreference {
    WGPUPowerPreference_Undefined = 0,
    WGPUPowerPreference_LowPower = 1,
    WGPUPowerPreference_HighPerformance = 2,
    WGPUPowerPreference_Force32 = 0x7FFFFFFF,
} WGPUPowerPreference;

// Optional abilities. An adapter lists what it could offer, but a device has a feature only if it
// was named in requiredFeatures at creation, so the adapter and device forms of HasFeature can
// give different answers for one name.
typedef enum WGPUFeatureName {
    WGPUFeatureName_Undefined = 0,
    WGPUFeatureName_DepthClipControl = 1,
    WGPUFeatureName_Depth32FloatStencil8 = 2,
    WGPUFeatureName_TimestampQuery = 3,
    WGPUFeatureName_TextureCompressionBC = 4,
    WGPUFeatureName_TextureCompressionETC2 = 5,
    WGPUFeatureName_TextureCompressionASTC = 6,
    WGPUFeatureName_IndirectFirstInstance = 7,
    WGPUFeatureName_ShaderF16 = 8,
    WGPUFeatureName_RG11B10UfloatRenderable = 9,
    WGPUFeatureName_BGRA8UnormStorage = 10,
    WGPUFeatureName_Float32Filterable = 11,
    WGPUFeatureName_Force32 = 0x7FFFFFFF,
} WGPUFeatureName;

// Both outcomes are nonzero, so testing the value as a truth value would take Error for success.
// Compare with WGPUStatus_Success.
typedef enum WGPUStatus {
    WGPUStatus_Success = 1,
    WGPUStatus_Error = 2,
    WGPUStatus_Force32 = 0x7FFFFFFF,
} WGPUStatus;

// Unavailable is kept apart from Error: the request was in order but no adapter fits it, so a
// caller can retry with looser options.
typedef enum WGPURequestAdapterStatus {
    WGPURequestAdapterStatus_Success = 1,
    WGPURequestAdapterStatus_Unavailable = 2,
    WGPURequestAdapterStatus_Error = 3,
    WGPURequestAdapterStatus_Force32 = 0x7FFFFFFF,
} WGPURequestAdapterStatus;

typedef enum WGPURequestDeviceStatus {
    WGPURequestDeviceStatus_Success = 1,
    WGPURequestDeviceStatus_Error = 2,
    WGPURequestDeviceStatus_Force32 = 0x7FFFFFFF,
} WGPURequestDeviceStatus;

// NoError is 1 and not 0, so a plain nonzero test would treat it as an error.
typedef enum WGPUErrorType {
    WGPUErrorType_NoError = 1,
    WGPUErrorType_Validation = 2,
    WGPUErrorType_OutOfMemory = 3,
    WGPUErrorType_Internal = 4,
    WGPUErrorType_Unknown = 5,
    WGPUErrorType_DeviceLost = 6,
    WGPUErrorType_Force32 = 0x7FFFFFFF,
} WGPUErrorType;

// Lets the lost callback tell a deliberate wgpuDeviceDestroy from a loss the program did not ask
// for; only the latter normally calls for recovery.
typedef enum WGPUDeviceLostReason {
    WGPUDeviceLostReason_Unknown = 1,
    WGPUDeviceLostReason_Destroyed = 2,
    WGPUDeviceLostReason_Force32 = 0x7FFFFFFF,
} WGPUDeviceLostReason;

// Status of the older one-pointer map callback. Its numbers do not line up with
// WGPUMapAsyncStatus: 3 is DestroyedBeforeCallback here but Error there, and 2 is ValidationError
// here but InstanceDropped there. Convert by name, not by cast.
typedef enum WGPUBufferMapAsyncStatus {
    WGPUBufferMapAsyncStatus_Success = 1,
    WGPUBufferMapAsyncStatus_ValidationError = 2,
    WGPUBufferMapAsyncStatus_DestroyedBeforeCallback = 3,
    WGPUBufferMapAsyncStatus_UnmappedBeforeCallback = 4,
    WGPUBufferMapAsyncStatus_DeviceLost = 5,
    WGPUBufferMapAsyncStatus_Force32 = 0x7FFFFFFF,
} WGPUBufferMapAsyncStatus;

// A buffer goes from Unmapped to Pending when a mapping is requested, to Mapped when it succeeds,
// and back to Unmapped on wgpuBufferUnmap. A buffer created with mappedAtCreation starts out
// Mapped. WebGPU refuses a submit that uses a buffer which is not Unmapped.
typedef enum WGPUBufferMapState {
    WGPUBufferMapState_Unmapped = 1,
    WGPUBufferMapState_Pending = 2,
    WGPUBufferMapState_Mapped = 3,
    WGPUBufferMapState_Force32 = 0x7FFFFFFF,
} WGPUBufferMapState;

// Says whether the messages could be fetched, not whether the shader is valid. A broken module can
// report Success here together with messages of type Error.
typedef enum WGPUCompilationInfoRequestStatus {
    WGPUCompilationInfoRequestStatus_Success = 1,
    WGPUCompilationInfoRequestStatus_Error = 2,
    WGPUCompilationInfoRequestStatus_Force32 = 0x7FFFFFFF,
} WGPUCompilationInfoRequestStatus;

typedef enum WGPUCompilationMessageType {
    WGPUCompilationMessageType_Error = 1,
    WGPUCompilationMessageType_Warning = 2,
    WGPUCompilationMessageType_Info = 3,
    WGPUCompilationMessageType_Force32 = 0x7FFFFFFF,
} WGPUCompilationMessageType;

// Shared by both generations of the work-done callback, unlike buffer mapping, where each
// generation has its own status enum.
typedef enum WGPUQueueWorkDoneStatus {
    WGPUQueueWorkDoneStatus_Success = 1,
    WGPUQueueWorkDoneStatus_Error = 2,
    WGPUQueueWorkDoneStatus_Force32 = 0x7FFFFFFF,
} WGPUQueueWorkDoneStatus;

// The numbering has gaps: 9, 20 and 25 to 28 have no name here. A check for "between 1 and 42"
// would therefore let unnamed values through, and a table indexed by format needs entries for the
// holes. A format added later must take the interface's number, not the next free one.
typedef enum WGPUTextureFormat {
    WGPUTextureFormat_Undefined = 0,
    WGPUTextureFormat_R8Unorm = 1,
    WGPUTextureFormat_R8Snorm = 2,
    WGPUTextureFormat_R8Uint = 3,
    WGPUTextureFormat_R8Sint = 4,
    WGPUTextureFormat_R16Uint = 5,
    WGPUTextureFormat_R16Sint = 6,
    WGPUTextureFormat_R16Float = 7,
    WGPUTextureFormat_RG8Unorm = 8,
    WGPUTextureFormat_RG8Uint = 10,
    WGPUTextureFormat_RG8Sint = 11,
    WGPUTextureFormat_R32Float = 12,
    WGPUTextureFormat_R32Uint = 13,
    WGPUTextureFormat_R32Sint = 14,
    WGPUTextureFormat_RG16Uint = 15,
    WGPUTextureFormat_RG16Sint = 16,
    WGPUTextureFormat_RG16Float = 17,
    WGPUTextureFormat_RGBA8Unorm = 18,
    // Holds the same bytes as RGBA8Unorm; the difference is the sRGB conversion on shader reads
    // and attachment writes. Copies move the raw bytes without converting, and WebGPU lets a view
    // switch between the two when the texture lists the other in viewFormats.
    WGPUTextureFormat_RGBA8UnormSrgb = 19,
    WGPUTextureFormat_RGBA8Uint = 21,
    WGPUTextureFormat_RGBA8Sint = 22,
    // Blue comes first in memory, so a buffer filled from such a texture holds B, G, R, A. Code
    // that expects RGBA must swap the first and third byte of each texel.
    WGPUTextureFormat_BGRA8Unorm = 23,
    WGPUTextureFormat_BGRA8UnormSrgb = 24,
    WGPUTextureFormat_RG32Float = 29,
    WGPUTextureFormat_RG32Uint = 30,
    WGPUTextureFormat_RG32Sint = 31,
    WGPUTextureFormat_RGBA16Uint = 32,
    WGPUTextureFormat_RGBA16Sint = 33,
    WGPUTextureFormat_RGBA16Float = 34,
    WGPUTextureFormat_RGBA32Float = 35,
    WGPUTextureFormat_RGBA32Uint = 36,
    WGPUTextureFormat_RGBA32Sint = 37,
    WGPUTextureFormat_Stencil8 = 38,
    WGPUTextureFormat_Depth16Unorm = 39,
    // The "Plus" leaves the stored depth layout to the implementation. For that reason WebGPU does
    // not allow the depth part of this format or of Depth24PlusStencil8 to be copied to or from
    // buffers; the stencil part of the latter can be.
    WGPUTextureFormat_Depth24Plus = 40,
    WGPUTextureFormat_Depth24PlusStencil8 = 41,
    WGPUTextureFormat_Depth32Float = 42,
    WGPUTextureFormat_Force32 = 0x7FFFFFFF,
} WGPUTextureFormat;

// How the texture is stored. Arrays and cubes are not listed because they are 2D textures with
// several layers, which a view then presents in another shape.
typedef enum WGPUTextureDimension {
    WGPUTextureDimension_Undefined = 0,
    WGPUTextureDimension_1D = 1,
    WGPUTextureDimension_2D = 2,
    WGPUTextureDimension_3D = 3,
    WGPUTextureDimension_Force32 = 0x7FFFFFFF,
} WGPUTextureDimension;

// Not numbered like WGPUTextureDimension: 3 is 2DArray here but 3D there, and 3D is 6 here.
// Casting one enum to the other works for 1D and 2D and then goes wrong.
typedef enum WGPUTextureViewDimension {
    WGPUTextureViewDimension_Undefined = 0,
    WGPUTextureViewDimension_1D = 1,
    WGPUTextureViewDimension_2D = 2,
    WGPUTextureViewDimension_2DArray = 3,
    WGPUTextureViewDimension_Cube = 4,
    WGPUTextureViewDimension_CubeArray = 5,
    WGPUTextureViewDimension_3D = 6,
    WGPUTextureViewDimension_Force32 = 0x7FFFFFFF,
} WGPUTextureViewDimension;

typedef enum WGPUTextureAspect {
    WGPUTextureAspect_Undefined = 0,
    WGPUTextureAspect_All = 1,
    WGPUTextureAspect_StencilOnly = 2,
    WGPUTextureAspect_DepthOnly = 3,
    WGPUTextureAspect_Force32 = 0x7FFFFFFF,
} WGPUTextureAspect;

// The incoming value is on the left: Less passes when the new depth is below the stored one.
// Subtracting 1 leaves a three-bit mask with 1 for less, 2 for equal and 4 for greater. LessEqual
// is 4, and 4 - 1 = 3 is less plus equal; NotEqual is 6, and 5 is less plus greater. In a sampler,
// Undefined means it does not compare at all.
typedef enum WGPUCompareFunction {
    WGPUCompareFunction_Undefined = 0,
    WGPUCompareFunction_Never = 1,
    WGPUCompareFunction_Less = 2,
    WGPUCompareFunction_Equal = 3,
    WGPUCompareFunction_LessEqual = 4,
    WGPUCompareFunction_Greater = 5,
    WGPUCompareFunction_NotEqual = 6,
    WGPUCompareFunction_GreaterEqual = 7,
    WGPUCompareFunction_Always = 8,
    WGPUCompareFunction_Force32 = 0x7FFFFFFF,
} WGPUCompareFunction;

// The clamp and wrap forms differ at the ends of the 8-bit stencil range: incrementing 255 stays
// at 255 with IncrementClamp and becomes 0 with IncrementWrap; decrementing 0 gives 0 or 255 in
// the same way.
typedef enum WGPUStencilOperation {
    WGPUStencilOperation_Undefined = 0,
    WGPUStencilOperation_Keep = 1,
    WGPUStencilOperation_Zero = 2,
    WGPUStencilOperation_Replace = 3,
    WGPUStencilOperation_Invert = 4,
    WGPUStencilOperation_IncrementClamp = 5,
    WGPUStencilOperation_DecrementClamp = 6,
    WGPUStencilOperation_IncrementWrap = 7,
    WGPUStencilOperation_DecrementWrap = 8,
    WGPUStencilOperation_Force32 = 0x7FFFFFFF,
} WGPUStencilOperation;

// Subtract is the weighted source minus the weighted destination, and ReverseSubtract swaps them.
// Min and Max use no weights, and WebGPU wants both factors to be One with them.
typedef enum WGPUBlendOperation {
    WGPUBlendOperation_Undefined = 0,
    WGPUBlendOperation_Add = 1,
    WGPUBlendOperation_Subtract = 2,
    WGPUBlendOperation_ReverseSubtract = 3,
    WGPUBlendOperation_Min = 4,
    WGPUBlendOperation_Max = 5,
    WGPUBlendOperation_Force32 = 0x7FFFFFFF,
} WGPUBlendOperation;

typedef enum WGPUBlendFactor {
    WGPUBlendFactor_Undefined = 0,
    WGPUBlendFactor_Zero = 1,
    WGPUBlendFactor_One = 2,
    WGPUBlendFactor_Src = 3,
    WGPUBlendFactor_OneMinusSrc = 4,
    WGPUBlendFactor_SrcAlpha = 5,
    WGPUBlendFactor_OneMinusSrcAlpha = 6,
    WGPUBlendFactor_Dst = 7,
    WGPUBlendFactor_OneMinusDst = 8,
    WGPUBlendFactor_DstAlpha = 9,
    WGPUBlendFactor_OneMinusDstAlpha = 10,
    WGPUBlendFactor_SrcAlphaSaturated = 11,
    WGPUBlendFactor_Constant = 12,
    WGPUBlendFactor_OneMinusConstant = 13,
    WGPUBlendFactor_Force32 = 0x7FFFFFFF,
} WGPUBlendFactor;

// Each name gives the component kind, the bits per component and the count, which yields the size:
// Float32x3 takes 32 / 8 * 3 = 12 bytes and Unorm8x4 takes 4. Unorm and Snorm data reach the
// shader as floats (a Unorm8 byte of 255 arrives as 1.0), while Uint and Sint stay integers.
typedef enum WGPUVertexFormat {
    WGPUVertexFormat_Undefined = 0,
    WGPUVertexFormat_Uint8x2 = 1,
    WGPUVertexFormat_Uint8x4 = 2,
    WGPUVertexFormat_Sint8x2 = 3,
    WGPUVertexFormat_Sint8x4 = 4,
    WGPUVertexFormat_Unorm8x2 = 5,
    WGPUVertexFormat_Unorm8x4 = 6,
    WGPUVertexFormat_Snorm8x2 = 7,
    WGPUVertexFormat_Snorm8x4 = 8,
    WGPUVertexFormat_Uint16x2 = 9,
    WGPUVertexFormat_Uint16x4 = 10,
    WGPUVertexFormat_Sint16x2 = 11,
    WGPUVertexFormat_Sint16x4 = 12,
    WGPUVertexFormat_Unorm16x2 = 13,
    WGPUVertexFormat_Unorm16x4 = 14,
    WGPUVertexFormat_Snorm16x2 = 15,
    WGPUVertexFormat_Snorm16x4 = 16,
    WGPUVertexFormat_Float16x2 = 17,
    WGPUVertexFormat_Float16x4 = 18,
    WGPUVertexFormat_Float32 = 19,
    WGPUVertexFormat_Float32x2 = 20,
    WGPUVertexFormat_Float32x3 = 21,
    WGPUVertexFormat_Float32x4 = 22,
    WGPUVertexFormat_Uint32 = 23,
    WGPUVertexFormat_Uint32x2 = 24,
    WGPUVertexFormat_Uint32x3 = 25,
    WGPUVertexFormat_Uint32x4 = 26,
    WGPUVertexFormat_Sint32 = 27,
    WGPUVertexFormat_Sint32x2 = 28,
    WGPUVertexFormat_Sint32x3 = 29,
    WGPUVertexFormat_Sint32x4 = 30,
    // The exception to the naming pattern: four components of unequal width share one 32-bit word,
    // so the element takes 4 bytes.
    WGPUVertexFormat_Unorm10_10_10_2 = 31,
    WGPUVertexFormat_Force32 = 0x7FFFFFFF,
} WGPUVertexFormat;

// VertexBufferNotUsed marks a hole in the buffers array. A hole is needed because a layout's index
// is its slot number, so removing the element would renumber the slots after it.
typedef enum WGPUVertexStepMode {
    WGPUVertexStepMode_Undefined = 0,
    WGPUVertexStepMode_VertexBufferNotUsed = 1,
    WGPUVertexStepMode_Vertex = 2,
    WGPUVertexStepMode_Instance = 3,
    WGPUVertexStepMode_Force32 = 0x7FFFFFFF,
} WGPUVertexStepMode;

// A list uses up fresh vertices and a strip reuses the previous ones: 6 vertices make 2 triangles
// as a TriangleList but 4 as a TriangleStrip.
typedef enum WGPUPrimitiveTopology {
    WGPUPrimitiveTopology_Undefined = 0,
    WGPUPrimitiveTopology_PointList = 1,
    WGPUPrimitiveTopology_LineList = 2,
    WGPUPrimitiveTopology_LineStrip = 3,
    WGPUPrimitiveTopology_TriangleList = 4,
    WGPUPrimitiveTopology_TriangleStrip = 5,
    WGPUPrimitiveTopology_Force32 = 0x7FFFFFFF,
} WGPUPrimitiveTopology;

// Also fixes the value that restarts a strip in indexed drawing: 0xFFFF for Uint16 and 0xFFFFFFFF
// for Uint32.
typedef enum WGPUIndexFormat {
    WGPUIndexFormat_Undefined = 0,
    WGPUIndexFormat_Uint16 = 1,
    WGPUIndexFormat_Uint32 = 2,
    WGPUIndexFormat_Force32 = 0x7FFFFFFF,
} WGPUIndexFormat;

typedef enum WGPUFrontFace {
    WGPUFrontFace_Undefined = 0,
    WGPUFrontFace_CCW = 1,
    WGPUFrontFace_CW = 2,
    WGPUFrontFace_Force32 = 0x7FFFFFFF,
} WGPUFrontFace;

// Names the side that is thrown away, not the one that is kept. Which side is the front depends on
// WGPUFrontFace, so changing the winding there also changes what Back removes.
typedef enum WGPUCullMode {
    WGPUCullMode_Undefined = 0,
    WGPUCullMode_None = 1,
    WGPUCullMode_Front = 2,
    WGPUCullMode_Back = 3,
    WGPUCullMode_Force32 = 0x7FFFFFFF,
} WGPUCullMode;

// Undefined carries meaning in a WGPUBindGroupLayoutEntry: it says the binding is not a buffer.
// The sampler, texture and storage texture enums below do the same for their kinds.
typedef enum WGPUBufferBindingType {
    WGPUBufferBindingType_Undefined = 0,
    WGPUBufferBindingType_Uniform = 1,
    WGPUBufferBindingType_Storage = 2,
    WGPUBufferBindingType_ReadOnlyStorage = 3,
    WGPUBufferBindingType_Force32 = 0x7FFFFFFF,
} WGPUBufferBindingType;

typedef enum WGPUSamplerBindingType {
    WGPUSamplerBindingType_Undefined = 0,
    WGPUSamplerBindingType_Filtering = 1,
    WGPUSamplerBindingType_NonFiltering = 2,
    WGPUSamplerBindingType_Comparison = 3,
    WGPUSamplerBindingType_Force32 = 0x7FFFFFFF,
} WGPUSamplerBindingType;

// UnfilterableFloat is for float textures that cannot be sampled with linear filtering, such as
// R32Float on a device without the Float32Filterable feature.
typedef enum WGPUTextureSampleType {
    WGPUTextureSampleType_Undefined = 0,
    WGPUTextureSampleType_Float = 1,
    WGPUTextureSampleType_UnfilterableFloat = 2,
    WGPUTextureSampleType_Depth = 3,
    WGPUTextureSampleType_Sint = 4,
    WGPUTextureSampleType_Uint = 5,
    WGPUTextureSampleType_Force32 = 0x7FFFFFFF,
} WGPUTextureSampleType;

typedef enum WGPUStorageTextureAccess {
    WGPUStorageTextureAccess_Undefined = 0,
    WGPUStorageTextureAccess_WriteOnly = 1,
    WGPUStorageTextureAccess_ReadOnly = 2,
    WGPUStorageTextureAccess_ReadWrite = 3,
    WGPUStorageTextureAccess_Force32 = 0x7FFFFFFF,
} WGPUStorageTextureAccess;

// For a coordinate of 1.25, ClampToEdge uses the edge texel, Repeat samples at 0.25 and
// MirrorRepeat at 0.75.
typedef enum WGPUAddressMode {
    WGPUAddressMode_Undefined = 0,
    WGPUAddressMode_ClampToEdge = 1,
    WGPUAddressMode_Repeat = 2,
    WGPUAddressMode_MirrorRepeat = 3,
    WGPUAddressMode_Force32 = 0x7FFFFFFF,
} WGPUAddressMode;

typedef enum WGPUFilterMode {
    WGPUFilterMode_Undefined = 0,
    WGPUFilterMode_Nearest = 1,
    WGPUFilterMode_Linear = 2,
    WGPUFilterMode_Force32 = 0x7FFFFFFF,
} WGPUFilterMode;

// Has the same numbers as WGPUFilterMode but is a separate type, so C++ rejects one where the
// other belongs. It governs the step between mip levels, not between texels of one level.
typedef enum WGPUMipmapFilterMode {
    WGPUMipmapFilterMode_Undefined = 0,
    WGPUMipmapFilterMode_Nearest = 1,
    WGPUMipmapFilterMode_Linear = 2,
    WGPUMipmapFilterMode_Force32 = 0x7FFFFFFF,
} WGPUMipmapFilterMode;

// Load keeps what the attachment held before the pass and Clear replaces it with the clear value.
// Undefined is for parts without a load step, such as a read-only depth aspect.
typedef enum WGPULoadOp {
    WGPULoadOp_Undefined = 0,
    WGPULoadOp_Clear = 1,
    WGPULoadOp_Load = 2,
    WGPULoadOp_Force32 = 0x7FFFFFFF,
} WGPULoadOp;
// Discard gives up the attachment's contents after the pass. A resolve target is still written, so
// a multisampled attachment can be discarded while its resolved image is kept.
typedef enum WGPUStoreOp {
    WGPUStoreOp_Undefined = 0,
    WGPUStoreOp_Store = 1,
    WGPUStoreOp_Discard = 2,
    WGPUStoreOp_Force32 = 0x7FFFFFFF,
} WGPUStoreOp;

// There is no zero value, so a cleared WGPUSwapChainDescriptor has no valid mode until one is
// chosen. Fifo shows frames in order at the display's pace, Mailbox replaces a waiting frame with
// a newer one, and Immediate does not wait and may tear.
typedef enum WGPUPresentMode {
    WGPUPresentMode_Fifo = 1,
    WGPUPresentMode_FifoRelaxed = 2,
    WGPUPresentMode_Immediate = 3,
    WGPUPresentMode_Mailbox = 4,
    WGPUPresentMode_Force32 = 0x7FFFFFFF,
} WGPUPresentMode;

// Language features belong to the instance and are queried with
// wgpuInstanceHasWGSLLanguageFeature; unlike WGPUFeatureName they are not requested when a device
// is created.
typedef enum WGPUWGSLFeatureName {
    WGPUWGSLFeatureName_Undefined = 0,
    WGPUWGSLFeatureName_ReadonlyAndReadwriteStorageTextures = 1,
    WGPUWGSLFeatureName_Packed4x8IntegerDotProduct = 2,
    WGPUWGSLFeatureName_UnrestrictedPointerParameters = 3,
    WGPUWGSLFeatureName_PointerCompositeAccess = 4,
    WGPUWGSLFeatureName_Force32 = 0x7FFFFFFF,
} WGPUWGSLFeatureName;

typedef WGPUFlags WGPUBufferUsageFlags;
// Each use is its own bit and must be declared at creation: a vertex buffer filled through the
// queue needs Vertex | CopyDst = 32 + 8 = 40. In core WebGPU, MapRead may be joined only by
// CopyDst and MapWrite only by CopySrc.
enum {
    WGPUBufferUsage_None = 0,
    WGPUBufferUsage_MapRead = 1,
    WGPUBufferUsage_MapWrite = 2,
    WGPUBufferUsage_CopySrc = 4,
    WGPUBufferUsage_CopyDst = 8,
    WGPUBufferUsage_Index = 16,
    WGPUBufferUsage_Vertex = 32,
    WGPUBufferUsage_Uniform = 64,
    WGPUBufferUsage_Storage = 128,
    WGPUBufferUsage_Indirect = 256,
    WGPUBufferUsage_QueryResolve = 512,
};

typedef WGPUFlags WGPUTextureUsageFlags;
// The copy bits differ from the buffer ones: CopySrc is 1 here and 4 for buffers. Both masks are
// the same integer type, so the compiler accepts a mix-up; the texture's CopySrc given to a buffer
// would mean MapRead.
enum {
    WGPUTextureUsage_None = 0,
    WGPUTextureUsage_CopySrc = 1,
    WGPUTextureUsage_CopyDst = 2,
    WGPUTextureUsage_TextureBinding = 4,
    WGPUTextureUsage_StorageBinding = 8,
    WGPUTextureUsage_RenderAttachment = 16,
};

typedef WGPUFlags WGPUMapModeFlags;
// A request names one direction, Read or Write, and the buffer must have been created with the
// matching MapRead or MapWrite usage.
enum { WGPUMapMode_None = 0, WGPUMapMode_Read = 1, WGPUMapMode_Write = 2 };

typedef WGPUFlags WGPUColorWriteMaskFlags;
// All is 1 + 2 + 4 + 8 = 15. Because None is 0, a color target cleared with zeros writes no
// channel, so writeMask has to be set for anything to appear.
enum {
    WGPUColorWriteMask_None = 0,
    WGPUColorWriteMask_Red = 1,
    WGPUColorWriteMask_Green = 2,
    WGPUColorWriteMask_Blue = 4,
    WGPUColorWriteMask_Alpha = 8,
    WGPUColorWriteMask_All = 15,
};

typedef WGPUFlags WGPUShaderStageFlags;
// Gives the stages that can see a binding and may combine several: Vertex | Fragment is 3.
enum {
    WGPUShaderStage_None = 0,
    WGPUShaderStage_Vertex = 1,
    WGPUShaderStage_Fragment = 2,
    WGPUShaderStage_Compute = 4
};

// ---- Callbacks ------------------------------------------------------------------------------

typedef void (*WGPUErrorCallback)(WGPUErrorType type, char const* message, void* userdata);
// Device loss has a callback of its own, apart from the error callback; userdata is the pointer
// given at registration, handed back.
typedef void (*WGPUDeviceLostCallback)(WGPUDeviceLostReason reason, char const* message, void* userdata);
// The callback is not told which buffer was mapped, so userdata has to lead to it when several
// mappings are under way.
typedef void (*WGPUBufferMapCallback)(WGPUBufferMapAsyncStatus status, void* userdata);
typedef void (*WGPUQueueWorkDoneCallback)(WGPUQueueWorkDoneStatus status, void* userdata);
typedef void (*WGPUCompilationInfoCallback)(WGPUCompilationInfoRequestStatus status,
                                            struct WGPUCompilationInfo const* compilationInfo, void* userdata);
// On success the receiver takes over the adapter handle and must release it in the end. Look at
// status before using the handle.
typedef void (*WGPURequestAdapterCallback)(WGPURequestAdapterStatus status, WGPUAdapter adapter, char const* message,
                                           void* userdata);
typedef void (*WGPURequestDeviceCallback)(WGPURequestDeviceStatus status, WGPUDevice device, char const* message,
                                          void* userdata);

// ---- Structures -----------------------------------------------------------------------------

typedef struct WGPUChainedStruct {
    // Extensions form a linked list. A reader checks sType, then casts the header's address to the
    // full struct, which works only because the header is that struct's first member.
    struct WGPUChainedStruct const* next;
    WGPUSType sType;
} WGPUChainedStruct;

typedef struct WGPUChainedStructOut {
    // Not const, because the callee fills in the structs of this chain. This is the one difference
    // from WGPUChainedStruct, and it keeps input and output chains from being mixed without a
    // cast.
    struct WGPUChainedStructOut* next;
    WGPUSType sType;
} WGPUChainedStructOut;

typedef struct WGPUInstanceDescriptor {
    WGPUChainedStruct const* nextInChain;
} WGPUInstanceDescriptor;

typedef struct WGPURequestAdapterOptions {
    WGPUChainedStruct const* nextInChain;
    // Null puts no condition on the adapter; otherwise the adapter must be able to present to this
    // surface.
    WGPUSurface compatibleSurface;
    WGPUPowerPreference powerPreference;
    WGPUBackendType backendType;
    WGPUBool forceFallbackAdapter;
} WGPURequestAdapterOptions;

typedef struct WGPUAdapterProperties {
    // Read by the callee even though the struct is an output, so set it to null or to a valid
    // chain before calling wgpuAdapterGetProperties. Left uninitialised, it would be followed as a
    // pointer.
    WGPUChainedStructOut* nextInChain;
    uint32_t vendorID;
    char const* vendorName;
    char const* architecture;
    uint32_t deviceID;
    char const* name;
    char const* driverDescription;
    WGPUAdapterType adapterType;
    WGPUBackendType backendType;
    WGPUBool compatibilityMode;
} WGPUAdapterProperties;

// Chained into WGPUAdapterProperties; filled with the preference the adapter was requested with.
typedef struct WGPUAdapterPropertiesPowerPreference {
    // Must stay the first member. The caller sets chain.sType to
    // WGPUSType_AdapterPropertiesPowerPreference before the call, since that tag is how the struct
    // is recognised.
    WGPUChainedStructOut chain;
    WGPUPowerPreference powerPreference;
} WGPUAdapterPropertiesPowerPreference;

// Carries much the same facts as WGPUAdapterProperties in another order: backendType comes before
// adapterType here, and the numeric IDs are last. Positional initialisers cannot be carried over
// from one to the other.
typedef struct WGPUAdapterInfo {
    WGPUChainedStructOut* nextInChain;
    char const* vendor;
    char const* architecture;
    char const* device;
    char const* description;
    WGPUBackendType backendType;
    WGPUAdapterType adapterType;
    uint32_t vendorID;
    uint32_t deviceID;
} WGPUAdapterInfo;

// For the "max" members a larger number is the better limit; the two "min" alignment members run
// the other way. Code that compares or merges limits must treat the two groups differently.
typedef struct WGPULimits {
    uint32_t maxTextureDimension1D;
    uint32_t maxTextureDimension2D;
    uint32_t maxTextureDimension3D;
    uint32_t maxTextureArrayLayers;
    uint32_t maxBindGroups;
    uint32_t maxBindGroupsPlusVertexBuffers;
    uint32_t maxBindingsPerBindGroup;
    uint32_t maxDynamicUniformBuffersPerPipelineLayout;
    uint32_t maxDynamicStorageBuffersPerPipelineLayout;
    uint32_t maxSampledTexturesPerShaderStage;
    uint32_t maxSamplersPerShaderStage;
    uint32_t maxStorageBuffersPerShaderStage;
    uint32_t maxStorageTexturesPerShaderStage;
    uint32_t maxUniformBuffersPerShaderStage;
    uint64_t maxUniformBufferBindingSize;
    uint64_t maxStorageBufferBindingSize;
    // Offsets of uniform bindings must be multiples of this power of two. With an alignment of
    // 256, a block of 80 bytes still takes 256 bytes per slot, so the slots start at 0, 256, 512.
    // Asking for a smaller value is the stricter demand.
    uint32_t minUniformBufferOffsetAlignment;
    uint32_t minStorageBufferOffsetAlignment;
    uint32_t maxVertexBuffers;
    uint64_t maxBufferSize;
    uint32_t maxVertexAttributes;
    uint32_t maxVertexBufferArrayStride;
    uint32_t maxInterStageShaderComponents;
    uint32_t maxInterStageShaderVariables;
    uint32_t maxColorAttachments;
    uint32_t maxColorAttachmentBytesPerSample;
    uint32_t maxComputeWorkgroupStorageSize;
    uint32_t maxComputeInvocationsPerWorkgroup;
    uint32_t maxComputeWorkgroupSizeX;
    uint32_t maxComputeWorkgroupSizeY;
    uint32_t maxComputeWorkgroupSizeZ;
    uint32_t maxComputeWorkgroupsPerDimension;
} WGPULimits;

typedef struct WGPUSupportedLimits {
    WGPUChainedStructOut* nextInChain;
    WGPULimits limits;
} WGPUSupportedLimits;

// Differs from WGPUSupportedLimits only in the chain pointer's type. To ask for what an adapter
// reported, copy the inner limits member instead of casting the whole struct.
typedef struct WGPURequiredLimits {
    WGPUChainedStruct const* nextInChain;
    WGPULimits limits;
} WGPURequiredLimits;

typedef struct WGPUQueueDescriptor {
    WGPUChainedStruct const* nextInChain;
    char const* label;
} WGPUQueueDescriptor;

typedef struct WGPUDeviceDescriptor {
    WGPUChainedStruct const* nextInChain;
    char const* label;
    size_t requiredFeatureCount;
    WGPUFeatureName const* requiredFeatures;
    // Null asks for WebGPU's default limits, even on an adapter that supports more; higher limits
    // have to be requested here.
    WGPURequiredLimits const* requiredLimits;
    // Held by value, so there is no null form; clearing it with zeros gives a queue without a
    // chain or label.
    WGPUQueueDescriptor defaultQueue;
    WGPUDeviceLostCallback deviceLostCallback;
    void* deviceLostUserdata;
} WGPUDeviceDescriptor;

typedef struct WGPUBufferDescriptor {
    WGPUChainedStruct const* nextInChain;
    char const* label;
    WGPUBufferUsageFlags usage;
    uint64_t size;
    // Gives the buffer to the caller already mapped for writing, without any map usage bit, which
    // suits an initial upload. WebGPU requires the size to be a multiple of 4 in this case, and
    // the buffer must be unmapped before a submit uses it.
    WGPUBool mappedAtCreation;
} WGPUBufferDescriptor;

typedef struct WGPUExtent3D {
    uint32_t width;
    uint32_t height;
    // Depth slices for a 3D texture and array layers for a 2D one. Mip levels halve the first but
    // not the second: level 1 of a 16 x 16 x 8 volume is 8 x 8 x 4, while a 16 x 16 texture with 8
    // layers still has 8. A flat copy needs 1 here, as 0 makes it empty.
    uint32_t depthOrArrayLayers;
} WGPUExtent3D;

typedef struct WGPUOrigin3D {
    uint32_t x;
    uint32_t y;
    uint32_t z;
} WGPUOrigin3D;

typedef struct WGPUTextureDescriptor {
    WGPUChainedStruct const* nextInChain;
    char const* label;
    WGPUTextureUsageFlags usage;
    WGPUTextureDimension dimension;
    WGPUExtent3D size;
    WGPUTextureFormat format;
    // Counts the base level, so 1 means no smaller levels. A full chain halves the largest side
    // down to 1: for 256 x 64 that is 256, 128 and so on to 1, which makes 9 levels.
    uint32_t mipLevelCount;
    uint32_t sampleCount;
    // Other formats that views of this texture may use. WebGPU allows them to differ from the
    // texture's own format only in being sRGB or not.
    size_t viewFormatCount;
    WGPUTextureFormat const* viewFormats;
} WGPUTextureDescriptor;

typedef struct WGPUTextureViewDescriptor {
    WGPUChainedStruct const* nextInChain;
    char const* label;
    // Undefined takes the format from the texture. The dimension works alike, but when it is
    // derived, a 2D texture with more than one layer gives a 2DArray view.
    WGPUTextureFormat format;
    WGPUTextureViewDimension dimension;
    uint32_t baseMipLevel;
    uint32_t mipLevelCount;
    uint32_t baseArrayLayer;
    uint32_t arrayLayerCount;
    WGPUTextureAspect aspect;
} WGPUTextureViewDescriptor;

typedef struct WGPUSamplerDescriptor {
    WGPUChainedStruct const* nextInChain;
    char const* label;
    WGPUAddressMode addressModeU;
    WGPUAddressMode addressModeV;
    WGPUAddressMode addressModeW;
    WGPUFilterMode magFilter;
    WGPUFilterMode minFilter;
    WGPUMipmapFilterMode mipmapFilter;
    float lodMinClamp;
    // Zero is a real clamp: with both clamps at 0, sampling stays on the view's first level. A
    // cleared descriptor therefore switches mipmapping off unless this is raised.
    float lodMaxClamp;
    WGPUCompareFunction compare;
    // Must be at least 1, so a cleared descriptor is not valid as it stands. Values above 1
    // require the magnify, minify and mipmap filters all to be Linear.
    uint16_t maxAnisotropy;
} WGPUSamplerDescriptor;

typedef struct WGPUShaderModuleWGSLDescriptor {
    WGPUChainedStruct chain;
    // No length goes with the text, so it has to end with a null byte.
    char const* code;
} WGPUShaderModuleWGSLDescriptor;

typedef struct WGPUShaderModuleSPIRVDescriptor {
    WGPUChainedStruct chain;
    uint32_t codeSize;  // in 32-bit words
    uint32_t const* code;
} WGPUShaderModuleSPIRVDescriptor;

typedef struct WGPUShaderModuleDescriptor {
    // The shader source comes only through this chain, as a WGSL or SPIR-V struct; the descriptor
    // itself has no member for it.
    WGPUChainedStruct const* nextInChain;
    char const* label;
} WGPUShaderModuleDescriptor;

// One message of a shader module's compilation: lines and positions count from 1, in bytes of UTF-8.
typedef struct WGPUCompilationMessage {
    WGPUChainedStruct const* nextInChain;
    char const* message;
    WGPUCompilationMessageType type;
    uint64_t lineNum;
    uint64_t linePos;
    uint64_t offset;
    uint64_t length;
} WGPUCompilationMessage;

typedef struct WGPUCompilationInfo {
    WGPUChainedStruct const* nextInChain;
    size_t messageCount;
    // The receiver gets a pointer to the messages, not a copy of its own, so text needed after the
    // callback should be copied during it.
    WGPUCompilationMessage const* messages;
} WGPUCompilationInfo;

typedef struct WGPUBufferBindingLayout {
    WGPUChainedStruct const* nextInChain;
    WGPUBufferBindingType type;
    // When set, the offset comes in through the dynamicOffsets array of each SetBindGroup call, so
    // one bind group can serve many blocks of the same buffer.
    WGPUBool hasDynamicOffset;
    // Zero leaves the size unchecked when the bind group is created and moves that check to draw
    // or dispatch time; a nonzero value settles it early.
    uint64_t minBindingSize;
} WGPUBufferBindingLayout;

typedef struct WGPUSamplerBindingLayout {
    WGPUChainedStruct const* nextInChain;
    WGPUSamplerBindingType type;
} WGPUSamplerBindingLayout;

typedef struct WGPUTextureBindingLayout {
    WGPUChainedStruct const* nextInChain;
    WGPUTextureSampleType sampleType;
    WGPUTextureViewDimension viewDimension;
    WGPUBool multisampled;
} WGPUTextureBindingLayout;

typedef struct WGPUStorageTextureBindingLayout {
    WGPUChainedStruct const* nextInChain;
    WGPUStorageTextureAccess access;
    WGPUTextureFormat format;
    WGPUTextureViewDimension viewDimension;
} WGPUStorageTextureBindingLayout;

// One of the four sub-layouts says what the binding is, and the other three must stay at type,
// sampleType or access Undefined. As Undefined is 0 in all four, clear the entry first and then
// fill in just the one that applies.
typedef struct WGPUBindGroupLayoutEntry {
    WGPUChainedStruct const* nextInChain;
    uint32_t binding;
    WGPUShaderStageFlags visibility;
    WGPUBufferBindingLayout buffer;
    WGPUSamplerBindingLayout sampler;
    WGPUTextureBindingLayout texture;
    WGPUStorageTextureBindingLayout storageTexture;
} WGPUBindGroupLayoutEntry;

typedef struct WGPUBindGroupLayoutDescriptor {
    WGPUChainedStruct const* nextInChain;
    char const* label;
    size_t entryCount;
    WGPUBindGroupLayoutEntry const* entries;
} WGPUBindGroupLayoutDescriptor;

typedef struct WGPUPipelineLayoutDescriptor {
    WGPUChainedStruct const* nextInChain;
    char const* label;
    size_t bindGroupLayoutCount;
    // The index in this array is the group number used in the shader and in SetBindGroup, so
    // reordering the array changes which group each layout describes.
    WGPUBindGroupLayout const* bindGroupLayouts;
} WGPUPipelineLayoutDescriptor;

// One of buffer, sampler and textureView is set, matching the layout entry with the same binding
// number; offset and size matter only for buffers. Use WGPU_WHOLE_SIZE for the rest of the buffer,
// because a size of 0 is not a short form of it.
typedef struct WGPUBindGroupEntry {
    WGPUChainedStruct const* nextInChain;
    uint32_t binding;
    WGPUBuffer buffer;
    uint64_t offset;
    uint64_t size;
    WGPUSampler sampler;
    WGPUTextureView textureView;
} WGPUBindGroupEntry;

typedef struct WGPUBindGroupDescriptor {
    WGPUChainedStruct const* nextInChain;
    char const* label;
    WGPUBindGroupLayout layout;
    size_t entryCount;
    WGPUBindGroupEntry const* entries;
} WGPUBindGroupDescriptor;

typedef struct WGPUConstantEntry {
    WGPUChainedStruct const* nextInChain;
    char const* key;
    // A double covers the override types: it holds each 32-bit integer exactly, and the value is
    // converted to the constant's declared type when the pipeline is created.
    double value;
} WGPUConstantEntry;

typedef struct WGPUVertexAttribute {
    WGPUVertexFormat format;
    // Counted from the start of one vertex element, not from the start of the buffer.
    uint64_t offset;
    uint32_t shaderLocation;
} WGPUVertexAttribute;

typedef struct WGPUVertexBufferLayout {
    // The distance from one element to the next. A Float32x3 position at offset 0 and a Unorm8x4
    // color at offset 12 make a stride of 16, so vertex 3 begins at byte 48. A stride of 0 gives
    // the same data to every vertex.
    uint64_t arrayStride;
    WGPUVertexStepMode stepMode;
    size_t attributeCount;
    WGPUVertexAttribute const* attributes;
} WGPUVertexBufferLayout;

typedef struct WGPUVertexState {
    WGPUChainedStruct const* nextInChain;
    WGPUShaderModule module;
    char const* entryPoint;
    size_t constantCount;
    WGPUConstantEntry const* constants;
    size_t bufferCount;
    WGPUVertexBufferLayout const* buffers;
} WGPUVertexState;

typedef struct WGPUPrimitiveState {
    WGPUChainedStruct const* nextInChain;
    WGPUPrimitiveTopology topology;
    // Needed for indexed strips, since the restart value depends on the index width; leave it
    // Undefined for list topologies.
    WGPUIndexFormat stripIndexFormat;
    WGPUFrontFace frontFace;
    WGPUCullMode cullMode;
} WGPUPrimitiveState;

// One operation is chosen per sample: failOp when the stencil test fails, depthFailOp when it
// passes but the depth test does not, and passOp when both pass.
typedef struct WGPUStencilFaceState {
    WGPUCompareFunction compare;
    WGPUStencilOperation failOp;
    WGPUStencilOperation depthFailOp;
    WGPUStencilOperation passOp;
} WGPUStencilFaceState;

typedef struct WGPUDepthStencilState {
    WGPUChainedStruct const* nextInChain;
    WGPUTextureFormat format;
    WGPUBool depthWriteEnabled;
    WGPUCompareFunction depthCompare;
    WGPUStencilFaceState stencilFront;
    WGPUStencilFaceState stencilBack;
    // Applied to both the reference and the stored value before they are compared. At 0 both sides
    // become 0, so Equal passes everywhere and Less nowhere.
    uint32_t stencilReadMask;
    uint32_t stencilWriteMask;
    int32_t depthBias;
    float depthBiasSlopeScale;
    float depthBiasClamp;
} WGPUDepthStencilState;

typedef struct WGPUMultisampleState {
    WGPUChainedStruct const* nextInChain;
    uint32_t count;
    // A bit for each sample. Zero masks out all of them and nothing is drawn, so the usual "no
    // mask" value is 0xFFFFFFFF. The count likewise has to be at least 1.
    uint32_t mask;
    WGPUBool alphaToCoverageEnabled;
} WGPUMultisampleState;

typedef struct WGPUBlendComponent {
    WGPUBlendOperation operation;
    WGPUBlendFactor srcFactor;
    WGPUBlendFactor dstFactor;
} WGPUBlendComponent;

typedef struct WGPUBlendState {
    WGPUBlendComponent color;
    WGPUBlendComponent alpha;
} WGPUBlendState;

typedef struct WGPUColorTargetState {
    WGPUChainedStruct const* nextInChain;
    WGPUTextureFormat format;
    // Null means no blending: the shader's output replaces the stored color, still subject to
    // writeMask.
    WGPUBlendState const* blend;
    WGPUColorWriteMaskFlags writeMask;
} WGPUColorTargetState;

typedef struct WGPUFragmentState {
    WGPUChainedStruct const* nextInChain;
    WGPUShaderModule module;
    char const* entryPoint;
    size_t constantCount;
    WGPUConstantEntry const* constants;
    size_t targetCount;
    WGPUColorTargetState const* targets;
} WGPUFragmentState;

typedef struct WGPURenderPipelineDescriptor {
    WGPUChainedStruct const* nextInChain;
    char const* label;
    // Null derives the layout from the shaders, as for compute pipelines. Bind groups for such a
    // pipeline need the layouts returned by wgpuRenderPipelineGetBindGroupLayout.
    WGPUPipelineLayout layout;
    WGPUVertexState vertex;
    WGPUPrimitiveState primitive;
    WGPUDepthStencilState const* depthStencil;
    WGPUMultisampleState multisample;
    // Null makes a pipeline without a fragment stage, as used for passes that write only depth.
    WGPUFragmentState const* fragment;
} WGPURenderPipelineDescriptor;

typedef struct WGPUCommandEncoderDescriptor {
    WGPUChainedStruct const* nextInChain;
    char const* label;
} WGPUCommandEncoderDescriptor;

typedef struct WGPUCommandBufferDescriptor {
    WGPUChainedStruct const* nextInChain;
    char const* label;
} WGPUCommandBufferDescriptor;

// Doubles so that clear values for 32-bit integer formats are exact; a float could not hold
// 16777217.
typedef struct WGPUColor {
    double r;
    double g;
    double b;
    double a;
} WGPUColor;

typedef struct WGPURenderPassColorAttachment {
    WGPUChainedStruct const* nextInChain;
    WGPUTextureView view;
    // Picks the slice of a 3D view to draw into. For other views it must be
    // WGPU_DEPTH_SLICE_UNDEFINED, because 0 would name a slice.
    uint32_t depthSlice;
    WGPUTextureView resolveTarget;
    WGPULoadOp loadOp;
    WGPUStoreOp storeOp;
    WGPUColor clearValue;
} WGPURenderPassColorAttachment;

typedef struct WGPURenderPassDepthStencilAttachment {
    WGPUTextureView view;
    WGPULoadOp depthLoadOp;
    WGPUStoreOp depthStoreOp;
    float depthClearValue;
    // With a read-only aspect, the matching load and store operations must be Undefined. In
    // return, the pass may also bind the same texture for sampling.
    WGPUBool depthReadOnly;
    WGPULoadOp stencilLoadOp;
    WGPUStoreOp stencilStoreOp;
    uint32_t stencilClearValue;
    WGPUBool stencilReadOnly;
} WGPURenderPassDepthStencilAttachment;

typedef struct WGPURenderPassTimestampWrites {
    WGPUQuerySet querySet;
    uint32_t beginningOfPassWriteIndex;
    uint32_t endOfPassWriteIndex;
} WGPURenderPassTimestampWrites;

typedef struct WGPURenderPassDescriptor {
    WGPUChainedStruct const* nextInChain;
    char const* label;
    size_t colorAttachmentCount;
    WGPURenderPassColorAttachment const* colorAttachments;
    WGPURenderPassDepthStencilAttachment const* depthStencilAttachment;
    // Has to be given when the pass begins if it will use
    // wgpuRenderPassEncoderBeginOcclusionQuery, which takes only an index into this set.
    WGPUQuerySet occlusionQuerySet;
    WGPURenderPassTimestampWrites const* timestampWrites;
} WGPURenderPassDescriptor;

// Texel (x, y) of image z starts at offset + (z * rowsPerImage + y) * bytesPerRow + x * texel
// size. Copies between buffers and textures need bytesPerRow to be a multiple of 256: an RGBA8 row
// of 100 texels has 400 bytes and is padded to 512, so row 3 starts 1536 bytes in.
// wgpuQueueWriteTexture has no such rule and accepts 400.
typedef struct WGPUTextureDataLayout {
    WGPUChainedStruct const* nextInChain;
    uint64_t offset;
    uint32_t bytesPerRow;
    uint32_t rowsPerImage;
} WGPUTextureDataLayout;

typedef struct WGPUImageCopyBuffer {
    WGPUChainedStruct const* nextInChain;
    WGPUTextureDataLayout layout;
    WGPUBuffer buffer;
} WGPUImageCopyBuffer;

typedef struct WGPUImageCopyTexture {
    WGPUChainedStruct const* nextInChain;
    WGPUTexture texture;
    uint32_t mipLevel;
    WGPUOrigin3D origin;
    WGPUTextureAspect aspect;
} WGPUImageCopyTexture;

typedef struct WGPUSurfaceDescriptor {
    WGPUChainedStruct const* nextInChain;  // frames reach the caller through the present hook
    char const* label;
} WGPUSurfaceDescriptor;

typedef struct WGPUSwapChainDescriptor {
    WGPUChainedStruct const* nextInChain;
    char const* label;
    WGPUTextureUsageFlags usage;
    WGPUTextureFormat format;
    uint32_t width;
    uint32_t height;
    WGPUPresentMode presentMode;
} WGPUSwapChainDescriptor;

// ---- Entry points ---------------------------------------------------------------------------

WGPUInstance wgpuCreateInstance(WGPUInstanceDescriptor const* descriptor);
void wgpuInstanceRequestAdapter(WGPUInstance instance, WGPURequestAdapterOptions const* options,
                                WGPURequestAdapterCallback callback, void* userdata);
WGPUSurface wgpuInstanceCreateSurface(WGPUInstance instance, WGPUSurfaceDescriptor const* descriptor);
WGPUBool wgpuInstanceHasWGSLLanguageFeature(WGPUInstance instance, WGPUWGSLFeatureName feature);
void wgpuInstanceProcessEvents(WGPUInstance instance);

void wgpuAdapterGetProperties(WGPUAdapter adapter, WGPUAdapterProperties* properties);
// Takes the struct by value, so the caller's copy keeps its old string pointers afterwards. Call
// it once per filled struct and do not read those strings again. wgpuAdapterInfoFreeMembers has
// the same form.
void wgpuAdapterPropertiesFreeMembers(WGPUAdapterProperties value);
WGPUStatus wgpuAdapterGetInfo(WGPUAdapter adapter, WGPUAdapterInfo* info);
void wgpuAdapterInfoFreeMembers(WGPUAdapterInfo value);
// Meant to be called twice: with null to learn the count, then with an array of at least that many
// elements. The function takes no capacity, so a short array would be overrun.
size_t wgpuAdapterEnumerateFeatures(WGPUAdapter adapter, WGPUFeatureName* features);
WGPUBool wgpuAdapterHasFeature(WGPUAdapter adapter, WGPUFeatureName feature);
WGPUStatus wgpuAdapterGetLimits(WGPUAdapter adapter, WGPUSupportedLimits* limits);
void wgpuAdapterRequestDevice(WGPUAdapter adapter, WGPUDeviceDescriptor const* descriptor,
                              WGPURequestDeviceCallback callback, void* userdata);
// Returns the device directly, where wgpuAdapterRequestDevice gives it to a callback together with
// a status and a message.
WGPUDevice wgpuAdapterCreateDevice(WGPUAdapter adapter, WGPUDeviceDescriptor const* descriptor);

WGPUBindGroup wgpuDeviceCreateBindGroup(WGPUDevice device, WGPUBindGroupDescriptor const* descriptor);
WGPUBindGroupLayout wgpuDeviceCreateBindGroupLayout(WGPUDevice device, WGPUBindGroupLayoutDescriptor const* descriptor);
WGPUBuffer wgpuDeviceCreateBuffer(WGPUDevice device, WGPUBufferDescriptor const* descriptor);
WGPUCommandEncoder wgpuDeviceCreateCommandEncoder(WGPUDevice device, WGPUCommandEncoderDescriptor const* descriptor);
WGPUPipelineLayout wgpuDeviceCreatePipelineLayout(WGPUDevice device, WGPUPipelineLayoutDescriptor const* descriptor);
WGPURenderPipeline wgpuDeviceCreateRenderPipeline(WGPUDevice device, WGPURenderPipelineDescriptor const* descriptor);
WGPUSampler wgpuDeviceCreateSampler(WGPUDevice device, WGPUSamplerDescriptor const* descriptor);
WGPUShaderModule wgpuDeviceCreateShaderModule(WGPUDevice device, WGPUShaderModuleDescriptor const* descriptor);
// Calls back at once with every message of the module's compilation (none for a valid module).
void wgpuShaderModuleGetCompilationInfo(WGPUShaderModule shaderModule, WGPUCompilationInfoCallback callback,
                                        void* userdata);
WGPUSwapChain wgpuDeviceCreateSwapChain(WGPUDevice device, WGPUSurface surface,
                                        WGPUSwapChainDescriptor const* descriptor);
WGPUTexture wgpuDeviceCreateTexture(WGPUDevice device, WGPUTextureDescriptor const* descriptor);
// Ends the device's use at once, whatever its reference count. The handle still has to be
// released, since destroying an object and dropping a reference are separate steps.
void wgpuDeviceDestroy(WGPUDevice device);
size_t wgpuDeviceEnumerateFeatures(WGPUDevice device, WGPUFeatureName* features);
WGPUBool wgpuDeviceHasFeature(WGPUDevice device, WGPUFeatureName feature);
WGPUStatus wgpuDeviceGetLimits(WGPUDevice device, WGPUSupportedLimits* limits);
// The returned queue carries a reference for the caller, to be released like that of a created
// object.
WGPUQueue wgpuDeviceGetQueue(WGPUDevice device);
// WebGPU reports bad descriptors and commands here and not through return values, so set this
// early; the create functions have no status of their own.
void wgpuDeviceSetUncapturedErrorCallback(WGPUDevice device, WGPUErrorCallback callback, void* userdata);
void wgpuDeviceSetDeviceLostCallback(WGPUDevice device, WGPUDeviceLostCallback callback, void* userdata);
// Delivers finished buffer mappings and queue work-done notifications.
void wgpuDeviceTick(WGPUDevice device);

// The command buffers run in array order, and each can be submitted only once; repeating the work
// means recording it again.
void wgpuQueueSubmit(WGPUQueue queue, size_t commandCount, WGPUCommandBuffer const* commands);
// The data is taken during the call, so the caller may reuse its memory afterwards. The write
// takes effect before later submits, not between commands being recorded: two writes to one place
// before a single submit leave only the second visible to it. WebGPU wants bufferOffset and size
// to be multiples of 4.
void wgpuQueueWriteBuffer(WGPUQueue queue, WGPUBuffer buffer, uint64_t bufferOffset, void const* data, size_t size);
void wgpuQueueWriteTexture(WGPUQueue queue, WGPUImageCopyTexture const* destination, void const* data, size_t dataSize,
                           WGPUTextureDataLayout const* dataLayout, WGPUExtent3D const* writeSize);
void wgpuQueueOnSubmittedWorkDone(WGPUQueue queue, WGPUQueueWorkDoneCallback callback, void* userdata);

void wgpuBufferDestroy(WGPUBuffer buffer);
// The form to use for a buffer mapped with Read; wgpuBufferGetMappedRange is for ranges that will
// be written. Pointers from either one end with wgpuBufferUnmap.
void const* wgpuBufferGetConstMappedRange(WGPUBuffer buffer, size_t offset, size_t size);
void* wgpuBufferGetMappedRange(WGPUBuffer buffer, size_t offset, size_t size);
WGPUBufferMapState wgpuBufferGetMapState(WGPUBuffer buffer);
uint64_t wgpuBufferGetSize(WGPUBuffer buffer);
WGPUBufferUsageFlags wgpuBufferGetUsage(WGPUBuffer buffer);
// Mapping does not finish in this call: keep calling wgpuDeviceTick or wgpuInstanceProcessEvents
// until the callback has run, and only then ask for the range. WebGPU wants offset to be a
// multiple of 8 and size a multiple of 4.
void wgpuBufferMapAsync(WGPUBuffer buffer, WGPUMapModeFlags mode, size_t offset, size_t size,
                        WGPUBufferMapCallback callback, void* userdata);
void wgpuBufferUnmap(WGPUBuffer buffer);

WGPUTextureView wgpuTextureCreateView(WGPUTexture texture, WGPUTextureViewDescriptor const* descriptor);
void wgpuTextureDestroy(WGPUTexture texture);
uint32_t wgpuTextureGetDepthOrArrayLayers(WGPUTexture texture);
WGPUTextureDimension wgpuTextureGetDimension(WGPUTexture texture);
WGPUTextureFormat wgpuTextureGetFormat(WGPUTexture texture);
uint32_t wgpuTextureGetHeight(WGPUTexture texture);
uint32_t wgpuTextureGetMipLevelCount(WGPUTexture texture);
uint32_t wgpuTextureGetSampleCount(WGPUTexture texture);
WGPUTextureUsageFlags wgpuTextureGetUsage(WGPUTexture texture);
uint32_t wgpuTextureGetWidth(WGPUTexture texture);

WGPUBindGroupLayout wgpuRenderPipelineGetBindGroupLayout(WGPURenderPipeline pipeline, uint32_t groupIndex);

// While the pass is open the parent encoder is locked; end the pass before recording copies,
// starting another pass or finishing.
WGPURenderPassEncoder wgpuCommandEncoderBeginRenderPass(WGPUCommandEncoder encoder,
                                                        WGPURenderPassDescriptor const* descriptor);
void wgpuCommandEncoderClearBuffer(WGPUCommandEncoder encoder, WGPUBuffer buffer, uint64_t offset, uint64_t size);
void wgpuCommandEncoderCopyBufferToBuffer(WGPUCommandEncoder encoder, WGPUBuffer source, uint64_t sourceOffset,
                                          WGPUBuffer destination, uint64_t destinationOffset, uint64_t size);
void wgpuCommandEncoderCopyBufferToTexture(WGPUCommandEncoder encoder, WGPUImageCopyBuffer const* source,
                                           WGPUImageCopyTexture const* destination, WGPUExtent3D const* copySize);
void wgpuCommandEncoderCopyTextureToBuffer(WGPUCommandEncoder encoder, WGPUImageCopyTexture const* source,
                                           WGPUImageCopyBuffer const* destination, WGPUExtent3D const* copySize);
void wgpuCommandEncoderCopyTextureToTexture(WGPUCommandEncoder encoder, WGPUImageCopyTexture const* source,
                                            WGPUImageCopyTexture const* destination, WGPUExtent3D const* copySize);
// Turns the recording into a command buffer and uses up the encoder. Open passes and debug groups
// must be closed first.
WGPUCommandBuffer wgpuCommandEncoderFinish(WGPUCommandEncoder encoder, WGPUCommandBufferDescriptor const* descriptor);
void wgpuCommandEncoderInsertDebugMarker(WGPUCommandEncoder encoder, char const* markerLabel);
void wgpuCommandEncoderPopDebugGroup(WGPUCommandEncoder encoder);
void wgpuCommandEncoderPushDebugGroup(WGPUCommandEncoder encoder, char const* groupLabel);

void wgpuRenderPassEncoderDraw(WGPURenderPassEncoder pass, uint32_t vertexCount, uint32_t instanceCount,
                               uint32_t firstVertex, uint32_t firstInstance);
// baseVertex is signed and is added to each index after it is read: index 5 with a baseVertex of
// -2 fetches vertex 3.
void wgpuRenderPassEncoderDrawIndexed(WGPURenderPassEncoder pass, uint32_t indexCount, uint32_t instanceCount,
                                      uint32_t firstIndex, int32_t baseVertex, uint32_t firstInstance);
void wgpuRenderPassEncoderEnd(WGPURenderPassEncoder pass);
void wgpuRenderPassEncoderInsertDebugMarker(WGPURenderPassEncoder pass, char const* markerLabel);
void wgpuRenderPassEncoderPopDebugGroup(WGPURenderPassEncoder pass);
void wgpuRenderPassEncoderPushDebugGroup(WGPURenderPassEncoder pass, char const* groupLabel);
// dynamicOffsets holds one value for each dynamic buffer in the group, ordered by binding number
// and not by the order of the entries in the descriptor.
void wgpuRenderPassEncoderSetBindGroup(WGPURenderPassEncoder pass, uint32_t groupIndex, WGPUBindGroup group,
                                       size_t dynamicOffsetCount, uint32_t const* dynamicOffsets);
void wgpuRenderPassEncoderSetBlendConstant(WGPURenderPassEncoder pass, WGPUColor const* color);
void wgpuRenderPassEncoderSetIndexBuffer(WGPURenderPassEncoder pass, WGPUBuffer buffer, WGPUIndexFormat format,
                                         uint64_t offset, uint64_t size);
void wgpuRenderPassEncoderSetPipeline(WGPURenderPassEncoder pass, WGPURenderPipeline pipeline);
// Whole pixels, and the rectangle must lie inside the attachments. It cuts fragments off without
// moving the picture, whereas the viewport below scales and shifts it.
void wgpuRenderPassEncoderSetScissorRect(WGPURenderPassEncoder pass, uint32_t x, uint32_t y, uint32_t width,
                                         uint32_t height);
void wgpuRenderPassEncoderSetStencilReference(WGPURenderPassEncoder pass, uint32_t reference);
void wgpuRenderPassEncoderSetVertexBuffer(WGPURenderPassEncoder pass, uint32_t slot, WGPUBuffer buffer, uint64_t offset,
                                          uint64_t size);
void wgpuRenderPassEncoderSetViewport(WGPURenderPassEncoder pass, float x, float y, float width, float height,
                                      float minDepth, float maxDepth);

// ---- Compute, queries, bundles, indirect draws and futures ---------------------------------

typedef enum WGPUQueryType {
    WGPUQueryType_Occlusion = 1,
    WGPUQueryType_Timestamp = 2,
    WGPUQueryType_Force32 = 0x7FFFFFFF,
} WGPUQueryType;

// How a "2" callback may be delivered: only inside wgpuInstanceWaitAny, also inside
// wgpuInstanceProcessEvents / wgpuDeviceTick, or at any time on any thread.
typedef enum WGPUCallbackMode {
    WGPUCallbackMode_WaitAnyOnly = 1,
    WGPUCallbackMode_AllowProcessEvents = 2,
    WGPUCallbackMode_AllowSpontaneous = 3,
    WGPUCallbackMode_Force32 = 0x7FFFFFFF,
} WGPUCallbackMode;

typedef enum WGPUMapAsyncStatus {
    WGPUMapAsyncStatus_Success = 1,
    WGPUMapAsyncStatus_InstanceDropped = 2,
    WGPUMapAsyncStatus_Error = 3,
    WGPUMapAsyncStatus_Aborted = 4,
    WGPUMapAsyncStatus_Unknown = 5,
    WGPUMapAsyncStatus_Force32 = 0x7FFFFFFF,
} WGPUMapAsyncStatus;

typedef enum WGPUWaitStatus {
    WGPUWaitStatus_Success = 1,
    WGPUWaitStatus_TimedOut = 2,
    WGPUWaitStatus_UnsupportedTimeout = 3,
    WGPUWaitStatus_UnsupportedCount = 4,
    WGPUWaitStatus_UnsupportedMixedSources = 5,
    WGPUWaitStatus_Unknown = 6,
    WGPUWaitStatus_Force32 = 0x7FFFFFFF,
} WGPUWaitStatus;

// A pending operation started by a "2" function; id 0 is no future.
typedef struct WGPUFuture {
    uint64_t id;
} WGPUFuture;

// The future is input and completed is output. One wait can finish several entries, so check each
// flag after a successful return and not just the first.
typedef struct WGPUFutureWaitInfo {
    WGPUFuture future;
    WGPUBool completed;
} WGPUFutureWaitInfo;

typedef void (*WGPUBufferMapCallback2)(WGPUMapAsyncStatus status, char const* message, void* userdata1,
                                       void* userdata2);
// Passed by value to the "2" functions. It has two user pointers, so a callback can receive, for
// example, an object and a request without a helper struct to hold both.
typedef struct WGPUBufferMapCallbackInfo2 {
    WGPUChainedStruct const* nextInChain;
    WGPUCallbackMode mode;
    WGPUBufferMapCallback2 callback;
    void* userdata1;
    void* userdata2;
} WGPUBufferMapCallbackInfo2;

typedef void (*WGPUQueueWorkDoneCallback2)(WGPUQueueWorkDoneStatus status, void* userdata1, void* userdata2);
typedef struct WGPUQueueWorkDoneCallbackInfo2 {
    WGPUChainedStruct const* nextInChain;
    WGPUCallbackMode mode;
    WGPUQueueWorkDoneCallback2 callback;
    void* userdata1;
    void* userdata2;
} WGPUQueueWorkDoneCallbackInfo2;

typedef struct WGPUProgrammableStageDescriptor {
    WGPUChainedStruct const* nextInChain;
    WGPUShaderModule module;
    char const* entryPoint;  // null: the module's one compute entry point
    size_t constantCount;
    WGPUConstantEntry const* constants;
} WGPUProgrammableStageDescriptor;

typedef struct WGPUComputePipelineDescriptor {
    WGPUChainedStruct const* nextInChain;
    char const* label;
    WGPUPipelineLayout layout;  // null: derived from the shader ("auto")
    WGPUProgrammableStageDescriptor compute;
} WGPUComputePipelineDescriptor;

typedef struct WGPUComputePassTimestampWrites {
    WGPUQuerySet querySet;
    uint32_t beginningOfPassWriteIndex;
    uint32_t endOfPassWriteIndex;
} WGPUComputePassTimestampWrites;

typedef struct WGPUComputePassDescriptor {
    WGPUChainedStruct const* nextInChain;
    char const* label;
    WGPUComputePassTimestampWrites const* timestampWrites;
} WGPUComputePassDescriptor;

typedef struct WGPUQuerySetDescriptor {
    WGPUChainedStruct const* nextInChain;
    char const* label;
    WGPUQueryType type;
    uint32_t count;
} WGPUQuerySetDescriptor;

// The formats, sample count and read-only flags stand in for a pass that does not exist yet. They
// must match the pass that later executes the bundle.
typedef struct WGPURenderBundleEncoderDescriptor {
    WGPUChainedStruct const* nextInChain;
    char const* label;
    size_t colorFormatCount;
    WGPUTextureFormat const* colorFormats;
    WGPUTextureFormat depthStencilFormat;
    uint32_t sampleCount;
    WGPUBool depthReadOnly;
    WGPUBool stencilReadOnly;
} WGPURenderBundleEncoderDescriptor;

typedef struct WGPURenderBundleDescriptor {
    WGPUChainedStruct const* nextInChain;
    char const* label;
} WGPURenderBundleDescriptor;

WGPUComputePipeline wgpuDeviceCreateComputePipeline(WGPUDevice device, WGPUComputePipelineDescriptor const* descriptor);
WGPUBindGroupLayout wgpuComputePipelineGetBindGroupLayout(WGPUComputePipeline pipeline, uint32_t groupIndex);

WGPUComputePassEncoder wgpuCommandEncoderBeginComputePass(WGPUCommandEncoder encoder,
                                                          WGPUComputePassDescriptor const* descriptor);
void wgpuComputePassEncoderSetPipeline(WGPUComputePassEncoder pass, WGPUComputePipeline pipeline);
void wgpuComputePassEncoderSetBindGroup(WGPUComputePassEncoder pass, uint32_t groupIndex, WGPUBindGroup group,
                                        size_t dynamicOffsetCount, uint32_t const* dynamicOffsets);
// Counts workgroups, not invocations. For 1000 items and a workgroup size of 64, round up: (1000 +
// 63) / 64 = 16 groups, or 1024 invocations, so the shader has to skip the last 24.
void wgpuComputePassEncoderDispatchWorkgroups(WGPUComputePassEncoder pass, uint32_t workgroupCountX,
                                              uint32_t workgroupCountY, uint32_t workgroupCountZ);
// Reads three uint32_t counts, 12 bytes, from the buffer when the commands run, so earlier GPU
// work can decide them. The offset must be a multiple of 4 and the buffer needs Indirect usage.
void wgpuComputePassEncoderDispatchWorkgroupsIndirect(WGPUComputePassEncoder pass, WGPUBuffer indirectBuffer,
                                                      uint64_t indirectOffset);
void wgpuComputePassEncoderEnd(WGPUComputePassEncoder pass);
void wgpuComputePassEncoderInsertDebugMarker(WGPUComputePassEncoder pass, char const* markerLabel);
void wgpuComputePassEncoderPopDebugGroup(WGPUComputePassEncoder pass);
void wgpuComputePassEncoderPushDebugGroup(WGPUComputePassEncoder pass, char const* groupLabel);

WGPUQuerySet wgpuDeviceCreateQuerySet(WGPUDevice device, WGPUQuerySetDescriptor const* descriptor);
uint32_t wgpuQuerySetGetCount(WGPUQuerySet querySet);
WGPUQueryType wgpuQuerySetGetType(WGPUQuerySet querySet);
void wgpuQuerySetDestroy(WGPUQuerySet querySet);
// Writes one 64-bit value per query, so 4 queries fill 32 bytes. WebGPU requires destinationOffset
// to be a multiple of 256 and the buffer to have QueryResolve usage.
void wgpuCommandEncoderResolveQuerySet(WGPUCommandEncoder encoder, WGPUQuerySet querySet, uint32_t firstQuery,
                                       uint32_t queryCount, WGPUBuffer destination, uint64_t destinationOffset);
// Occlusion queries cannot nest: end one before beginning the next, and use each index only once
// within a pass.
void wgpuRenderPassEncoderBeginOcclusionQuery(WGPURenderPassEncoder pass, uint32_t queryIndex);
void wgpuRenderPassEncoderEndOcclusionQuery(WGPURenderPassEncoder pass);

// Reads four uint32_t values, 16 bytes, in the order of the wgpuRenderPassEncoderDraw arguments.
// The indexed form below reads five values, 20 bytes, with the signed baseVertex fourth.
void wgpuRenderPassEncoderDrawIndirect(WGPURenderPassEncoder pass, WGPUBuffer indirectBuffer, uint64_t indirectOffset);
void wgpuRenderPassEncoderDrawIndexedIndirect(WGPURenderPassEncoder pass, WGPUBuffer indirectBuffer,
                                              uint64_t indirectOffset);
// Clears the pass's pipeline, bind groups and vertex and index buffers when it is done, so set
// them again before any direct draw that follows.
void wgpuRenderPassEncoderExecuteBundles(WGPURenderPassEncoder pass, size_t bundleCount,
                                         WGPURenderBundle const* bundles);

WGPURenderBundleEncoder wgpuDeviceCreateRenderBundleEncoder(WGPUDevice device,
                                                            WGPURenderBundleEncoderDescriptor const* descriptor);
void wgpuRenderBundleEncoderDraw(WGPURenderBundleEncoder encoder, uint32_t vertexCount, uint32_t instanceCount,
                                 uint32_t firstVertex, uint32_t firstInstance);
void wgpuRenderBundleEncoderDrawIndexed(WGPURenderBundleEncoder encoder, uint32_t indexCount, uint32_t instanceCount,
                                        uint32_t firstIndex, int32_t baseVertex, uint32_t firstInstance);
void wgpuRenderBundleEncoderDrawIndirect(WGPURenderBundleEncoder encoder, WGPUBuffer indirectBuffer,
                                         uint64_t indirectOffset);
void wgpuRenderBundleEncoderDrawIndexedIndirect(WGPURenderBundleEncoder encoder, WGPUBuffer indirectBuffer,
                                                uint64_t indirectOffset);
WGPURenderBundle wgpuRenderBundleEncoderFinish(WGPURenderBundleEncoder encoder,
                                               WGPURenderBundleDescriptor const* descriptor);
void wgpuRenderBundleEncoderInsertDebugMarker(WGPURenderBundleEncoder encoder, char const* markerLabel);
void wgpuRenderBundleEncoderPopDebugGroup(WGPURenderBundleEncoder encoder);
void wgpuRenderBundleEncoderPushDebugGroup(WGPURenderBundleEncoder encoder, char const* groupLabel);
void wgpuRenderBundleEncoderSetBindGroup(WGPURenderBundleEncoder encoder, uint32_t groupIndex, WGPUBindGroup group,
                                         size_t dynamicOffsetCount, uint32_t const* dynamicOffsets);
void wgpuRenderBundleEncoderSetIndexBuffer(WGPURenderBundleEncoder encoder, WGPUBuffer buffer, WGPUIndexFormat format,
                                           uint64_t offset, uint64_t size);
void wgpuRenderBundleEncoderSetPipeline(WGPURenderBundleEncoder encoder, WGPURenderPipeline pipeline);
void wgpuRenderBundleEncoderSetVertexBuffer(WGPURenderBundleEncoder encoder, uint32_t slot, WGPUBuffer buffer,
                                            uint64_t offset, uint64_t size);

// The futures form of mapping and of submitted-work notices. Their callbacks run inside
// wgpuInstanceWaitAny (every mode), and also inside wgpuInstanceProcessEvents / wgpuDeviceTick
// unless the mode is wait-any only.
WGPUFuture wgpuBufferMapAsync2(WGPUBuffer buffer, WGPUMapModeFlags mode, size_t offset, size_t size,
                               WGPUBufferMapCallbackInfo2 callbackInfo);
// The callback info is passed by value, but the objects behind userdata1 and userdata2 must stay
// alive until the callback has run.
WGPUFuture wgpuQueueOnSubmittedWorkDone2(WGPUQueue queue, WGPUQueueWorkDoneCallbackInfo2 callbackInfo);
// Completes the futures that are done (their callbacks run here) and marks them; waits up to
// timeoutNS for one when none is done yet. Success when at least one completed.
WGPUWaitStatus wgpuInstanceWaitAny(WGPUInstance instance, size_t futureCount, WGPUFutureWaitInfo* futures,
                                   uint64_t timeoutNS);

// Returns the texture for the current frame; after wgpuSwapChainPresent, ask again instead of
// keeping the old one.
WGPUTexture wgpuSwapChainGetCurrentTexture(WGPUSwapChain swapChain);
WGPUTextureView wgpuSwapChainGetCurrentTextureView(WGPUSwapChain swapChain);
void wgpuSwapChainPresent(WGPUSwapChain swapChain);

// Reference counting and labels, one set per object kind.
#define WGPU_TW_OBJECT_FUNCTIONS(Type)           \
    void wgpu##Type##AddRef(WGPU##Type object);  \
    void wgpu##Type##Release(WGPU##Type object); \
    void wgpu##Type##SetLabel(WGPU##Type object, char const* label);
// Each line declares three functions: this one gives wgpuAdapterAddRef, wgpuAdapterRelease and
// wgpuAdapterSetLabel. The names are pasted together, so a text search for them finds nothing in
// this header. The list covers the 23 handle types declared at the top, and a new handle type
// needs a line here as well.
WGPU_TW_OBJECT_FUNCTIONS(Adapter)
WGPU_TW_OBJECT_FUNCTIONS(BindGroup)
WGPU_TW_OBJECT_FUNCTIONS(BindGroupLayout)
WGPU_TW_OBJECT_FUNCTIONS(Buffer)
WGPU_TW_OBJECT_FUNCTIONS(CommandBuffer)
WGPU_TW_OBJECT_FUNCTIONS(CommandEncoder)
WGPU_TW_OBJECT_FUNCTIONS(ComputePassEncoder)
WGPU_TW_OBJECT_FUNCTIONS(ComputePipeline)
WGPU_TW_OBJECT_FUNCTIONS(Device)
WGPU_TW_OBJECT_FUNCTIONS(Instance)
WGPU_TW_OBJECT_FUNCTIONS(PipelineLayout)
WGPU_TW_OBJECT_FUNCTIONS(QuerySet)
WGPU_TW_OBJECT_FUNCTIONS(Queue)
WGPU_TW_OBJECT_FUNCTIONS(RenderBundle)
WGPU_TW_OBJECT_FUNCTIONS(RenderBundleEncoder)
WGPU_TW_OBJECT_FUNCTIONS(RenderPassEncoder)
WGPU_TW_OBJECT_FUNCTIONS(RenderPipeline)
WGPU_TW_OBJECT_FUNCTIONS(Sampler)
WGPU_TW_OBJECT_FUNCTIONS(ShaderModule)
WGPU_TW_OBJECT_FUNCTIONS(Surface)
WGPU_TW_OBJECT_FUNCTIONS(SwapChain)
WGPU_TW_OBJECT_FUNCTIONS(Texture)
WGPU_TW_OBJECT_FUNCTIONS(TextureView)
#undef WGPU_TW_OBJECT_FUNCTIONS

#ifdef __cplusplus
}  // extern "C"
#endif
