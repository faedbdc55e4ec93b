/*
 * Renders JSON values as text following JavaScript's string conversion rules.
 * format_number_like_js turns a double into its shortest round-trip digits and a decimal exponent.
 * It then lays them out as a plain integer, a decimal, a fraction with leading zeros, or exponent
 * form, depending on that exponent. value_to_text_like_js dispatches on the JSON type and recurses
 * into arrays. join_array_text joins only top-level elements with ", ", and is_truthy_like_js
 * applies JavaScript truthiness.
 */
#include "travik/ctl/js_text.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

namespace travik::ctl {

std::string format_number_like_js(double x) {
    if (std::isinf(x))
        return x > 0 ? "Infinity" : "-Infinity";
    // Zero is handled before the digit work, and this covers -0 as well because -0 == 0 holds.
    if (x == 0)
        return "0";
    if (std::isnan(x))
        return "NaN";

    // The shortest digits that read back as x, in scientific form ("d.ddde+XX"); std::to_chars picks,
    // among strings of that length, the one closest to x.
    char sci[40];
    // fabs drops the sign here, and the sign is written back later from x itself.
    const auto written = std::to_chars(sci, sci + sizeof sci, std::fabs(x), std::chars_format::scientific);
    const std::string_view text(sci, static_cast<std::size_t>(written.ptr - sci));
    const std::size_t e_at = text.find('e');
    char digits[20];
    int k = 0;
    // Collects the mantissa digits without the point. For example, 1250 is written as "1.25e+03"
    // and gives digits "125", k=3.
    for (const char c : text.substr(0, e_at)) {
        if (c != '.')
            digits[k++] = c;
    }
    while (k > 1 && digits[k - 1] == '0')
        --k;
    int exponent = 0;
    // Skips an explicit '+' after 'e', because from_chars does not accept a leading plus.
    std::from_chars(text.data() + e_at + (text[e_at + 1] == '+' ? 2 : 1), text.data() + text.size(),
                    exponent);
    // For example, 1250 has exponent 3 so n=4, and 0.001 ("1e-03") has n=-2.
    const int n = exponent + 1;  // |x| = 0.d1..dk × 10^n

    // The longest layout is a sign, "0.", five zeros and 17 digits.
    char out[32];
    int len = 0;
    if (x < 0)
        out[len++] = '-';
    // Whole numbers up to 21 digits are the digits followed by n-k zeros. For example, 1250 gives
    // "125" plus one zero.
    if (k <= n && n <= 21) {
        std::memcpy(out + len, digits, static_cast<std::size_t>(k));
        len += k;
        for (int i = 0; i < n - k; ++i)
            out[len++] = '0';
    } else if (0 < n && n <= 21) {
        std::memcpy(out + len, digits, static_cast<std::size_t>(n));
        len += n;
        out[len++] = '.';
        std::memcpy(out + len, digits + n, static_cast<std::size_t>(k - n));
        len += k - n;
    } else if (-6 < n && n <= 0) {
        out[len++] = '0';
        out[len++] = '.';
        for (int i = 0; i < -n; ++i)
            out[len++] = '0';
        std::memcpy(out + len, digits, static_cast<std::size_t>(k));
        len += k;
    } else {
        out[len++] = digits[0];
        if (k > 1) {
            out[len++] = '.';
            std::memcpy(out + len, digits + 1, static_cast<std::size_t>(k - 1));
            len += k - 1;
        }
        out[len++] = 'e';
        out[len++] = n - 1 >= 0 ? '+' : '-';
        const auto end = std::to_chars(out + len, out + sizeof out, std::abs(n - 1));
        len = static_cast<int>(end.ptr - out);
    }
    return std::string(out, static_cast<std::size_t>(len));
}

// A null pointer stands for an absent member and prints "undefined".
std::string value_to_text_like_js(const Json* value) {
    if (value == nullptr)
        return "undefined";
    switch (value->type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return value->get<bool>() ? "true" : "false";
        // Integers print from their stored integer type rather than through double, so large
        // 64-bit values keep all their digits.
        case Json::value_t::number_unsigned:
            return fmt::format("{}", value->get<std::uint64_t>());
        case Json::value_t::number_integer:
            return fmt::format("{}", value->get<std::int64_t>());
        case Json::value_t::number_float:
            return format_number_like_js(value->get<double>());
        case Json::value_t::string:
            return value->get<std::string>();
        // Elements are joined with a bare comma and converted recursively, so nested arrays
        // flatten: [1,[2,3]] gives "1,2,3". An empty array gives an empty string.
        case Json::value_t::array: {
            std::string out;
            bool first = true;
            for (const Json& element : *value) {
                if (!first)
                    out.push_back(',');
                first = false;
                out.append(value_to_text_like_js(&element));
            }
            return out;
        }
        case Json::value_t::object:
            return "[object Object]";
        // Binary and discarded values fall through to "undefined".
        case Json::value_t::binary:
        case Json::value_t::discarded:
            break;
    }
    return "undefined";
}

// Unlike array conversion, top-level elements here are separated by ", ". A non-array input gives
// an empty string.
std::string join_array_text(const Json& array) {
    std::string out;
    if (as_array(&array) == nullptr)
        return out;
    bool first = true;
    for (const Json& element : array) {
        if (!first)
            out.append(", ");
        first = false;
        out.append(value_to_text_like_js(&element));
    }
    return out;
}

// Absent and null are false. Numbers are false only at zero or NaN, and strings only when empty.
// Every other type, arrays and objects included, is true.
bool is_truthy_like_js(const Json* value) {
    if (value == nullptr)
        return false;
    switch (value->type()) {
        case Json::value_t::null:
            return false;
        case Json::value_t::boolean:
            return value->get<bool>();
        case Json::value_t::number_unsigned:
        case Json::value_t::number_integer:
        case Json::value_t::number_float: {
            const double d = value->get<double>();
            return d != 0 && !std::isnan(d);
        }
        case Json::value_t::string:
            return !value->get_ref<const std::string&>().empty();
        default:
            return true;
    }
}

}  // namespace travik::ctl
