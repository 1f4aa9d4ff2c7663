#pragma once
// Compiles a term-memory document into its MemorySnapshot. Pure: reads only its argument
// (no clock, no randomness, no I/O), takes no locks, any thread. Equal documents give equal
// snapshots, version text included.
//
// Text is compared by canonical equivalence (equal NFC forms), ordered by the scalar values
// of the NFC forms, trimmed of White_Space and line breaks, and counted in user-perceived
// characters.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/JsonFwd.h"
#include "base/Date.h"
#include "base/Uuid.h"
#include "termmemory/MemorySnapshot.h"
#include "termmemory/TermMemoryDocument.h"

namespace quillon::MemorySnapshotCompiler {

// One live term during compilation (not part of the snapshot).
struct CompiledTerm {
    std::string canonical;
    std::vector<std::string> aliases;
    std::vector<std::string> wrongForms;
    TermMemoryScope scope;
    TermMemoryKind kind = TermMemoryKind::unclassified;
    TermMemoryStatus status = TermMemoryStatus::pinned;
    TermMemorySource source = TermMemorySource::explicitUser;
    TermMemoryUserOverride userOverride = TermMemoryUserOverride::enabled;
    std::int64_t evidenceCount = 0;
    std::optional<Date> lastUsedAt;
    TermMemoryPolicies policies;
    Uuid id;

    // Lower is stronger: status (pinned 0, active 10, provisional 20, else 90) + override
    // (enabled 0, else 10) + source (user 0, observed 1, imported 2, preset 3, legacy auto 4).
    int priorityScore() const;
};

// Strict weak order of terms: priority, more evidence, later use, canonical, then id.
bool precedes(const CompiledTerm& a, const CompiledTerm& b);

// Trimmed, empty ones dropped, the first of canonically equal forms kept, sorted ascending.
std::vector<std::string> normalizedForms(const std::vector<std::string>& forms);

// Validates, keeps the live entries, merges terms with canonically equal canonicals and cuts
// the four lists. Fails only with the document's validation error.
TermMemoryResult<MemorySnapshot> compile(const TermMemoryDocument& document);
// The same, shared for publishing.
TermMemoryResult<std::shared_ptr<const MemorySnapshot>> compileShared(const TermMemoryDocument& document);
// compileShared() of a document the caller has just validated: a write validates before it
// encodes, and validating a large document again would cost as much as a third of the compile.
std::shared_ptr<const MemorySnapshot> compileValidatedShared(const TermMemoryDocument& document);

// The text the fingerprint hashes: header lines, then one line per item of each list.
std::string fingerprintText(const MemorySnapshot& snapshot);
// 64-bit FNV-1a of the bytes as 16 lower-case hexadecimal digits.
std::string fnv1a64Hex(std::string_view bytes);
// "memory-v<schema>-r<revision>-<fnv1a of fingerprintText>".
std::string versionText(const MemorySnapshot& snapshot);

}  // namespace quillon::MemorySnapshotCompiler
