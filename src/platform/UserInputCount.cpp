#include "platform/UserInputCount.h"

#include <atomic>

namespace quillon::platform {

namespace {
std::atomic<std::uint64_t> count{0};
}

std::uint64_t UserInputCount::current() {
    return count.load();
}

void UserInputCount::record() {
    count.fetch_add(1);
}

}  // namespace quillon::platform
