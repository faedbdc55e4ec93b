#include "travik/rpc/message.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

namespace travik::rpc {
namespace {

constexpr std::size_t kMaxDepth = 128;

// Strips nlohmann's "[json.exception.type.NNN] " tag, keeping the description.
std::string describe_exception(const std::exception& e) {
    std::string_view text = e.what();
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
    Writer() { out_.reserve(128); }

    void raw(std::string_view text) { out_.append(text); }
    void value(const Json& v) {
        nlohmann::detail::serializer<Json> s(nlohmann::detail::output_adapter<char, std::string>(out_), ' ',
                                             Json::error_handler_t::strict);
        s.dump(v, false, false, 0);
    }
    void string(std::string_view text) { value(Json(text)); }
    void key(std::string_view name) {
        out_.push_back(',');
        out_.push_back('"');
        out_.append(name);
        out_.append("\":");
    }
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
        w.raw(m.ok ? "true" : "false");
        if (m.result) {
            w.key("result");
            w.value(*m.result);
        }
        if (m.error) {
            w.key("error");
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

// ---- reading ---------------------------------------------------------------------------------------

// Builds the document like nlohmann's own DOM parser, and in addition bounds the nesting depth, notes
// keys that occur twice in the top-level object or in an object directly under it, and remembers whether
// a complete value was read before a syntax error (which then means trailing characters).
class StrictBuilder : public nlohmann::json_sax<Json> {
  public:
    Json root;
    std::optional<std::string> failure;
    bool complete = false;
    std::size_t error_position = 0;
    std::set<std::string> top_duplicates;
    // Duplicates inside objects one level down, by the top-level key that holds them.
    std::set<std::pair<std::string, std::string>> nested_duplicates;

    bool null() override { return put(Json(nullptr)); }
    bool boolean(bool v) override { return put(Json(v)); }
    bool number_integer(number_integer_t v) override { return put(Json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return put(Json(v)); }
    bool number_float(number_float_t v, const string_t&) override { return put(Json(v)); }
    bool string(string_t& v) override { return put(Json(std::move(v))); }
    bool binary(binary_t& v) override { return put(Json::binary(std::move(v))); }

    bool start_object(std::size_t) override {
        if (!enter())
            return false;
        stack_.push_back(place(Json::object()));
        keys_.emplace_back();
        return true;
    }
    bool key(string_t& k) override {
        Json& object = *stack_.back();
        if (object.contains(k)) {
            if (stack_.size() == 1) {
                top_duplicates.insert(k);
            } else if (stack_.size() == 2) {
                nested_duplicates.emplace(keys_[0], k);
            }
        }
        keys_.back() = k;
        pending_key_ = &object[k];
        return true;
    }
    bool end_object() override { return leave(); }
    bool start_array(std::size_t) override {
        if (!enter())
            return false;
        stack_.push_back(place(Json::array()));
        keys_.emplace_back();
        return true;
    }
    bool end_array() override { return leave(); }

    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception& ex) override {
        error_position = position;
        if (complete) {
            failure = "trailing characters";
        } else {
            failure = describe_exception(ex);
        }
        return false;
    }

  private:
    bool enter() {
        if (stack_.size() + 1 > kMaxDepth) {
            failure = "recursion limit exceeded";
            return false;
        }
        return true;
    }
    bool leave() {
        stack_.pop_back();
        keys_.pop_back();
        if (stack_.empty())
            complete = true;
        return true;
    }
    Json* place(Json value) {
        if (stack_.empty()) {
            root = std::move(value);
            return &root;
        }
        Json& parent = *stack_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        *pending_key_ = std::move(value);
        return pending_key_;
    }
    bool put(Json value) {
        place(std::move(value));
        if (stack_.empty())
            complete = true;
        return true;
    }

    std::vector<Json*> stack_;
    std::vector<std::string> keys_;
    Json* pending_key_ = nullptr;
};

std::string describe(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return fmt::format("boolean `{}`", v.get<bool>());
        case Json::value_t::number_integer:
            return fmt::format("integer `{}`", v.get<std::int64_t>());
        case Json::value_t::number_unsigned:
            return fmt::format("integer `{}`", v.get<std::uint64_t>());
        case Json::value_t::number_float:
            return fmt::format("floating point `{}`", v.dump());
        case Json::value_t::string:
            return fmt::format("string {}", v.dump());
        case Json::value_t::array:
            return "sequence";
        case Json::value_t::object:
            return "map";
        default:
            return "value";
    }
}

struct Failed {
    std::string text;
};

class Fields {
  public:
    Fields(const Json& object, std::string_view shape, const std::set<std::string>& duplicates)
        : object_(object), shape_(shape), duplicates_(duplicates) {}

    const Json& required(std::string_view name) const {
        check_duplicate(name);
        auto it = object_.find(name);
        if (it == object_.end())
            throw Failed{fmt::format("missing field `{}`", name)};
        return *it;
    }
    const Json* optional(std::string_view name) const {
        check_duplicate(name);
        auto it = object_.find(name);
        if (it == object_.end() || it->is_null())
            return nullptr;
        return &*it;
    }
    std::string string(std::string_view name) const {
        const Json& v = required(name);
        if (!v.is_string())
            throw Failed{mismatch(v, "a string", name)};
        return v.get<std::string>();
    }
    bool boolean(std::string_view name) const {
        const Json& v = required(name);
        if (!v.is_boolean())
            throw Failed{mismatch(v, "a boolean", name)};
        return v.get<bool>();
    }
    std::uint64_t u64(std::string_view name) const {
        return unsigned_of(required(name), "u64", UINT64_MAX, name);
    }
    std::uint32_t u32(std::string_view name) const {
        return static_cast<std::uint32_t>(unsigned_of(required(name), "u32", UINT32_MAX, name));
    }
    std::uint64_t unsigned_of(const Json& v, std::string_view expected, std::uint64_t max,
                              std::string_view name) const {
        if (v.is_number_unsigned()) {
            auto n = v.get<std::uint64_t>();
            if (n <= max)
                return n;
            throw Failed{fmt::format("invalid value: {}, expected {} (field `{}` of {})", describe(v),
                                     expected, name, shape_)};
        }
        if (v.is_number_integer()) {
            throw Failed{fmt::format("invalid value: {}, expected {} (field `{}` of {})", describe(v),
                                     expected, name, shape_)};
        }
        throw Failed{mismatch(v, expected, name)};
    }
    std::string mismatch(const Json& v, std::string_view expected, std::string_view name) const {
        return fmt::format("invalid type: {}, expected {} (field `{}` of {})", describe(v), expected, name,
                           shape_);
    }

  private:
    void check_duplicate(std::string_view name) const {
        if (duplicates_.count(std::string(name)))
            throw Failed{fmt::format("duplicate field `{}`", name)};
    }
    const Json& object_;
    std::string_view shape_;
    const std::set<std::string>& duplicates_;
};

RpcErrorBody read_error_body(const Json& v, const std::set<std::string>& duplicates) {
    if (!v.is_object())
        throw Failed{fmt::format("invalid type: {}, expected struct RpcErrorBody", describe(v))};
    Fields f(v, "struct RpcErrorBody", duplicates);
    return RpcErrorBody{f.string("code"), f.string("message")};
}

WireMessage read_message(const StrictBuilder& doc) {
    const Json& root = doc.root;
    if (!root.is_object()) {
        throw Failed{
            fmt::format("invalid type: {}, expected internally tagged enum WireMessage", describe(root))};
    }
    if (doc.top_duplicates.count("kind"))
        throw Failed{"duplicate field `kind`"};
    auto kind_it = root.find("kind");
    if (kind_it == root.end())
        throw Failed{"missing field `kind`"};
    if (!kind_it->is_string()) {
        throw Failed{
            fmt::format("invalid type: {}, expected variant identifier (internally tagged enum WireMessage)",
                        describe(*kind_it))};
    }
    const std::string& kind = kind_it->get_ref<const std::string&>();
    if (kind == "hello") {
        Fields f(root, "struct variant WireMessage::Hello", doc.top_duplicates);
        const Json& list = f.required("supportedVersions");
        if (!list.is_array())
            throw Failed{f.mismatch(list, "a sequence", "supportedVersions")};
        Hello m;
        m.supported_versions.reserve(list.size());
        for (const Json& v : list)
            m.supported_versions.push_back(
                static_cast<std::uint32_t>(f.unsigned_of(v, "u32", UINT32_MAX, "supportedVersions")));
        m.token = f.string("token");
        return m;
    }
    if (kind == "hello-ok") {
        Fields f(root, "struct variant WireMessage::HelloOk", doc.top_duplicates);
        return HelloOk{f.u32("version")};
    }
    if (kind == "hello-error") {
        Fields f(root, "struct variant WireMessage::HelloError", doc.top_duplicates);
        HelloError m;
        m.code = f.string("code");
        m.message = f.string("message");
        return m;
    }
    if (kind == "request") {
        Fields f(root, "struct variant WireMessage::Request", doc.top_duplicates);
        Request m;
        m.id = f.u64("id");
        m.method = f.string("method");
        m.params = f.required("params");
        return m;
    }
    if (kind == "response") {
        Fields f(root, "struct variant WireMessage::Response", doc.top_duplicates);
        Response m;
        m.id = f.u64("id");
        m.ok = f.boolean("ok");
        if (const Json* r = f.optional("result"))
            m.result = *r;
        if (const Json* e = f.optional("error")) {
            std::set<std::string> inner;
            for (const auto& [holder, key] : doc.nested_duplicates) {
                if (holder == "error")
                    inner.insert(key);
            }
            m.error = read_error_body(*e, inner);
        }
        return m;
    }
    if (kind == "event") {
        Fields f(root, "struct variant WireMessage::Event", doc.top_duplicates);
        Event m;
        m.channel = f.string("channel");
        m.payload = f.required("payload");
        return m;
    }
    throw Failed{
        fmt::format("unknown variant `{}`, expected one of `hello`, `hello-ok`, `hello-error`, `request`, "
                    "`response`, `event`",
                    kind)};
}

}  // namespace

std::string_view message_kind(const WireMessage& message) {
    static constexpr std::string_view names[] = {"hello",   "hello-ok", "hello-error",
                                                 "request", "response", "event"};
    return names[message.index()];
}

Result<std::string, MessageError> encode_message(const WireMessage& message) {
    try {
        Writer w;
        std::visit(Encoder{w}, message);
        return w.take();
    } catch (const std::exception& e) {
        return MessageError{describe_exception(e)};
    }
}

Result<WireMessage, MessageError> decode_message(std::string_view payload) {
    StrictBuilder doc;
    bool parsed = false;
    try {
        parsed = Json::sax_parse(payload.begin(), payload.end(), &doc, Json::input_format_t::json, true);
    } catch (const std::exception& e) {
        return MessageError{describe_exception(e)};
    }
    if (!parsed || doc.failure) {
        std::string text = doc.failure.value_or("the message could not be read");
        if (text == "trailing characters") {
            // The position as line and column, the way a reader points at a byte in a text.
            std::size_t pos = std::min(doc.error_position, payload.size());
            std::size_t line = 1, column = 0;
            for (std::size_t i = 0; i < pos; ++i) {
                if (payload[i] == '\n') {
                    ++line;
                    column = 0;
                } else {
                    ++column;
                }
            }
            text = fmt::format("{} at line {} column {}", text, line, column);
        }
        return MessageError{std::move(text)};
    }
    try {
        return read_message(doc);
    } catch (const Failed& f) {
        return MessageError{f.text};
    }
}

}  // namespace travik::rpc
