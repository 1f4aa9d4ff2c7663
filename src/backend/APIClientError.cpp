/*
 * Maps each backend error code to its fixed user message, which message() returns as a string and
 * what() as a pointer to static text.
 */
#include "backend/APIClientError.h"

namespace quillon {

namespace {
const char* text(APIClientError::Code code) {
    switch (code) {
        case APIClientError::Code::unauthorized: return "登录已失效，请重新登录";
        case APIClientError::Code::appleLoginFailed: return "Apple 登录未通过，请重新尝试";
        case APIClientError::Code::serviceUnavailable: return "暂时无法连接 Quillon 服务，请稍后再试";
        case APIClientError::Code::badResponse: return "Quillon 服务返回异常，请稍后再试";
        case APIClientError::Code::invalidBackendConfiguration: return "Quillon 服务地址配置无效";
    }
    // Reached only by a value outside the enum; a new code needs its own case above.
    return "";
}
}  // namespace

std::string APIClientError::message() const {
    return text(code_);
}

const char* APIClientError::what() const noexcept {
    return text(code_);
}

}  // namespace quillon
