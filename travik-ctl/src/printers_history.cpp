// The project history report ("history"), a daily report in Brazilian Portuguese.
#include <cmath>
#include <cstdio>

#include <fmt/format.h>

#include "printer_parts.h"
#include "travik/ctl/js_text.h"
#include "travik/ctl/printers.h"
#include "travik/ctl/unicode.h"

namespace travik::ctl {
namespace {

// Used both in each day header and as the placeholder for an empty models or commits list.
constexpr std::string_view kEmDash = "—";

// A null holder is passed on as a null value, so a missing object and a missing key render the
// same way.
std::string text_of(const Json* object, std::string_view key) {
    return value_to_text_like_js(object == nullptr ? nullptr : member(*object, key));
}

// An array of the report. `what` names the holder in the message for a value that is not an array.
Result<const Json*> report_array(const Json* holder, std::string_view key, std::string_view not_iterable) {
    return printer_parts::array_after_length(holder == nullptr ? nullptr : member(*holder, key),
                                             not_iterable);
}

// A missing holder or key still fills its slot. Each count goes through format_grouped_integer, so
// totals of 1234, 1000, 200 and 34 print as "1.234 (entrada 1.000, cache 200, saída 34)".
std::string tokens_text(const Json* holder) {
    const auto get = [&](const char* key) { return holder == nullptr ? nullptr : member(*holder, key); };
    return fmt::format("{} (entrada {}, cache {}, saída {})", format_grouped_integer(get("totalTokens")),
                       format_grouped_integer(get("inputTokens")),
                       format_grouped_integer(get("cachedInputTokens")),
                       format_grouped_integer(get("outputTokens")));
}

// There are three cases. An explicit null cost means the task had no price and says so; a number
// prints in dollars; a missing or non-numeric cost prints "$NaN".
std::string task_cost(const Json* cost) {
    if (cost != nullptr && cost->is_null())
        return "sem preço";
    if (const auto amount = as_number(cost))
        return format_dollars(*amount);
    return format_dollars(std::nan(""));
}

}  // namespace

// Each run of CR and LF characters, however long, becomes one space, and then both ends are
// trimmed, so "a\r\n\nb\n" gives "a b " and then "a b".
std::string one_line_text(const Json* value) {
    const std::string text = value_to_text_like_js(value);
    std::string joined;
    joined.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '\n' || text[i] == '\r') {
            while (i < text.size() && (text[i] == '\n' || text[i] == '\r'))
                ++i;
            joined.push_back(' ');
        } else {
            joined.push_back(text[i++]);
        }
    }
    return std::string(trim_white_space(joined));
}

// A non-number falls back to its plain text. A number is truncated toward zero, its sign is
// written separately, and a dot goes before each group of three digits counted from the right:
// 1234567.8 gives "1.234.567" and -1234.9 gives "-1.234".
std::string format_grouped_integer(const Json* value) {
    const auto number = as_number(value);
    if (!number)
        return value_to_text_like_js(value);
    const double truncated = std::trunc(*number);
    // printf writes every digit of a whole double exactly, whatever its size.
    char digits[400];
    std::snprintf(digits, sizeof digits, "%.0f", std::fabs(truncated));
    const std::string_view d = digits;
    std::string out;
    if (std::signbit(truncated))
        out.push_back('-');
    for (std::size_t i = 0; i < d.size(); ++i) {
        // d.size() - i is the count of digits still to write, this one included; when it is a
        // multiple of three, a new group starts.
        if (i > 0 && (d.size() - i) % 3 == 0)
            out.push_back('.');
        out.push_back(d[i]);
    }
    return out;
}

// Negative and non-numeric values become zero seconds. Hours are neither padded nor wrapped at 24,
// while minutes and seconds always get two digits: 3725 gives "1h 02m 05s" and 90000 gives "25h
// 00m 00s".
std::string format_duration(const Json* seconds) {
    std::uint64_t s = 0;
    if (const auto number = as_number(seconds)) {
        const double whole = std::trunc(std::max(*number, 0.0));
        // The literal rounds to 2^64 as a double, so any value at or above it saturates to
        // UINT64_MAX rather than going into a cast that cannot hold it.
        s = whole >= 18446744073709551615.0 ? UINT64_MAX : static_cast<std::uint64_t>(whole);
    }
    return fmt::format("{}h {:02}m {:02}s", s / 3600, (s / 60) % 60, s % 60);
}

// Four decimals are always shown, and a minus sign follows the dollar sign: 2.5 gives "$2.5000"
// and -2 gives "$-2.0000".
std::string format_dollars(double amount) {
    if (std::isnan(amount))
        return "$NaN";
    // printf rounds to the nearest four-decimal number of the exact binary value, ties to even.
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%.4f", amount);
    return std::string("$") + buffer;
}

// A missing or non-numeric cost counts as NaN. The bare amount is returned only when the unpriced
// count is a number whose whole part is zero; otherwise the count is appended. A zero amount
// becomes "desconhecido", because none of the cost is known. For example, 1.5 with 2 unpriced
// gives "$1.5000 + 2 tarefa(s) sem preço", and 0 with 3 unpriced gives "desconhecido (3 tarefa(s)
// sem preço)".
std::string format_cost_usd(const Json* cost_usd, const Json* unpriced_task_count) {
    const double amount = as_number(cost_usd).value_or(std::nan(""));
    const std::string known = format_dollars(amount);
    if (const auto unpriced = as_number(unpriced_task_count); unpriced && std::trunc(*unpriced) == 0)
        return known;
    const std::string n = format_grouped_integer(unpriced_task_count);
    if (amount == 0)
        return fmt::format("desconhecido ({} tarefa(s) sem preço)", n);
    return fmt::format("{} + {} tarefa(s) sem preço", known, n);
}

