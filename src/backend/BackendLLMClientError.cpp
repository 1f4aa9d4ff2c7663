/*
 * Maps each error code to a fixed Chinese message for the user, as a string literal, so what() has
 * nothing to allocate or free.
 */
#include "backend/BackendLLMClientError.h"

namespace quillon {

const char* BackendLLMClientError::what() const noexcept {
    switch (code_) {
        case Code::missingSession: return "登录已失效，请重新登录";
        case Code::invalidRequest: return "本次文本请求无效";
        case Code::timeout: return "文字服务响应超时，请稍后再试";
        case Code::serviceUnavailable: return "文字服务暂时不可用，请稍后再试";
        case Code::invalidResponse: return "文字服务返回异常，请稍后再试";
    }
    return "";
}

}  // namespace quillon
