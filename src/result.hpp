// A value, or the reason why there is none: what a call into the system, or a step built on such
// calls, comes to. Never both and never neither; marked so that a caller cannot drop it unread
// (the build makes an ignored result an error). `result<void>` is a step that gives no value.
#pragma once

#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

namespace detail {

// A failure always has a reason: one that the system reported as "no error" reads as an
// input/output error, never as success.
inline std::error_code failure_reason(std::error_code error) {
    return error ? error : std::make_error_code(std::errc::io_error);
}

} // namespace detail

template <typename T> class [[nodiscard]] result {
    static_assert(!std::is_same_v<T, std::error_code>, "an error is no value");

  public:
    // Both implicit, so that a function returns its value, or the reason of its failure, as it
    // stands.
    result(T value) : content_(std::in_place_index<0>, std::move(value)) {}
    result(std::error_code error)
        : content_(std::in_place_index<1>, detail::failure_reason(error)) {}

    [[nodiscard]] bool has_value() const {
        return content_.index() == 0;
    }
    explicit operator bool() const {
        return has_value();
    }
    // The value; asking for it after a failure throws std::bad_variant_access.
    [[nodiscard]] T& value() & {
        return std::get<0>(content_);
    }
    [[nodiscard]] const T& value() const& {
        return std::get<0>(content_);
    }
    [[nodiscard]] T&& value() && {
        return std::get<0>(std::move(content_));
    }
    T& operator*() & {
        return value();
    }
    const T& operator*() const& {
        return value();
    }
    T* operator->() {
        return &value();
    }
    const T* operator->() const {
        return &value();
    }
    // Empty exactly when there is a value.
    [[nodiscard]] std::error_code error() const {
        return has_value() ? std::error_code() : std::get<1>(content_);
    }

  private:
    std::variant<T, std::error_code> content_;
};

template <> class [[nodiscard]] result<void> {
  public:
    result() = default;
    // Implicit, as for a value.
    result(std::error_code error) : error_(detail::failure_reason(error)) {}

    [[nodiscard]] bool has_value() const {
        return !error_;
    }
    explicit operator bool() const {
        return has_value();
    }
    [[nodiscard]] std::error_code error() const {
        return error_;
    }

  private:
    std::error_code error_;
};
