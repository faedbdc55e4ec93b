// Failures as values: a `Result<T, E>` holds either a value or an error. The error is one English text
// (`Error`) unless a module has a small closed set of cases of its own: the core link's frame, call and
// gateway errors are such types, each with its own `text()`, and callers that branch on the case read it.
//
// Callers add context in front of a text error with `context("what failed")`, which yields
// "what failed: <earlier text>". Exceptions are kept for what can never happen; a `Result` never throws,
// and reading the side it does not hold is a programming error that stops the process.
//
// Thread safety: plain values; no shared state.
#pragma once

#include <cstdlib>
#include <optional>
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

namespace detail {
[[noreturn]] inline void wrong_side(bool wanted_value) {
    fmt::print(stderr, "Result: read the {} side of a result that holds the other one\n",
               wanted_value ? "value" : "error");
    std::abort();
}
}  // namespace detail

template <typename T, typename E = Error>
class [[nodiscard]] Result {
    static_assert(!std::is_same_v<T, E>, "a result's value and error need types of their own");

  public:
    using value_type = T;
    using error_type = E;

    // A default value, so that results can travel through Asio's completion signatures, which build one
    // before they know the outcome.
    Result() requires std::is_default_constructible_v<T> : state_(std::in_place_index<0>) {}
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
    Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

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

    E& error() & { return checked_error(*this); }
    const E& error() const& { return checked_error(*this); }
    E&& error() && { return std::move(checked_error(*this)); }

    // The error with `what` in front ("what: text"); the value passes unchanged.
    Result context(std::string_view what) && requires std::is_same_v<E, Error> {
        if (!ok()) {
            auto& e = std::get<1>(state_);
            e.message = fmt::format("{}: {}", what, e.message);
        }
        return std::move(*this);
    }

  private:
    template <typename Self>
    static auto& checked_value(Self& self) {
        if (!self.ok())
            detail::wrong_side(true);
        return std::get<0>(self.state_);
    }
    template <typename Self>
    static auto& checked_error(Self& self) {
        if (self.ok())
            detail::wrong_side(false);
        return std::get<1>(self.state_);
    }

    std::variant<T, E> state_;
};

// For operations that give nothing on success.
template <typename E>
class [[nodiscard]] Result<void, E> {
  public:
    using value_type = void;
    using error_type = E;

    Result() = default;
    Result(E error) : error_(std::move(error)) {}  // NOLINT: implicit by design

    bool ok() const noexcept { return !error_.has_value(); }
    explicit operator bool() const noexcept { return ok(); }

    E& error() & { return checked_error(); }
    const E& error() const& { return const_cast<Result*>(this)->checked_error(); }
    E&& error() && { return std::move(checked_error()); }

    Result context(std::string_view what) && requires std::is_same_v<E, Error> {
        if (error_)
            error_->message = fmt::format("{}: {}", what, error_->message);
        return std::move(*this);
    }

  private:
    E& checked_error() {
        if (!error_)
            detail::wrong_side(false);
        return *error_;
    }

    std::optional<E> error_;
};

}  // namespace travik

// TRAVIK_TRY(expr): evaluates a Result; on error returns the error from the enclosing function, otherwise
// yields the value (for Result<void, E>, nothing). Usable in functions whose result takes that error.
// Each use names its own variable, so one nested in another's expression hides nothing.
#define TRAVIK_TRY(expr) TRAVIK_TRY_WITH_(expr, TRAVIK_TRY_NAME_(__COUNTER__))
#define TRAVIK_TRY_NAME_(n) TRAVIK_TRY_JOIN_(travik_try_result_, n)
#define TRAVIK_TRY_JOIN_(a, b) a##b
#define TRAVIK_TRY_WITH_(expr, name)                   \
    __extension__({                                    \
        auto&& name = (expr);                          \
        if (!name.ok())                                \
            return name.error();                       \
        ::travik::detail::take_value(std::move(name)); \
    })

namespace travik::detail {
template <typename T, typename E>
decltype(auto) take_value(Result<T, E>&& r) {
    if constexpr (std::is_void_v<T>) {
        return;
    } else {
        return std::move(r).value();
    }
}
}  // namespace travik::detail
