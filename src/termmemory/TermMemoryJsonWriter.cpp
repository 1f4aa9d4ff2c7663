#include "base/Json.h"
#include "termmemory/TermMemoryJsonWriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace quillon::termjson {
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
    return json::writeCompact(Json(std::string(s)));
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

// Keys below are in byte order, the order nlohmann's object map keeps them in.

void write(Writer& w, const TermMemoryScope& scope) {
    w.beginObject();
    if (scope.id) {
        w.key("id");
        w.string(*scope.id);
    }
    w.key("kind");
    w.string(rawValue(scope.kind));
    w.endObject();
}

void write(Writer& w, const TermMemoryPolicies& p) {
    w.beginObject();
    w.key("asr_boost");
    w.boolean(p.asrBoost);
    w.key("normalize");
    w.boolean(p.normalize);
    w.key("protect");
    w.boolean(p.protect);
    w.key("t3_shadow_check");
    w.boolean(p.t3ShadowCheck);
    w.endObject();
}

void write(Writer& w, const TermMemorySyncMetadata& s) {
    w.beginObject();
    w.key("deleted");
    w.boolean(s.deleted);
    w.key("device_id");
    w.string(s.deviceID);
    w.key("platform");
    w.string(s.platform);
    w.key("schema_version");
    w.integer(s.schemaVersion);
    w.key("updated_at");
    w.number(s.updatedAt.sinceReference);
    w.endObject();
}

void write(Writer& w, const TermMemoryEntry& e) {
    w.beginObject();
    w.key("aliases");
    w.stringArray(e.aliases);
    w.key("canonical");
    w.string(e.canonical);
    if (e.confidence) {
        w.key("confidence");
        w.number(*e.confidence);
    }
    if (e.configVersion) {
        w.key("config_version");
        w.string(*e.configVersion);
    }
    if (e.createdAt) {
        w.key("created_at");
        w.number(e.createdAt->sinceReference);
    }
    w.key("evidence_count");
    w.integer(e.evidenceCount);
    w.key("id");
    w.string(uuidText(e.id));
    if (e.lastUsedAt) {
        w.key("last_used_at");
        w.number(e.lastUsedAt->sinceReference);
    }
    if (e.legacyAuto) {
        w.key("legacy_auto");
        w.boolean(*e.legacyAuto);
    }
    if (e.legacySource) {
        w.key("legacy_source");
        w.string(*e.legacySource);
    }
    w.key("negative_count");
    w.integer(e.negativeCount);
    if (e.packID) {
        w.key("pack_id");
        w.string(*e.packID);
    }
    w.key("policies");
    write(w, e.policies);
    w.key("scope");
    write(w, e.scope);
    w.key("source");
    w.string(rawValue(e.source));
    w.key("status");
    w.string(rawValue(e.status));
    if (e.sync) {
        w.key("sync");
        write(w, *e.sync);
    }
    w.key("type");
    w.string(rawValue(e.kind));
    w.key("user_override");
    w.string(rawValue(e.userOverride));
    // std::map orders its keys bytewise, as nlohmann's object does.
    w.key("wrong_form_evidence");
    w.beginObject();
    for (const auto& [form, count] : e.wrongFormEvidence) {
        w.escapedKey(form);
        w.integer(count);
    }
    w.endObject();
    w.key("wrong_forms");
    w.stringArray(e.wrongForms);
    w.endObject();
}

void write(Writer& w, const PublishedIndustryPack& p) {
    w.beginObject();
    w.key("id");
    w.string(p.id);
    w.key("name");
    w.string(p.name);
    w.key("terms");
    w.stringArray(p.terms);
    w.endObject();
}

void write(Writer& w, const PublishedIndustryCatalog& c) {
    w.beginObject();
    w.key("checksum");
    w.string(c.checksum);
    w.key("packs");
    w.beginArray();
    for (const auto& p : c.packs) write(w, p);
    w.endArray();
    w.key("version");
    w.integer(c.version);
    w.endObject();
}

void write(Writer& w, const TermMemoryDocument& d) {
    w.beginObject();
    if (d.industryCatalog) {
        w.key("industry_catalog");
        write(w, *d.industryCatalog);
    }
    w.key("revision");
    w.integer(d.revision);
    w.key("schema_version");
    w.integer(d.schemaVersion);
    if (d.selectedIndustryPackIDs) {
        w.key("selected_industry_pack_ids");
        w.stringArray(*d.selectedIndustryPackIDs);
    }
    w.key("terms");
    w.beginArray();
    for (const auto& t : d.terms) write(w, t);
    w.endArray();
    if (d.updatedAt) {
        w.key("updated_at");
        w.number(d.updatedAt->sinceReference);
    }
    w.endObject();
}

namespace {

// Slightly above the encoded size, so the text is not regrown and copied while written.
std::size_t estimatedSize(const TermMemoryDocument& d) {
    std::size_t size = 512;
    const auto texts = [](const std::vector<std::string>& v) {
        std::size_t n = 0;
        for (const auto& s : v) n += s.size() + 8;
        return n;
    };
    for (const auto& t : d.terms) {
        size += 640 + t.canonical.size() + texts(t.wrongForms) + texts(t.aliases);
        if (t.scope.id) size += t.scope.id->size();
        if (t.packID) size += t.packID->size();
        if (t.legacySource) size += t.legacySource->size();
        if (t.configVersion) size += t.configVersion->size();
        if (t.sync) size += t.sync->platform.size() + t.sync->deviceID.size();
        for (const auto& [form, count] : t.wrongFormEvidence) size += form.size() + 28;
    }
    if (d.industryCatalog) {
        size += d.industryCatalog->checksum.size();
        for (const auto& p : d.industryCatalog->packs) size += 64 + p.id.size() + p.name.size() + texts(p.terms);
    }
    if (d.selectedIndustryPackIDs) size += texts(*d.selectedIndustryPackIDs);
    return size;
}

}  // namespace

std::string encode(const TermMemoryDocument& document) {
    std::string out;
    Writer w(out);
    w.makeRoom(estimatedSize(document));
    write(w, document);
    w.finish();
    return out;
}

std::string quoted(std::string_view s) {
    std::string out;
    Writer w(out);
    w.string(s);
    w.finish();
    return out;
}

}  // namespace quillon::termjson
