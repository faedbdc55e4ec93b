/*
 * Tests CommandDispatcher through recorded fakes: a ScriptedCore that echoes the channel,
 * recording terminal and panel seams, and a ManualRuntime whose queued tasks run only when run_all
 * is called. It covers every table entry reaching its body, unknown names being released without a
 * task, and refusals worded like the framework. It also covers how forwarded arguments are shaped,
 * native commands without state, throwing seams, answers out of order and the Reply contract.
 */
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "captured_output.h"
#include "command_fakes.h"
#include "param_names.h"
#include "travik/commands/dispatcher.h"

namespace travik::commands {
namespace {

using nlohmann::json;
using testing::CapturedOutput;
using testing::ManualRuntime;
using testing::RecordingPanel;
using testing::RecordingTerminals;
using testing::ReplyLog;
using testing::ScriptedCore;
using Bytes = std::vector<std::uint8_t>;

// A dispatcher over recorded seams, with the state registered or not.
class DispatcherFixture {
  public:
    // With with_state false, state stays null, so the state getter hands the dispatcher a null
    // state.
    explicit DispatcherFixture(bool with_state = true) {
        // The default core answers {"echo": channel}, so a forwarded command's answer shows which
        // channel went out.
        core = std::make_shared<ScriptedCore>([](const json& params) {
            return Result<json>(json{{"echo", params.at("channel")}});
        });
        terminals = std::make_shared<RecordingTerminals>();
        panel = std::make_shared<RecordingPanel>();
        bridge = std::make_shared<BridgeAnswered>();
        if (with_state)
            state = std::make_shared<CommandState>(CommandState{core, bridge, terminals});
        dispatcher = std::make_unique<CommandDispatcher>(CommandHost{
            runtime.spawner(), [this] { return std::shared_ptr<const CommandState>(state); }, panel});
    }

    // Calls a command and runs its task; answers whether the name was handled.
    bool call(const std::string& name, std::variant<json, Bytes> arguments) {
        // Replies are logged under the command name, and the window label is "main".
        const bool handled =
            dispatcher->handle_invoke(Invocation{name, std::move(arguments), replies.make(name), "main"});
        // Runs the queued task, so with an immediate core the reply is settled when call returns.
        runtime.run_all();
        return handled;
    }

