// Reports a page's failures to the shell, which writes each one as a line on standard error: uncaught
// script errors, unhandled promise rejections and console errors. It runs in the top frame of the "main",
// "signin" and "menubar" windows before the page's own scripts. A failure to report is swallowed, so that
// reporting never becomes a second failure.
(function () {
  "use strict";

  function report(kind, message, source, line) {
    try {
      var host = window.__TRAVIK_HOST__;
      if (!host || typeof host.invoke !== "function") return;
      host.invoke("renderer_report_failure", {
        report: {
          kind: kind,
          message: String(message),
          source: source === undefined || source === null ? null : String(source),
          line: typeof line === "number" ? line : null,
        },
      });
    } catch (ignored) {}
  }

  window.addEventListener("error", function (event) {
    report("script", event.message || "uncaught error", event.filename, event.lineno);
  });

  window.addEventListener("unhandledrejection", function (event) {
    try {
      var reason = event.reason;
      var hasMessage = reason !== null && reason !== undefined && reason.message;
      var message = hasMessage ? reason.message : reason;
      var source;
      if (reason !== null && reason !== undefined && reason.stack) {
        var lines = String(reason.stack).split("\n");
        if (lines.length > 1) source = lines[1];
      }
      report("rejection", message, source);
    } catch (ignored) {}
  });

  function part(value) {
    if (value instanceof Error) return value.message;
    if (typeof value === "string") return value;
    try {
      var text = JSON.stringify(value);
      return text === undefined ? "" : text;
    } catch (notSerialisable) {
      return String(value);
    }
  }

  var previous = console.error;
  console.error = function () {
    try {
      var parts = [];
      for (var i = 0; i < arguments.length; i++) parts.push(part(arguments[i]));
      report("console", parts.join(" "));
    } catch (ignored) {}
    if (typeof previous === "function") return previous.apply(console, arguments);
  };
})();
