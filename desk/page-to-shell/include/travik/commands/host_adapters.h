// The command surface over the real parts: the `SidecarGateway` as the core caller, and the window host's
// command handler, runtime and state store as the dispatcher's host.
//
// Wiring at start-up:
//   auto commands = std::make_shared<WebshellCommands>(panel_commands);
//   builder.invoke_handler(commands->handler());
//   builder.manage(std::make_shared<CommandState>(CommandState{
//       std::make_shared<GatewayCoreCaller>(gateway), bridge_answered, terminal_commands}));
//   auto app = builder.build();
//   commands->attach(*app);  // before `run`, so every page call finds the runtime and the store
//
// Thread safety: `GatewayCoreCaller::call` may be called from any thread. The handler runs on the window
// host's main thread; `attach` once, from any thread, before the first page can call.
#pragma once

#include <atomic>
#include <memory>
#include <optional>

#include "travik/commands/dispatcher.h"
#include "travik/rpc/gateway.h"
#include "travik/webshell/application.h"

namespace travik::commands {

// Sends forwarded commands through the gateway (`SidecarGateway::call_async`): with a live core the
// request is written from the command's own thread and the link's reader hands the outcome, with the
// gateway's error text, to `done`; no thread is held and no task runs while the core works.
class GatewayCoreCaller : public CoreCaller {
  public:
    explicit GatewayCoreCaller(std::shared_ptr<rpc::SidecarGateway> gateway);

    void call(std::string method, nlohmann::json params,
              std::function<void(Result<nlohmann::json>)> done) override;

  private:
    std::shared_ptr<rpc::SidecarGateway> gateway_;
};

// The dispatcher inside the window host. Commands run on the window host's command runtime; the state is
// the `CommandState` managed in its state store, looked up once per call.
class WebshellCommands : public std::enable_shared_from_this<WebshellCommands> {
  public:
    explicit WebshellCommands(std::shared_ptr<MenuBarPanelCommands> panel = nullptr);

    // The application's command handler, for `ApplicationBuilder::invoke_handler`.
    webshell::CommandHandler handler();

    // Gives the dispatcher the built application. Calls that arrive before it are refused with the
    // state-not-managed text (no page can call that early in practice). The application is held weakly:
    // it owns the handler, which owns this object.
    void attach(const webshell::AppHandle& app);

  private:
    struct Attached {
        std::weak_ptr<webshell::detail::WindowHost> host;
    };

    // The attached application while it exists.
    std::optional<webshell::AppHandle> attached() const;

    std::atomic<std::shared_ptr<const Attached>> attached_;
    std::shared_ptr<MenuBarPanelCommands> panel_;
    std::optional<CommandDispatcher> dispatcher_;
};

// An invocation of the window host as the dispatcher takes it (its responder becomes the reply).
Invocation to_invocation(webshell::Invocation invocation);

}  // namespace travik::commands
