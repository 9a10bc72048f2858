// The ds_grid data structure: a two-dimensional table of script values, cell (x, y) stored at
// x + y * width, every new cell holding the real 0. Scripts hold a grid by a native reference (or
// its wrapper object) and reach it through the ds_grid_ built-ins; the motion-planning grids copy
// their cells to and from it. Main thread only.
//
// Width and height are kept as given, also when one is 0 or negative; the grid then has no cells.
// The number of cells is always the 64-bit product of two positive sizes, so a cell that passes
// the bounds test is inside the storage whatever the sizes are.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "twvm/OwnedData.h"
#include "twvm/Registration.h"
#include "twvm/Value.h"

namespace tw {

// The largest grid a script may make, as for motion-planning grids: 2^28 cells.
constexpr int64_t kMaxDsGridCells = int64_t{1} << 28;

// What a cell update does with the value it is given.
enum class DsGridOp : uint8_t {
    kSet,
    kAdd,       // strings join, a string meeting a non-string replaces the cell, else real sum
    kMultiply,  // a string on either side leaves the cell, else real product
};

class CDS_Grid : public TaggedInherit<CDS_Grid, OwnedData> {
public:
    // Every data structure kind carries this name, which the invalid-reference error shows.
    static constexpr const char* kTypeName = "RuntimeObject";

    // A rectangle of cells, columns x0 to x1 and rows y0 to y1 inclusive; empty when either range is.
    struct Region {
        int32_t x0, y0, x1, y1;
        bool Empty() const { return x1 < x0 || y1 < y0; }
    };
    // A disk: centre and radius in cell units, each cell tested at its integer (x, y).
    struct Disk {
        double x, y, r;
    };
    // The name a mixed-kinds warning of the extremes gives.
    enum class Extreme : uint8_t { kMax, kMin, kDiskMax, kDiskMin };
    // Where a value search found its cell; x and y are -1 when nothing matched.
    struct Found {
        int32_t x = -1;
        int32_t y = -1;
        bool Exists() const { return x >= 0; }
    };

    // Raises a script error for more cells than a grid may hold.
    static CDS_Grid* Create(int32_t width, int32_t height);

    void TraceChildren() override;

    // Keeps the cells both sizes share; new cells hold the real 0. Raises like Create.
    void Resize(int32_t width, int32_t height);
    bool InBounds(int64_t x, int64_t y) const { return x >= 0 && x < width_ && y >= 0 && y < height_; }
    // Out of bounds: the out-of-bounds message is logged and nothing changes.
    void Set(int32_t x, int32_t y, const twval& value);
    // Out of bounds: the out-of-bounds message is logged and the result is undefined.
    twval Get(int32_t x, int32_t y) const;
    // Out of bounds: the out-of-bounds message is logged and nothing changes. Add and multiply
    // raise the real converter's error for a value without a number, leaving the cell.
    void OpCell(DsGridOp op, int32_t x, int32_t y, const twval& value);
    // In-bounds access for the engine (no checks, no message).
    twval& At(int32_t x, int32_t y) { return cells_[Index(x, y)]; }
    const twval& At(int32_t x, int32_t y) const { return cells_[Index(x, y)]; }
    void Store(int32_t x, int32_t y, const twval& value);
    // Every cell takes the value.
    void Clear(const twval& value);
    // Takes the source's sizes and each of its values at the same (x, y); a grid copied onto
    // itself stays as it is.
    void CopyFrom(const CDS_Grid& source);
    // 8 * width * height swaps of two cells drawn from the script generator.
    void Shuffle();
    // Reorders whole rows by the values of one column; a column outside the grid changes nothing.
    void Sort(int32_t column, bool ascending);
    // Frees the cells; width and height become 0 and the grid is destroyed for good.
    void Destroy();

    // The rectangle between two corners given in any order, cut at the edges; one lying wholly
    // outside collapses onto the nearest border cells. Empty on a grid without cells.
    Region ClampRegion(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
    void OpRegion(DsGridOp op, const Region& region, const twval& value);
    void OpDisk(DsGridOp op, const Disk& disk, const twval& value);
    // Applies the source's rectangle from (x1, y1)-(x2, y2) onto this grid with its first corner
    // at (xp, yp), as if the whole source rectangle were read before any cell changes (the source
    // may be this grid). Pairs with a cell outside either grid are left out.
    void OpGridRegion(DsGridOp op, const CDS_Grid& source, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t xp,
                      int32_t yp);
    // Every cell of the region through the real converter, which raises for a value without one.
    double RegionSum(const Region& region) const;
    // The mean of the cells holding a real number (0 when none does).
    double RegionMean(const Region& region) const;
    double DiskSum(const Disk& disk) const;
    double DiskMean(const Disk& disk) const;
    // The largest or smallest value, the first visited among equals; undefined for no cell. A visit
    // that meets strings and other values logs a warning naming the built-in.
    twval RegionExtreme(const Region& region, Extreme which) const;
    twval DiskExtreme(const Disk& disk, Extreme which) const;
    // The first cell, column by column, equal to the value.
    Found FindInRegion(const Region& region, const twval& value) const;
    Found FindInDisk(const Disk& disk, const twval& value) const;

    // The text form: width, height and the cells column by column.
    std::string Write() const;
    // False, changing nothing, for a text of another kind or sizes whose cells the text could not
    // hold.
    bool Read(const char* text);

    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    bool HasCells() const { return !cells_.empty(); }
    bool destroyed = false;

private:
    CDS_Grid() = default;
    size_t Index(int32_t x, int32_t y) const { return static_cast<size_t>(int64_t{y} * width_ + x); }
    void SetSize(int32_t width, int32_t height);
    // The cell operation on the cell at `index`; the cell changes only once the result is known.
    void ApplyOp(DsGridOp op, size_t index, const twval& value);
    // Calls visit(x, y) for each cell of the disk inside the grid, columns first.
    template <class Visit>
    void ForEachInDisk(const Disk& disk, Visit&& visit) const;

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
