/*
 * Maps terminal statuses and roles to the lowercase words used as their text. A status value
 * outside the six named ones reads as "exited", and any role other than Orchestrator reads as
 * "subagent".
 */
#include "travik/pty/contract.h"

namespace travik::pty {

std::string_view status_text(TerminalStatus status) {
    switch (status) {
        case TerminalStatus::Starting:
            return "starting";
        case TerminalStatus::Running:
            return "running";
        case TerminalStatus::Idle:
            return "idle";
        case TerminalStatus::Standby:
            return "standby";
        case TerminalStatus::Closing:
            return "closing";
        case TerminalStatus::Exited:
            return "exited";
    }
    return "exited";
}

std::string_view role_text(TerminalRole role) {
    return role == TerminalRole::Orchestrator ? "orchestrator" : "subagent";
}

}  // namespace travik::pty
