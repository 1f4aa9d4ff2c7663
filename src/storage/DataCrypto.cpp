/*
 * Seals store files with AES-GCM and opens them again, under one data key per run. encrypt() and
 * decrypt() fetch that key through currentKey(), which asks the Keychain on first use and caches
 * the outcome, failures included. sealWithKey() and openWithKey() do the cipher work without
 * touching that shared state. The key and its loaded and locked flags sit in one KeyState behind
 * one mutex. encryptPlaintextFiles() runs plain files through the same path and replaces them on
 * disk. A failed sealing or opening comes back as an empty optional, which is distinct from an
 * empty text.
 */
#include "storage/DataCrypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <mutex>

#include "base/Files.h"
#include "base/UniqueHandle.h"
#include "platform/Keychain.h"
#include "storage/AppLog.h"
#include "storage/DataDirectory.h"

namespace quillon::DataCrypto {

namespace {

constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
constexpr std::size_t kKeySize = 32;

using CipherCtx = UniqueCPtr<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>;

// Null for any other length doubles as the test for a usable key in canSeal() and encrypt().
const EVP_CIPHER* cipherFor(std::size_t keySize) {
    switch (keySize) {
        case 16: return EVP_aes_128_gcm();
        case 24: return EVP_aes_192_gcm();
        case 32: return EVP_aes_256_gcm();
        default: return nullptr;
    }
}

const unsigned char* bytes(std::string_view s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

// The key of this run. `loaded` turns true once the Keychain was consulted; `key` stays
// empty when this run must not seal (no readable key, or a new key that was not kept).
struct KeyState {
    std::mutex mutex;
    bool loaded = false;
    // Set only when there is no Keychain or it cannot read the item; a new key that could not be
    // made or kept leaves it false.
    bool locked = false;
    // Shared ownership lets a caller go on using the key after the mutex is released, even if a
    // test hook swaps it meanwhile.
    std::shared_ptr<const std::string> key;
};

KeyState& keyState() {
    static KeyState state;
    return state;
}

// The caller must hold state.mutex. It is not recursive, so nothing in here may call currentKey(),
// canSeal() or isKeyLocked().
std::shared_ptr<const std::string> loadKeyLocked(KeyState& state) {
    if (state.loaded) return state.key;
    // Set before the outcome is known: each return below, a failed one too, is final until a test
    // hook resets it, so a run does not change between plain and sealed halfway.
    state.loaded = true;
    state.locked = false;
    state.key.reset();

    // A run without any Keychain behaves like one whose key cannot be read.
    if (!platform::hasKeychain()) {
        state.locked = true;
        AppLog::write("[crypto] 数据密钥：没有可用的 Keychain，本次以明文保存，不做启动加密");
        return nullptr;
    }
    auto& keychain = platform::keychain();
    const std::string service(keychainService);
    const std::string account(keychainAccount);
    const auto existing = keychain.read(service, account);
    switch (existing.status) {
        case platform::Keychain::ReadStatus::found:
            // The length is not checked here. A stored key of 20 bytes, say, is kept, and
            // canSeal() and encrypt() then refuse it through cipherFor().
            state.key = std::make_shared<const std::string>(existing.data);
            AppLog::write("[crypto] 数据密钥：复用 Keychain 已有（跨重启持久化正常）");
            return state.key;
        case platform::Keychain::ReadStatus::cannotRead:
            // Every sealed file depends on that item: never delete or replace it. Without the
            // key this run keeps its stores in plain JSON.
            state.locked = true;
            AppLog::write(
                "[crypto] 数据密钥：Keychain 中的密钥暂时无法读取（不删除、不替换），本次以明文保存，不做启动加密");
            return nullptr;
        case platform::Keychain::ReadStatus::notFound: break;
    }

    std::string fresh(kKeySize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(fresh.data()), static_cast<int>(fresh.size())) != 1) {
        AppLog::write("[crypto] 数据密钥：无法生成随机密钥，本次以明文保存，不做启动加密");
        return nullptr;
    }
    // Reached only after a notFound answer; the case of a key that exists but cannot be read has
    // already returned.
    keychain.remove(service, account);
    const bool stored = keychain.store(service, account, fresh);
    // A key the Keychain does not give back would seal files no later run can open.
    const auto readBack = stored ? keychain.read(service, account) : platform::Keychain::ReadResult{};
    if (!stored) {
        AppLog::write("[crypto] 数据密钥：新建的密钥未能写入 Keychain，本次以明文保存，不做启动加密");
        return nullptr;
    }
    if (readBack.status != platform::Keychain::ReadStatus::found || readBack.data != fresh) {
        AppLog::write("[crypto] 数据密钥：新建的密钥写入 Keychain 后未能读回，本次以明文保存，不做启动加密");
        return nullptr;
    }
    state.key = std::make_shared<const std::string>(std::move(fresh));
    AppLog::write("[crypto] 数据密钥：新建并写入 Keychain（首次或 Keychain 不可用）");
    return state.key;
}

std::shared_ptr<const std::string> currentKey() {
    auto& state = keyState();
    std::lock_guard lock(state.mutex);
    return loadKeyLocked(state);
}

}  // namespace

// Looks at the marker alone, so a cut-off or damaged sealed file still counts as encrypted and
// fails later, in openWithKey().
bool isEncrypted(std::string_view data) {
    return data.size() >= fileMagic.size() && data.starts_with(fileMagic);
}

// For a 5-byte text the result has 39 bytes: marker at 0, nonce at 6, ciphertext at 18, tag at 23.
// A nonce must not be used twice with the same key, or GCM loses both secrecy and authenticity;
// that duty lies with the caller.
std::optional<std::string> sealWithKey(std::string_view key, std::string_view nonce, std::string_view plain) {
    const EVP_CIPHER* cipher = cipherFor(key.size());
    if (!cipher || nonce.size() != kNonceSize) return std::nullopt;
    // EVP takes lengths as int, so the size has to fit before the casts below.
    if (plain.size() > static_cast<std::size_t>(INT32_MAX - 64)) return std::nullopt;
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return std::nullopt;
    if (EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, nullptr, nullptr) != 1) return std::nullopt;
    // The nonce length must be set before the second init call, which reads the nonce.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) != 1)
        return std::nullopt;
    if (EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(nonce)) != 1) return std::nullopt;

    std::string out;
    out.resize(fileMagic.size() + kNonceSize + plain.size() + kTagSize);
    out.replace(0, fileMagic.size(), fileMagic);
    out.replace(fileMagic.size(), kNonceSize, nonce);
    auto* cipherText = reinterpret_cast<unsigned char*>(out.data() + fileMagic.size() + kNonceSize);
    int written = 0;
    // An empty view may carry a null pointer, so the update is skipped; the result is still a
    // complete 34-byte box with its tag.
    if (!plain.empty()) {
        if (EVP_EncryptUpdate(ctx.get(), cipherText, &written, bytes(plain), static_cast<int>(plain.size())) != 1)
            return std::nullopt;
    }
    int finalLen = 0;
    if (EVP_EncryptFinal_ex(ctx.get(), cipherText + written, &finalLen) != 1) return std::nullopt;
    if (static_cast<std::size_t>(written + finalLen) != plain.size()) return std::nullopt;
    // The tag exists only once the final call has succeeded.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize),
                            out.data() + fileMagic.size() + kNonceSize + plain.size()) != 1)
        return std::nullopt;
    return out;
}

