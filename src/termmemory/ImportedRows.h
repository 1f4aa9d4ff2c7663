#pragma once
// The hotwords an import collects from the rows of a file (the cells of a column, the first
// fields of lines), cleaned as they come and bounded so that no file can make the import hold
// more than a few megabytes, nor take more work than its bytes.
//
// A row gives one hotword per line it holds (no hotword spans a line break of any kind), without
// control characters or byte-order marks, and trimmed. Blank lines, the import template's own
// rows (its header and notes) and repeats of an earlier hotword of the file give none, and only
// the hotwords kept count towards kMaxRows and kMaxBytes, so blank or repeated rows never crowd
// out hotwords and a bound is reached only when a new hotword is left out. A line longer than a
// term can be is dropped (and counted) before it is copied, whatever its length; so is a line
// with a longer run of combining marks than kMaxNonStarterRun, before it is normalised, and it
// is counted apart: the user is told why each line was left out.
//
// Each distinct form of a line is judged once: a file of millions of repeats costs a hash lookup
// a line, and only a form not met before is normalised or has its characters counted. The memo
// of forms is keyed by the file's own text, so its hash is keyed by a secret drawn for each
// import (KeyedStringHash): no file can be made whose lines all land in one bucket.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/KeyedStringHash.h"

namespace quillon {

class ImportedRows {
public:
    // A hotword is at most this many characters (after cleaning).
    static constexpr std::size_t kMaxTermCharacters = 64;
    // Nor has it more combining marks (non-starters) in a row than Unicode's stream-safe text
    // format allows: no writing puts more than a few on a letter.
    static constexpr std::size_t kMaxNonStarterRun = 30;
    // A line of more bytes is too long without counting its characters, and is never copied.
    static constexpr std::size_t kMaxLineBytes = 1024;
    // Hotwords kept, and their bytes together.
    static constexpr std::size_t kMaxRows = 10000;
    static constexpr std::size_t kMaxBytes = 4 * 1024 * 1024;

    // The bound that ended the collecting early, if one did.
    enum class Limit { none, rows, bytes };

    // Lines that are no hotword for their shape: longer than a term can be, or holding a longer
    // run of combining marks than kMaxNonStarterRun (however few characters they have).
    struct LeftOut {
        std::size_t tooLong = 0;
        std::size_t tooManyMarks = 0;

        LeftOut& operator+=(const LeftOut& other) {
            tooLong += other.tooLong;
            tooManyMarks += other.tooManyMarks;
            return *this;
        }
        bool operator==(const LeftOut&) const = default;
    };
    // How a line longer than kMaxLineBytes is counted, from its first kMaxLineBytes bytes (all
    // that is ever looked at of it): a run of marks there is what keeps it from being a term.
    static void countOverLongLine(std::string_view head, LeftOut& leftOut);

    // Where the next line break of UTF-8 `text` starts, from byte `from` on (text.size() when
    // there is none), and in `length` how many bytes it takes (0 when there is none). Lines end
    // at LF, CR (a CR LF pair is one break), VT, FF, NEL, LINE SEPARATOR and PARAGRAPH SEPARATOR.
    static std::size_t findBreak(std::string_view text, std::size_t from, std::size_t& length);
    // The next non-empty line of `text` from byte `at` on (moved past it); nothing when none is
    // left.
    static std::optional<std::string_view> nextLine(std::string_view text, std::size_t& at);
    // `line` (which holds no break) as a hotword candidate: without C0 and C1 controls, DEL and
    // byte-order marks, and trimmed. Nothing when that is blank or one of the template's own
    // rows. The result views `line`, or `scratch` when characters had to be dropped.
    static std::optional<std::string_view> cleanLine(std::string_view line, std::string& scratch);

    // Keeps the hotwords of the lines of `row` while there is room; false once a bound has
    // refused a new hotword (then nothing more is kept). A line that can be no term is counted
    // in leftOut() and collecting goes on.
    bool add(std::string_view row);
    // The same for one line, which holds no break.
    bool addLine(std::string_view line);
    // The same for lines cut and cleaned already (RowLines): `terms` holds each followed by a
    // LF, and `leftOut` lines were left out of them for their length.
    bool addCleaned(std::string_view terms, const LeftOut& leftOut);

    bool full() const { return limit_ != Limit::none; }
    // Which bound refused a new hotword: the file holds more than was collected.
    Limit limitReached() const { return limit_; }
    // Lines left out because they can be no term, by why.
    const LeftOut& leftOut() const { return leftOut_; }
    // The hotwords kept, in file order.
    const std::vector<std::string>& rows() const { return rows_; }
    std::vector<std::string> take() { return std::move(rows_); }

    // The most forms that share one bucket of the memo: how many a lookup may have to compare.
    std::size_t longestMemoBucket() const;

private:
    // What a form of a line, as it was written, came to.
    enum class Verdict { kept, repeat, tooLong, tooManyMarks };

    // Counts a line left out with `verdict` (tooLong or tooManyMarks).
    void countLeftOut(Verdict verdict);

    bool addTerm(std::string_view term);
    // Notes a form that was not kept, while the notes stay within kMaxNotedBytes: past that a
    // form is judged again each time it comes, which costs more but holds no more.
    void note(std::string_view form, Verdict verdict);

    // The forms noted besides the hotwords kept, with an allowance for each entry's bookkeeping.
    static constexpr std::size_t kMaxNotedBytes = 4 * 1024 * 1024;
    static constexpr std::size_t kNoteOverhead = 64;

    std::vector<std::string> rows_;
    // Every form met: the NFC form of each hotword kept (kept), and within a bound the other
    // forms whose verdict is known (a non-NFC spelling of a kept hotword, a line left out).
    std::unordered_map<std::string, Verdict, KeyedStringHash, std::equal_to<>> forms_;
    std::size_t notedBytes_ = 0;
    std::string scratch_;
    std::size_t bytes_ = 0;
    LeftOut leftOut_;
    Limit limit_ = Limit::none;
};

}  // namespace quillon
