/*
 * Checks the history report that print_history builds from a history reply, in the report's
 * Portuguese wording, and the small renderers it is made of. One worked reply is compared byte for
 * byte with a stored text file; table cases then fix the output for sparse or odd replies, where
 * missing values print as undefined, $NaN or a zero duration, and for malformed replies, where
 * printing fails with a JavaScript-style error message and yields no text. The last suites cover
 * dot-grouped integers, hour-minute-second durations, the dollar cost with its unpriced-task
 * count, and the fixed-width row label.
 */
#include <gtest/gtest.h>

#include "travik/ctl/printers.h"
#include "travik/testing/files.h"

namespace travik::ctl {
namespace {

using travik::testing::read_file;

// One day with two requests: the first has a two-line summary and two tasks, one priced and one
// with a null cost, so its totals carry one unpriced task and 3725.8 elapsed seconds; the second
// request has no tasks and zero totals.
const char* kWorkedExample = R"({"ok":true,"projectKey":"loja-web","days":[{"day":"2025-03-04","requests":[
  {"summary":"corrigir o login\ncom SSO",
   "totals":{"taskCount":2,"agentCount":2,"modelCount":2,"commitCount":1,"totalTokens":1234567,"inputTokens":1000000,
             "cachedInputTokens":200000,"outputTokens":34567,"elapsedSeconds":3725.8,"costUsd":1.23456,"unpricedTaskCount":1},
   "tasks":[
     {"text":"ajustar a validação","outcome":"done","panelName":"backend","panelId":"terminal-2","totalTokens":834567,
      "inputTokens":700000,"cachedInputTokens":100000,"outputTokens":34567,"elapsedSeconds":2400,"models":["gpt-5","sonnet"],
      "costUsd":1.23456,"commits":[{"sha":"3f2a9c1","subject":"valida o token de SSO"}]},
     {"text":"revisar","outcome":"done","panelName":"revisor","panelId":"terminal-3","totalTokens":400000,"inputTokens":300000,
      "cachedInputTokens":100000,"outputTokens":0,"elapsedSeconds":1325,"models":[],"costUsd":null,"commits":[]}]},
  {"summary":"atualizar o README",
   "totals":{"taskCount":0,"agentCount":0,"modelCount":0,"commitCount":0,"totalTokens":0,"inputTokens":0,"cachedInputTokens":0,
             "outputTokens":0,"elapsedSeconds":0,"costUsd":0,"unpricedTaskCount":0},
   "tasks":[]}],
  "totals":{"taskCount":2,"agentCount":2,"modelCount":2,"commitCount":1,"totalTokens":1234567,"inputTokens":1000000,
            "cachedInputTokens":200000,"outputTokens":34567,"elapsedSeconds":3725.8,"costUsd":1.23456,"unpricedTaskCount":1}}]})";

TEST(HistoryReport, WorkedExampleMatchesByteForByte) {
    std::string expected = read_file(TRAVIK_CTL_TEST_DATA "/data/history_example.txt");
    // Guards the pop_back below, which needs a non-empty string.
    ASSERT_FALSE(expected.empty());
    expected.pop_back();  // the file ends with a line feed; the report does not
    // The parse result is dereferenced without a check, so the worked reply must be valid JSON for
    // the test to reach the printer.
    const auto printed = print_history(*parse_reply_json(kWorkedExample));
    ASSERT_TRUE(printed.ok()) << printed.error().message;
    EXPECT_EQ(*printed, expected);
}

// One history reply with its expected outcome. A non-empty error takes precedence over the other
// fields; otherwise contains chooses between a substring search and a whole-text match.
struct HistoryCase {
    const char* name;
    const char* reply;
    std::string text;  // the whole report, or a part of it when `contains` is set
    bool contains = false;
    std::string error = {};
};

// Names the case in test listings.
void PrintTo(const HistoryCase& c, std::ostream* os) {
    *os << c.name;
}

class HistoryText : public ::testing::TestWithParam<HistoryCase> {};

TEST_P(HistoryText, PrintsOrFails) {
    const HistoryCase& c = GetParam();
    const auto printed = print_history(*parse_reply_json(c.reply));
    if (!c.error.empty()) {
        ASSERT_FALSE(printed.ok()) << *printed;
        EXPECT_EQ(printed.error().message, c.error);
    } else if (c.contains) {
        ASSERT_TRUE(printed.ok()) << printed.error().message;
        EXPECT_NE(printed->find(c.text), std::string::npos) << *printed;
    } else {
        ASSERT_TRUE(printed.ok()) << printed.error().message;
        EXPECT_EQ(*printed, c.text);
    }
}

