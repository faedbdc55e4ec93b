/*
 * Builds the handler-failed error bodies; a decoder failure gets "unreadable parameters: " in
 * front of the reader's own text.
 */
#include "travik/shell_methods/conventions.h"

namespace travik::shell_methods {

rpc::RpcErrorBody handler_failed(std::string message) {
    return rpc::RpcErrorBody{std::string(rpc::codes::kHandlerFailed), std::move(message)};
}

rpc::RpcErrorBody decode_error(const Error& error) {
    return handler_failed("unreadable parameters: " + error.message);
}

}  // namespace travik::shell_methods
