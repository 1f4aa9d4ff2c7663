#pragma once
// Header lines no transport may send: each would end the header early and start one the
// caller never set.
#include <string>
#include <vector>

namespace quillon::test {

struct UnsendableHeader {
    const char* what;
    std::string name;
    std::string value;
};

inline std::vector<UnsendableHeader> unsendableHeaders() {
    return {
        {"CR LF in a value", "Authorization", "Bearer abc\r\nX-Evil: 1"},
        {"LF in a value", "Authorization", "Bearer abc\nX-Evil: 1"},
        {"CR in a value", "Authorization", "Bearer abc\rX-Evil: 1"},
        {"NUL in a value", "Authorization", std::string("Bearer abc\0def", 14)},
        {"CR LF in a name", "X-Evil: 1\r\nX-Test", "t"},
    };
}

}  // namespace quillon::test