std::optional<std::string> openWithKey(std::string_view key, std::string_view sealed) {
    if (!isEncrypted(sealed)) return std::nullopt;
    const std::string_view box = sealed.substr(fileMagic.size());
    // Keeps the ciphertext length below from wrapping under zero; the smallest box, 28 bytes,
    // holds an empty text.
    if (box.size() < kNonceSize + kTagSize) return std::nullopt;
    const EVP_CIPHER* cipher = cipherFor(key.size());
    if (!cipher) return std::nullopt;
    const std::string_view nonce = box.substr(0, kNonceSize);
    const std::string_view cipherText = box.substr(kNonceSize, box.size() - kNonceSize - kTagSize);
    // Copied because the control call takes a non-const pointer and the view is read-only.
    std::string tag(box.substr(box.size() - kTagSize));
    if (cipherText.size() > static_cast<std::size_t>(INT32_MAX - 64)) return std::nullopt;

    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return std::nullopt;
    if (EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, nullptr, nullptr) != 1) return std::nullopt;
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) != 1)
        return std::nullopt;
    if (EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(nonce)) != 1) return std::nullopt;
    std::string plain(cipherText.size(), '\0');
    int written = 0;
    if (!cipherText.empty()) {
        if (EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &written, bytes(cipherText),
                              static_cast<int>(cipherText.size())) != 1)
            return std::nullopt;
    }
    // The tag has to be in place before the final call, which compares it.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag.data()) != 1)
        return std::nullopt;
    int finalLen = 0;
    // Until this succeeds the bytes in `plain` are unverified. A wrong key or a changed byte is
    // detected here, and nothing is returned.
    if (EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + written, &finalLen) != 1)
        return std::nullopt;
    plain.resize(static_cast<std::size_t>(written + finalLen));
    return plain;
}