    ManualRuntime runtime;
    std::shared_ptr<ScriptedCore> core;
    std::shared_ptr<RecordingTerminals> terminals;
    std::shared_ptr<RecordingPanel> panel;
    std::shared_ptr<BridgeAnswered> bridge;
    std::shared_ptr<CommandState> state;
    std::unique_ptr<CommandDispatcher> dispatcher;
    ReplyLog replies;
};

// One sample per argument type. The object has nested nulls and unsorted keys to show it passes
// unchanged. 321.5 checks that a fraction survives as a double. The report formats as
// "[renderer-error] boom (app.js:12)".
json sample_argument(const CommandEntry& entry) {
    switch (entry.argument_type) {
        case ArgumentType::any:
            return json{{"probe", std::string(entry.name)}, {"b", 1}, {"a", {{"z", 0}, {"y", nullptr}}}};
        case ArgumentType::number:
            return 321.5;
        case ArgumentType::report:
            return json{{"kind", "script"}, {"message", "boom"}, {"source", "app.js"}, {"line", 12}};
        case ArgumentType::none:
            break;
    }
    return nullptr;
}

// Names each instance after its command, so a failure names the command that failed.
std::string entry_name(const ::testing::TestParamInfo<CommandEntry>& info) {
    return std::string(info.param.name);
}

class EveryCommand : public ::testing::TestWithParam<CommandEntry> {};

// Every name of the table is handled, runs nothing before its task runs, and reaches its body with its
// argument: the core for forwarded commands, the matching seam for native ones.
TEST_P(EveryCommand, ReachesItsBody) {
    const CommandEntry& entry = GetParam();
    DispatcherFixture f;
    // Puts the sample under the entry's argument key, plus an unrelated key that every command
    // must ignore.
    json arguments = json::object();
    if (entry.has_argument())
        arguments[std::string(entry.argument)] = sample_argument(entry);
    arguments["unrelated"] = "ignored";

    CapturedOutput errors(STDERR_FILENO);
    ASSERT_TRUE(f.dispatcher->handle_invoke(
        Invocation{std::string(entry.name), arguments, f.replies.make(), "menubar"}));
    // Exactly one task is queued and nothing is settled until the runtime runs it.
    EXPECT_EQ(f.replies.size(), 0u) << "handle_invoke must only start the task";
    EXPECT_EQ(f.runtime.queued(), 1u);
    f.runtime.run_all();
    const std::string stderr_text = errors.finish();

    ASSERT_EQ(f.replies.size(), 1u);
    const testing::Settlement settled = f.replies.only();
    EXPECT_TRUE(settled.ok) << settled.value.dump();

    // A forwarded command makes one ipc.invoke call whose args hold the sample alone, or nothing
    // when the entry takes no argument.
    if (entry.kind == CommandKind::forwarded) {
        const auto calls = f.core->calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].method, "ipc.invoke");
        json args = json::array();
        if (entry.has_argument())
            args.push_back(sample_argument(entry));
        EXPECT_EQ(calls[0].params, (json{{"channel", std::string(entry.channel)}, {"args", args}}));
        EXPECT_EQ(settled.value, (json{{"echo", std::string(entry.channel)}}));
        return;
    }
    EXPECT_TRUE(f.core->calls().empty());
    const std::string name(entry.name);
    // The renderer report answers null and writes its formatted line to standard error.
    if (name == "renderer_report_failure") {
        EXPECT_EQ(settled.value, nullptr);
        EXPECT_EQ(stderr_text, "[renderer-error] boom (app.js:12)\n");
    } else if (name.starts_with("menu_bar_")) {
        const auto calls = f.panel->calls();
        ASSERT_EQ(calls.size(), 1u);
        // Only menu_bar_panel_fit is expected to reach the fit body with the height; any other
        // menu_bar_ name is expected to open the app.
        EXPECT_EQ(calls[0].body, name == "menu_bar_panel_fit" ? "fit" : "open_app");
        if (name == "menu_bar_panel_fit") {
            EXPECT_EQ(calls[0].argument, 321.5);
        }
    } else {
        const auto calls = f.terminals->calls();
        ASSERT_EQ(calls.size(), 1u);
        // A terminal command's body name is the command without its "terminal_" prefix, and the
        // recording seam answers {"native": body}.
        EXPECT_EQ("terminal_" + calls[0].body, name);
        EXPECT_EQ(calls[0].argument, sample_argument(entry));
        EXPECT_EQ(settled.value, (json{{"native", calls[0].body}}));
    }
}

// Every entry of the table becomes one instance.
INSTANTIATE_TEST_SUITE_P(Table, EveryCommand,
                         ::testing::ValuesIn(command_table().begin(), command_table().end()), entry_name);

class UnknownName : public ::testing::TestWithParam<std::string> {};

// An unknown name is handed back to the window host unsettled (it answers "Command {} not found"), and no
// task is started.
TEST_P(UnknownName, IsReleasedWithoutATask) {
    DispatcherFixture f;
    // false means the dispatcher did not handle the name; no task is queued and the log records no
    // settlement.
    EXPECT_FALSE(f.call(GetParam(), json{{"request", nullptr}}));
    EXPECT_EQ(f.runtime.queued(), 0u);
    EXPECT_EQ(f.replies.size(), 0u);
    EXPECT_TRUE(f.core->calls().empty());
}

INSTANTIATE_TEST_SUITE_P(Names, UnknownName,
                         ::testing::Values("MCPS_LIST", "mcps-list", "mcps_list ", "mcps_lis", "", "abcdefgh",
                                           std::string(41, 'x'), "skills:list", "plugin:event|listen"));

// label names the instance, and rejection is the exact text the page must receive.
struct RefusalCase {
    std::string label;
    std::string command;
    std::variant<json, Bytes> arguments;
    bool with_state;
    std::string rejection;
};

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