// Missing fields never fail on their own: counts and tokens print undefined, costs $NaN and
// durations 0h 00m 00s. A summary is trimmed and each run of line breaks folds to one blank while
// a tab stays, giving "a b \tc". Days are separated by one empty line. Models join nested lists
// with bare commas and the outer list with comma and blank; an empty commit list prints a dash. A
// malformed second day fails the whole report, and models are checked before commits.
const HistoryCase kHistoryCases[] = {
    {"NoDays", R"({"days":[],"projectKey":"p"})",
     "nenhum histórico encontrado para os filtros informados (projeto: p)"},
    {"NoDaysNoProject", R"({"days":[]})",
     "nenhum histórico encontrado para os filtros informados (projeto: undefined)"},
    {"DayWithoutRequests", R"({"projectKey":"p","days":[{"day":"d","requests":[]}]})",
     "dia d — foi feito: \nprojeto: p\n\nTOTAL DO DIA\n"
     "  execução        undefined tarefa(s) | undefined agente(s) | undefined modelo(s) | undefined "
     "commit(s)\n"
     "  tokens          undefined (entrada undefined, cache undefined, saída undefined)\n"
     "  tempo total     0h 00m 00s\n"
     "  custo           $NaN + undefined tarefa(s) sem preço\n"
     "*** VALOR TOTAL EM DÓLARES: $NaN + undefined tarefa(s) sem preço ***"},
    {"RequestWithoutTasks", R"({"days":[{"day":"d","requests":[{"summary":" s ","tasks":[]}],"totals":{}}]})",
     "pedido: s\n"
     "  execução        undefined tarefa(s) | undefined agente(s) | undefined modelo(s) | undefined "
     "commit(s)\n"
     "  tokens          undefined (entrada undefined, cache undefined, saída undefined)\n"
     "  tempo total     0h 00m 00s\n"
     "  custo           $NaN + undefined tarefa(s) sem preço\n"
     "  (nenhuma tarefa registrada)\n\nTOTAL DO DIA",
     true},
    {"SummaryFoldedToOneLine",
     R"({"days":[{"day":"d","requests":[{"summary":"\r\n a\r\n\r\nb\n\tc \n","tasks":[]}]}]})",
     "dia d — foi feito: a b \tc\n", true},
    {"TwoDaysOneEmptyLineApart",
     R"({"days":[{"day":"d1","requests":[]},{"day":"d2","requests":[]}],"projectKey":"p"})",
     "$NaN + undefined tarefa(s) sem preço ***\n\ndia d2 — foi feito: \nprojeto: p\n", true},
    {"TaskCosts",
     R"({"days":[{"requests":[{"tasks":[{"costUsd":"1","models":[],"commits":[{}]},{"costUsd":2,"models":[["a","b"],"c"],"commits":[]}]}]}]})",
     "    custo           $NaN\n    commits         \n      undefined  undefined\n", true},
    {"TaskCostTwo",
     R"({"days":[{"requests":[{"tasks":[{"costUsd":2,"models":[["a","b"],"c"],"commits":[]}]}]}]})",
     "    modelos         a,b, c\n    custo           $2.0000\n    commits         —\n", true},
    {"DaysMissing", R"({})", "", false, "Cannot read properties of undefined (reading 'length')"},
    {"DaysNull", R"({"days":null})", "", false, "Cannot read properties of null (reading 'length')"},
    {"DaysObject", R"({"days":{}})", "", false, "responseBody.days is not iterable"},
    {"DayNotAnObject", R"({"days":[1]})", "", false,
     "Cannot read properties of undefined (reading 'length')"},
    {"SecondDayRequestsMalformed", R"({"days":[{"day":"d1","requests":[]},{"day":"d2","requests":"x"}]})", "",
     false, "responseBody.days requests are not iterable"},
    {"TasksMalformed", R"({"days":[{"requests":[{"tasks":5}]}]})", "", false,
     "responseBody history tasks are not iterable"},
    {"TaskNotAnObject", R"({"days":[{"requests":[{"tasks":[1]}]}]})", "", false,
     "Cannot read properties of undefined (reading 'length')"},
    {"ModelsMalformed", R"({"days":[{"requests":[{"tasks":[{"models":"m","commits":5}]}]}]})", "", false,
     "responseBody history models are not iterable"},
    {"CommitsMalformed", R"({"days":[{"requests":[{"tasks":[{"models":[],"commits":{}}]}]}]})", "", false,
     "responseBody history commits are not iterable"},
};
INSTANTIATE_TEST_SUITE_P(Cases, HistoryText, ::testing::ValuesIn(kHistoryCases),
                         [](const auto& test) { return std::string(test.param.name); });

// One value fed to both format_grouped_integer and format_duration.
struct RenderCase {
    const char* value;  // JSON text, or nullptr for an absent value
    const char* grouped;
    const char* duration;
};

// Names the case in test listings.
void PrintTo(const RenderCase& c, std::ostream* os) {
    *os << (c.value ? c.value : "absent");
}

class HistoryRendering : public ::testing::TestWithParam<RenderCase> {};

