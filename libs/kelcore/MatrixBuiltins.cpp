// The matrix built-ins: scripts build 4x4 matrices as arrays of 16 numbers, read and set the
// renderer's view, projection and world matrices, and keep the world matrix stack. Matrices hold
// single floats, so what comes back carries their rounding.
#include <cstdint>
#include <vector>

#include "base/StoredFloat.h"
#include "kelcore/ScriptArguments.h"
#include "modules/ModuleInits.h"
#include "render/Matrix.h"
#include "render/MatrixStack.h"
#include "render/RenderState.h"
#include "twvm/Array.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr uint64_t kMatrixElements = 16;

bool HoldsMatrix(VXArray* array) { return array->Length() == kMatrixElements; }

// Elements 0 to 15 read as floats; a missing element reads as undefined and raises.
Matrix4 ReadMatrix(VXArray* array) {
    Matrix4 m;
    for (uint64_t i = 0; i < kMatrixElements; i++) m.m[i] = ArgToFloat(array->Get(i));
    return m;
}

VXObjectBase* NewNumberArray(const float* values, int count) {
    return NewArrayFromDoubles(std::vector<double>(values, values + count), kArrayFillUndefined)->GetWrapper();
}

VXObjectBase* NewMatrixArray(const Matrix4& m) { return NewNumberArray(m.m, 16); }

float F(double d) { return NarrowToFloat(d); }

// Scripts reach the view, projection and world matrices; the derived ones are the renderer's.
void CheckMatrixType(int32_t type) {
    if (type < kMatrixView || type > kMatrixWorld) RaiseErrorF("Illegal matrix type");
}

// ---- the renderer's matrices ----

VXObjectBase* Impl_matrix_get(int32_t type) {
    CheckMatrixType(type);
    Matrix4 m;
    GetMatrix(type, m.m);
    return NewMatrixArray(m);
}

void Impl_matrix_set(int32_t type, ArrayArgument matrix) {
    CheckMatrixType(type);
    Matrix4 m;
    for (uint64_t i = 0; i < kMatrixElements; i++) m.m[i] = F(ArgToReal(matrix.array->Get(i)));
    SetMatrix(type, m.m);
}

// ---- building ----

VXObjectBase* Impl_matrix_build_identity() {
    Matrix4 m;
    Matrix_Identity(m);
    return NewMatrixArray(m);
}

// The angles turn the other way round from the library's.
VXObjectBase* Impl_matrix_build(double x, double y, double z, double xrot, double yrot, double zrot, double xscale,
                                double yscale, double zscale) {
    Matrix4 m;
    Matrix_Build(m, F(x), F(y), F(z), F(-xrot * kRadiansPerDegree), F(-yrot * kRadiansPerDegree),
                 F(-zrot * kRadiansPerDegree), F(xscale), F(yscale), F(zscale));
    return NewMatrixArray(m);
}

VXObjectBase* Impl_matrix_build_lookat(double x1, double y1, double z1, double x2, double y2, double z2, double x3,
                                       double y3, double z3) {
    Matrix4 m;
    Matrix_BuildLookAt(m, Float3{F(x1), F(y1), F(z1)}, Float3{F(x2), F(y2), F(z2)}, Float3{F(x3), F(y3), F(z3)});
    return NewMatrixArray(m);
}

VXObjectBase* Impl_matrix_build_projection_ortho(double w, double h, double zn, double zf) {
    Matrix4 m;
    Matrix_BuildOrtho(m, F(w), F(h), F(zn), F(zf));
    return NewMatrixArray(m);
}

// The zero tests look at the sizes the builder gets: a size too small for a float is a zero too.
VXObjectBase* Impl_matrix_build_projection_perspective(double w, double h, double n, double f) {
    const float width = F(w), height = F(h);
    if (width == 0.0f || height == 0.0f)
        RaiseErrorF("matrix_build_projection_perspective() - can't have width or height of zero");
    Matrix4 m;
    Matrix_BuildPerspective(m, width, height, F(n), F(f));
    return NewMatrixArray(m);
}

VXObjectBase* Impl_matrix_build_projection_perspective_fov(double fovY, double aspect, double n, double f) {
    const float fov = F(fovY * kRadiansPerDegree), ratio = F(aspect);
    if (fov == 0.0f || ratio == 0.0f)
        RaiseErrorF("matrix_build_projection_perspective_fov() - can't have fov or aspect of zero");
    Matrix4 m;
    Matrix_BuildPerspectiveFov(m, fov, ratio, F(n), F(f));
    return NewMatrixArray(m);
}

// ---- arithmetic ----

