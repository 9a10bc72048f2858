// Comma-separated text split into rows and cells, as load_csv reads it: a run of carriage returns
// and line feeds ends one row (blank lines leave no row), the first row's fields give the width,
// fields may be quoted, two double quotes in a row give one, and fields past the width are dropped.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace tw {

class CsvText {
public:
    // The file from the save area, else from the bundle; null when it is in neither or empty.
    static std::unique_ptr<CsvText> Load(const char* name);

    // Works on its own copy of the text, which ends at its first zero byte.
    explicit CsvText(std::string_view text);

    int32_t Width() const { return width_; }
    // The number of rows; 0 when the text holds none.
    int32_t Height() const { return static_cast<int32_t>(rows_.size()); }

    // Gives every cell the text fills, row by row: column, row and the cell's text (valid for the
    // call only). Columns past the width are never given; a short row gives only its own cells.
    void ForEachCell(const std::function<void(int32_t x, int32_t y, std::string_view cell)>& visit) const;

private:
    std::vector<char> text_;    // line-end bytes overwritten with zero bytes, then one zero byte
    std::vector<size_t> rows_;  // where each row starts in text_
    int32_t width_ = 0;
};

}  // namespace tw
