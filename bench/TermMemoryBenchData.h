/*
 * Builds repeatable synthetic input: a pool of Chinese characters feeds the word maker, which
 * feeds both the document and the utterance. Each of those two seeds its own generator with a
 * fixed number, so runs are comparable, but every word depends on all the draws before it: adding,
 * removing or reordering one draw changes the rest. The utterance needs a compiled snapshot, since
 * it takes its wrong forms from that snapshot's correction map.
 */
#pragma once
// The large term memory and the long utterance the term-memory and dictation benchmarks share.
//
// The document: 1,000 personal terms with 3,000 wrong forms in all, and three selected
// catalogue packs of 5,000 terms each (their terms as industry-scoped entries).
#include <random>
#include <string>
#include <vector>

#include "termmemory/MemorySnapshot.h"
#include "termmemory/TermMemoryDocument.h"

namespace quillon::bench {

// Common Chinese characters to build distinct, realistic-looking terms from.
inline const std::vector<std::string>& syllables() {
    static const std::vector<std::string> s = [] {
        const std::string pool =
            "的一是不了人我在有他这中大来上国个到说们为子和你地出道也时年得就那要下以生会自着去之过家学对可她里后"
            "小么心多天而能好都然没日于起还发成事只作当想看文无开手十用主行方又如前所本见经头面公同三已老从动两长"
            "知民样现分将外但身些与高意进把法此实回二理美点月明其种声全工己话儿者向情部正名定女问力机给等几很业最"
            "间新什打便位因重被走电四第门相次东政海口使教西再平真听世气信北少关并内加化由却代军产入先山五太水万市"
            "眼体别处总才场师书比住员九笑性通目华报立马命张活难神数件安表原车白应路期叫死常提感金何更反合放做系计";
        std::vector<std::string> out;
        // Cuts the pool at fixed three-byte steps, which works only while each character in it
        // takes three bytes in UTF-8; one ASCII character would shift every later cut into the
        // middle of a character.
        for (std::size_t i = 0; i + 3 <= pool.size(); i += 3) out.push_back(pool.substr(i, 3));
        return out;
    }();
    return s;
}

inline std::string makeWord(std::mt19937& random, int characters) {
    const auto& s = syllables();
    std::string w;
    for (int i = 0; i < characters; ++i) w += s[random() % s.size()];
    return w;
}

// Writes n big-endian into the last four bytes, so distinct numbers give distinct ids: 258 puts 1
// in byte 14 and 2 in byte 15.
inline Uuid idOf(std::uint32_t n) {
    Uuid u;
    u.bytes[12] = static_cast<std::uint8_t>(n >> 24);
    u.bytes[13] = static_cast<std::uint8_t>(n >> 16);
    u.bytes[14] = static_cast<std::uint8_t>(n >> 8);
    u.bytes[15] = static_cast<std::uint8_t>(n);
    return u;
}

inline TermMemoryDocument largeDocument() {
    std::mt19937 random(2024);
    TermMemoryDocument d;
    d.revision = 42;
    // Runs on across the personal terms and the packs, so no id repeats: 1 to 1,000, then 1,001 to
    // 16,000.
    std::uint32_t n = 0;
    for (int i = 0; i < 1000; ++i) {
        TermMemoryEntry e;
        e.id = idOf(++n);
        e.canonical = makeWord(random, 3 + i % 3);
        // For any i the three wrong forms have 2, 3 and 4 characters in some order; i = 1 gives 3,
        // 4, 2.
        for (int k = 0; k < 3; ++k) e.wrongForms.push_back(makeWord(random, 2 + (i + k) % 3));
        e.policies.normalize = true;
        e.evidenceCount = i % 5;
        d.terms.push_back(std::move(e));
    }
    const std::vector<std::string> packs = {"ai", "finance", "legal"};
    for (const auto& pack : packs) {
        for (int i = 0; i < 5000; ++i) {
            TermMemoryEntry e;
            e.id = idOf(++n);
            e.kind = TermMemoryKind::industryTerm;
            e.canonical = makeWord(random, 2 + i % 4);
            e.scope = {TermMemoryScopeKind::industry, pack};
            e.status = TermMemoryStatus::active;
            e.source = TermMemorySource::presetPack;
            e.packID = pack;
            e.userOverride = TermMemoryUserOverride::inherit;
            e.policies.normalize = false;
            d.terms.push_back(std::move(e));
        }
    }
    d.selectedIndustryPackIDs = packs;
    return d;
}

// 2,000 characters of filler with some of the snapshot's wrong forms spread through it.
inline std::string utterance(const MemorySnapshot& s) {
    std::mt19937 random(99);
    std::string text;
    std::size_t characters = 0;
    while (characters < 2000) {
        // The emptiness test guards the modulo below against a division by zero; with no
        // corrections the loop still ends, on filler alone.
        if (random() % 40 == 0 && !s.correctionMap.empty()) {
            const auto& m = s.correctionMap[random() % s.correctionMap.size()];
            text += m.wrong;
            // Bytes to characters at three bytes each, so a nine-byte wrong form counts as 3. The
            // last piece added may carry the text slightly past 2,000.
            characters += m.wrong.size() / 3;
        } else {
            text += makeWord(random, 1);
            ++characters;
        }
        if (random() % 30 == 0) {
            text += "，";
            ++characters;
        }
    }
    return text;
}

}  // namespace quillon::bench