// Refusals before any body runs are plain texts, and nothing reaches the core or a native seam.
TEST_P(Refusal, RejectsWithTheFrameworkText) {
    const RefusalCase& c = GetParam();
    DispatcherFixture f(c.with_state);
    CapturedOutput errors(STDERR_FILENO);
    ASSERT_TRUE(f.call(c.command, c.arguments));
    // Refusals write nothing to standard error.
    EXPECT_EQ(errors.finish(), "");
    const testing::Settlement settled = f.replies.only();
    EXPECT_FALSE(settled.ok);
    EXPECT_EQ(settled.value, json(c.rejection));
    EXPECT_TRUE(f.core->calls().empty());
    EXPECT_TRUE(f.terminals->calls().empty());
    EXPECT_TRUE(f.panel->calls().empty());
}

// Builds the framework's missing-key text through invalid_args_text(key, command, detail).
std::string missing(const std::string& command, const std::string& key) {
    return invalid_args_text(key, command, "command " + command + " missing required key " + key);
}

std::string bytes_payload(const std::string& command, const std::string& key) {
    return invalid_args_text(
        key, command,
        "command " + command + " expected a value for key " + key + " but the IPC call used a bytes payload");
}

// Arguments that are not an object (array, null, text) are refused like an object without the key,
// and bytes get their own text. Key matching is case-sensitive. The menu_bar and renderer cases
// run without state, so their refusals come from the argument itself.
INSTANTIATE_TEST_SUITE_P(
    Cases, Refusal,
    ::testing::ValuesIn(std::vector<RefusalCase>{
        {"empty_object", "quota_live_refresh", json::object(), true,
         missing("quota_live_refresh", "request")},
        {"array_arguments", "quota_live_refresh", json::array({1}), true,
         missing("quota_live_refresh", "request")},
        {"null_arguments", "quota_live_refresh", json(nullptr), true,
         missing("quota_live_refresh", "request")},
        {"text_arguments", "quota_live_refresh", json("request"), true,
         missing("quota_live_refresh", "request")},
        {"bytes_arguments", "quota_live_refresh", Bytes{1, 2}, true,
         bytes_payload("quota_live_refresh", "request")},
        {"wrong_key", "cli_set_default", json{{"request", "codex"}}, true,
         missing("cli_set_default", "cliId")},
        {"key_in_other_case", "cli_set_default", json{{"cliid", "codex"}}, true,
         missing("cli_set_default", "cliId")},
        {"terminal_without_payload", "terminal_resize", json::object(), true,
         missing("terminal_resize", "payload")},
        {"terminal_wrong_key", "terminal_backlog", json{{"payload", {}}}, true,
         missing("terminal_backlog", "request")},
        {"terminal_bytes", "terminal_input", Bytes{}, true, bytes_payload("terminal_input", "payload")},
        {"height_text", "menu_bar_panel_fit", json{{"height", "tall"}}, true,
         invalid_args_text("height", "menu_bar_panel_fit", "invalid type: string \"tall\", expected f64")},
        {"height_null", "menu_bar_panel_fit", json{{"height", nullptr}}, true,
         invalid_args_text("height", "menu_bar_panel_fit", "invalid type: null, expected f64")},
        {"height_absent", "menu_bar_panel_fit", json::object(), false,
         missing("menu_bar_panel_fit", "height")},
        {"report_unknown_kind", "renderer_report_failure",
         json{{"report", {{"kind", "boom"}, {"message", "x"}}}}, false,
         invalid_args_text("report", "renderer_report_failure",
                           "unknown variant `boom`, expected one of `script`, `rejection`, `console`")},
        {"report_negative_line", "renderer_report_failure",
         json{{"report", {{"kind", "script"}, {"message", "x"}, {"line", -1}}}}, false,
         invalid_args_text("report", "renderer_report_failure", "invalid value: integer `-1`, expected u32")},
        {"report_not_an_object", "renderer_report_failure", json{{"report", "boom"}}, false,
         invalid_args_text("report", "renderer_report_failure",
                           "invalid type: string \"boom\", expected struct RendererFailureReport")},
        // Without a registered state the state refusal comes first and the argument is never examined.
        {"no_state", "workstation_list", json::object(), false, state_not_managed_text("workstation_list")},
        {"no_state_and_no_argument", "quota_live_refresh", json::object(), false,
         state_not_managed_text("quota_live_refresh")},
        {"no_state_terminal", "terminal_list", json{{"request", nullptr}}, false,
         state_not_managed_text("terminal_list")},
    }),
    travik::testing::ByLabel());

