#pragma once
// A value, or the error that prevented it: the one result type every folder hands back.
// It is [[nodiscard]] because a dropped result is a dropped error.
#include <cassert>
#include <utility>
#include <variant>

namespace quillon {

template <typename T, typename E>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    const T& value() const& {
        assert(ok());
        return std::get<0>(v_);
    }
    T& value() & {
        assert(ok());
        return std::get<0>(v_);
    }
    T&& value() && {
        assert(ok());
        return std::get<0>(std::move(v_));
    }
    const T* operator->() const { return &value(); }
    const T& operator*() const { return value(); }

    // Only meaningful when !ok().
    const E& error() const {
        assert(!ok());
        return std::get<1>(v_);
    }

private:
    std::variant<T, E> v_;
};

}  // namespace quillon
