/*
 * Encodes the RPC wire messages as JSON text and decodes them back. Encoding visits the
 * `WireMessage` variant with an `Encoder`, which writes each kind's members in a fixed order
 * straight into one `Writer` buffer; `encode_message` turns anything thrown on the way into a
 * `MessageError`. Decoding parses the payload into a document that notes duplicate keys, then
 * reads the "kind" tag to pick one of six readers. Each reader checks its fields by name and
 * presence, then moves the free-form JSON members out of the document. `kKindNames` and
 * `kKindReaders` follow the variant's alternative order, and `message_kind` relies on that order
 * too.
 */
#include "travik/rpc/message.h"

#include <algorithm>
#include <array>
#include <set>

#include <fmt/format.h>

#include "travik/base/json_fields.h"
#include "travik/base/json_text.h"

namespace travik::rpc {
namespace {

// Strips nlohmann's "[json.exception.type.NNN] " tag, keeping the description.
std::string describe_exception(const std::exception& e) {
    std::string_view text = e.what();
    // Only text that opens with '[' is trimmed, up to the first "] ". For example, "[a.b.1] bad
    // input" becomes "bad input". Text with no "] " is returned whole.
    if (!text.empty() && text.front() == '[') {
        auto close = text.find("] ");
        if (close != std::string_view::npos)
            text.remove_prefix(close + 2);
    }
    return std::string(text);
}

// ---- writing ---------------------------------------------------------------------------------------

// Serialises straight into the message buffer. nlohmann's serializer lives in its detail namespace but
// is the one its own dump() uses; going through it avoids one temporary string per value.
class Writer {
  public:
    // Reserving 128 bytes up front lets small messages fill the buffer without regrowing it.
    Writer() { out_.reserve(128); }

    void raw(std::string_view text) { out_.append(text); }
    void value(const Json& v) {
        // With the strict handler, a string that is not valid UTF-8 throws instead of being
        // replaced. `encode_message` catches that throw and reports it.
        nlohmann::detail::serializer<Json> s(nlohmann::detail::output_adapter<char, std::string>(out_), ' ',
                                             Json::error_handler_t::strict);
        s.dump(v, false, false, 0);
    }
    // Strings go through `value` so that they get JSON quoting and escaping.
    void string(std::string_view text) { value(Json(text)); }
    // Always writes a leading comma, so it assumes a member came before it. Every `Encoder` case
    // writes the raw "kind" member first for this reason. The name is written unescaped, so only
    // literal names are passed in here.
    void key(std::string_view name) {
        out_.push_back(',');
        out_.push_back('"');
        out_.append(name);
        out_.append("\":");
    }
    // Writes the decimal digits as they are, with no `Json` value built for the number.
    void number(std::uint64_t n) { out_.append(fmt::format_int(n).c_str()); }
    std::string take() { return std::move(out_); }

