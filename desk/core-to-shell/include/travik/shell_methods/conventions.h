// What every method the core calls on the shell answers the same way: the error body of a failure, of
// params that cannot be read, and of an answer that cannot be encoded.
//
// Every failure of a shell method carries the code "handler-failed"; the link's other codes never come
// from a method. Params that cannot be read are answered "unreadable parameters: " followed by the JSON
// reader's description (`travik/base/json_fields.h`), and then nothing has been changed.
//
// Thread safety: pure functions.
#pragma once

#include <optional>
#include <string>

#include "travik/base/result.h"
#include "travik/rpc/message.h"

namespace travik::shell_methods {

// {"handler-failed", message}.
rpc::RpcErrorBody handler_failed(std::string message);

// {"handler-failed", "unreadable parameters: {description}"}.
rpc::RpcErrorBody decode_error(const Error& error);

// An optional record as an answer: JSON null for none, else the record's JSON form.
template <typename Record>
rpc::Json encode(const std::optional<Record>& record) {
    if (!record)
        return nullptr;
    return record->to_json();
}

}  // namespace travik::shell_methods
