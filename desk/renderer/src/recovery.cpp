/*
 * Decides, per window label, whether an ended web content process gets a reload or the failure
 * view, and builds that view's document by filling its one message slot. `after_termination` reads
 * the clock before taking the lock. Under the lock it drops the window's reload times that are a
 * full period old or older. It then refuses the reload or records a new one, so each label's deque
 * holds at most `kReloadsPerPeriod` times, oldest first.
 */
#include "travik/renderer/recovery.h"

#include <fmt/format.h>

namespace travik::renderer {
namespace {

// The web UI's root failure view in the work window's dark colours. Reloading it loads the window's page
// again (the window host shows it under the page's address).
constexpr std::string_view kFailureView = R"html(<!doctype html>
<html lang="pt-BR" data-theme="dark"><head><meta charset="utf-8"><title>Oxlen</title>
<style>
html, body { margin: 0; height: 100%; background: oklch(0.13 0.008 265); color: oklch(0.95 0.005 265);
  font: 14px/1.5 "Space Grotesk", Helvetica, Arial, sans-serif; }
.app-render-failure { display: flex; flex-direction: column; align-items: flex-start; gap: 16px;
  max-width: 44rem; margin: 0 auto; padding: 48px 24px; }
.app-render-failure-heading { font-size: 22px; line-height: 1.3; font-weight: 600; margin: 0; }
.app-render-failure-message { box-sizing: border-box; width: 100%; margin: 0; white-space: pre-wrap;
  overflow-wrap: anywhere; font: 13px/1.5 "JetBrains Mono", ui-monospace, monospace;
  background: oklch(0.14 0.008 265); border: 1px solid oklch(0.3 0.01 265); border-radius: 8px;
  padding: 12px 14px; }
.app-render-failure-hint { color: oklch(0.72 0.008 265); margin: 0; }
.button { font: 500 13px/1.3 "Space Grotesk", Helvetica, Arial, sans-serif; border-radius: 7px;
  padding: 9px 16px; cursor: pointer; background: oklch(0.78 0.13 66); border: 1px solid oklch(0.78 0.13 66);
  color: oklch(0.15 0.02 66); }
</style></head>
<body><div class="app-render-failure" role="alert">
<h1 class="app-render-failure-heading">A interface encontrou um erro e não pôde continuar.</h1>
<pre class="app-render-failure-message">{message}</pre>
<p class="app-render-failure-hint">Recarregue para voltar ao app. Os terminais já abertos continuam vivos no processo principal.</p>
<button type="button" class="button button-primary" onclick="location.reload()">Recarregar</button>
</div></body></html>
)html";

}  // namespace

RendererRecovery::RendererRecovery(Clock clock) : clock_(std::move(clock)) {}

RecoveryStep RendererRecovery::after_termination(std::string_view window_label) {
    const auto now = clock_();
    std::lock_guard lock(mutex_);
    auto found = reloads_.find(window_label);
    if (found == reloads_.end())
        found =
            reloads_.emplace(std::string(window_label), std::deque<std::chrono::steady_clock::time_point>{})
                .first;
    auto& recent = found->second;
    // An entry exactly one period old counts as expired: with a 60 s period, a reload at t=0 no
    // longer counts at t=60 s.
    while (!recent.empty() && now - recent.front() >= kReloadPeriod)
        recent.pop_front();
    // With three recent reloads, a refusal is not recorded. For example, terminations at 0, 10 and
    // 20 s reload and one at 30 s gets the failure view. A termination at 61 s reloads again,
    // because the reload at 0 s has aged out.
    if (recent.size() >= static_cast<std::size_t>(kReloadsPerPeriod))
        return RecoveryStep::failure_view;
    recent.push_back(now);
    return RecoveryStep::reload;
}

std::string failure_view_document() {
    std::string document(kFailureView);
    // The message counts `kReloadsPerPeriod + 1` terminations, which includes the one that passed
    // the limit (4 with these constants). This matches the "[renderer-gone]" line that
    // host_adapters.cpp writes.
    constexpr std::string_view kSlot = "{message}";
    document.replace(document.find(kSlot), kSlot.size(),
                     fmt::format("O processo que mostra esta janela parou {} vezes em menos de um minuto.",
                                 kReloadsPerPeriod + 1));
    return document;
}

}  // namespace travik::renderer
