#pragma once
// A row's text, arriving in pieces (the text nodes of a workbook cell or shared string), cut
// into lines and each line cleaned as a hotword candidate (ImportedRows::cleanLine), held in one
// buffer until the row is added: so a shared string is cut and cleaned once however many cells
// use it, and a cell's lines are ready whichever of its texts turns out to be the one it shows.
// A line longer than ImportedRows::kMaxLineBytes is only counted, never copied past that bound.
#include <cstddef>
#include <string>
#include <string_view>

#include "termmemory/ImportedRows.h"

namespace quillon {

class RowLines {
public:
    // Appends a piece of the row's text. A break written as two characters (CR LF) may fall
    // between two pieces: it then ends a line and an empty one, which gives nothing.
    void append(std::string_view piece);
    // Ends the row's last line; call once, after the last piece.
    void finish();

    // The cleaned lines, each followed by a LF (no cleaned line holds one), for
    // ImportedRows::addCleaned.
    std::string_view terms() const { return terms_; }
    // Lines left out for being longer than kMaxLineBytes, counted by what their first
    // kMaxLineBytes bytes show (ImportedRows::countOverLongLine).
    const ImportedRows::LeftOut& leftOut() const { return leftOut_; }

private:
    void appendToLine(std::string_view part);
    void endLine();

    std::string terms_;
    // The line being appended, up to kMaxLineBytes.
    std::string line_;
    bool lineTooLong_ = false;
    ImportedRows::LeftOut leftOut_;
    std::string scratch_;
};

}  // namespace quillon
