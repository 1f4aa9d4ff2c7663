#pragma once
// A loopback TCP port bound to a free number, listening when asked, that never accepts: a
// client that connects only shows up in its queue.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <string>

#include "base/UniqueHandle.h"

namespace quillon::test {

struct LoopbackPort {
    explicit LoopbackPort(bool listening) : fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        socklen_t len = sizeof addr;
        EXPECT_EQ(::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len), 0);
        port = std::to_string(ntohs(addr.sin_port));
        if (listening) {
            EXPECT_EQ(::listen(fd.get(), 4), 0);
        }
    }
    // True when a client connected (its connection waits, never accepted).
    bool someoneConnected() const {
        pollfd p{fd.get(), POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;
    }
    UniqueFd fd;
    std::string port;
};

}  // namespace quillon::test
