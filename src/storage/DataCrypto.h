#pragma once
// Sealing of store files: "QNENC1" + AES-GCM combined box (nonce 12, ciphertext, tag 16)
// under the data key kept in the Keychain.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::DataCrypto {

inline constexpr std::string_view fileMagic = "QNENC1";

// True when `bytes` has at least 6 bytes and starts with the marker.
bool isEncrypted(std::string_view bytes);
// The plain bytes of a sealed file; nothing on any failure (no marker, short, wrong key, damaged).
std::optional<std::string> decrypt(std::string_view sealed);
// Marker + nonce + ciphertext + tag; nothing when sealing is not possible (no usable key).
std::optional<std::string> encrypt(std::string_view plain);
// Called before a file is replaced by its sealed bytes; false leaves the file plain.
using BeforeSealing = std::function<bool(const std::string& path, std::string_view plain, std::string_view sealed)>;
// Seals in place every listed file that exists, can be read and is not sealed yet. Does
// nothing in a run without a usable key (sealing now would lock the files away).
void encryptPlaintextFiles(const std::vector<std::string>& paths, const BeforeSealing& beforeSealing = {});

// The Keychain item of the data key.
inline constexpr std::string_view keychainService = "wqn.mcydsks.obbbsko.wpavwylip";
inline constexpr std::string_view keychainAccount = "yy_rrgb_vxa_n2";

// Reads the data key from the Keychain, or makes and stores a new one, once per process
// (start-up forces it before any store loads). Safe under concurrent first use.
void loadOrCreateDataKey();
// True when this run has a key that seals and opens (16, 24 or 32 bytes).
bool canSeal();
// True when this run has no key only because the Keychain could not give it now (locked,
// no Secret Service): sealed files are then locked, not unreadable, and must be left alone.
bool isKeyLocked();

// Sealing with an explicit key and nonce (12 bytes); nothing for a key of another size than
// 16, 24 or 32 bytes or a nonce of another size. Golden vectors and benchmarks use it.
std::optional<std::string> sealWithKey(std::string_view key, std::string_view nonce, std::string_view plain);
// Opens a sealed file (marker included) with an explicit key.
std::optional<std::string> openWithKey(std::string_view key, std::string_view sealed);

// Test hooks: forget the key so the next use asks the Keychain again, or install a key
// for this run without the Keychain.
void resetDataKeyForTesting();
void setDataKeyForTesting(std::string key);

}  // namespace quillon::DataCrypto