// pad_to_width pads the label to 16 columns, so the values of every row start at the same column.
std::string history_row(std::string_view indent, std::string_view label, std::string_view value) {
    return fmt::format("{}{}{}", indent, pad_to_width(label, 16), value);
}

// Returns four rows in a fixed order. When totals is not an object, t is null and every field
// renders as a missing value instead of failing.
std::vector<std::string> history_totals_line(const Json* totals) {
    const Json* t = as_object(totals);
    const auto get = [&](const char* key) { return t == nullptr ? nullptr : member(*t, key); };
    return {
        history_row(
            "  ", "execução",
            fmt::format("{} tarefa(s) | {} agente(s) | {} modelo(s) | {} commit(s)", text_of(t, "taskCount"),
                        text_of(t, "agentCount"), text_of(t, "modelCount"), text_of(t, "commitCount"))),
        history_row("  ", "tokens", tokens_text(t)),
        history_row("  ", "tempo total", format_duration(get("elapsedSeconds"))),
        history_row("  ", "custo", format_cost_usd(get("costUsd"), get("unpricedTaskCount"))),
    };
}

// Any days, requests, tasks, models or commits value that is not an array ends the whole report
// with the matching message as the error, and the lines built so far are dropped. An empty days
// array gives a single line that names the project.
Result<std::string> print_history(const Json& reply) {
    const Json* days = TRAVIK_TRY(report_array(&reply, "days", "responseBody.days is not iterable"));
    const std::string project = text_of(&reply, "projectKey");
    if (days->empty())
        return fmt::format("nenhum histórico encontrado para os filtros informados (projeto: {})", project);

    std::vector<std::string> lines;
    const auto append = [&lines](std::vector<std::string> more) {
        for (auto& line : more)
            lines.push_back(std::move(line));
    };
    // Each day renders a header that lists every request summary, then the project, a blank line,
    // one block per request followed by a blank line, the day totals, the dollar total and a final
    // blank line.
    for (const Json& day : *days) {
        const Json* requests =
            TRAVIK_TRY(report_array(&day, "requests", "responseBody.days requests are not iterable"));
        // The header joins the summaries with "; ". The loop below walks the same requests a
        // second time to print their details.
        std::string summaries;
        for (std::size_t i = 0; i < requests->size(); ++i) {
            if (i > 0)
                summaries += "; ";
            summaries += one_line_text(member((*requests)[i], "summary"));
        }
        lines.push_back(fmt::format("dia {} {} foi feito: {}", text_of(&day, "day"), kEmDash, summaries));
        lines.push_back("projeto: " + project);
        lines.emplace_back();
        for (const Json& request : *requests) {
            lines.push_back("pedido: " + one_line_text(member(request, "summary")));
            append(history_totals_line(member(request, "totals")));
            const Json* tasks =
                TRAVIK_TRY(report_array(&request, "tasks", "responseBody history tasks are not iterable"));
            if (tasks->empty())
                lines.emplace_back("  (nenhuma tarefa registrada)");
            for (const Json& task : *tasks) {
                lines.push_back(fmt::format("  tarefa: {} [{}]", one_line_text(member(task, "text")),
                                            text_of(&task, "outcome")));
                lines.push_back(history_row(
                    "    ", "painel",
                    fmt::format("{} ({})", text_of(&task, "panelName"), text_of(&task, "panelId"))));
                lines.push_back(history_row("    ", "tokens", tokens_text(&task)));
                lines.push_back(
                    history_row("    ", "tempo", format_duration(member(task, "elapsedSeconds"))));
                const Json* models =
                    TRAVIK_TRY(report_array(&task, "models", "responseBody history models are not iterable"));
                lines.push_back(history_row(
                    "    ", "modelos", models->empty() ? std::string(kEmDash) : join_array_text(*models)));
                lines.push_back(history_row("    ", "custo", task_cost(member(task, "costUsd"))));
                const Json* commits = TRAVIK_TRY(
                    report_array(&task, "commits", "responseBody history commits are not iterable"));
                // When there are commits, the label row has an empty value and each commit follows
                // on its own line as sha and subject.
                if (commits->empty()) {
                    lines.push_back(history_row("    ", "commits", kEmDash));
                } else {
                    lines.push_back(history_row("    ", "commits", ""));
                    for (const Json& commit : *commits) {
                        lines.push_back(fmt::format("      {}  {}", text_of(&commit, "sha"),
                                                    one_line_text(member(commit, "subject"))));
                    }
                }
            }
            lines.emplace_back();
        }
        lines.emplace_back("TOTAL DO DIA");
        const Json* totals = member(day, "totals");
        append(history_totals_line(totals));
        const Json* t = as_object(totals);
        lines.push_back(fmt::format("*** VALOR TOTAL EM DÓLARES: {} ***",
                                    format_cost_usd(member(t, "costUsd"), member(t, "unpricedTaskCount"))));
        lines.emplace_back();
    }
    // Removes the blank line left after the last day. days is non-empty here, so that line always
    // exists.
    lines.pop_back();
    std::string text;
    // The lines are joined with "\n", and no newline ends the text.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            text.push_back('\n');
        text.append(lines[i]);
    }
    return text;
}

}  // namespace travik::ctl
