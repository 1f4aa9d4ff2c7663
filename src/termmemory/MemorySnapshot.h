#pragma once
// The compiled, immutable term memory every consumer reads: the recognition boost set, the
// T1 correction map, the rewrite context and the protection manifest, with a version text
// that changes whenever any of them changes. Built by MemorySnapshotCompiler; shared as
// std::shared_ptr<const MemorySnapshot> and never changed after compilation.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "termmemory/SnapshotTextIndexCache.h"
#include "termmemory/TermMemoryEntry.h"

namespace quillon {

namespace text {
class FoldedText;
}

struct ASRHotwordProjection;
struct RewriteContextProjection;
class T1CorrectionProjection;

struct ASRBoostItem {
    std::string canonical;
    std::vector<std::string> aliases;
    TermMemoryScope scope;
    TermMemoryKind kind = TermMemoryKind::unclassified;
    bool operator==(const ASRBoostItem&) const = default;
};
using RewriteContextItem = ASRBoostItem;
using ProtectionManifestItem = ASRBoostItem;

struct CorrectionMapItem {
    std::string wrong;
    std::string canonical;
    TermMemoryScope scope;
    bool operator==(const CorrectionMapItem&) const = default;
};

struct MemorySnapshot {
    static constexpr const char* kEmptyVersion = "memory-v2-empty";

    std::string version = kEmptyVersion;
    std::int64_t schemaVersion = 2;
    std::int64_t documentRevision = 0;
    std::vector<ASRBoostItem> asrBoostSet;
    std::vector<CorrectionMapItem> correctionMap;  // longer wrong form first, then wrong, then canonical
    std::vector<RewriteContextItem> rewriteContext;
    std::vector<ProtectionManifestItem> protectionManifest;
    std::int64_t conflictedWrongFormCount = 0;  // ambiguous wrong forms left out of the map
    std::optional<std::vector<std::string>> selectedIndustryPackIDs;
    SnapshotTextIndexCache textIndex;  // the forms folded once, for T2 and the shadow check

    bool operator==(const MemorySnapshot&) const = default;

    // The snapshot before anything was compiled: "memory-v2-empty", schema 2, revision 0.
    static const std::shared_ptr<const MemorySnapshot>& empty();

    // The recogniser's hotwords; `limit` is clamped to 0..100 (defined in TermMemoryProjections.cpp).
    ASRHotwordProjection asrHotwordProjection(int limit) const;
    // The session's T1 corrections: this version and correction map, with a match index.
    T1CorrectionProjection t1CorrectionProjection() const;
    // The rewrite context (T2) of one utterance; maxTerms is capped at 50 and maxCharacters at
    // 2000 (defined in RewriteContextProjection.cpp).
    RewriteContextProjection rewriteContextFor(std::string_view utterance, int maxTerms, int maxCharacters) const;
    // The same over an utterance the caller has folded already (the shadow check reuses it).
    RewriteContextProjection rewriteContextFor(const text::FoldedText& utterance, int maxTerms,
                                               int maxCharacters) const;
};

}  // namespace quillon
