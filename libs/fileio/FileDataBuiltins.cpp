// zip_unzip, load_csv and game_save.
#include <memory>

#include "base/Log.h"
#include "data/DsGrid.h"
#include "fileio/CsvFile.h"
#include "fileio/FileModule.h"
#include "fileio/ZipExtract.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

double Impl_zip_unzip(const char* zipName, const char* destination) { return UnzipIntoSaveArea(zipName, destination); }

// A grid of the file's cells as strings, or -1 for a missing or empty file or one without rows.
twval Impl_load_csv(SelfArg, const char* fileName) {
    const std::unique_ptr<CsvText> csv = CsvText::Load(fileName);
    if (!csv || csv->Height() == 0) return BoxDouble(-1);
    // A grid too large to make is a failed load like the others, not a script error.
    if (int64_t{csv->Width()} * csv->Height() > kMaxDsGridCells) {
        log::Write(log::kError, "load_csv: {} has too many cells for a grid ({} x {})\n", fileName, csv->Width(),
                   csv->Height());
        return BoxDouble(-1);
    }
    CDS_Grid* grid = CDS_Grid::Create(csv->Width(), csv->Height());
    // No script code runs while the cells are filled, so nothing collects the new grid meanwhile.
    csv->ForEachCell(
        [grid](int32_t x, int32_t y, std::string_view cell) { grid->Store(x, y, BoxLeaf(VXString::FromView(cell))); });
    return BoxLeaf(grid);
}

}  // namespace

void RegisterFileDataBuiltins() {
    DefineBuiltin<Impl_zip_unzip, "zip_unzip", "zipFilename", "dest">();
    DefineBuiltin<Impl_load_csv, "load_csv", "filename">();
    // Saving the game state is not offered: the name is converted and nothing else happens.
    DefineBuiltin<NoOp<const char*>, "game_save", "filename">();
}

}  // namespace tw
