#pragma once
// The hotwords an import collects from the rows of a file (the cells of a column, the first
// fields of lines), cleaned as they come and bounded so that no file can make the import hold
// more than a few megabytes.
//
// A row gives one hotword per line it holds (no hotword spans a line break of any kind), without
// control characters and trimmed. Blank lines, the import template's own rows (its header and
// notes) and repeats of an earlier hotword of the file give none, and only the hotwords kept
// count towards kMaxRows and kMaxBytes, so blank or repeated rows never crowd out hotwords and a
// bound is reached only when a new hotword is left out. A cell longer than a term can be is
// dropped (and counted) before it is copied, whatever its length.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace quillon {

class ImportedRows {
public:
    // A hotword is at most this many characters (after cleaning).
    static constexpr std::size_t kMaxTermCharacters = 64;
    // A cell of more bytes is dropped without counting its characters.
    static constexpr std::size_t kMaxCellBytes = 1024;
    // Hotwords kept, and their bytes together.
    static constexpr std::size_t kMaxRows = 10000;
    static constexpr std::size_t kMaxBytes = 4 * 1024 * 1024;

    // The bound that ended the collecting early, if one did.
    enum class Limit { none, rows, bytes };

    // The next non-empty line of UTF-8 `text` from byte `at` on (moved past it); nothing when
    // none is left. Lines end at LF, CR (a CR LF pair is one break), VT, FF, NEL, LINE SEPARATOR
    // and PARAGRAPH SEPARATOR.
    static std::optional<std::string_view> nextLine(std::string_view text, std::size_t& at);

    // Keeps the hotwords of `row` while there is room; false once a bound has refused a new
    // hotword (then nothing more is kept). A line longer than a term can be is counted in
    // tooLong() and collecting goes on.
    bool add(std::string_view row);
    // Counts a cell the reader dropped before it was copied because it cannot fit.
    void addTooLong() { ++tooLong_; }
    bool full() const { return limit_ != Limit::none; }
    // Which bound refused a new hotword: the file holds more than was collected.
    Limit limitReached() const { return limit_; }
    // Lines left out because they are longer than a term can be.
    std::size_t tooLong() const { return tooLong_; }
    // The hotwords kept, in file order.
    const std::vector<std::string>& rows() const { return rows_; }
    std::vector<std::string> take() { return std::move(rows_); }

private:
    bool addLine(std::string_view line);

    std::vector<std::string> rows_;
    // The NFC forms of rows_, for the repeats.
    std::unordered_set<std::string> seen_;
    std::size_t bytes_ = 0;
    std::size_t tooLong_ = 0;
    Limit limit_ = Limit::none;
};

}  // namespace quillon
