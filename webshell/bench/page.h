// The page both start-up benchmark programs load: it makes one call as soon as its script runs, through the
// host object when there is one, else straight onto a WebKit message channel.
#pragma once

#include <string_view>

namespace travik::webshell::bench {

inline constexpr std::string_view kPage = R"(<!doctype html>
<html lang="pt-BR"><head><meta charset="utf-8"><title>Oxlen</title>
<style>html,body{margin:0;height:100%;background:#0d1117;color:#8b949e;font:15px system-ui,sans-serif}</style>
</head><body><p>Preparando o ambiente…</p>
<script>
  if (window.__TRAVIK_HOST__) window.__TRAVIK_HOST__.invoke('first_command', { request: null });
  else window.webkit.messageHandlers.bench.postMessage('first_command');
</script></body></html>
)";

}  // namespace travik::webshell::bench
