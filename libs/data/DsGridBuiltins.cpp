// The ds_grid_ built-ins: single cells and whole grids, then rectangles and disks.
#include "data/DsBuiltins.h"
#include "data/DsGrid.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

using Extreme = CDS_Grid::Extreme;

// Sizes of 0 or below are accepted and give a grid without cells.
CDS_Grid* Impl_ds_grid_create(int32_t width, int32_t height) { return CDS_Grid::Create(width, height); }
// Grid arguments come through ArgumentConverter<CDS_Grid*>, which raises for a value that is no
// grid or a destroyed one, so these functions dereference them without a check. Destroying a grid
// twice therefore raises on the second call.
void Impl_ds_grid_destroy(CDS_Grid* grid) { grid->Destroy(); }
// The destination comes first and takes on the source's sizes, losing its own cells.
void Impl_ds_grid_copy(CDS_Grid* dest, CDS_Grid* src) { dest->CopyFrom(*src); }
void Impl_ds_grid_resize(CDS_Grid* grid, int32_t width, int32_t height) { grid->Resize(width, height); }
// Returns the size as it was given, so a grid created with width -3 reports -3 although it has no
// cells.
double Impl_ds_grid_width(CDS_Grid* grid) { return grid->Width(); }
double Impl_ds_grid_height(CDS_Grid* grid) { return grid->Height(); }
void Impl_ds_grid_clear(CDS_Grid* grid, twval value) { grid->Clear(value); }
// The operation is a template argument, so set, add and multiply share one body and each becomes a
// separate function that can be registered.
template <DsGridOp Op>
void Impl_ds_grid_cell(CDS_Grid* grid, int32_t x, int32_t y, twval value) {
    grid->OpCell(Op, x, y, value);
}
// A position outside the grid gives undefined and a log line, not an error.
twval Impl_ds_grid_get(CDS_Grid* grid, int32_t x, int32_t y) { return grid->Get(x, y); }
void Impl_ds_grid_shuffle(CDS_Grid* grid) { grid->Shuffle(); }
void Impl_ds_grid_sort(CDS_Grid* grid, int32_t column, bool ascending) { grid->Sort(column, ascending); }
// Write builds the text as a std::string, which is turned into a script string here.
VXString* Impl_ds_grid_write(CDS_Grid* grid) { return VXString::FromStdString(grid->Write()); }
// The text's own header tells its version, so legacy changes nothing once converted.
void Impl_ds_grid_read(CDS_Grid* grid, const char* str, Optional<bool>) { grid->Read(str); }

// The corners are clamped against the same grid that is then changed, since a Region is applied as
// it stands. On a 10 by 10 grid, corners (8, 8) and (2, 12) become columns 2 to 8 and rows 8 to 9.
template <DsGridOp Op>
void Impl_ds_grid_region(CDS_Grid* grid, int32_t x1, int32_t y1, int32_t x2, int32_t y2, twval value) {
    grid->OpRegion(Op, grid->ClampRegion(x1, y1, x2, y2), value);
}
// Centre and radius stay real numbers and are not clamped: cutting them to the grid would change
// the disk's shape. Cells outside the grid are left out during the visit instead.
template <DsGridOp Op>
void Impl_ds_grid_disk(CDS_Grid* grid, double x, double y, double r, twval value) {
    grid->OpDisk(Op, CDS_Grid::Disk{x, y, r}, value);
}
// The corners go in unclamped, because moving the first corner would shift the whole copy. With x1
// = -1 and xp = 0, source column 0 belongs in destination column 1; clamping x1 to 0 would put it
// in column 0.
template <DsGridOp Op>
void Impl_ds_grid_grid_region(CDS_Grid* dest, CDS_Grid* src, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t xp,
                              int32_t yp) {
    dest->OpGridRegion(Op, *src, x1, y1, x2, y2, xp, yp);
}

// Every cell goes through the real converter, so one value without a number makes the whole sum
// raise.
double Impl_ds_grid_get_sum(CDS_Grid* grid, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    return grid->RegionSum(grid->ClampRegion(x1, y1, x2, y2));
}
// Unlike the sum, this passes over cells that hold no real number, so it need not equal the sum
// divided by the number of cells.
double Impl_ds_grid_get_mean(CDS_Grid* grid, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    return grid->RegionMean(grid->ClampRegion(x1, y1, x2, y2));
}
// Which selects both the comparison and the built-in named in the mixed-kinds warning, so
// rectangles must use kMax or kMin and disks kDiskMax or kDiskMin.
template <Extreme Which>
twval Impl_ds_grid_region_extreme(CDS_Grid* grid, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    return grid->RegionExtreme(grid->ClampRegion(x1, y1, x2, y2), Which);
}
double Impl_ds_grid_get_disk_sum(CDS_Grid* grid, double x, double y, double r) {
    return grid->DiskSum(CDS_Grid::Disk{x, y, r});
}
double Impl_ds_grid_get_disk_mean(CDS_Grid* grid, double x, double y, double r) {
    return grid->DiskMean(CDS_Grid::Disk{x, y, r});
}
// A disk that covers no cell of the grid gives undefined.
template <Extreme Which>
twval Impl_ds_grid_disk_extreme(CDS_Grid* grid, double x, double y, double r) {
    return grid->DiskExtreme(CDS_Grid::Disk{x, y, r}, Which);
}

