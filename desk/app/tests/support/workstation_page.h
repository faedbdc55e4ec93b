// The work window's page steps that create a workstation the way a person does: the home's "Criar
// workstation" once the CLIs are checked, "Escolher pasta do projeto…" (the stand-in core answers the folder
// its scenario names), then "Criar workstation" in the form.
#pragma once

#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "page_driver.h"

namespace travik::app::testing {

// A page expression: the button with exactly this text under the selector `scope`, or undefined.
inline std::string button_in(const std::string& scope, const std::string& text) {
    return fmt::format("[...document.querySelectorAll({})].find((b) => b.textContent === {})",
                       nlohmann::json(scope + " button").dump(), nlohmann::json(text).dump());
}

// A page expression: the maestro's pane of the shown view, or null.
inline const std::string kMaestroPane = "document.querySelector('.shell-view-active .terminal-pane-orchestrator')";

// Creates a workstation from the home; true once the new view shows the maestro's pane. On false,
// `page.last_error()` tells the step.
inline bool create_workstation(PageDriver& page) {
    const auto home_create = button_in(".home-footer", "Criar workstation");
    const auto choose = button_in(".shell-view-active .creation", "Escolher pasta do projeto…");
    return page.wait_until(fmt::format("(() => {{ const b = {}; return b !== undefined && !b.disabled; }})()", home_create)) &&
           page.evaluate(home_create + ".click(), true") && page.wait_until(choose + " !== undefined") &&
           page.evaluate(choose + ".click(), true") &&
           page.wait_until("document.querySelector('.shell-view-active [data-workspace-mode]') !== null") &&
           page.evaluate(button_in(".shell-view-active .creation", "Criar workstation") + ".click(), true") &&
           page.wait_until(kMaestroPane + " !== null");
}

}  // namespace travik::app::testing