// The row vector (x, y, z, w) times the matrix; without w the translation row is added as it is and
// nothing is divided by the fourth component.
VXObjectBase* Impl_matrix_transform_vertex(ArrayArgument matrix, double x, double y, double z, Optional<double> w) {
    const Matrix4 m = ReadMatrix(matrix.array);
    const float px = F(x), py = F(y), pz = F(z);
    const float* r = m.m;
    float out[4];
    if (w.present) {
        const float pw = F(w.value);
        for (int j = 0; j < 4; j++) out[j] = ((px * r[j] + py * r[4 + j]) + pz * r[8 + j]) + pw * r[12 + j];
        return NewNumberArray(out, 4);
    }
    for (int j = 0; j < 3; j++) out[j] = ((px * r[j] + py * r[4 + j]) + pz * r[8 + j]) + r[12 + j];
    return NewNumberArray(out, 3);
}

VXObjectBase* Impl_matrix_multiply(ArrayArgument m1, ArrayArgument m2) {
    if (!HoldsMatrix(m1.array) || !HoldsMatrix(m2.array))
        RaiseErrorF("illegal matrix: multiplying matrices requires both arguments to be arrays of length 16");
    Matrix4 product = ReadMatrix(m1.array);
    const Matrix4 second = ReadMatrix(m2.array);
    Matrix_Multiply(product, second);
    return NewMatrixArray(product);
}

// ---- the world matrix stack ----

// Undefined pushes the top again; a matrix is pushed applied before the transforms below it.
void Impl_matrix_stack_push(twval val) {
    MatrixStack& stack = GetMatrixStack();
    if (stack.IsFull()) RaiseErrorF("matrix_stack_push() - stack is full");
    if (val == kUndefined) {
        stack.PushCopy();
        return;
    }
    VXArray* array = ValueAs<VXArray>(val);
    if (!array || !HoldsMatrix(array)) RaiseErrorF("matrix_stack_push() - matrix not valid");
    stack.Push(ReadMatrix(array));
}

void Impl_matrix_stack_pop() { GetMatrixStack().Pop(); }
void Impl_matrix_stack_clear() { GetMatrixStack().Clear(); }

void Impl_matrix_stack_set(ArrayArgument matrix) {
    if (!HoldsMatrix(matrix.array)) RaiseErrorF("matrix_stack_set() - Illegal matrix");
    GetMatrixStack().SetTop(ReadMatrix(matrix.array));
}

VXObjectBase* Impl_matrix_stack_top() { return NewMatrixArray(GetMatrixStack().Top()); }
bool Impl_matrix_stack_is_empty() { return GetMatrixStack().IsEmpty(); }

}  // namespace

void MatrixModuleInit() {
    DefineBuiltin<Impl_matrix_get, "matrix_get", "val">();
    DefineBuiltin<Impl_matrix_set, "matrix_set", "val1", "val2">();
    DefineBuiltin<Impl_matrix_build_identity, "matrix_build_identity">();
    DefineBuiltin<Impl_matrix_build, "matrix_build", "x", "y", "z", "xrot", "yrot", "zrot", "xscale", "yscale",
                  "zscale">();
    DefineBuiltin<Impl_matrix_build_lookat, "matrix_build_lookat", "x1", "y1", "z1", "x2", "y2", "z2", "x3", "y3",
                  "z3">();
    DefineBuiltin<Impl_matrix_build_projection_ortho, "matrix_build_projection_ortho", "w", "h", "zn", "zf">();
    DefineBuiltin<Impl_matrix_build_projection_perspective, "matrix_build_projection_perspective", "w", "h", "n",
                  "f">();
    DefineBuiltin<Impl_matrix_build_projection_perspective_fov, "matrix_build_projection_perspective_fov", "fovY",
                  "aspect", "n", "f">();
    DefineBuiltin<Impl_matrix_transform_vertex, "matrix_transform_vertex", "matrix", "x", "y", "z", "w">(
        {.length = 4});
    DefineBuiltin<Impl_matrix_multiply, "matrix_multiply", "m1", "m2">();
    DefineBuiltin<Impl_matrix_stack_push, "matrix_stack_push", "val">();
    DefineBuiltin<Impl_matrix_stack_pop, "matrix_stack_pop">();
    DefineBuiltin<Impl_matrix_stack_set, "matrix_stack_set", "m">();
    DefineBuiltin<Impl_matrix_stack_clear, "matrix_stack_clear">();
    DefineBuiltin<Impl_matrix_stack_top, "matrix_stack_top">();
    DefineBuiltin<Impl_matrix_stack_is_empty, "matrix_stack_is_empty">();
}

}  // namespace tw