// Pins the exact wording, backticks and spacing included, that the page may compare against.
TEST(Refusal, TextsAreTheFrameworkWording) {
    EXPECT_EQ(
        state_not_managed_text("skills_list"),
        "state not managed for field `state` on command `skills_list`. You must call `.manage()` before "
        "using this command");
    EXPECT_EQ(missing("quota_live_refresh", "request"),
              "invalid args `request` for command `quota_live_refresh`: command quota_live_refresh missing "
              "required "
              "key request");
}

// args is the array the core receives under the "args" key.
struct ForwardedArgsCase {
    std::string label;
    std::string command;
    std::variant<json, Bytes> arguments;
    json args;  // what reaches the core
};

class ForwardedArgs : public ::testing::TestWithParam<ForwardedArgsCase> {};

// The argument goes out alone in a one-element array, or the array is empty for a command that
// takes none.
TEST_P(ForwardedArgs, SendsTheArgumentAloneOrNothing) {
    const ForwardedArgsCase& c = GetParam();
    DispatcherFixture f;
    ASSERT_TRUE(f.call(c.command, c.arguments));
    EXPECT_TRUE(f.replies.only().ok);
    const auto calls = f.core->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].params.at("args"), c.args);
}

// workstation_list takes no argument, so its request is dropped, and bytes to mcps_list send
// nothing. A null request still counts as a value. cli_set_default reads cliId and ignores
// request.
INSTANTIATE_TEST_SUITE_P(
    Cases, ForwardedArgs,
    ::testing::ValuesIn(std::vector<ForwardedArgsCase>{
        {"ignores_request_without_key", "workstation_list", json{{"request", {{"x", 1}}}}, json::array()},
        {"bytes_without_key", "mcps_list", Bytes{1, 2, 3}, json::array()},
        {"null_is_a_value", "quota_live_refresh", json{{"request", nullptr}}, json::array({nullptr})},
        {"object_value", "quota_live_refresh", json{{"request", {{"providerId", "codex"}}}},
         json::array({{{"providerId", "codex"}}})},
        {"bare_text_for_cli_id", "cli_set_default", json{{"cliId", "codex"}, {"request", 1}},
         json::array({"codex"})},
        {"array_value", "skills_install", json{{"request", json::array({1, "two"})}},
         json::array({json::array({1, "two"})})},
    }),
    travik::testing::ByLabel());

// With no state registered, the three native commands still succeed and answer null. A bytes
// payload is accepted where no argument is read, and the integer 300 arrives as the height 300.0.
TEST(NativeCommands, RunWithoutTheirOwnStateWhereTheyNeedNone) {
    DispatcherFixture f(/*with_state=*/false);
    CapturedOutput errors(STDERR_FILENO);
    ASSERT_TRUE(f.call("renderer_report_failure", json{{"report", {{"kind", "console"}, {"message", "x"}}}}));
    ASSERT_TRUE(f.call("menu_bar_panel_fit", json{{"height", 300}}));
    ASSERT_TRUE(f.call("menu_bar_open_app", Bytes{9}));
    EXPECT_EQ(errors.finish(), "[renderer-error] x\n");
    const auto settled = f.replies.all();
    ASSERT_EQ(settled.size(), 3u);
    for (const auto& [name, s] : settled) {
        EXPECT_TRUE(s.ok) << name;
        EXPECT_EQ(s.value, nullptr) << name;
    }
    const auto calls = f.panel->calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].argument, 300.0);
    EXPECT_EQ(calls[1].body, "open_app");
}

TEST(NativeCommands, PanelActionsAnswerNullAfterTheyRan) {
    std::vector<std::string> ran;
    DispatcherFixture f;
    // A null state getter and a panel built from lambdas let the test see the panel actions run
    // directly.
    f.dispatcher = std::make_unique<CommandDispatcher>(
        CommandHost{f.runtime.spawner(), nullptr,
                    panel_commands([&](double height) { ran.push_back("fit " + std::to_string(height)); },
                                   [&] { ran.push_back("open"); })});
    ASSERT_TRUE(f.call("menu_bar_panel_fit", json{{"height", 412.5}}));
    ASSERT_TRUE(f.call("menu_bar_open_app", json::object()));
    // std::to_string of a double prints six decimals, so 412.5 appears as "412.500000".
    EXPECT_EQ(ran, (std::vector<std::string>{"fit 412.500000", "open"}));
    for (const auto& [name, settled] : f.replies.all()) {
        EXPECT_TRUE(settled.ok) << name;
        EXPECT_EQ(settled.value, nullptr) << name;
    }
}