// The exists, x and y built-ins each run the search anew, so their answers belong together only
// while the grid and the arguments stay the same between calls.
bool Impl_ds_grid_value_exists(CDS_Grid* grid, int32_t x1, int32_t y1, int32_t x2, int32_t y2, twval value) {
    return grid->FindInRegion(grid->ClampRegion(x1, y1, x2, y2), value).Exists();
}
// Gives -1 when nothing matches. The search goes column by column, so with matches at (1, 5) and
// (2, 0) this returns 1 and ds_grid_value_y returns 5.
double Impl_ds_grid_value_x(CDS_Grid* grid, int32_t x1, int32_t y1, int32_t x2, int32_t y2, twval value) {
    return grid->FindInRegion(grid->ClampRegion(x1, y1, x2, y2), value).x;
}
double Impl_ds_grid_value_y(CDS_Grid* grid, int32_t x1, int32_t y1, int32_t x2, int32_t y2, twval value) {
    return grid->FindInRegion(grid->ClampRegion(x1, y1, x2, y2), value).y;
}
// Same search order as for rectangles, limited to the disk's cells.
bool Impl_ds_grid_value_disk_exists(CDS_Grid* grid, double x, double y, double r, twval value) {
    return grid->FindInDisk(CDS_Grid::Disk{x, y, r}, value).Exists();
}
// Returns the matching cell's own column, not its distance from the centre, or -1 when nothing
// matches.
double Impl_ds_grid_value_disk_x(CDS_Grid* grid, double x, double y, double r, twval value) {
    return grid->FindInDisk(CDS_Grid::Disk{x, y, r}, value).x;
}
double Impl_ds_grid_value_disk_y(CDS_Grid* grid, double x, double y, double r, twval value) {
    return grid->FindInDisk(CDS_Grid::Disk{x, y, r}, value).y;
}

// Short names for the template arguments in the registrations below.
constexpr DsGridOp kSet = DsGridOp::kSet;
constexpr DsGridOp kAdd = DsGridOp::kAdd;
constexpr DsGridOp kMul = DsGridOp::kMultiply;

}  // namespace

