// Placeholder definitions; replaced by the real implementation.
#include "skeleton/SkeletonKit.h"

void spIkConstraint_update(spIkConstraint*) {}
void spTransformConstraint_update(spTransformConstraint*) {}
void spPathConstraint_update(spPathConstraint*) {}
