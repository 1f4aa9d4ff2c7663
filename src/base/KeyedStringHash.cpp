#include "base/KeyedStringHash.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "base/UniqueHandle.h"

namespace quillon {

namespace {

using Mac = UniqueCPtr<EVP_MAC, EVP_MAC_free>;
using MacContext = UniqueCPtr<EVP_MAC_CTX, EVP_MAC_CTX_free>;

constexpr std::size_t kHashBytes = sizeof(std::uint64_t);

// SipHash as OpenSSL offers it, fetched once; null when this OpenSSL has none.
EVP_MAC* sipHash() {
    static const Mac mac(EVP_MAC_fetch(nullptr, "SIPHASH", nullptr));
    return mac.get();
}

// This thread's SipHash context with an 8-byte output, made on its first hash: a context is
// state only one thread may use at a time, and making one per hash would cost more than the
// hash. It keeps the key it was last given, so that hashing again under the same key only
// restarts from it. `context` is null when there is no SipHash.
struct ThreadContext {
    MacContext context;
    KeyedStringHash::Key key{};
    bool keyed = false;
};

ThreadContext& threadContext() {
    thread_local ThreadContext state = [] {
        ThreadContext made;
        made.context.reset(sipHash() ? EVP_MAC_CTX_new(sipHash()) : nullptr);
        std::size_t size = kHashBytes;
        const OSSL_PARAM params[] = {OSSL_PARAM_construct_size_t(OSSL_MAC_PARAM_SIZE, &size), OSSL_PARAM_END};
        if (made.context && EVP_MAC_CTX_set_params(made.context.get(), params) != 1) made.context.reset();
        return made;
    }();
    return state;
}

// Starts a hash under `key` in `state`; false when SipHash cannot.
bool start(ThreadContext& state, const KeyedStringHash::Key& key) {
    if (!state.context) return false;
    if (state.keyed && state.key == key) return EVP_MAC_init(state.context.get(), nullptr, 0, nullptr) == 1;
    state.keyed = EVP_MAC_init(state.context.get(), key.data(), key.size(), nullptr) == 1;
    state.key = key;
    return state.keyed;
}

}  // namespace

KeyedStringHash::KeyedStringHash() {
    if (RAND_bytes(key_.data(), static_cast<int>(key_.size())) != 1) {
        // A key that can be guessed is no key; without a random source nothing can be trusted.
        std::fputs("quillon: the system random source failed\n", stderr);
        std::abort();
    }
}

std::size_t KeyedStringHash::operator()(std::string_view text) const {
    ThreadContext& state = threadContext();
    EVP_MAC_CTX* context = state.context.get();
    unsigned char out[kHashBytes];
    std::size_t length = 0;
    if (start(state, key_) &&
        EVP_MAC_update(context, reinterpret_cast<const unsigned char*>(text.data()), text.size()) == 1 &&
        EVP_MAC_final(context, out, &length, sizeof out) == 1 && length == sizeof out) {
        std::uint64_t hash = 0;
        std::memcpy(&hash, out, sizeof hash);
        return static_cast<std::size_t>(hash);
    }
    // Only an OpenSSL configured without SipHash (FIPS providers alone) gets here: the tables
    // still work, just without the key.
    return std::hash<std::string_view>()(text);
}

}  // namespace quillon
