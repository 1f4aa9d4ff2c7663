/*
 * Builds a small certificate hierarchy in memory with OpenSSL: one self-signed authority, and
 * server certificates signed with its key. The constructor makes the authority and keeps its key
 * and certificate; issue() makes a new key for each call and returns it with the signed
 * certificate as PEM text. In both, names and extensions are set before signing, because the
 * signature covers them.
 */
#include "support/TestCertificates.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>

#include "base/UniqueHandle.h"

namespace quillon::test {

namespace {

using Key = UniqueCPtr<EVP_PKEY, EVP_PKEY_free>;
using Cert = UniqueCPtr<X509, X509_free>;
using Bio = UniqueCPtr<BIO, BIO_free>;
using Extension = UniqueCPtr<X509_EXTENSION, X509_EXTENSION_free>;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "test certificates: %s failed\n", what);
    std::abort();
}

Key newKey() {
    Key key(EVP_EC_gen("P-256"));
    if (!key) fail("EVP_EC_gen");
    return key;
}

// The context names issuer and subject because some values are computed from them: "hash" from the
// subject's public key, "keyid:always" from the issuer's key identifier. The key must therefore
// already be set in `cert`. X509_add_ext stores a copy, so `ext` still frees its own.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    Extension ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
    if (!ext || !X509_add_ext(cert, ext.get(), -1)) fail("X509_add_ext");
}

// Returns an unsigned certificate without an issuer; the caller sets the issuer, adds extensions
// and signs.
Cert newCertificate(EVP_PKEY* key, const std::string& commonName) {
    Cert cert(X509_new());
    if (!cert) fail("X509_new");
    // The version field counts from zero, so 2 means X.509 v3, which extensions require.
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // Clearing the top bit keeps the encoded serial within 16 bytes: a first byte of 0xff becomes
    // 0x7f and needs no leading zero to stay positive.
    serial[0] &= 0x7f;
    UniqueCPtr<BIGNUM, BN_free> bn(BN_bin2bn(serial, sizeof serial, nullptr));
    BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(cert.get()));
    // Validity starts an hour in the past, so a slightly slow clock still accepts the certificate;
    // with the 24 hours ahead it spans 25.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                               -1, -1, 0);
    return cert;
}

std::string pemOf(X509* cert) {
    Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || !PEM_write_bio_X509(bio.get(), cert)) fail("PEM_write_bio_X509");
    char* data = nullptr;
    // `data` points into the BIO's own memory and has no terminator, so it is copied by length
    // before `bio` is freed.
    const long n = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(n));
}

std::string pemOf(EVP_PKEY* key) {
    Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || !PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr))
        fail("PEM_write_bio_PrivateKey");
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(n));
}

}  // namespace

struct TestCertificates::Keys {
    Key authorityKey;
    Cert authority;
};

TestCertificates::TestCertificates() : keys_(std::make_unique<Keys>()) {
    keys_->authorityKey = newKey();
    keys_->authority = newCertificate(keys_->authorityKey.get(), "Quillon Test CA");
    X509* ca = keys_->authority.get();
    X509_set_issuer_name(ca, X509_get_subject_name(ca));
    addExtension(ca, ca, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
    // Needed before issue() can work: "keyid:always" there copies this identifier and fails if the
    // authority has none.
    addExtension(ca, ca, NID_subject_key_identifier, "hash");
    if (!X509_sign(ca, keys_->authorityKey.get(), EVP_sha256())) fail("X509_sign (CA)");
    authorityPem_ = pemOf(ca);
}

TestCertificates::~TestCertificates() = default;

const TestCertificates& TestCertificates::shared() {
    static const TestCertificates instance;
    return instance;
}

ServerCertificate TestCertificates::issue(const std::string& host) const {
    Key key = newKey();
    Cert cert = newCertificate(key.get(), host);
    X509* ca = keys_->authority.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(ca));
    addExtension(cert.get(), ca, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert.get(), ca, NID_key_usage, "critical,digitalSignature");
    addExtension(cert.get(), ca, NID_ext_key_usage, "serverAuth");
    // TLS clients match the host against this name; for "a.test" the entry is "DNS:a.test".
    addExtension(cert.get(), ca, NID_subject_alt_name, ("DNS:" + host).c_str());
    addExtension(cert.get(), ca, NID_authority_key_identifier, "keyid:always");
    if (!X509_sign(cert.get(), keys_->authorityKey.get(), EVP_sha256())) fail("X509_sign (server)");
    return {pemOf(cert.get()), pemOf(key.get())};
}

}  // namespace quillon::test
