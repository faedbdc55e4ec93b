// Failures as values: a `Result<T>` holds either a value or one English error text.
//
// Callers add context in front of an error with `context("what failed")`, which yields
// "what failed: <earlier text>". Exceptions are kept for what can never happen; a `Result` never throws
// except when its value is read while it holds an error, which is a programming error.
//
// Thread safety: plain values; no shared state.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>

namespace travik {

// One human-readable English error text.
struct Error {
    std::string message;

    friend bool operator==(const Error&, const Error&) = default;
};

template <typename... Args>
[[nodiscard]] Error make_error(fmt::format_string<Args...> format, Args&&... args) {
    return Error{fmt::format(format, std::forward<Args>(args)...)};
}

template <typename T>
class [[nodiscard]] Result {
public:
    using value_type = T;

    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

    bool ok() const noexcept { return state_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }

    T& value() & { return checked_value(*this); }
    const T& value() const& { return checked_value(*this); }
    T&& value() && { return std::move(checked_value(*this)); }
    T* operator->() { return &checked_value(*this); }
    const T* operator->() const { return &checked_value(*this); }
    T& operator*() & { return checked_value(*this); }
    const T& operator*() const& { return checked_value(*this); }

    template <typename U>
    T value_or(U&& fallback) const& {
        return ok() ? std::get<0>(state_) : static_cast<T>(std::forward<U>(fallback));
    }

    const Error& error() const& { return checked_error(*this); }
    Error&& error() && { return std::move(checked_error(*this)); }

    // The error with `what` in front ("what: text"); the value passes unchanged.
    Result context(std::string_view what) && {
        if (!ok()) {
            auto& e = std::get<1>(state_);
            e.message = fmt::format("{}: {}", what, e.message);
        }
        return std::move(*this);
    }

private:
    // Reading the wrong side is a programming error, never an input error: stop at once.
    template <typename Self>
    static auto& checked_value(Self& self) {
        if (!self.ok()) {
            fmt::print(stderr, "Result::value() on an error: {}\n", std::get<1>(self.state_).message);
            std::abort();
        }
        return std::get<0>(self.state_);
    }
    template <typename Self>
    static auto& checked_error(Self& self) {
        if (self.ok()) {
            fmt::print(stderr, "Result::error() on a value\n");
            std::abort();
        }
        return std::get<1>(self.state_);
    }

    std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    using value_type = void;

    Result() = default;
    Result(Error error) : error_(std::move(error)), failed_(true) {}  // NOLINT: implicit by design

    bool ok() const noexcept { return !failed_; }
    explicit operator bool() const noexcept { return ok(); }

    const Error& error() const& {
        if (!failed_) {
            fmt::print(stderr, "Result::error() on a value\n");
            std::abort();
        }
        return error_;
    }
    Error&& error() && {
        (void)static_cast<const Result&>(*this).error();
        return std::move(error_);
    }

    Result context(std::string_view what) && {
        if (failed_) error_.message = fmt::format("{}: {}", what, error_.message);
        return std::move(*this);
    }

private:
    Error error_;
    bool failed_ = false;
};

}  // namespace travik

// TRAVIK_TRY(expr): evaluates a Result; on error returns the error from the enclosing function, otherwise
// yields the value (for Result<void>, nothing). Usable in functions returning any Result<U>.
#define TRAVIK_TRY(expr)                                        \
    __extension__({                                             \
        auto&& travik_try_result_ = (expr);                     \
        if (!travik_try_result_.ok())                           \
            return ::travik::Error{travik_try_result_.error()}; \
        ::travik::detail::take_value(std::move(travik_try_result_)); \
    })

namespace travik::detail {
template <typename T>
decltype(auto) take_value(Result<T>&& r) {
    if constexpr (std::is_void_v<T>) {
        return;
    } else {
        return std::move(r).value();
    }
}
}  // namespace travik::detail
