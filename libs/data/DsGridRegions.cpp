// The ds_grid operations over many cells: rectangles and disks of one grid, and a rectangle of one
// grid applied onto another. Rectangles and disks are visited column by column, rows ascending
// within a column.
#include <algorithm>
#include <cmath>

#include "base/Log.h"
#include "data/DsGrid.h"
#include "data/DsMap.h"
#include "twvm/Converters.h"

namespace tw {

namespace {

// Both ends of the region are inclusive. The visitor gets coordinates without a bounds check, so
// the region must already lie inside the grid, as ClampRegion makes it.
template <class Visit>
void ForEachInRegion(const CDS_Grid::Region& region, Visit&& visit) {
    if (region.Empty()) return;
    for (int32_t x = region.x0; x <= region.x1; ++x)
        for (int32_t y = region.y0; y <= region.y1; ++y) visit(x, y);
}

// The candidate range of a disk along one axis, cut to 0 .. size - 1 before it becomes an integer,
// so that centres and radii of any size stay in range; false when nothing is left.
bool DiskSpan(double centre, double r, int32_t size, int32_t& first, int32_t& last) {
    // With centre 2.5, radius 1 and size 4 the range is floor(1.5) = 1 to ceil(3.5) = 4, cut to 3.
    // It may hold cells outside the disk, which ForEachInDisk then drops by distance.
    const double lo = std::max(0.0, std::floor(centre - r));
    const double hi = std::min(static_cast<double>(size) - 1, std::ceil(centre + r));
    // A size of 0 makes hi -1, so an axis without cells ends here too, as does a disk wholly
    // beyond either edge.
    if (!(lo <= hi)) return false;
    first = static_cast<int32_t>(lo);
    last = static_cast<int32_t>(hi);
    return true;
}

// Names the built-in that the mixed-values warning of ExtremeSearch::Result is logged under.
const char* ExtremeName(CDS_Grid::Extreme which) {
    switch (which) {
        case CDS_Grid::Extreme::kMax: return "ds_grid_get_max";
        case CDS_Grid::Extreme::kMin: return "ds_grid_get_min";
        case CDS_Grid::Extreme::kDiskMax: return "ds_grid_get_disk_max";
        case CDS_Grid::Extreme::kDiskMin: return "ds_grid_get_disk_min";
    }
    return "";
}

// Gathers the best value of a visit and whether strings met other values on the way.
struct ExtremeSearch {
    CDS_Grid::Extreme which;
    twval best = kUndefined;
    bool any = false;
    bool mixed = false;

    void Visit(const twval& value) {
        if (!any) {
            any = true;
            best = value;
            return;
        }
        // Comparing with the best so far is enough to notice a mix: until the first change of
        // kind, best comes from values of one kind, so the value that changes it differs from
        // best.
        if (ValueIsString(best) != ValueIsString(value)) mixed = true;
        const int32_t order = CompareValues(best, value, DsEpsilon, false);
        const bool isMax = which == CDS_Grid::Extreme::kMax || which == CDS_Grid::Extreme::kDiskMax;
        // The test is strict, so of equal values the one visited first stays.
        if (isMax ? order < 0 : order > 0) best = value;
    }
    twval Result() const {
        // A visit without cells leaves best undefined, and that is the result. An undefined best
        // also keeps the warning quiet.
        if (best != kUndefined && mixed)
            log::GetLogger()->Log(log::kWarning, "{} called on grid with mix of strings and numerical values\n",
                                  ExtremeName(which));
        return best;
    }
};

// Adds up the cells that hold doubles and counts them, so other cells weigh neither on the sum nor
// on the divisor: 2, "a" and 4 give a sum of 6, a count of 2 and a mean of 3.
struct RealMean {
    double sum = 0;
    int64_t count = 0;