TEST_P(HistoryRendering, GroupsIntegersAndSpellsDurations) {
    // A null pointer, not a JSON null, is how an absent value reaches the renderers; they print it
    // as undefined.
    const auto value = GetParam().value ? parse_reply_json(GetParam().value) : std::nullopt;
    const Json* v = value ? &*value : nullptr;
    EXPECT_EQ(format_grouped_integer(v), GetParam().grouped);
    EXPECT_EQ(format_duration(v), GetParam().duration);
}

// Grouping drops the fraction toward zero and puts a dot every three digits (1234567.9 gives
// 1.234.567); -0.5 keeps its sign as -0. Durations floor to whole seconds and never wrap hours:
// 3725.8 is 3600 + 120 + 5, so 1h 02m 05s, and 90000 is 25h. Negatives, strings, null and absent
// values all give 0h 00m 00s, while grouping prints a string's digits, null and undefined.
const RenderCase kRenderCases[] = {
    {"0", "0", "0h 00m 00s"},
    {"999", "999", "0h 16m 39s"},
    {"1000", "1.000", "0h 16m 40s"},
    {"1234567.9", "1.234.567", "342h 56m 07s"},
    {"-1500", "-1.500", "0h 00m 00s"},
    {"-0.5", "-0", "0h 00m 00s"},
    {"-5", "-5", "0h 00m 00s"},
    {"59.99", "59", "0h 00m 59s"},
    {"3725.8", "3.725", "1h 02m 05s"},
    {"86400", "86.400", "24h 00m 00s"},
    {"90000", "90.000", "25h 00m 00s"},
    {"1e30", "1.000.000.000.000.000.019.884.624.838.656", "5124095576030431h 00m 15s"},
    {"\"12\"", "12", "0h 00m 00s"},
    {"null", "null", "0h 00m 00s"},
    {nullptr, "undefined", "0h 00m 00s"},
};
INSTANTIATE_TEST_SUITE_P(Cases, HistoryRendering, ::testing::ValuesIn(kRenderCases));

struct CostCase {
    const char* cost;      // JSON text, or nullptr for absent
    const char* unpriced;  // JSON text, or nullptr for absent
    const char* expected;
};

// Names the case in test listings.
void PrintTo(const CostCase& c, std::ostream* os) {
    *os << c.expected;
}

class HistoryCost : public ::testing::TestWithParam<CostCase> {};

TEST_P(HistoryCost, CountsUnpricedTasks) {
    const auto cost = GetParam().cost ? parse_reply_json(GetParam().cost) : std::nullopt;
    const auto unpriced = GetParam().unpriced ? parse_reply_json(GetParam().unpriced) : std::nullopt;
    EXPECT_EQ(format_cost_usd(cost ? &*cost : nullptr, unpriced ? &*unpriced : nullptr), GetParam().expected);
}

// Cost prints with four decimals; the exact half 0.03125 gives 0.0312 while 1.23456 gives 1.2346.
// A zero cost with unpriced tasks reads desconhecido; a cost with unpriced tasks appends the
// count, grouped like 1.500. Unpriced values of 0.4 and -0.3 add nothing, a string cost gives
// $NaN, the string "2" still counts as two tasks, and an absent count appends undefined.
const CostCase kCostCases[] = {
    {"0", "0", "$0.0000"},
    {"0", "2", "desconhecido (2 tarefa(s) sem preço)"},
    {"0.5", "2", "$0.5000 + 2 tarefa(s) sem preço"},
    {"0.5", "0.4", "$0.5000"},
    {"0.5", "-0.3", "$0.5000"},
    {"0", "1500", "desconhecido (1.500 tarefa(s) sem preço)"},
    {"0.03125", "0", "$0.0312"},
    {"1.23456", "0", "$1.2346"},
    {"1234.5", "0", "$1234.5000"},
    {"-0.25", "0", "$-0.2500"},
    {"1e20", "0", "$100000000000000000000.0000"},
    {"\"1\"", "0", "$NaN"},
    {nullptr, "\"2\"", "$NaN + 2 tarefa(s) sem preço"},
    {"1", nullptr, "$1.0000 + undefined tarefa(s) sem preço"},
};
INSTANTIATE_TEST_SUITE_P(Cases, HistoryCost, ::testing::ValuesIn(kCostCases));

// The label is padded with blanks to 16 characters, each accented letter counting once (execução
// is 8, so 8 blanks follow); the 18-character label is neither padded nor cut and runs straight
// into the value.
TEST(HistoryRow, PadsTheLabelToSixteenCharacters) {
    EXPECT_EQ(history_row("  ", "execução", "x"), "  execução        x");
    EXPECT_EQ(history_row("    ", "commits", ""), "    commits         ");
    EXPECT_EQ(history_row("", "a label of sixteen", "v"), "a label of sixteenv");
}

}  // namespace
}  // namespace travik::ctl