  private:
    std::string out_;
};

struct Encoder {
    Writer& w;
    void operator()(const Hello& m) {
        w.raw(R"({"kind":"hello")");
        w.key("supportedVersions");
        w.raw("[");
        for (std::size_t i = 0; i < m.supported_versions.size(); ++i) {
            // A comma goes before every element but the first, so versions 1 and 2 are written as
            // [1,2].
            if (i)
                w.raw(",");
            w.number(m.supported_versions[i]);
        }
        w.raw("]");
        w.key("token");
        w.string(m.token);
        w.raw("}");
    }
    void operator()(const HelloOk& m) {
        w.raw(R"({"kind":"hello-ok")");
        w.key("version");
        w.number(m.version);
        w.raw("}");
    }
    void operator()(const HelloError& m) {
        w.raw(R"({"kind":"hello-error")");
        w.key("code");
        w.string(m.code);
        w.key("message");
        w.string(m.message);
        w.raw("}");
    }
    void operator()(const Request& m) {
        w.raw(R"({"kind":"request")");
        w.key("id");
        w.number(m.id);
        w.key("method");
        w.string(m.method);
        w.key("params");
        w.value(m.params);
        w.raw("}");
    }
    void operator()(const Response& m) {
        w.raw(R"({"kind":"response")");
        w.key("id");
        w.number(m.id);
        w.key("ok");
        // Written as a bare JSON literal rather than through `value`.
        w.raw(m.ok ? "true" : "false");
        // `result` and `error` are each written only when set. The encoder does not check them
        // against `ok`.
        if (m.result) {
            w.key("result");
            w.value(*m.result);
        }
        if (m.error) {
            w.key("error");
            // The error body is written by hand because `key` would put a comma right after the
            // opening brace.
            w.raw(R"({"code":)");
            w.string(m.error->code);
            w.raw(R"(,"message":)");
            w.string(m.error->message);
            w.raw("}");
        }
        w.raw("}");
    }
    void operator()(const Event& m) {
        w.raw(R"({"kind":"event")");
        w.key("channel");
        w.string(m.channel);
        w.key("payload");
        w.value(m.payload);
        w.raw("}");
    }
};

// ---- decoding ---------------------------------------------------------------------------------------

using Parsed = json_text::Document<Json>;
namespace fields = json_fields;
using fields::Field;
using fields::into;
constexpr auto kRequired = fields::Presence::Required;
constexpr auto kOptional = fields::Presence::Optional;

// The messages' shapes as the reader's texts name them.
constexpr std::string_view kHelloShape = "struct variant WireMessage::Hello";
constexpr std::string_view kHelloOkShape = "struct variant WireMessage::HelloOk";
constexpr std::string_view kHelloErrorShape = "struct variant WireMessage::HelloError";
constexpr std::string_view kRequestShape = "struct variant WireMessage::Request";
constexpr std::string_view kResponseShape = "struct variant WireMessage::Response";
constexpr std::string_view kEventShape = "struct variant WireMessage::Event";
constexpr std::string_view kErrorBodyShape = "struct RpcErrorBody";

// Messages are objects only; a key the payload held twice is refused once it is reached.
fields::RecordRules object_rules(const std::set<std::string>& duplicates) {
    // The rules keep a pointer to `duplicates`. The set must therefore outlive the `read_struct`
    // call: it is either the document's own set or `read_response`'s local one.
    return fields::RecordRules{fields::Forms::ObjectOnly, &duplicates};
}

// A field of `shape` whose failure names it.
template <typename Reader>
auto in(std::string_view key, std::string_view shape, Reader reader) {
    return fields::naming_field(key, shape, reader);
}

// Params, results and payloads are any JSON value: the record's reading only notes them, and they are then
// moved out of the parsed document whole rather than copied.
constexpr auto noted = [](const Json&) -> Result<void> { return {}; };
void move_member(Json& root, std::string_view key, Json& target) {
    // An absent key leaves `target` as it was.
    if (const auto found = root.find(key); found != root.end())
        target = std::move(*found);
}

Result<std::vector<std::uint32_t>> read_versions(const Json& value) {
    return fields::read_sequence(value, fields::read_u32);
}

Result<RpcErrorBody> read_error_body(const Json& value, const std::set<std::string>& duplicates) {
    RpcErrorBody body;
    TRAVIK_TRY(fields::read_struct(
        value, kErrorBodyShape,
        {
            Field{"code", kRequired, into(body.code, in("code", kErrorBodyShape, fields::read_string))},
            Field{"message", kRequired,
                  into(body.message, in("message", kErrorBodyShape, fields::read_string))},
        },
        object_rules(duplicates)));
    return body;
}

Result<WireMessage> read_hello(Parsed& doc) {
    Hello m;
    TRAVIK_TRY(fields::read_struct(
        doc.value, kHelloShape,
        {
            Field{"supportedVersions", kRequired,
                  into(m.supported_versions, in("supportedVersions", kHelloShape, read_versions))},
            Field{"token", kRequired, into(m.token, in("token", kHelloShape, fields::read_string))},
        },
        object_rules(doc.duplicate_keys)));
    return WireMessage{std::move(m)};
}

Result<WireMessage> read_hello_ok(Parsed& doc) {
    HelloOk m;
    TRAVIK_TRY(fields::read_struct(
        doc.value, kHelloOkShape,
        {Field{"version", kRequired, into(m.version, in("version", kHelloOkShape, fields::read_u32))}},
        object_rules(doc.duplicate_keys)));
    return WireMessage{m};
}

Result<WireMessage> read_hello_error(Parsed& doc) {
    HelloError m;
    TRAVIK_TRY(fields::read_struct(
        doc.value, kHelloErrorShape,
        {
            Field{"code", kRequired, into(m.code, in("code", kHelloErrorShape, fields::read_string))},
            Field{"message", kRequired,
                  into(m.message, in("message", kHelloErrorShape, fields::read_string))},
        },
        object_rules(doc.duplicate_keys)));
    return WireMessage{std::move(m)};
}

Result<WireMessage> read_request(Parsed& doc) {
    Request m;
    TRAVIK_TRY(fields::read_struct(
        doc.value, kRequestShape,
        {
            Field{"id", kRequired, into(m.id, in("id", kRequestShape, fields::read_u64))},
            Field{"method", kRequired, into(m.method, in("method", kRequestShape, fields::read_string))},
            Field{"params", kRequired, noted},
        },
        object_rules(doc.duplicate_keys)));
    // The move happens only after `read_struct` succeeded, so a failed read leaves the document
    // untouched. This move is why readers take the document by non-const reference.
    move_member(doc.value, "params", m.params);
    return WireMessage{std::move(m)};
}

Result<WireMessage> read_response(Parsed& doc) {
    // The error body's own duplicates are the ones noted one level down, under "error".
    std::set<std::string> error_duplicates;
    // Each entry pairs the object that holds the duplicate with the duplicated key. Only entries
    // under "error" apply to the error body.
    for (const auto& [holder, key] : doc.nested_duplicate_keys) {
        if (holder == "error")
            error_duplicates.insert(key);
    }
    const auto read_error = [&error_duplicates](const Json& value) {
        return read_error_body(value, error_duplicates);
    };
    Response m;
    TRAVIK_TRY(fields::read_struct(
        doc.value, kResponseShape,
        {
            Field{"id", kRequired, into(m.id, in("id", kResponseShape, fields::read_u64))},
            Field{"ok", kRequired, into(m.ok, in("ok", kResponseShape, fields::read_bool))},
            Field{"result", kOptional, noted},
            Field{"error", kOptional, into(m.error, read_error)},
        },
        object_rules(doc.duplicate_keys)));
    // `result` starts as JSON null. An absent "result" and an explicit null therefore both leave
    // `m.result` empty.
    Json result;
    move_member(doc.value, "result", result);
    if (!result.is_null())
        m.result = std::move(result);
    return WireMessage{std::move(m)};
}

Result<WireMessage> read_event(Parsed& doc) {
    Event m;
    TRAVIK_TRY(fields::read_struct(
        doc.value, kEventShape,
        {
            Field{"channel", kRequired, into(m.channel, in("channel", kEventShape, fields::read_string))},
            Field{"payload", kRequired, noted},
        },
        object_rules(doc.duplicate_keys)));
    move_member(doc.value, "payload", m.payload);
    return WireMessage{std::move(m)};
}

// The kinds' names and readers, in the order of `WireMessage`'s alternatives, which is also the order the
// unknown-kind error lists them in.
constexpr std::array<std::string_view, 6> kKindNames = {"hello",   "hello-ok", "hello-error",
                                                        "request", "response", "event"};
// Indexed by the position `read_variant_name` returns in `kKindNames`. For example, "request" is
// at position 3, so `read_request` runs.
constexpr std::array<Result<WireMessage> (*)(Parsed&), 6> kKindReaders = {
    read_hello, read_hello_ok, read_hello_error, read_request, read_response, read_event};

// The kind first, then the fields of that kind.
Result<WireMessage> read_message(Parsed& doc) {
    const Json& root = doc.value;
    // A non-object root is refused before any member is looked up.
    if (fields::as_object(&root) == nullptr)
        return fields::invalid_type(root, "internally tagged enum WireMessage");
    // A repeated "kind" is refused here because the tag alone chooses the reader, so the later
    // check inside the reader would come too late.
    if (doc.duplicate_keys.contains("kind"))
        return fields::duplicate_field("kind");
    const Json* kind = fields::member(root, "kind");
    if (kind == nullptr)
        return fields::missing_field("kind");
    const std::size_t index = TRAVIK_TRY(fields::read_variant_name(
        *kind, kKindNames, "variant identifier (internally tagged enum WireMessage)"));
    return kKindReaders[index](doc);
}

}  // namespace

std::string_view message_kind(const WireMessage& message) {
    // This depends on `kKindNames` following the variant's order. For example, a `Response` has
    // index 4 and maps to "response".
    return kKindNames[message.index()];
}

Result<std::string, MessageError> encode_message(const WireMessage& message) {
    // The try covers the buffer's allocation as well as the serializer's throws.
    try {
        Writer w;
        std::visit(Encoder{w}, message);
        return w.take();
    } catch (const std::exception& e) {
        return MessageError{describe_exception(e)};
    }
}

Result<WireMessage, MessageError> decode_message(std::string_view payload) {
    // Nesting deeper than 128 levels is refused; a key the payload holds twice is refused once the message's
    // reading reaches it.
    auto doc = json_text::read<Json>(payload, {.max_depth = 128, .note_duplicate_keys = true});
    if (!doc.ok())
        return MessageError{std::move(doc).error().message};
    auto message = read_message(*doc);
    // A read failure is reported the same way as a parse failure, as message text only.
    if (!message.ok())
        return MessageError{std::move(message).error().message};
    return std::move(message).value();
}

}  // namespace travik::rpc
