#include "data/DsGrid.h"

#include <string>

#include "base/Log.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/Heap.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"

namespace tw {

namespace {

// Sizes whose product would overflow or exhaust memory are refused rather than wrapped.
int64_t CellCountOf(int32_t width, int32_t height) {
    const int64_t count = width > 0 && height > 0 ? int64_t{width} * height : 0;
    if (count > kMaxDsGridCells) RaiseError("ds_grid is too large");
    return count;
}

void LogOutOfBounds(int32_t x, int32_t y, int32_t width, int32_t height) {
    log::GetLogger()->Log(4, "Grid index out of bounds writing [{},{}] - size is [{},{}]\n", x, y, width, height);
}

}  // namespace

CDS_Grid* CDS_Grid::Create(int32_t width, int32_t height) {
    CellCountOf(width, height);
    CDS_Grid* grid = new CDS_Grid();
    grid->SetSize(width, height);
    return grid;
}

void CDS_Grid::SetSize(int32_t width, int32_t height) {
    cells_.assign(static_cast<size_t>(CellCountOf(width, height)), BoxDouble(0));
    width_ = width;
    height_ = height;
}

void CDS_Grid::TraceChildren() {
    for (const twval& cell : cells_) GCMarkValue(cell);
}

void CDS_Grid::Resize(int32_t width, int32_t height) {
    std::vector<twval> resized(static_cast<size_t>(CellCountOf(width, height)), BoxDouble(0));
    for (int32_t y = 0; y < height && y < height_; ++y)
        for (int32_t x = 0; x < width && x < width_; ++x)
            resized[static_cast<size_t>(int64_t{y} * width + x)] = At(x, y);
    cells_.swap(resized);
    width_ = width;
    height_ = height;
}

void CDS_Grid::Store(int32_t x, int32_t y, const twval& value) {
    WriteBarrierValue(this, value);
    At(x, y) = value;
}

void CDS_Grid::Set(int32_t x, int32_t y, const twval& value) {
    if (!InBounds(x, y)) return LogOutOfBounds(x, y, width_, height_);
    Store(x, y, value);
}

twval CDS_Grid::Get(int32_t x, int32_t y) const {
    if (!InBounds(x, y)) {
        LogOutOfBounds(x, y, width_, height_);
        return kUndefined;
    }
    return cells_[static_cast<size_t>(int64_t{y} * width_ + x)];
}

void CDS_Grid::Destroy() {
    cells_.clear();
    cells_.shrink_to_fit();
    width_ = height_ = 0;
    destroyed = true;
}

CDS_Grid* ValueToDSGrid(const twval& value) {
    const uint16_t gridType = CDS_Grid::StaticTypeId();
    TaggedBase* native = nullptr;
    if (const VXObjectBase* object = ValueToObjectOrNull(value))
        native = NativeSlotObject(object->nativeSlot);
    else if (ValueIsLeafTag(value))
        native = ValueToLeafOrNull(value);
    return native && TypeIdIsA(native->typeId, gridType) ? static_cast<CDS_Grid*>(native) : nullptr;
}

CDS_Grid* ArgumentConverter<CDS_Grid*>::Convert(const twval& v) {
    CDS_Grid* grid = ValueToDSGrid(v);
    if (!grid) RaiseScriptError(kTypeError, "type error");
    if (grid->destroyed) RaiseError((std::string("Invalid reference to ") + TypeName(grid->typeId)).c_str());
    return grid;
}

}  // namespace tw
