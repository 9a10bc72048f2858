/*
 * Stores a grid of script values in one flat vector, row after row, and implements its lifetime,
 * single-cell updates, whole-grid operations, text form and conversion from script values. Sizes
 * are checked before storage is made, so a refused size leaves the grid as it was. Values coming
 * from outside pass the collector's write barrier before they are stored, while resize, shuffle
 * and sort only move values already held. Script arguments enter through the converter at the end,
 * which turns away destroyed grids.
 */
#include "data/DsGrid.h"

#include <cmath>
#include <string>
#include <utility>

#include "base/Log.h"
#include "base/Well512.h"
#include "data/DsMap.h"
#include "data/DsSort.h"
#include "data/DsText.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/Heap.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"

namespace tw {

namespace {

// Write emits this header only, while Read also accepts the legacy one; the header found decides
// how the values are decoded.
constexpr int32_t kGridHeader = 602;
constexpr int32_t kGridLegacyHeader = 601;

// Sizes whose product would overflow or exhaust memory are refused rather than wrapped.
int64_t CellCountOf(int32_t width, int32_t height) {
    // Widening comes before the product: 65536 by 65536 is 2^32, which would not fit 32 bits. The
    // sign test keeps two negative sizes from giving a positive count.
    const int64_t count = width > 0 && height > 0 ? int64_t{width} * height : 0;
    if (count > kMaxDsGridCells) RaiseError("ds_grid is too large");
    return count;
}

void LogOutOfBounds(int32_t x, int32_t y, int32_t width, int32_t height) {
    log::GetLogger()->Log(log::kInfo, "Grid index out of bounds writing [{},{}] - size is [{},{}]\n", x, y, width,
                          height);
}

// Replaces any NaN by one fixed NaN, so cell arithmetic stores the same value whichever NaN it
// produced.
twval BoxReal(double d) { return BoxDouble(std::isnan(d) ? std::nan("") : d); }

}  // namespace

CDS_Grid* CDS_Grid::Create(int32_t width, int32_t height) {
    // Checked before the allocation, so a size that raises leaves no object behind.
    CellCountOf(width, height);
    CDS_Grid* grid = new CDS_Grid();
    grid->SetSize(width, height);
    return grid;
}

void CDS_Grid::SetSize(int32_t width, int32_t height) {
    // The size fields are set only after this line, which may raise.
    cells_.assign(static_cast<size_t>(CellCountOf(width, height)), BoxDouble(0));
    width_ = width;
    height_ = height;
}

void CDS_Grid::TraceChildren() {
    // Keeps alive values that are reachable only through the grid.
    for (const twval& cell : cells_) GCMarkValue(cell);
}

void CDS_Grid::Resize(int32_t width, int32_t height) {
    std::vector<twval> resized(static_cast<size_t>(CellCountOf(width, height)), BoxDouble(0));
    // The new index is worked out by hand because At still uses the old width. Going from 3 by 2
    // to 2 by 3, cell (1, 1) moves from index 4 to index 3.
    for (int32_t y = 0; y < height && y < height_; ++y)
        for (int32_t x = 0; x < width && x < width_; ++x)
            resized[static_cast<size_t>(int64_t{y} * width + x)] = At(x, y);
    cells_.swap(resized);
    width_ = width;
    height_ = height;
}

// Makes no bounds check: the caller must pass a cell inside the grid, as Set and Read do.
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
    return At(x, y);
}

void CDS_Grid::ApplyOp(DsGridOp op, size_t index, const twval& value) {
    const twval cell = cells_[index];
    // Starting from the value itself covers kSet and also an add that mixes text and non-text: 5
    // plus "a" leaves "a".
    twval result = value;
    if (op == DsGridOp::kAdd) {
        const bool cellText = ValueIsString(cell);
        const bool valueText = ValueIsString(value);
        if (cellText && valueText)
            result = BoxLeaf(VXString::Concat(ArgToString(cell)->View(), ArgToString(value)->View()));
        else if (!cellText && !valueText)
            result = BoxReal(ArgToReal(cell) + ArgToReal(value));
    } else if (op == DsGridOp::kMultiply) {
        if (ValueIsString(cell) || ValueIsString(value)) return;
        result = BoxReal(ArgToReal(cell) * ArgToReal(value));
    }
    // Reached only once the conversions above have succeeded, so one that raises leaves the cell
    // unchanged.
    WriteBarrierValue(this, result);
    cells_[index] = result;
}

void CDS_Grid::OpCell(DsGridOp op, int32_t x, int32_t y, const twval& value) {
    if (!InBounds(x, y)) return LogOutOfBounds(x, y, width_, height_);
    ApplyOp(op, Index(x, y), value);
}

void CDS_Grid::Clear(const twval& value) {
    // One barrier is enough, as every cell receives this same value.
    WriteBarrierValue(this, value);
    for (twval& cell : cells_) cell = value;
}

void CDS_Grid::CopyFrom(const CDS_Grid& source) {
    if (&source == this) return;
    // The barrier must see each incoming value, since the vector assignment below bypasses Store.
    for (const twval& cell : source.cells_) WriteBarrierValue(this, cell);
    cells_ = source.cells_;
    width_ = source.width_;
    height_ = source.height_;
}

