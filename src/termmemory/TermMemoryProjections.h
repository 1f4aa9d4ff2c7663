#pragma once
// The two projections the speech side takes from a snapshot: the recogniser's hotwords and
// the T1 correction map, with the one function that applies T1 to recognised text.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "termmemory/MemorySnapshot.h"

namespace quillon {

struct T1Application;

struct ASRHotwordProjection {
    static constexpr int kMaxLimit = 100;

    std::string snapshotVersion;
    std::vector<std::string> terms;           // from the whole boost set; counted in logs only
    std::vector<std::string> personalTerms;   // from items outside industry scopes; sent as "hotwords"
    std::vector<std::string> enabledPackIDs;  // sent as "hotword_packs"

    bool operator==(const ASRHotwordProjection&) const = default;
};

// A session's T1 corrections, made once at session start from the session's snapshot copy so
// a dictionary change mid-session never alters them. Immutable; carries a match index built
// once so that applying it to an utterance does not scan the text once per mapping.
class T1CorrectionProjection {
public:
    T1CorrectionProjection();
    T1CorrectionProjection(std::string snapshotVersion, std::vector<CorrectionMapItem> mappings);
    static T1CorrectionProjection fromSnapshot(const MemorySnapshot& snapshot);

    const std::string& snapshotVersion() const { return snapshotVersion_; }
    const std::vector<CorrectionMapItem>& mappings() const { return mappings_; }

    bool operator==(const T1CorrectionProjection& o) const {
        return snapshotVersion_ == o.snapshotVersion_ && mappings_ == o.mappings_;
    }

    struct Index;  // private to the implementation

private:
    std::string snapshotVersion_;
    std::vector<CorrectionMapItem> mappings_;
    std::shared_ptr<const Index> index_;
    friend T1Application applyT1Corrections(const T1CorrectionProjection&, std::string_view);
};

struct T1Application {
    std::string text;
    std::size_t appliedMappings = 0;          // mappings whose wrong form occurred and was replaced
    std::vector<std::size_t> appliedIndices;  // their positions in the mapping list, ascending
};

// The T1 contract: mappings one after another in list order on the progressively corrected
// text; a mapping whose wrong form is absent is skipped, otherwise every occurrence is
// replaced by the canonical form. Matching is case-sensitive and canonically equivalent
// sequences match (the comparison runs on NFC forms); an occurrence counts only where it
// begins and ends at user-perceived character boundaries. With no mapping applied the text comes
// back unchanged; otherwise the result is in NFC. Any thread.
T1Application applyT1Corrections(const T1CorrectionProjection& projection, std::string_view text);

}  // namespace quillon
