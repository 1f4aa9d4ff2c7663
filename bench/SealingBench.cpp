// Sealing a 4 MiB store document (marker, random nonce, AES-256-GCM, tag) next to a bare
// EVP AES-256-GCM pass over the same bytes, and opening it again.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <memory>
#include <string>

#include "storage/DataCrypto.h"

namespace {

// Measures sealing and opening through DataCrypto against a bare OpenSSL pass. All three work on
// one document, built on first use, and one key, and they report bytes processed, so their
// throughputs compare directly. The two DataCrypto benchmarks install the key before their first
// call, while the bare pass hands it straight to OpenSSL.
constexpr std::size_t kDocumentSize = 4 * 1024 * 1024;

const std::string& document() {
    static const std::string doc = [] {
        std::string s;
        s.reserve(kDocumentSize);
        const std::string entry =
            R"({"id":"0E6C3C2F-3C38-4C43-9E0E-3B8E9C4C7A11","date":800000000.5,"raw":"今天下午三点开会","text":"今天下午三点开会。","app":"微信"},)";
        while (s.size() + entry.size() < kDocumentSize) s += entry;
        // Whole entries stop short of the limit and spaces fill the rest: 27,962 entries of 150
        // bytes make 4,194,300, so 4 spaces are added.
        s.resize(kDocumentSize, ' ');
        return s;
    }();
    return doc;
}

// AES-256 takes a key of exactly 32 bytes.
const std::string kKey(32, '\x42');

void BM_DataCryptoEncrypt(benchmark::State& state) {
    quillon::DataCrypto::setDataKeyForTesting(kKey);
    const auto& doc = document();
    for (auto _ : state) {
        auto sealed = quillon::DataCrypto::encrypt(doc);
        benchmark::DoNotOptimize(sealed);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}
BENCHMARK(BM_DataCryptoEncrypt)->Unit(benchmark::kMillisecond);

void BM_DataCryptoDecrypt(benchmark::State& state) {
    quillon::DataCrypto::setDataKeyForTesting(kKey);
    const auto& doc = document();
    // Sealed once outside the loop, so only opening is timed.
    const auto sealed = *quillon::DataCrypto::encrypt(doc);
    for (auto _ : state) {
        auto plain = quillon::DataCrypto::decrypt(sealed);
        benchmark::DoNotOptimize(plain);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}
BENCHMARK(BM_DataCryptoDecrypt)->Unit(benchmark::kMillisecond);

// The floor: one AES-256-GCM pass into a buffer allocated once, no marker, no copies.
void BM_BareEvpAes256Gcm(benchmark::State& state) {
    const auto& doc = document();
    // GCM ciphertext is as long as its plaintext, so no room for padding is needed.
    std::string out(doc.size(), '\0');
    unsigned char tag[16];
    const unsigned char nonce[12] = {};
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    for (auto _ : state) {
        int len = 0;
        int finalLen = 0;
        // A finished context must be given its key and nonce again before it can take another
        // message, so this belongs to each pass.
        EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, reinterpret_cast<const unsigned char*>(kKey.data()),
                           nonce);
        EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len,
                          reinterpret_cast<const unsigned char*>(doc.data()), static_cast<int>(doc.size()));
        // GCM has no bytes left to write here, but this call completes the tag, which can be
        // fetched only afterwards.
        EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + len, &finalLen);
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, tag);
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(tag);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}
BENCHMARK(BM_BareEvpAes256Gcm)->Unit(benchmark::kMillisecond);

}  // namespace
