/*
 * Builds the JavaScript that runs in a window's top frame at document start, and the one-line
 * scripts that later hand events to it. host_script copies the template and swaps each @NAME@
 * placeholder for a JSON string literal of the asset origin, channel name, token, window label and
 * dispatcher name. Once installed, the page's invoke posts {token, command, args or base64 bytes}
 * on the message channel and settles its promise from the JSON envelope the host answers with.
 * listen records a local handler id first and then registers it through invoke. event_script calls
 * the dispatcher the template defined, which hands the payload to every handler recorded for that
 * event name.
 */
#include "host_script.h"

#include <fmt/format.h>

#include "text.h"
#include "travik/base/json_text.h"

namespace travik::webshell::detail {

namespace {

// Placeholders are written as identifiers (@LABEL@ and so on) so that the text stays readable JavaScript;
// each is replaced by a JSON literal.
constexpr std::string_view kTemplate = R"JS((function () {
  'use strict';
  if (window.top !== window) return;
  if (location.protocol + '//' + location.host !== @ORIGIN@) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers[@CHANNEL@];
  if (!channel || typeof channel.postMessage !== 'function') return;

  // Page scripts run after this one and may replace these globals; the host keeps the originals.
  var post = channel.postMessage.bind(channel);
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var PromiseCtor = Promise;
  var fromCharCode = String.fromCharCode;
  var toBase64 = btoa;
  var token = @TOKEN@;
  var listeners = new Map();
  var nextListenerId = 1;

  function bytesOf(value) {
    var view = value instanceof ArrayBuffer ? new Uint8Array(value)
        : new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
    var text = '';
    for (var i = 0; i < view.length; i += 0x8000) {
      text += fromCharCode.apply(null, view.subarray(i, i + 0x8000));
    }
    return toBase64(text);
  }

  function invoke(command, args) {
    return new PromiseCtor(function (resolve, reject) {
      var message;
      try {
        if (typeof command !== 'string') throw new TypeError('the command name must be a string');
        var body = { token: token, command: command };
        if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) body.bytes = bytesOf(args);
        else body.args = args === undefined ? {} : args;
        message = stringify(body);
      } catch (error) {
        reject(error);
        return;
      }
      post(message).then(function (text) {
        var envelope = parse(text);
        if (envelope.ok) resolve(envelope.value);
        else reject(envelope.error);
      }, reject);
    });
  }

  function listen(event, handler) {
    if (typeof handler !== 'function') {
      return PromiseCtor.reject(new TypeError('the event handler must be a function'));
    }
    // The handler is in place before the shell registers it, so no event sent right after the
    // registration can slip past it.
    var id = nextListenerId++;
    listeners.set(id, { event: event, handler: handler });
    return invoke('plugin:event|listen', { event: event, handler: id }).then(function () {
      var ended = false;
      return function unlisten() {
        if (ended) return PromiseCtor.resolve();
        ended = true;
        listeners.delete(id);
        return invoke('plugin:event|unlisten', { event: event, eventId: id }).then(function () {});
      };
    }, function (error) {
      listeners.delete(id);
      throw error;
    });
  }

  function dispatch(event, payload) {
    var targets = [];
    listeners.forEach(function (entry) {
      if (entry.event === event) targets.push(entry.handler);
    });
    targets.forEach(function (handler) {
      try {
        handler(payload);
      } catch (error) {
        // One failing listener must not keep the others from the event; the failure still surfaces as an
        // uncaught error of the page.
        setTimeout(function () { throw error; }, 0);
      }
    });
  }

  var host = Object.freeze({ windowLabel: @LABEL@, invoke: invoke, listen: listen });
  Object.defineProperty(window, '__TRAVIK_HOST__', { value: host, enumerable: true });
  Object.defineProperty(window, @DISPATCHER@, { value: dispatch });
})();
)JS";

// Replaces every occurrence, and each search resumes just past the inserted value, so a value is
// never rescanned. For example, "a@X@b@X@" with value "Q1": the hit at 1 gives "aQ1b@X@", and the
// next search starts at 1 + 2 = 3 and finds the second placeholder at 4.
void replace_all(std::string& text, std::string_view placeholder, std::string_view value) {
    for (auto at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size())) {
        text.replace(at, placeholder.size(), value);
    }
}

}  // namespace

std::string host_script(std::string_view window_label, std::string_view token,
                        std::string_view asset_origin) {
    std::string script(kTemplate);
    replace_all(script, "@ORIGIN@", json_text::string_text(asset_origin));
    replace_all(script, "@CHANNEL@", json_text::string_text(kInvokeChannel));
    replace_all(script, "@TOKEN@", json_text::string_text(token));
    replace_all(script, "@LABEL@", json_text::string_text(window_label));
    replace_all(script, "@DISPATCHER@", json_text::string_text(kEventDispatcher));
    return script;
}

// The leading window.X && test turns the call into a no-op in a page where the host script
// installed no dispatcher, such as a subframe or another origin. Without it, calling the missing
// property would throw a TypeError.
std::string event_script(std::string_view event_literal, std::string_view payload_literal) {
    return fmt::format("window.{0} && window.{0}({1}, {2});", kEventDispatcher, event_literal,
                       payload_literal);
}

}  // namespace travik::webshell::detail
