#include "app/TestTransport.h"

#include <stdexcept>

namespace quillon {

namespace {
// The error the stand-in throws: domain "test", code 1, nothing else.
class TestTransportError : public std::runtime_error {
public:
    TestTransportError() : std::runtime_error("test error 1") {}
    static constexpr const char* kDomain = "test";
    static constexpr int kCode = 1;
};
}  // namespace

std::string TestTransport::send(const PolishTransportRequest& request, double) {
    requests.push_back(request);
    if (shouldFail) throw TestTransportError();
    return kAnswer;
}

}  // namespace quillon
