#pragma once
// How one accepted correction is merged into the word list, and which automatically learned
// terms are worth keeping. Pure functions of their arguments; the dictionary store applies
// them on the main thread and writes the result.
#include <optional>
#include <string_view>
#include <vector>

#include "base/JsonFwd.h"
#include "base/Date.h"
#include "storage/DictionaryLearningResult.h"
#include "termmemory/Hotword.h"

namespace quillon::LearningMerge {

// Merges wrong -> correct into `words` (changed in place): the term whose text is exactly
// `correct` gains the wrong form and one more piece of evidence, or a new automatic term is
// put at the front. Both forms are trimmed of spaces and edge punctuation first; nothing
// (and no change) when the pair is not learnable.
std::optional<DictionaryLearningResult> mergeLearnedCorrection(std::vector<Hotword>& words, std::string_view wrong,
                                                               std::string_view correct,
                                                               DictionaryLearningSource source, Date now);

// Whether an automatically learned term looks like a term at all: 2 to 12 characters, not a
// stop word, no interface word, and short unless it carries Latin letters, numerals or a
// name suffix.
bool isEligibleLearnedTerm(std::string_view term);

}  // namespace quillon::LearningMerge
