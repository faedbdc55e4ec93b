// The signal task: turns the first SIGTERM or SIGINT into one run of the ordered teardown, followed by one
// call of the exit callback. Both listeners are registered before this function returns, so from then on
// neither signal ends the process at once: a second one that arrives while the teardown runs is absorbed.
// When a listener cannot be registered, one warning says so and no signal-driven teardown exists.
//
// The teardown is given as a coroutine (start-up passes its `ShutdownCoordinator` run with the reason
// "before-quit"); whatever it gives is not used.
//
// Thread safety: call once, from any thread; the task runs on the RPC runtime.
#pragma once

#include <functional>

#include <asio/awaitable.hpp>

#include "travik/rpc/runtime.h"

namespace travik::rpc {

void install_signal_teardown(RpcRuntime& runtime, std::function<asio::awaitable<void>()> run_teardown,
                             std::function<void()> exit_callback);

}  // namespace travik::rpc
