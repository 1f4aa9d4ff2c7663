#pragma once
// Delivery's "[inject]" lines go straight to standard error, not to the log file.
#include <cstdio>
#include <string_view>

namespace quillon::Injector {

inline void writeStandardErrorLine(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

}  // namespace quillon::Injector