void CDS_Grid::Shuffle() {
    // Without cells a size may be 0 or negative, which is no range to draw from.
    if (cells_.empty()) return;
    const int64_t steps = 8 * static_cast<int64_t>(cells_.size());
    for (int64_t step = 0; step < steps; ++step) {
        // Four numbers are drawn at every step, even when both cells turn out the same. Changing
        // the order or number of draws changes the result for a given generator state.
        const int32_t x1 = static_cast<int32_t>(RandomIntBelow(width_));
        const int32_t x2 = static_cast<int32_t>(RandomIntBelow(width_));
        const int32_t y1 = static_cast<int32_t>(RandomIntBelow(height_));
        const int32_t y2 = static_cast<int32_t>(RandomIntBelow(height_));
        if (x1 != x2 || y1 != y2) std::swap(At(x1, y1), At(x2, y2));
    }
}

// The rows are ordered by their key cells through a sort that stays within the rows whatever the
// comparison answers (NaNs and numbers against unreadable strings make it no order at all).
void CDS_Grid::Sort(int32_t column, bool ascending) {
    if (column < 0 || column >= width_ || cells_.empty()) return;
    const int32_t direction = ascending ? 1 : -1;
    struct Row {
        twval key;
        int32_t index;
    };
    std::vector<Row> rows(static_cast<size_t>(height_));
    for (int32_t y = 0; y < height_; ++y) rows[static_cast<size_t>(y)] = Row{At(column, y), y};
    DsMergeSort(rows,
                [&](const Row& a, const Row& b) { return CompareValues(a.key, b.key, DsEpsilon, false) * direction; });
    // Rows are rewritten in place, so they are read from a copy. With keys 3, 1, 2 ascending, the
    // source rows are 1, 2, 0, and row 0 is overwritten before row 2 needs it.
    const std::vector<twval> old = cells_;
    for (int32_t y = 0; y < height_; ++y) {
        const int32_t from = rows[static_cast<size_t>(y)].index;
        for (int32_t x = 0; x < width_; ++x) At(x, y) = old[Index(x, from)];
    }
}

// The object itself stays, so script references to it still resolve; the flag is what makes the
// converter reject them.
void CDS_Grid::Destroy() {
    cells_.clear();
    cells_.shrink_to_fit();
    width_ = height_ = 0;
    destroyed = true;
}

std::string CDS_Grid::Write() const {
    DsTextWriter writer(kGridHeader);
    writer.Int32(width_);
    writer.Int32(height_);
    // Columns form the outer loop, unlike the storage order, and Read must match: a 2 by 2 grid is
    // written (0, 0), (0, 1), (1, 0), (1, 1).
    if (!cells_.empty())
        for (int32_t x = 0; x < width_; ++x)
            for (int32_t y = 0; y < height_; ++y) writer.Value(At(x, y));
    return writer.Hex();
}

bool CDS_Grid::Read(const char* text) {
    DsTextReader reader(text);
    DsValueMode mode;
    if (!DsModeForHeader(reader.Int32(), kGridHeader, kGridLegacyHeader, mode)) return false;
    const int32_t width = reader.Int32();
    const int32_t height = reader.Int32();
    // Computed here rather than by CellCountOf, which would raise: an oversized text must only
    // return false.
    const int64_t count = width > 0 && height > 0 ? int64_t{width} * height : 0;
    // Cells the text cannot hold would be undefined: a few are kept, as for the other kinds'
    // counts, but sizes far beyond the text are refused rather than filled.
    if (count > kMaxDsGridCells || (count > 0 && reader.Count(static_cast<int32_t>(count)) < count)) return false;
    // The first change to the grid; every refusal has already returned.
    SetSize(width, height);
    if (count > 0)
        for (int32_t x = 0; x < width; ++x)
            for (int32_t y = 0; y < height; ++y) Store(x, y, reader.Value(mode));
    return true;
}

// A wrapper object leads to the grid through its native slot, while a native reference is the
// candidate itself. The type test guards the cast, because other kinds of native object arrive by
// the same two paths.
CDS_Grid* ValueToDSGrid(const twval& value) {
    TaggedBase* native = nullptr;
    if (const VXObjectBase* object = ValueToObjectOrNull(value))
        native = NativeSlotObject(object->nativeSlot);
    else if (ValueIsLeafTag(value))
        native = ValueToLeafOrNull(value);
    return native && TypeIdIsA(native->typeId, CDS_Grid::StaticTypeId()) ? static_cast<CDS_Grid*>(native) : nullptr;
}

CDS_Grid* ArgumentConverter<CDS_Grid*>::Convert(const twval& v) {
    CDS_Grid* grid = ValueToDSGrid(v);
    if (!grid) RaiseScriptError(kTypeError, "type error");
    // Tested after the type, so a destroyed grid gets its own error rather than a type error.
    if (grid->destroyed) RaiseError((std::string("Invalid reference to ") + TypeName(grid->typeId)).c_str());
    return grid;
}

}  // namespace tw
