#pragma once
// Compact JSON written straight into text, without building a JSON tree first: large stored
// documents (the term memory, the history) would otherwise become hundreds of thousands of
// tree nodes on every write.
//
// The bytes are exactly those of json::writeCompact() of the same value: compact, keys as
// the caller emits them (sorted, to match), non-ASCII and "/" unescaped, the same escapes
// and number forms; ill-formed UTF-8 goes through nlohmann itself.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/Json.h"
#include "base/Uuid.h"

namespace quillon::json {

// Appends compact JSON to a string. Keys are written as given, so callers emit them in
// sorted order; values are escaped and formatted as nlohmann's compact dump does.
//
// The text is written through a cursor into room made ahead (a few million small appends
// to std::string would each check and update its size); finish() cuts the string to what
// was written, and must be called before the string is used.
class Writer {
public:
    explicit Writer(std::string& out) : out_(out), pos_(out.size()) {}
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }

    // A key of plain ASCII needing no escape (the fixed keys of the stored form).
    void key(std::string_view plainKey);
    // A key from data (escaped like any string).
    void escapedKey(std::string_view key);

    void string(std::string_view s);
    void integer(std::int64_t v);
    void number(double v);  // nlohmann's shortest round-trip form; "null" when not finite
    void boolean(bool v);
    void stringArray(const std::vector<std::string>& values);
    void uuid(const Uuid& id);  // upper-case text

    // Bytes written before, copied as they stand: `opening` leads up to a value (it ends after
    // a key's colon), `closing` follows one. Together they re-emit a stretch of earlier output
    // around a value written anew.
    void rawOpening(std::string_view opening) {
        separate();
        put(opening);
        needComma_ = false;
    }
    void rawClosing(std::string_view closing) {
        put(closing);
        needComma_ = true;
    }
    // The number of bytes written so far.
    std::size_t position() const { return pos_; }

    // Room for n more bytes at once, when their number can be estimated.
    void makeRoom(std::size_t n) { room(n); }
    void finish() { out_.resize(pos_); }

private:
    // At least n writable bytes at the cursor.
    char* room(std::size_t n) {
        if (out_.size() - pos_ < n) grow(n);
        return out_.data() + pos_;
    }
    void grow(std::size_t n);
    void put(char c) {
        *room(1) = c;
        ++pos_;
    }
    void put(std::string_view s);
    void separate() {
        if (needComma_) put(',');
    }
    void open(char c) {
        separate();
        put(c);
        needComma_ = false;
    }
    void close(char c) {
        put(c);
        needComma_ = true;
    }
    void appendEscaped(std::string_view s);

    std::string& out_;
    std::size_t pos_;  // end of the written text; out_ beyond it is room
    bool needComma_ = false;
};

}  // namespace quillon::json