// When a seam throws, the dispatcher logs the failure and the page still gets the unanswered-reply
// rejection rather than no answer.
TEST(NativeCommands, ASeamThatThrowsStillAnswersThePage) {
    DispatcherFixture f;
    f.terminals->throw_on_list = true;
    CapturedOutput errors(STDERR_FILENO);
    ASSERT_TRUE(f.call("terminal_list", json{{"request", nullptr}}));
    EXPECT_EQ(errors.finish(), "[shell] command terminal_list failed: list exploded\n");
    const testing::Settlement settled = f.replies.only();
    EXPECT_FALSE(settled.ok);
    EXPECT_EQ(settled.value, (json{{"message", "the command ended without an answer"}}));
}

// A deferred core holds each answer until answer(i) is called. Answering index 1 before index 0
// settles the second call first.
TEST(Concurrency, TwoCallsMayBeAnsweredInEitherOrder) {
    DispatcherFixture f;
    f.core = std::make_shared<ScriptedCore>([](const json& p) { return Result<json>(p.at("channel")); },
                                            /*deferred=*/true);
    // Only the existing state's core is swapped; the getter still returns the same state object.
    f.state->core = f.core;
    ASSERT_TRUE(f.dispatcher->handle_invoke(
        Invocation{"skills_list", json::object(), f.replies.make("first"), "main"}));
    ASSERT_TRUE(f.dispatcher->handle_invoke(
        Invocation{"mcps_list", json::object(), f.replies.make("second"), "main"}));
    f.runtime.run_all();
    // The tasks have run, but nothing is settled before the core answers.
    EXPECT_EQ(f.replies.size(), 0u);
    f.core->answer(1);
    f.core->answer(0);
    const auto settled = f.replies.all();
    ASSERT_EQ(settled.size(), 2u);
    EXPECT_EQ(settled[0].first, "second");
    EXPECT_EQ(settled[0].second.value, "mcps:list");
    EXPECT_EQ(settled[1].first, "first");
    EXPECT_EQ(settled[1].second.value, "skills:list");
}

// The lost Reply rejects when destroyed, the second resolve only warns, and the released Reply
// settles nothing. So the log holds two entries: the rejection, then the first answer, 1.
TEST(ReplyContract, ALostReplyRejectsAndASecondAnswerIsDropped) {
    ReplyLog log;
    { Reply lost = log.make("lost"); }
    CapturedOutput errors(STDERR_FILENO);
    Reply twice = log.make("twice");
    twice.resolve(1);
    twice.resolve(2);
    Reply released = log.make("released");
    released.release();
    EXPECT_EQ(errors.finish(), "[shell] a command was answered twice; the later answer was dropped\n");
    const auto settled = log.all();
    ASSERT_EQ(settled.size(), 2u);
    EXPECT_EQ(settled[0].second.value, (json{{"message", "the command ended without an answer"}}));
    EXPECT_TRUE(settled[1].second.ok);
    EXPECT_EQ(settled[1].second.value, 1);
}

// With a text callback the JSON text arrives exactly as written and the value callback is never
// used; without one the text is parsed into a value.
TEST(Reply, AnAnswerWrittenAsTextReachesATextSettlementUnparsed) {
    std::vector<std::string> texts;
    std::vector<std::pair<bool, nlohmann::json>> values;
    Reply textual([&](bool ok, nlohmann::json value) { values.emplace_back(ok, std::move(value)); },
                  [&](std::string text) { texts.push_back(std::move(text)); });
    textual.resolve_json_text(R"({"kind":"data","offset":0})");
    EXPECT_FALSE(textual.pending());
    EXPECT_EQ(texts, (std::vector<std::string>{R"({"kind":"data","offset":0})"}));
    EXPECT_TRUE(values.empty());

    Reply parsing([&](bool ok, nlohmann::json value) { values.emplace_back(ok, std::move(value)); });
    parsing.resolve_json_text("[]");
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0], (std::pair<bool, nlohmann::json>{true, nlohmann::json::array()}));
}

}  // namespace
}  // namespace travik::commands
