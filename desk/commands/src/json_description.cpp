/*
 * Forwards both description helpers to handlers::params, so these texts match that module's
 * wording; invalid_type_text keeps only the error's message.
 */
#include "travik/commands/json_description.h"

#include "travik/handlers/params.h"

namespace travik::commands {

std::string describe_json_value(const nlohmann::json& value) {
    return handlers::params::describe(value);
}

std::string invalid_type_text(const nlohmann::json& found, std::string_view expected) {
    return handlers::params::invalid_type(found, expected).message;
}

}  // namespace travik::commands
