#include "app/TestTransport.h"

#include <stdexcept>

namespace quillon {

namespace {
// The stand-in's failure: domain "test", code 1, no further information.
struct TestTransportError : std::runtime_error {
    TestTransportError() : std::runtime_error("test 1") {}
};
}  // namespace

std::string TestTransport::send(const PolishTransportRequest& request, double) {
    requests.push_back(request);
    if (shouldFail) throw TestTransportError();
    return kAnswer;
}

}  // namespace quillon