// Ties each script name to its function. The strings after the script name are the argument names,
// listed in the order of the function's parameters, so a change to a signature has to be repeated
// here.
void RegisterDsGridBuiltins() {
    constexpr BuiltinOptions kOptions{.attributes = 0};
    DefineBuiltin<Impl_ds_grid_create, "ds_grid_create", "width", "height">(kOptions);
    DefineBuiltin<Impl_ds_grid_destroy, "ds_grid_destroy", "grid">(kOptions);
    DefineBuiltin<Impl_ds_grid_copy, "ds_grid_copy", "dest", "src">(kOptions);
    DefineBuiltin<Impl_ds_grid_resize, "ds_grid_resize", "grid", "width", "height">(kOptions);
    DefineBuiltin<Impl_ds_grid_width, "ds_grid_width", "grid">(kOptions);
    DefineBuiltin<Impl_ds_grid_height, "ds_grid_height", "grid">(kOptions);
    DefineBuiltin<Impl_ds_grid_clear, "ds_grid_clear", "grid", "value">(kOptions);
    // The script name and the template argument must agree: both are written by hand, and a wrong
    // pairing would still compile because all three instances share one signature.
    DefineBuiltin<Impl_ds_grid_cell<kSet>, "ds_grid_set", "grid", "x", "y", "value">(kOptions);
    DefineBuiltin<Impl_ds_grid_cell<kAdd>, "ds_grid_add", "grid", "x", "y", "value">(kOptions);
    DefineBuiltin<Impl_ds_grid_cell<kMul>, "ds_grid_multiply", "grid", "x", "y", "value">(kOptions);
    DefineBuiltin<Impl_ds_grid_get, "ds_grid_get", "grid", "x", "y">(kOptions);
    DefineBuiltin<Impl_ds_grid_shuffle, "ds_grid_shuffle", "grid">(kOptions);
    DefineBuiltin<Impl_ds_grid_sort, "ds_grid_sort", "grid", "column", "ascending">(kOptions);
    DefineBuiltin<Impl_ds_grid_write, "ds_grid_write", "grid">(kOptions);
    // The only entry with options of its own: three names are listed but the length is 2, as
    // legacy is optional.
    DefineBuiltin<Impl_ds_grid_read, "ds_grid_read", "grid", "str", "legacy">({.attributes = 0, .length = 2});

    // The rectangle forms take four integer corners before the value, where the disk forms take
    // three real numbers.
    DefineBuiltin<Impl_ds_grid_region<kSet>, "ds_grid_set_region", "grid", "x1", "y1", "x2", "y2", "value">(kOptions);
    DefineBuiltin<Impl_ds_grid_region<kAdd>, "ds_grid_add_region", "grid", "x1", "y1", "x2", "y2", "value">(kOptions);
    DefineBuiltin<Impl_ds_grid_region<kMul>, "ds_grid_multiply_region", "grid", "x1", "y1", "x2", "y2", "value">(
        kOptions);
    DefineBuiltin<Impl_ds_grid_disk<kSet>, "ds_grid_set_disk", "grid", "x", "y", "r", "value">(kOptions);
    DefineBuiltin<Impl_ds_grid_disk<kAdd>, "ds_grid_add_disk", "grid", "x", "y", "r", "value">(kOptions);
    DefineBuiltin<Impl_ds_grid_disk<kMul>, "ds_grid_multiply_disk", "grid", "x", "y", "r", "value">(kOptions);
    // The destination is listed before the source, matching the template's parameters, and xp and
    // yp are positions in the destination.
    DefineBuiltin<Impl_ds_grid_grid_region<kSet>, "ds_grid_set_grid_region", "dest", "src", "x1", "y1", "x2", "y2",
                  "xp", "yp">(kOptions);
    DefineBuiltin<Impl_ds_grid_grid_region<kAdd>, "ds_grid_add_grid_region", "dest", "src", "x1", "y1", "x2", "y2",
                  "xp", "yp">(kOptions);
    DefineBuiltin<Impl_ds_grid_grid_region<kMul>, "ds_grid_multiply_grid_region", "dest", "src", "x1", "y1", "x2", "y2",
                  "xp", "yp">(kOptions);
    DefineBuiltin<Impl_ds_grid_get_sum, "ds_grid_get_sum", "grid", "x1", "y1", "x2", "y2">(kOptions);
    DefineBuiltin<Impl_ds_grid_region_extreme<Extreme::kMax>, "ds_grid_get_max", "grid", "x1", "y1", "x2", "y2">(
        kOptions);
    DefineBuiltin<Impl_ds_grid_region_extreme<Extreme::kMin>, "ds_grid_get_min", "grid", "x1", "y1", "x2", "y2">(
        kOptions);
    DefineBuiltin<Impl_ds_grid_get_mean, "ds_grid_get_mean", "grid", "x1", "y1", "x2", "y2">(kOptions);
    DefineBuiltin<Impl_ds_grid_get_disk_sum, "ds_grid_get_disk_sum", "grid", "x", "y", "r">(kOptions);
    // Uses the disk members of Extreme, so that a warning names this built-in and not
    // ds_grid_get_max.
    DefineBuiltin<Impl_ds_grid_disk_extreme<Extreme::kDiskMax>, "ds_grid_get_disk_max", "grid", "x", "y", "r">(
        kOptions);
    DefineBuiltin<Impl_ds_grid_disk_extreme<Extreme::kDiskMin>, "ds_grid_get_disk_min", "grid", "x", "y", "r">(
        kOptions);
    DefineBuiltin<Impl_ds_grid_get_disk_mean, "ds_grid_get_disk_mean", "grid", "x", "y", "r">(kOptions);
    // The value searched for comes last, after the area, in both the rectangle and the disk forms.
    DefineBuiltin<Impl_ds_grid_value_exists, "ds_grid_value_exists", "grid", "x1", "y1", "x2", "y2", "value">(kOptions);
    DefineBuiltin<Impl_ds_grid_value_x, "ds_grid_value_x", "grid", "x1", "y1", "x2", "y2", "value">(kOptions);
    DefineBuiltin<Impl_ds_grid_value_y, "ds_grid_value_y", "grid", "x1", "y1", "x2", "y2", "value">(kOptions);
    DefineBuiltin<Impl_ds_grid_value_disk_exists, "ds_grid_value_disk_exists", "grid", "x", "y", "r", "value">(
        kOptions);
    DefineBuiltin<Impl_ds_grid_value_disk_x, "ds_grid_value_disk_x", "grid", "x", "y", "r", "value">(kOptions);
    DefineBuiltin<Impl_ds_grid_value_disk_y, "ds_grid_value_disk_y", "grid", "x", "y", "r", "value">(kOptions);
}

}  // namespace tw
