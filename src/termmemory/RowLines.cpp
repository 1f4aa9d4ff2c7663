/*
 * Cuts text arriving in pieces into lines: append extends the pending line and closes it at each
 * break, and finish closes the last one.
 */
#include "termmemory/RowLines.h"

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
    if (line_.size() + part.size() > ImportedRows::kMaxLineBytes) {
        // line_ never exceeds the bound, so this subtraction cannot wrap.
        line_ += part.substr(0, ImportedRows::kMaxLineBytes - line_.size());
        ImportedRows::countOverLongLine(line_, leftOut_);
        line_.clear();
        lineTooLong_ = true;
        return;
    }
    line_ += part;
}

void RowLines::endLine() {
    // The line was already counted and cleared when it overflowed, so only the flag is reset for
    // the next line.
    if (lineTooLong_) {
        lineTooLong_ = false;
        return;
    }
    if (const auto term = ImportedRows::cleanLine(line_, scratch_)) {
        terms_ += *term;
        terms_ += '\n';
    }
    line_.clear();
}

}  // namespace quillon
