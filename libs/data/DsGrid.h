// The ds_grid data structure: a two-dimensional table of script values, cell (x, y) stored at
// x + y * width, every new cell holding the real 0. Scripts hold a grid by a native reference (or
// its wrapper object) and reach it through the ds_grid_ built-ins; the motion-planning grids copy
// their cells to and from it. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "twvm/OwnedData.h"
#include "twvm/Registration.h"
#include "twvm/Value.h"

namespace tw {

// The largest grid a script may make, as for motion-planning grids: 2^28 cells.
constexpr int64_t kMaxDsGridCells = int64_t{1} << 28;

class CDS_Grid : public TaggedInherit<CDS_Grid, OwnedData> {
public:
    // Every data structure kind carries this name, which the invalid-reference error shows.
    static constexpr const char* kTypeName = "RuntimeObject";

    // Width and height are kept as given; the grid has cells only when both are positive. Raises a
    // script error for more cells than a grid may hold.
    static CDS_Grid* Create(int32_t width, int32_t height);

    void TraceChildren() override;

    // Keeps the cells both sizes share; new cells hold the real 0. Raises like Create.
    void Resize(int32_t width, int32_t height);
    bool InBounds(int64_t x, int64_t y) const { return x >= 0 && x < width_ && y >= 0 && y < height_; }
    // Out of bounds: the out-of-bounds message is logged and nothing changes.
    void Set(int32_t x, int32_t y, const twval& value);
    // Out of bounds: the out-of-bounds message is logged and the result is undefined.
    twval Get(int32_t x, int32_t y) const;
    // In-bounds access for the engine (no checks, no message).
    twval& At(int32_t x, int32_t y) { return cells_[static_cast<size_t>(int64_t{y} * width_ + x)]; }
    void Store(int32_t x, int32_t y, const twval& value);
    // Frees the cells; width and height become 0 and the grid is destroyed for good.
    void Destroy();

    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    bool destroyed = false;

private:
    CDS_Grid() = default;
    void SetSize(int32_t width, int32_t height);

    std::vector<twval> cells_;
    int32_t width_ = 0;
    int32_t height_ = 0;
};

// The grid a value stands for (a native reference or its wrapper object), destroyed or not; null
// for any other value.
CDS_Grid* ValueToDSGrid(const twval& value);

template <>
struct ArgumentConverter<CDS_Grid*> {
    // TypeError "type error" for a value that is no grid; "Invalid reference to RuntimeObject" for
    // a destroyed one.
    static CDS_Grid* Convert(const twval& v);
};

}  // namespace tw
