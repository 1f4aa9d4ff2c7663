#include "termmemory/RowLines.h"

#include <functional>

#include "termmemory/ImportedRows.h"

namespace quillon {

void RowLines::append(std::string_view piece) {
    for (std::size_t at = 0;;) {
        std::size_t breakLength = 0;
        const std::size_t end = ImportedRows::findBreak(piece, at, breakLength);
        appendToLine(piece.substr(at, end - at));
        if (breakLength == 0) return;
        endLine();
        at = end + breakLength;
    }
}

void RowLines::finish() {
    endLine();
}

void RowLines::appendToLine(std::string_view part) {
    if (lineTooLong_ || part.empty()) return;
    if (terms_.size() - lineStart_ + part.size() > ImportedRows::kMaxLineBytes) {
        terms_.resize(lineStart_);
        lineTooLong_ = true;
        return;
    }
    terms_ += part;
}

void RowLines::endLine() {
    if (lineTooLong_) {
        ++tooLong_;
        lineTooLong_ = false;
        return;
    }
    const auto term = ImportedRows::cleanLine(std::string_view(terms_).substr(lineStart_), scratch_);
    if (!term) {
        terms_.resize(lineStart_);
        return;
    }
    const std::less<const char*> before;
    if (before(term->data(), terms_.data() + lineStart_) || before(terms_.data() + terms_.size(), term->data())) {
        // Cleaned into scratch_.
        terms_.resize(lineStart_);
        terms_ += *term;
    } else {
        // Trimmed in place: move the term to the start of its line.
        const auto offset = static_cast<std::size_t>(term->data() - terms_.data());
        terms_.erase(lineStart_, offset - lineStart_);
        terms_.resize(lineStart_ + term->size());
    }
    terms_ += '\n';
    lineStart_ = terms_.size();
}

}  // namespace quillon
