#include "base/JsonWriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace quillon::json {
namespace {

// Length of the well-formed UTF-8 sequence starting at p (lead byte >= 0x80), 0 when it is
// not well formed: no overlong forms, no surrogates, nothing above U+10FFFF.
std::size_t sequenceLength(const unsigned char* p, std::size_t available) {
    const unsigned char c = p[0];
    const auto cont = [&](std::size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
        return i < available && p[i] >= lo && p[i] <= hi;
    };
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    if (c == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
    if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return cont(1) && cont(2) ? 3 : 0;
    if (c == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
    if (c == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
    if (c >= 0xF1 && c <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
    if (c == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
    return 0;
}

// Text that is not well-formed UTF-8 goes through nlohmann itself, whose replacement of
// bad bytes is intricate; such text is rare (parsed JSON and typed text are well formed).
std::string nlohmannQuoted(std::string_view s) {
    return writeCompact(Json(std::string(s)));
}

// Uuid::text() without the allocation.
struct UuidText {
    char chars[36];
    operator std::string_view() const { return {chars, sizeof chars}; }
};

UuidText uuidText(const Uuid& u) {
    static constexpr char digits[] = "0123456789ABCDEF";
    UuidText t;
    std::size_t at = 0;
    for (std::size_t i = 0; i < u.bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) t.chars[at++] = '-';
        t.chars[at++] = digits[u.bytes[i] >> 4];
        t.chars[at++] = digits[u.bytes[i] & 0x0F];
    }
    return t;
}

}  // namespace

void Writer::grow(std::size_t n) {
    out_.resize(std::max(out_.size() * 2, pos_ + n + 4096));
}

void Writer::put(std::string_view s) {
    if (s.empty()) return;  // an empty view may carry no pointer at all, which memcpy must not get
    std::memcpy(room(s.size()), s.data(), s.size());
    pos_ += s.size();
}

void Writer::appendEscaped(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    // Every byte takes at most six ("\u001f"), plus the quotes.
    char* const start = room(n * 6 + 2);
    char* o = start;
    *o++ = '"';
    std::size_t run = 0;  // start of the bytes not yet copied
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c >= 0x80) {
            const std::size_t length = sequenceLength(p + i, n - i);
            if (length == 0) {
                put(nlohmannQuoted(s));  // nothing was counted as written yet
                return;
            }
            i += length;
            continue;
        }
        if (c >= 0x20 && c != '"' && c != '\\') {
            ++i;
            continue;
        }
        std::memcpy(o, s.data() + run, i - run);
        o += i - run;
        *o++ = '\\';
        switch (c) {
            case '"': *o++ = '"'; break;
            case '\\': *o++ = '\\'; break;
            case '\b': *o++ = 'b'; break;
            case '\t': *o++ = 't'; break;
            case '\n': *o++ = 'n'; break;
            case '\f': *o++ = 'f'; break;
            case '\r': *o++ = 'r'; break;
            default: {
                static constexpr char hex[] = "0123456789abcdef";
                const char escape[] = {'u', '0', '0', hex[c >> 4], hex[c & 0x0F]};
                std::memcpy(o, escape, sizeof escape);
                o += sizeof escape;
                break;
            }
        }
        run = ++i;
    }
    std::memcpy(o, s.data() + run, n - run);
    o += n - run;
    *o++ = '"';
    pos_ += static_cast<std::size_t>(o - start);
}

void Writer::key(std::string_view plainKey) {
    // One copy per key: the stored form writes about twenty keys per term.
    char* o = room(plainKey.size() + 4);
    char* const start = o;
    if (needComma_) *o++ = ',';
    *o++ = '"';
    std::memcpy(o, plainKey.data(), plainKey.size());
    o += plainKey.size();
    *o++ = '"';
    *o++ = ':';
    pos_ += static_cast<std::size_t>(o - start);
    needComma_ = false;
}

void Writer::escapedKey(std::string_view k) {
    separate();
    appendEscaped(k);
    put(':');
    needComma_ = false;
}

void Writer::string(std::string_view s) {
    separate();
    appendEscaped(s);
    needComma_ = true;
}

void Writer::integer(std::int64_t v) {
    separate();
    char* o = room(24);
    pos_ += static_cast<std::size_t>(std::to_chars(o, o + 24, v).ptr - o);
    needComma_ = true;
}

void Writer::number(double v) {
    separate();
    if (!std::isfinite(v)) {
        put("null");
    } else {
        // The very routine nlohmann's serializer formats doubles with (into its 64-byte buffer).
        char* o = room(64);
        pos_ += static_cast<std::size_t>(nlohmann::detail::to_chars(o, o + 64, v) - o);
    }
    needComma_ = true;
}

void Writer::boolean(bool v) {
    separate();
    put(v ? std::string_view("true") : std::string_view("false"));
    needComma_ = true;
}

void Writer::stringArray(const std::vector<std::string>& values) {
    beginArray();
    for (const auto& v : values) string(v);
    endArray();
}

void Writer::uuid(const Uuid& id) {
    string(uuidText(id));
}

}  // namespace quillon::json
