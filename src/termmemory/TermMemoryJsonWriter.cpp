/*
 * Serialises the term memory into one text buffer, field by field, with no intermediate tree.
 * Larger records call the writers of the records nested in them, and writeDocument leaves the loop
 * over the terms to its caller, so encode() and encodeWithSpans() share one document layout. Both
 * reserve an estimated size first and finish the writer before returning the text.
 * encodeWithSpans() also records each term's byte offsets, which a later call can use to copy that
 * term instead of writing it again.
 */
#include "termmemory/TermMemoryJsonWriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "base/Json.h"

namespace quillon::termjson {

// Keys below are in byte order, the order nlohmann's object map keeps them in.

void write(Writer& w, const TermMemoryScope& scope) {
    w.beginObject();
    // Presence decides, not content: an id that is set but empty is still written. Industry "AI"
    // gives {"id":"AI","kind":"industry"}, and a global scope without an id gives
    // {"kind":"global"}.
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

namespace {

// `span` may be null when the caller does not need offsets. When given, only its stamp range is
// filled here; the term's own begin and end belong to encodeWithSpans().
void writeSync(Writer& w, const TermMemorySyncMetadata& s, TermSpan* span) {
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
    // Taken after the key, so the range covers the number alone and a later copy can replace it
    // without touching the key.
    if (span) span->stampBegin = w.position();
    w.number(s.updatedAt.sinceReference);
    if (span) span->stampEnd = w.position();
    w.endObject();
}

void writeEntry(Writer& w, const TermMemoryEntry& e, TermSpan* span) {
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
    w.uuid(e.id);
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
    // Without a stamp the span keeps its zero offsets, hasStamp() is false, and a later encoding
    // writes the term in full instead of copying it.
    if (e.sync) {
        w.key("sync");
        writeSync(w, *e.sync, span);
    }
    w.key("type");
    w.string(rawValue(e.kind));
    w.key("user_override");
    w.string(rawValue(e.userOverride));
    // std::map orders its keys bytewise, as nlohmann's object does.
    w.key("wrong_form_evidence");
    w.beginObject();
    for (const auto& [form, count] : e.wrongFormEvidence) {
        // These keys are wrong forms, so free text, unlike the fixed keys elsewhere; they need
        // escaping. An empty map still gives an empty object.
        w.escapedKey(form);
        w.integer(count);
    }
    w.endObject();
    // Comes after "wrong_form_evidence" because '_' (0x5F) sorts below 's' (0x73).
    w.key("wrong_forms");
    w.stringArray(e.wrongForms);
    w.endObject();
}

// The document with its terms written by `writeTerms`.
template <typename WriteTerms>
void writeDocument(Writer& w, const TermMemoryDocument& d, WriteTerms&& writeTerms) {
    w.beginObject();
    if (d.industryCatalog) {
        w.key("industry_catalog");
        write(w, *d.industryCatalog);
    }
    w.key("revision");
    w.integer(d.revision);
    w.key("schema_version");
    w.integer(d.schemaVersion);
    // An empty selection is written as an empty array, distinct from an absent one:
    // asrHotwordProjection() derives the pack ids from the term scopes only when the selection is
    // absent.
    if (d.selectedIndustryPackIDs) {
        w.key("selected_industry_pack_ids");
        w.stringArray(*d.selectedIndustryPackIDs);
    }
    w.key("terms");
    w.beginArray();
    // Runs inside the open array, so the callback may write array elements only and must leave
    // nothing open.
    writeTerms();
    w.endArray();
    if (d.updatedAt) {
        w.key("updated_at");
        w.number(d.updatedAt->sinceReference);
    }
    w.endObject();
}

}  // namespace

void write(Writer& w, const TermMemorySyncMetadata& s) {
    writeSync(w, s, nullptr);
}

void write(Writer& w, const TermMemoryEntry& e) {
    writeEntry(w, e, nullptr);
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
    writeDocument(w, d, [&] {
        for (const auto& t : d.terms) write(w, t);
    });
}

namespace {

// Slightly above the encoded size, so the text is not regrown and copied while written.
std::size_t estimatedSize(const TermMemoryDocument& d) {
    // The constants cover keys, punctuation and numbers; text counts by its raw byte length,
    // without escapes. A term with a 6-byte canonical, one 5-byte wrong form and nothing else
    // optional adds 640 + 6 + (5 + 8) = 659.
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
        // A 64-bit count takes at most 20 characters; the rest covers quotes, colon and comma.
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

EncodedDocument encodeWithSpans(const TermMemoryDocument& document, const TermReuse& reuse) {
    EncodedDocument out;
    out.terms.resize(document.terms.size());
    // Reuse needs one `from` item per term. On a size mismatch, as with the default empty reuse,
    // every term is written anew.
    const EncodedDocument* previous = reuse.from.size() == document.terms.size() ? reuse.previous : nullptr;
    // The earlier span term i can be copied from, or nothing.
    const auto reusable = [&](std::size_t i) -> const TermSpan* {
        // Both sides need a stamp: the term to supply the new time, the earlier text to have a
        // place for it.
        if (!previous || !document.terms[i].sync) return nullptr;
        const std::size_t from = reuse.from[i];
        // kNew is the largest size_t, so this range check rejects it without a separate test.
        if (from >= previous->terms.size() || !previous->terms[from].hasStamp()) return nullptr;
        return &previous->terms[from];
    };
    Writer w(out.text);
    w.makeRoom(estimatedSize(document));
    writeDocument(w, document, [&] {
        for (std::size_t i = 0; i < document.terms.size(); ++i) {
            TermSpan& span = out.terms[i];
            // The comma before a term belongs to the array, not to the term's text.
            w.rawOpening({});
            span.begin = w.position();
            if (const TermSpan* earlier = reusable(i)) {
                const std::string_view text = previous->text;
                // Nothing here compares the term with its earlier text. The caller must give an
                // index only when all but the stamp time is unchanged, or old values would be
                // written. For an earlier term at [100, 400) with its stamp at [300, 309), this
                // copies 200 bytes, and the closing part below copies 91.
                w.rawOpening(text.substr(earlier->begin, earlier->stampBegin - earlier->begin));
                span.stampBegin = w.position();
                w.number(document.terms[i].sync->updatedAt.sinceReference);
                // Offsets come from the writer rather than the earlier span, since the new number
                // can differ in length and shift what follows. This lets the result serve as
                // `previous` for the next encoding.
                span.stampEnd = w.position();
                w.rawClosing(text.substr(earlier->stampEnd, earlier->end - earlier->stampEnd));
            } else {
                writeEntry(w, document.terms[i], &span);
            }
            span.end = w.position();
        }
    });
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