std::optional<std::string> decrypt(std::string_view sealed) {
    if (!isEncrypted(sealed)) return std::nullopt;
    const auto key = currentKey();
    if (!key) return std::nullopt;
    return openWithKey(*key, sealed);
}

std::optional<std::string> encrypt(std::string_view plain) {
    const auto key = currentKey();
    if (!key || !cipherFor(key->size())) return std::nullopt;
    // A fresh random nonce for each call keeps two sealings under the same key from sharing one.
    std::string nonce(kNonceSize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(nonce.data()), static_cast<int>(nonce.size())) != 1)
        return std::nullopt;
    return sealWithKey(*key, nonce, plain);
}

void encryptPlaintextFiles(const std::vector<std::string>& paths, const BeforeSealing& beforeSealing) {
    if (!canSeal()) return;
    for (const auto& path : paths) {
        const auto file = files::readFile(path);
        if (!file.ok()) continue;
        // Lets the function run again over the same list without sealing a sealed file a second
        // time.
        if (isEncrypted(file.bytes)) continue;
        ensureDataDirectory();
        // A failed sealing would write the same bytes back: leave the file as it is instead.
        const auto sealed = encrypt(file.bytes);
        if (!sealed) continue;
        // The callback sees both forms while the file on disk is still plain; false skips this
        // file only.
        if (beforeSealing && !beforeSealing(path, file.bytes, *sealed)) continue;
        std::string error;
        if (!files::writeFileAtomic(path, *sealed, &error))
            AppLog::write("[crypto] startup_sealing=FAIL file=" + path + " error=" + error);
    }
}

void loadOrCreateDataKey() {
    currentKey();
}

bool canSeal() {
    const auto key = currentKey();
    return key && cipherFor(key->size()) != nullptr;
}

bool isKeyLocked() {
    auto& state = keyState();
    std::lock_guard lock(state.mutex);
    // The flag means nothing before the Keychain was asked, so this may trigger the first load.
    loadKeyLocked(state);
    return state.locked;
}

void resetDataKeyForTesting() {
    auto& state = keyState();
    std::lock_guard lock(state.mutex);
    state.loaded = false;
    state.locked = false;
    state.key.reset();
}

void setDataKeyForTesting(std::string key) {
    auto& state = keyState();
    std::lock_guard lock(state.mutex);
    // Marks the Keychain as already consulted, so the next use takes this key as it is, whatever
    // its length.
    state.loaded = true;
    state.locked = false;
    state.key = std::make_shared<const std::string>(std::move(key));
}

}  // namespace quillon::DataCrypto
