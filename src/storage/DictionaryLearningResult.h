#pragma once
// The report of one correction the term memory learned, and where the correction came from.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/JsonFwd.h"
#include "base/Date.h"
#include "base/Uuid.h"

namespace quillon {

enum class DictionaryLearningSource {
    externalEdit,               // an edit in the target field after delivery
    explicitHistoryCorrection,  // a correction of a history entry
};

// Stored and logged by this text.
inline std::string_view dictionaryLearningSourceName(DictionaryLearningSource source) {
    switch (source) {
        case DictionaryLearningSource::externalEdit: return "external_edit";
        case DictionaryLearningSource::explicitHistoryCorrection: return "explicit_history_correction";
    }
    return "external_edit";
}

inline std::optional<DictionaryLearningSource> parseDictionaryLearningSource(std::string_view text) {
    if (text == "external_edit") return DictionaryLearningSource::externalEdit;
    if (text == "explicit_history_correction") return DictionaryLearningSource::explicitHistoryCorrection;
    return std::nullopt;
}

struct DictionaryLearningResult {
    Uuid id;              // new for every result
    std::string wrong;    // the wrong form as learned
    std::string correct;  // the canonical form
    DictionaryLearningSource source = DictionaryLearningSource::externalEdit;
    bool createdTerm = false;        // a new term was added
    bool addedWrongForm = false;     // the wrong form was new for the term
    std::int64_t evidenceCount = 0;  // the term's evidence count after this correction
    Date date;                       // when it was learned

    bool operator==(const DictionaryLearningResult&) const = default;
};

}  // namespace quillon
