// A stand-in input-method host for the bridge tests: listens on DIR/voice.sock and answers
// each connection with the next character of its script ('-' = read, then never answer;
// 'e' = become /bin/sh, which answers 1 on the same connection; 'f' = hand the connection to
// a forked child, which answers 1 once this process has exited).
// It prints "ready" once listening, then one line per connection: "got " + the request without
// its line feed ("got N bytes" beyond 4096 bytes), or "empty" when the client sent nothing.
// After its script it stays until it is ended, as a real host would.
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/ProcessExit.h"

namespace {

// Serves the script, then stays until ended; returns only when it cannot serve.
int serve(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s DIR SCRIPT\n", argv[0]);
        return 2;
    }
    const std::string path = std::string(argv[1]) + "/voice.sock";
    const std::string script = argv[2];
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (listener < 0 || path.size() >= sizeof address.sun_path) return 1;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ::unlink(path.c_str());
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 8) != 0) {
        std::perror("bind/listen");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (char answer : script) {
        const int client = ::accept(listener, nullptr, nullptr);
        if (client < 0) return 1;
        // Read in large pieces: the client's 2 s send time-out must not hinge on our speed.
        std::string request;
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            request.append(buffer, static_cast<std::size_t>(n));
            if (request.back() == '\n') {
                request.pop_back();
                break;
            }
        }
        // A large request is reported by its size: the test reads our output only afterwards.
        if (request.empty())
            std::printf("empty\n");
        else if (request.size() > 4096)
            std::printf("got %zu bytes\n", request.size());
        else
            std::printf("got %s\n", request.c_str());
        std::fflush(stdout);
        if (answer == 'e') {
            // The connection stays open across exec: another program answers on it.
            const std::string command = "printf 1 >&" + std::to_string(client);
            ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            return 1;
        }
        if (answer == 'f') {
            const pid_t listener = ::getpid();
            if (::fork() == 0) {
                for (int i = 0; i < 2000 && ::getppid() == listener; ++i) ::usleep(1000);
                ::send(client, "1", 1, MSG_NOSIGNAL);
                ::_exit(0);
            }
            ::_exit(0);
        }
        if (answer == '-') {
            // Hold the connection until the client gives up.
            while (::recv(client, buffer, sizeof buffer, 0) > 0) {
            }
        } else {
            ::send(client, &answer, 1, MSG_NOSIGNAL);
        }
        ::close(client);
    }
    ::close(listener);
    ::unlink(path.c_str());
    // A real host outlives its answers, and the client checks after each answer that the
    // process that listened still runs: stay until the test ends us.
    for (;;) ::pause();
}

}  // namespace

int main(int argc, char** argv) {
    return quillon::runMain(argc, argv, serve);
}
