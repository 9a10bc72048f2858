// The motion-planning grid built-ins: making and destroying grids, blocking and clearing cells,
// blocking the cells under instances, shortest routes into paths, drawing, and the copies between
// grids and ds_grids. Grids are addressed by id; an invalid id is ignored except where a result or
// an error says otherwise.
#include "instances/Instance.h"
#include "instances/InstanceIterator.h"
#include "data/DsGrid.h"
#include "motionplan/MotionPlanningBuiltins.h"
#include "motionplan/Grid.h"
#include "paths/Path.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Registration.h"
#include "twvm/ThreadContext.h"

namespace tw {

namespace {

// A path argument, converted as the path built-ins convert theirs.
struct GridPathRef {
    // Held as an index and looked up only when the built-in runs, so a missing path raises the
    // built-in's own error there.
    int32_t index;
};

// An object or instance argument: an object, an instance, an object index or an instance id.
struct GridTargetArg {
    int32_t id;
};

}  // namespace

// The unnamed namespace is closed here and reopened below because a template can be specialised
// only in a namespace that encloses it. The wrapper type selects this conversion; a plain int32_t
// parameter would not.
template <>
struct ArgumentConverter<GridPathRef> {
    static GridPathRef Convert(const twval& v) { return GridPathRef{ToAssetIndex<CPathTW>(v)}; }
};

template <>
struct ArgumentConverter<GridTargetArg> {
    // The id is not checked for existence here; it goes on to the InstanceIterator of
    // mp_grid_add_instances.
    static GridTargetArg Convert(const twval& v) { return GridTargetArg{ValueToInstanceId(v)}; }
};

namespace {

constexpr int32_t kBlockedCell = -1;

double Impl_mp_grid_create(int32_t left, int32_t top, int32_t hcells, int32_t vcells, int32_t cellw,
                           int32_t cellh) {
    // The product is taken in 64 bits because 65536 by 65536 would wrap to 0 in 32 bits and pass.
    // 16384 by 16384 is exactly 2^28 cells and is allowed; one more column is refused. Counts
    // below 1 skip the test, since two negative counts would multiply to a large positive number
    // although such a grid has no cells.
    if (hcells > 0 && vcells > 0 && int64_t{hcells} * vcells > kMaxGridCells)
        RaiseError("mp_grid_create :: grid is too large");
    return MPGrid_Create(left, top, hcells, vcells, cellw, cellh);
}

void Impl_mp_grid_destroy(int32_t id) { MPGrid_Destroy(id); }

void Impl_mp_grid_clear_all(int32_t id) {
    if (CGrid* grid = FindGrid(id)) grid->ClearAll();
}

void Impl_mp_grid_clear_cell(int32_t id, int32_t i, int32_t j) {
    if (CGrid* grid = FindGrid(id)) grid->SetCell(i, j, 0);
}

void Impl_mp_grid_add_cell(int32_t id, int32_t i, int32_t j) {
    if (CGrid* grid = FindGrid(id)) grid->SetCell(i, j, kBlockedCell);
}

double Impl_mp_grid_get_cell(int32_t id, int32_t x, int32_t y) {
    const CGrid* grid = FindGrid(id);
    // An invalid id reads as -1, the same as a blocked cell or a cell outside the grid, so a
    // script cannot tell the three apart.
    return grid ? grid->GetCell(x, y) : kBlockedCell;
}

void Impl_mp_grid_clear_rectangle(int32_t id, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (CGrid* grid = FindGrid(id)) grid->FillRectangle(x1, y1, x2, y2, 0);
}

void Impl_mp_grid_add_rectangle(int32_t id, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (CGrid* grid = FindGrid(id)) grid->FillRectangle(x1, y1, x2, y2, kBlockedCell);
}

void Impl_mp_grid_add_instances(SelfArg self, int32_t id, GridTargetArg target, bool prec) {
    CGrid* grid = FindGrid(id);
    // Leaving here avoids walking the instances when there is no grid to mark.
    if (!grid) return;
    // A call may come without a self object; undefined then stands in for it, so that a null
    // pointer is not boxed.
    const twval selfValue = self.object ? BoxObject(self.object) : kUndefined;
    for (InstanceIterator it(target.id, selfValue, CurrentThread().other); CInstance* instance = it.Current();
         it.Next()) {
        // The target's inactive instances are passed over and leave the cells under them as they
        // were.
        if (instance->IsActive()) grid->AddInstance(instance, prec);
    }
}

bool Impl_mp_grid_path(int32_t id, GridPathRef ref, int32_t xs, int32_t ys, int32_t xg, int32_t yg, bool allowdiag) {
    CPathTW* path = FindPath(ref.index);
    // The path is tested before the grid, so a missing path raises an error even when the grid id
    // is invalid too. A missing grid alone only gives false.
    if (!path) RaiseError("asset not found");
    CGrid* grid = FindGrid(id);
    return grid && grid->FindPath(path, xs, ys, xg, yg, allowdiag);
}

void Impl_mp_grid_draw(int32_t id) {
    if (const CGrid* grid = FindGrid(id)) grid->Draw();
}

// Columns go with width and rows with height, so a grid of 4 columns and 3 rows matches a ds_grid
// 4 wide and 3 high, not one 3 wide and 4 high.
bool SizesMatch(const CGrid* grid, const CDS_Grid* ds) {
    return grid->columns == ds->Width() && grid->rows == ds->Height();
}

void Impl_mp_grid_to_ds_grid(int32_t mpGrid, CDS_Grid* dsGrid) {
    const CGrid* grid = FindGrid(mpGrid);
    // The lines below use the grid without another test, so they rely on this call not returning.
    if (!grid) RaiseErrorF("Invalid source or destination grid");
    if (!SizesMatch(grid, dsGrid)) RaiseErrorF("Error, grid sizes do not match (mp_grid_to_ds_grid) ");
    // Without this, a grid of no cells whose columns and rows still matched would fill the ds_grid
    // with the -1 that GetCell gives outside the grid.
    if (!grid->HasCells()) return;
    for (int32_t y = 0; y < grid->rows; ++y)
        for (int32_t x = 0; x < grid->columns; ++x) dsGrid->Store(x, y, BoxDouble(grid->GetCell(x, y)));
}

// Without a function a cell is free only for a real 0 of either sign. A function's result blocks
// the cell when the low 32 bits of its word are not zero.
void Impl_ds_grid_to_mp_grid(CDS_Grid* dsGrid, int32_t mpGrid, twval func) {
    CGrid* grid = FindGrid(mpGrid);
    if (!grid) RaiseErrorF("ds_grid_to_mp_grid :: Invalid source or destination grid");
    if (!SizesMatch(grid, dsGrid)) RaiseErrorF("ds_grid_to_mp_grid :: Error, grid sizes do not match");
    if (!grid->HasCells()) return;
    // This branch runs no script, so the grid and the ds_grid tested above stay valid for the
    // whole copy.
    if (func == kUndefined) {
        for (int32_t y = 0; y < grid->rows; ++y) {
            for (int32_t x = 0; x < grid->columns; ++x) {
                const twval value = dsGrid->At(x, y);
                // Both 0.0 and -0.0 compare equal to 0 and free the cell; 0.5, a NaN or a value
                // that is not a real blocks it.
                const bool zero = ValueIsDouble(value) && ValueDouble(value) == 0;
                grid->SetCell(x, y, zero ? 0 : kBlockedCell);
            }
        }
        return;
    }
    // These bounds stay right across the calls because the sizes are compared again after each
    // one, and a change raises an error before the next cell.
    const int32_t rows = grid->rows, columns = grid->columns;
    for (int32_t y = 0; y < rows; ++y) {
        for (int32_t x = 0; x < columns; ++x) {
            // Each value is read just before its own call, so a change the function makes to a
            // later ds_grid cell is seen when that cell's turn comes. The function receives the
            // value, the column and the row.
            twval argv[3] = {dsGrid->At(x, y), BoxInt32(x), BoxInt32(y)};
            const twval result = CallFromNative(kUndefined, func, 3, argv);
            // The function may have destroyed the grid, or destroyed or resized the ds_grid.
            if (FindGrid(mpGrid) != grid || dsGrid->destroyed)
                RaiseErrorF("ds_grid_to_mp_grid :: Invalid source or destination grid");
            // This comes after the lookup because the sizes may be read only once the grid is
            // known to be still in its slot. An error raised midway leaves the cells already
            // copied in place.
            if (!SizesMatch(grid, dsGrid)) RaiseErrorF("ds_grid_to_mp_grid :: Error, grid sizes do not match");
            grid->SetCell(x, y, static_cast<uint32_t>(result.bits) != 0 ? kBlockedCell : 0);
        }
    }
}

}  // namespace

// The names give the script's arguments in order. SelfArg has none because the script does not
// pass it: mp_grid_add_instances names three arguments for four parameters.
void MotionPlanningGridInit() {
    DefineBuiltin<Impl_mp_grid_create, "mp_grid_create", "left", "top", "hcells", "vcells", "cellw", "cellh">(
        {.attributes = 0});
    DefineBuiltin<Impl_mp_grid_destroy, "mp_grid_destroy", "id">({.attributes = 0});
    DefineBuiltin<Impl_mp_grid_clear_all, "mp_grid_clear_all", "id">({.attributes = 0});
    DefineBuiltin<Impl_mp_grid_clear_cell, "mp_grid_clear_cell", "id", "i", "j">({.attributes = 0});
    DefineBuiltin<Impl_mp_grid_add_cell, "mp_grid_add_cell", "id", "i", "j">({.attributes = 0});
    DefineBuiltin<Impl_mp_grid_get_cell, "mp_grid_get_cell", "id", "x", "y">({.attributes = 0});
    DefineBuiltin<Impl_mp_grid_clear_rectangle, "mp_grid_clear_rectangle", "id", "x1", "y1", "x2", "y2">(
        {.attributes = 0});
    DefineBuiltin<Impl_mp_grid_add_rectangle, "mp_grid_add_rectangle", "id", "x1", "y1", "x2", "y2">(
        {.attributes = 0});
    DefineBuiltin<Impl_mp_grid_add_instances, "mp_grid_add_instances", "ind", "objind", "prec">({.attributes = 0});
    DefineBuiltin<Impl_mp_grid_path, "mp_grid_path", "id", "ind", "xs", "ys", "xg", "yg", "allowdiag">(
        {.attributes = 0});
    DefineBuiltin<Impl_mp_grid_draw, "mp_grid_draw", "id">({.attributes = 0});
    DefineBuiltin<Impl_mp_grid_to_ds_grid, "mp_grid_to_ds_grid", "mpGrid", "dsGrid">({.attributes = 0});
    // This is the one grid built-in flagged as running scripts, because it calls func for the
    // cells it copies.
    DefineBuiltin<Impl_ds_grid_to_mp_grid, "ds_grid_to_mp_grid", "dsGrid", "mpGrid", "func">(
        {.attributes = 0, .runsScripts = true});
}

}  // namespace tw