    void Visit(const twval& value) {
        if (!ValueIsDouble(value)) return;
        sum += ValueDouble(value);
        ++count;
    }
    // Without a counted cell the mean is 0 instead of a division by zero.
    double Mean() const { return count ? sum / static_cast<double>(count) : 0; }
};

}  // namespace

// Walks the square around the disk and visits the cells whose integer coordinates lie within the
// radius, edge included. Centre (2, 2) with radius 1 visits (1, 2), (2, 1), (2, 2), (2, 3) and (3,
// 2).
template <class Visit>
void CDS_Grid::ForEachInDisk(const Disk& disk, Visit&& visit) const {
    int32_t x0, x1, y0, y1;
    // The spans are cut to the grid, so the visitor's coordinates are valid cell coordinates.
    if (!DiskSpan(disk.x, disk.r, width_, x0, x1) || !DiskSpan(disk.y, disk.r, height_, y0, y1)) return;
    const double r2 = disk.r * disk.r;
    for (int32_t x = x0; x <= x1; ++x)
        for (int32_t y = y0; y <= y1; ++y) {
            const double dx = x - disk.x;
            const double dy = y - disk.y;
            // A NaN centre or radius gets past DiskSpan with the full axis, but this comparison is
            // then false, so no cell is visited.
            if (dx * dx + dy * dy <= r2) visit(x, y);
        }
}

// Takes the corners in any order and moves each into the grid. A rectangle wholly outside is not
// dropped but pressed onto the nearest edge: with width 5, columns 7 to 9 become column 4 alone.
CDS_Grid::Region CDS_Grid::ClampRegion(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const {
    // Without cells there is no edge to clamp to, so the result has its ends before its starts and
    // a walk over it visits nothing.
    if (cells_.empty()) return Region{0, 0, -1, -1};
    auto span = [](int32_t a, int32_t b, int32_t size, int32_t& first, int32_t& last) {
        first = std::min(std::max(0, std::min(a, b)), size - 1);
        last = std::min(std::max(0, std::max(a, b)), size - 1);
    };
    Region region{};
    span(x1, x2, width_, region.x0, region.x1);
    span(y1, y2, height_, region.y0, region.y1);
    return region;
}

void CDS_Grid::OpRegion(DsGridOp op, const Region& region, const twval& value) {
    ForEachInRegion(region, [&](int32_t x, int32_t y) { ApplyOp(op, Index(x, y), value); });
}

void CDS_Grid::OpDisk(DsGridOp op, const Disk& disk, const twval& value) {
    ForEachInDisk(disk, [&](int32_t x, int32_t y) { ApplyOp(op, Index(x, y), value); });
}

// Walking against the direction of the move reads every source cell of an overlapping copy before
// the destination writes over it.
void CDS_Grid::OpGridRegion(DsGridOp op, const CDS_Grid& source, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                            int32_t xp, int32_t yp) {
    // The source rectangle is cut to the source grid, not clamped onto its edge as in ClampRegion,
    // so one lying wholly outside copies nothing.
    const int64_t sx0 = std::max(0, std::min(x1, x2));
    const int64_t sy0 = std::max(0, std::min(y1, y2));
    const int64_t sx1 = std::min<int64_t>(std::max(x1, x2), int64_t{source.width_} - 1);
    const int64_t sy1 = std::min<int64_t>(std::max(y1, y2), int64_t{source.height_} - 1);
    if (sx1 < sx0 || sy1 < sy0 || !source.HasCells() || cells_.empty()) return;
    // The offsets count from the cut corner, so the first source cell that remains lands on (xp,
    // yp). They are 64-bit so that extreme script coordinates cannot overflow.
    const int64_t dx = int64_t{xp} - sx0;
    const int64_t dy = int64_t{yp} - sy0;
    // Copying columns 0 to 2 to xp = 1 in one grid goes 2, 1, 0: column 2 is read before column 1
    // is written over it.
    const bool backwardX = xp > sx0;
    const bool backwardY = yp > sy0;
    for (int64_t i = 0; i <= sx1 - sx0; ++i) {
        const int64_t sx = backwardX ? sx1 - i : sx0 + i;
        for (int64_t j = 0; j <= sy1 - sy0; ++j) {
            const int64_t sy = backwardY ? sy1 - j : sy0 + j;
            // Cells that would land outside this grid are skipped one by one, and the rest still
            // land in place.
            if (!InBounds(sx + dx, sy + dy)) continue;
            const twval value = source.At(static_cast<int32_t>(sx), static_cast<int32_t>(sy));
            ApplyOp(op, Index(static_cast<int32_t>(sx + dx), static_cast<int32_t>(sy + dy)), value);
        }
    }
}

// Puts each cell through ArgToReal, unlike DiskSum, which passes over cells that are not doubles.
double CDS_Grid::RegionSum(const Region& region) const {
    double sum = 0;
    ForEachInRegion(region, [&](int32_t x, int32_t y) { sum += ArgToReal(At(x, y)); });
    return sum;
}

double CDS_Grid::RegionMean(const Region& region) const {
    RealMean mean;
    ForEachInRegion(region, [&](int32_t x, int32_t y) { mean.Visit(At(x, y)); });
    return mean.Mean();
}

double CDS_Grid::DiskSum(const Disk& disk) const {
    RealMean mean;
    ForEachInDisk(disk, [&](int32_t x, int32_t y) { mean.Visit(At(x, y)); });
    return mean.sum;
}

double CDS_Grid::DiskMean(const Disk& disk) const {
    RealMean mean;
    ForEachInDisk(disk, [&](int32_t x, int32_t y) { mean.Visit(At(x, y)); });
    return mean.Mean();
}

twval CDS_Grid::RegionExtreme(const Region& region, Extreme which) const {
    ExtremeSearch search{which};
    ForEachInRegion(region, [&](int32_t x, int32_t y) { search.Visit(At(x, y)); });
    return search.Result();
}

twval CDS_Grid::DiskExtreme(const Disk& disk, Extreme which) const {
    ExtremeSearch search{which};
    ForEachInDisk(disk, [&](int32_t x, int32_t y) { search.Visit(At(x, y)); });
    return search.Result();
}

// Gives the match with the lowest column and, within it, the lowest row: of matches at (2, 0) and
// (1, 5) it is (1, 5). The walk cannot stop early, so Exists() keeps later matches from replacing
// the first.
CDS_Grid::Found CDS_Grid::FindInRegion(const Region& region, const twval& value) const {
    Found found;
    ForEachInRegion(region, [&](int32_t x, int32_t y) {
        if (!found.Exists() && CompareValues(At(x, y), value, DsEpsilon, false) == 0) found = Found{x, y};
    });
    return found;
}

CDS_Grid::Found CDS_Grid::FindInDisk(const Disk& disk, const twval& value) const {
    Found found;
    ForEachInDisk(disk, [&](int32_t x, int32_t y) {
        if (!found.Exists() && CompareValues(At(x, y), value, DsEpsilon, false) == 0) found = Found{x, y};
    });
    return found;
}

}  // namespace tw
