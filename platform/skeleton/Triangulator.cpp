// Placeholder definitions; replaced by the real implementation.
#include "skeleton/SkeletonKit.h"

spTriangulator* spTriangulator_create() { return nullptr; }
void spTriangulator_dispose(spTriangulator*) {}
std::vector<unsigned short>* spTriangulator_triangulate(spTriangulator*, const float*, int) { return nullptr; }
std::vector<std::vector<float>>* spTriangulator_decompose(spTriangulator*, const float*, int, const std::vector<unsigned short>&) { return nullptr; }
