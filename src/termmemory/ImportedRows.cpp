#include "termmemory/ImportedRows.h"

#include "base/Text.h"

namespace quillon {

bool ImportedRows::fits(std::string_view cell) {
    return cell.size() <= kMaxCellBytes && text::characterCount(text::trim(cell)) <= kMaxTermCharacters;
}

bool ImportedRows::add(std::string_view row) {
    if (full_) return false;
    if (rows_.size() == kMaxRows || bytes_ + row.size() > kMaxBytes) {
        full_ = true;
        return false;
    }
    if (!fits(row)) return true;
    rows_.emplace_back(row);
    bytes_ += row.size();
    return true;
}

}  // namespace quillon
