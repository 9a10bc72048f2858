#include "fileio/CsvFile.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/LoadSave.h"
#include "base/MemoryManager.h"

namespace tw {

namespace {

// An upper bound of the rows: each line end counts unless it follows a carriage return of the
// same run, and the end of the text counts unless the text ends in such a run.
size_t CountCsvLines(const char* text) {
    size_t count = 0;
    bool seenCarriageReturn = false;
    for (const char* at = text; *at != '\0'; ++at) {
        if (*at == '\n') {
            if (!seenCarriageReturn) ++count;
        } else if (*at == '\r') {
            if (!seenCarriageReturn) ++count;
            seenCarriageReturn = true;
        } else {
            seenCarriageReturn = false;
        }
    }
    if (!seenCarriageReturn) ++count;
    return count;
}

// Fields of the first row: one more than its commas outside quoted fields.
int64_t CountCsvFields(const char* row) {
    int64_t fields = 1;
    bool quoted = false;
    bool fieldStart = true;
    for (const char* at = row; *at != '\0'; ++at) {
        if (*at == '"') {
            if (quoted) {
                if (at[1] == ',' || at[1] == '\0') quoted = false;
            } else if (fieldStart) {
                quoted = true;
            }
            fieldStart = false;
        } else if (*at == ',' && !quoted) {
            ++fields;
            fieldStart = true;
        } else {
            fieldStart = false;
        }
    }
    return fields;
}

}  // namespace

CsvText::CsvText(std::string_view text) {
    const void* zero = text.empty() ? nullptr : std::memchr(text.data(), '\0', text.size());
    const size_t length = zero ? static_cast<size_t>(static_cast<const char*>(zero) - text.data()) : text.size();
    text_.assign(text.data(), text.data() + length);
    text_.push_back('\0');
    char* bytes = text_.data();

    const size_t lines = CountCsvLines(bytes);
    // Splits the text into rows, ending each at its first line-end byte.
    bool lineStart = true;
    bool afterCarriageReturn = false;
    size_t row = 0;
    size_t at = 0;
    for (; row < lines && at < length; ++at) {
        const char c = bytes[at];
        if (c == '\n' || c == '\r') {
            bytes[at] = '\0';
            if (!lineStart && !afterCarriageReturn) ++row;
            lineStart = c == '\n';
            afterCarriageReturn = c == '\r';
        } else {
            if (lineStart || afterCarriageReturn) rows_.push_back(at);
            lineStart = false;
            afterCarriageReturn = false;
        }
    }
    // A text whose last run of line ends begins with a line feed ends in an empty row.
    if (at == length && row < lines && (lineStart || afterCarriageReturn)) rows_.push_back(length);

    if (!rows_.empty()) {
        width_ = static_cast<int32_t>(std::min<int64_t>(CountCsvFields(bytes + rows_.front()), INT32_MAX));
    }
}

std::unique_ptr<CsvText> CsvText::Load(const char* name) {
    int32_t size = 0;
    uint8_t* bytes = nullptr;
    if (LoadSave_SaveFileExists(name)) bytes = LoadSave_ReadSaveFile(name, &size);
    if (!bytes) bytes = LoadSave_ReadBundleFile(name, &size);
    if (!bytes) return nullptr;
    std::unique_ptr<CsvText> text;
    if (size > 0)
        text = std::make_unique<CsvText>(std::string_view(reinterpret_cast<const char*>(bytes), size_t(size)));
    TW_FREE(bytes);
    return text;
}

void CsvText::ForEachCell(const std::function<void(int32_t x, int32_t y, std::string_view cell)>& visit) const {
    std::string cell;
    for (size_t y = 0; y < rows_.size(); ++y) {
        const char* row = text_.data() + rows_[y];
        cell.clear();
        int64_t x = 0;
        bool quoted = false;
        bool afterComma = false;
        bool pendingQuote = false;  // kept over the whole row, not per cell
        for (const char* at = row;; ++at) {
            const char c = *at;
            if (c == '\0' || (c == ',' && !quoted)) {
                if (x < width_) visit(static_cast<int32_t>(x), static_cast<int32_t>(y), cell);
                cell.clear();
                if (c == '\0') break;
                ++x;
                afterComma = true;
            } else if (c == '"') {
                if (quoted && (at[1] == ',' || at[1] == '\0')) {
                    quoted = false;
                } else if (at == row || afterComma) {
                    quoted = true;
                } else if (pendingQuote) {
                    cell.push_back('"');
                    pendingQuote = false;
                } else {
                    pendingQuote = true;
                }
                afterComma = false;
            } else {
                cell.push_back(c);
                afterComma = false;
            }
        }
    }
}

}  // namespace tw
