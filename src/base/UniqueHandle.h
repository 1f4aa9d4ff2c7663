#pragma once
// Owners for C resources: every handle a C library gives us (X connections and replies,
// AT-SPI objects, curl handles, PulseAudio streams, libsecret values, OpenSSL contexts,
// file descriptors) lives in one of these, never in a raw owning pointer.
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <utility>

namespace quillon {

// Calls the C library's release function. A null pointer is never handed to it, since
// several of them (g_object_unref, xcb's free) do not accept one.
template <auto FreeFunction>
struct FunctionDeleter {
    template <typename T>
    void operator()(T* p) const {
        if (p) FreeFunction(const_cast<std::remove_const_t<T>*>(p));
    }
};

// A C pointer released by `FreeFunction`: own with the constructor, `release()` to give it
// up, `reset(p)` to take another.
template <typename T, auto FreeFunction = std::free>
using UniqueCPtr = std::unique_ptr<T, FunctionDeleter<FreeFunction>>;

// Adopts a pointer a C function returned, deducing its type.
template <auto FreeFunction, typename T>
UniqueCPtr<T, FreeFunction> adoptCPtr(T* p) {
    return UniqueCPtr<T, FreeFunction>(p);
}

// A file descriptor closed when its owner goes. -1 means "none".
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    explicit operator bool() const { return valid(); }
    // Gives up ownership; the caller closes it.
    int release() { return std::exchange(fd_, -1); }
    // Closes the current descriptor and takes `fd`.
    void reset(int fd = -1) {
        const int old = std::exchange(fd_, fd);
        if (old >= 0) ::close(old);
    }

private:
    int fd_ = -1;
};

}  // namespace quillon
