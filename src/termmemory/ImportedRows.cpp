#include "termmemory/ImportedRows.h"

#include "base/Text.h"

namespace quillon {

bool ImportedRows::fits(std::string_view cell) {
    return cell.size() <= kMaxCellBytes && text::characterCount(text::trim(cell)) <= kMaxTermCharacters;
}

bool ImportedRows::add(std::string_view row) {
    if (full()) return false;
    // A row that can be no term is never held, so it cannot fill the bound either: one huge
    // cell must not end the import of the rows after it.
    if (!fits(row)) {
        ++tooLong_;
        return true;
    }
    if (rows_.size() == kMaxRows) {
        limit_ = Limit::rows;
        return false;
    }
    if (bytes_ + row.size() > kMaxBytes) {
        limit_ = Limit::bytes;
        return false;
    }
    rows_.emplace_back(row);
    bytes_ += row.size();
    return true;
}

}  // namespace quillon
