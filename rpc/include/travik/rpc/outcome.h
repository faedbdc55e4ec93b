// A value or a typed error. The link's failures are small closed sets of cases (a frame error, a call
// error, an error of a call to the core), each with its own text; callers that only need the text call
// `.text()` on the error, callers that branch on the case read its `kind`.
//
// Thread safety: plain values; no shared state.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <type_traits>
#include <utility>
#include <variant>

namespace travik::rpc {

// Marks the error side when T and E could be confused.
template <typename E>
struct Failure {
    E error;
};
template <typename E>
Failure<std::decay_t<E>> failure(E&& error) {
    return {std::forward<E>(error)};
}

template <typename T, typename E>
class [[nodiscard]] Outcome {
  public:
    // A default value, so that Outcomes can travel through Asio's completion signatures.
    Outcome() requires std::is_default_constructible_v<T> : state_(std::in_place_index<0>) {}
    Outcome(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
    Outcome(Failure<E> f) : state_(std::in_place_index<1>, std::move(f.error)) {}  // NOLINT
    template <typename U,
              typename = std::enable_if_t<std::is_same_v<std::decay_t<U>, E> && !std::is_same_v<E, T>>>
    Outcome(U&& error) : state_(std::in_place_index<1>, std::forward<U>(error)) {}  // NOLINT

    bool ok() const noexcept { return state_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }

    T& value() & { return std::get<0>(checked(true)); }
    const T& value() const& { return std::get<0>(checked(true)); }
    T&& value() && { return std::move(std::get<0>(checked(true))); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    E& error() & { return std::get<1>(checked(false)); }
    const E& error() const& { return std::get<1>(checked(false)); }
    E&& error() && { return std::move(std::get<1>(checked(false))); }

  private:
    // Reading the wrong side is a programming error, never an input error.
    template <typename Self = Outcome>
    auto& checked(bool want_value) {
        if (ok() != want_value) {
            std::fprintf(stderr, "Outcome: read the %s side of a %s\n", want_value ? "value" : "error",
                         ok() ? "value" : "failure");
            std::abort();
        }
        return state_;
    }
    const auto& checked(bool want_value) const { return const_cast<Outcome*>(this)->checked(want_value); }

    std::variant<T, E> state_;
};

// For operations that give nothing on success.
struct Unit {
    friend bool operator==(Unit, Unit) { return true; }
};

}  // namespace travik::rpc
