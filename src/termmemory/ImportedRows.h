#pragma once
// The raw rows an import of a hotword file collects, bounded so that no file can make the
// import hold more than a few megabytes: a cell longer than a term can be is dropped (and
// counted) before it is copied, whatever its length, and collecting stops after kMaxRows rows
// or kMaxBytes bytes.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

class ImportedRows {
public:
    // A hotword is at most this many characters (after trimming).
    static constexpr std::size_t kMaxTermCharacters = 64;
    // A cell of more bytes is dropped without counting its characters.
    static constexpr std::size_t kMaxCellBytes = 1024;
    static constexpr std::size_t kMaxRows = 10000;
    static constexpr std::size_t kMaxBytes = 4 * 1024 * 1024;

    // The bound that ended the collecting early, if one did.
    enum class Limit { none, rows, bytes };

    // Whether `cell` can be a term at all: at most kMaxTermCharacters once trimmed.
    static bool fits(std::string_view cell);

    // Keeps `row` when it fits and there is room; false once full (then nothing more is kept).
    // A row that does not fit is counted in tooLong() and collecting goes on.
    bool add(std::string_view row);
    // Counts a cell the reader dropped before it was copied because it cannot fit.
    void addTooLong() { ++tooLong_; }
    bool full() const { return limit_ != Limit::none; }
    // Which bound a row was refused by: the file holds more than was collected.
    Limit limitReached() const { return limit_; }
    // Rows left out because they are longer than a term can be.
    std::size_t tooLong() const { return tooLong_; }
    const std::vector<std::string>& rows() const { return rows_; }
    std::vector<std::string> take() { return std::move(rows_); }

private:
    std::vector<std::string> rows_;
    std::size_t bytes_ = 0;
    std::size_t tooLong_ = 0;
    Limit limit_ = Limit::none;
};

}  // namespace quillon
