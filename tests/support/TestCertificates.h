#pragma once
// A certificate authority made afresh in each test process (OpenSSL, P-256, one day), kept in
// memory, and server certificates it signs for any host name.
#include <memory>
#include <string>

namespace quillon::test {

struct ServerCertificate {
    std::string certificatePem;
    std::string privateKeyPem;
};

class TestCertificates {
public:
    // The process's test CA (made on first use; aborts when OpenSSL cannot make it).
    static const TestCertificates& shared();

    const std::string& authorityPem() const { return authorityPem_; }
    // A certificate for `host` (subjectAltName DNS:host), signed by the test CA.
    ServerCertificate issue(const std::string& host) const;

    ~TestCertificates();
    TestCertificates(const TestCertificates&) = delete;
    TestCertificates& operator=(const TestCertificates&) = delete;

private:
    TestCertificates();
    struct Keys;
    std::unique_ptr<Keys> keys_;  // OpenSSL objects, kept behind this header
    std::string authorityPem_;
};

}  // namespace quillon::test
