#pragma once
// The stand-in language-model transport of the quick-operation self-test: it records every
// request and answers a fixed text, or fails when told to. No network is involved.
#include <string>
#include <vector>

#include "backend/PolishTransport.h"

namespace quillon {

class TestTransport : public PolishTransport {
public:
    static constexpr const char* kAnswer = " 测试结果 ";

    // Records the request (also when failing); throws an error of domain "test", code 1,
    // while `shouldFail` is set, otherwise answers kAnswer. The timeout is ignored.
    std::string send(const PolishTransportRequest& request, double timeoutSeconds) override;
    void prewarm() override {}

    std::vector<PolishTransportRequest> requests;
    bool shouldFail = false;
};

}  // namespace quillon
