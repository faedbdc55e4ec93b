/*
 * Checks Result and TRAVIK_TRY with small helpers. TRAVIK_TRY yields the value of a good result or
 * returns its error from the enclosing function at once; context() prefixes a failed message and
 * leaves a good value alone. The error can be the default message type or a module's own struct
 * such as LinkFailure, which passes through TRAVIK_TRY unchanged. Result<void> and default-built
 * results are covered too.
 */
#include "travik/base/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace travik {
namespace {

Result<int> parse_digit(char c) {
    if (c < '0' || c > '9')
        return make_error("{:?} is not a digit", std::string(1, c));
    return c - '0';
}

Result<int> sum_of_digits(std::string_view text) {
    int sum = 0;
    for (char c : text)
        sum += TRAVIK_TRY(parse_digit(c).context("reading the digits"));
    return sum;
}

Result<void> require_even(int n) {
    if (n % 2 != 0)
        return make_error("{} is odd", n);
    return {};
}

Result<std::string> describe_even(int n) {
    TRAVIK_TRY(require_even(n));
    return std::to_string(n) + " is even";
}

TEST(Result, CarriesValueOrError) {
    auto good = sum_of_digits("123");
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(*good, 6);

    auto bad = sum_of_digits("1x3");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().message, "reading the digits: \"x\" is not a digit");
}

TEST(Result, VoidResultsPropagateThroughTry) {
    EXPECT_EQ(describe_even(4).value(), "4 is even");
    EXPECT_EQ(describe_even(5).error().message, "5 is odd");
}

TEST(Result, ContextStacksOutsideIn) {
    Result<int> r = make_error("inner");
    // Each context call prefixes the message, so the last one added is outermost: "outer: middle:
    // inner".
    r = std::move(r).context("middle").context("outer");
    EXPECT_EQ(r.error().message, "outer: middle: inner");
    Result<int> fine = 3;
    EXPECT_EQ(std::move(fine).context("unused").value(), 3);
}

TEST(Result, HoldsMoveOnlyValues) {
    Result<std::unique_ptr<int>> r = std::make_unique<int>(7);
    std::unique_ptr<int> taken = std::move(r).value();
    EXPECT_EQ(*taken, 7);
}

// A module's own closed set of failures, as the core link keeps them.
struct LinkFailure {
    enum class Kind { Closed, TooLarge } kind;
    std::size_t size = 0;
};

Result<std::size_t, LinkFailure> frame_size(std::size_t size, bool closed) {
    // Closed is tested before the size, so a closed link with size 40 still reports Closed.
    if (closed)
        return LinkFailure{LinkFailure::Kind::Closed};
    if (size > 16)
        return LinkFailure{LinkFailure::Kind::TooLarge, size};
    return size;
}

Result<void, LinkFailure> send(std::size_t size, bool closed) {
    const std::size_t checked = TRAVIK_TRY(frame_size(size, closed));
    EXPECT_LE(checked, 16u);
    return {};
}

TEST(Result, TypedErrorsKeepTheirCaseThroughTry) {
    EXPECT_TRUE(send(4, false).ok());
    auto closed = send(4, true);
    ASSERT_FALSE(closed.ok());
    EXPECT_EQ(closed.error().kind, LinkFailure::Kind::Closed);
    auto large = send(40, false);
    ASSERT_FALSE(large.ok());
    EXPECT_EQ(large.error().kind, LinkFailure::Kind::TooLarge);
    EXPECT_EQ(large.error().size, 40u);
}

TEST(Result, DefaultBuiltResultsHoldADefaultValue) {
    // Asio's completion signatures build a result before the operation ends.
    Result<int, LinkFailure> waiting;
    ASSERT_TRUE(waiting.ok());
    EXPECT_EQ(*waiting, 0);
    Result<void, LinkFailure> nothing;
    EXPECT_TRUE(nothing.ok());
}

}  // namespace
}  // namespace travik
