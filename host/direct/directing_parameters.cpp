/*
 * Lists the directing parameters with their ranges and defaults, and enters them into a shot's
 * control table: the shot-wide rows first, then the rows of one collider after another. The
 * director later reads values by position and not by label, so the order of the rows here is a
 * contract with the indices in the header. Labels matter for the lookup of a meaning alone.
 */
#include "host/direct/directing_parameters.h"

namespace spring::host {

// The rows stand in the order of the enum in namespace parameter; a row put elsewhere would make
// the director read another parameter's value.
const std::array<ParameterRow, parameter::count> directingParameters = {{
    {"goal", 0, 1, 0.01f, 0, "how much of the goal every particle follows (times its weight)"},
    {"goal stiffness", 0, 1000, 1, 100, "the goal's pull on a particle a unit away, per unit of mass"},
    {"goal damping", 0, 100, 0.1f, 10, "the goal's drag on a particle's speed against the goal's"},
    {"goal x", -100, 100, 0.01f, 0, "the goal moved along x from where its path puts it"},
    {"goal y", -100, 100, 0.01f, 0, "the goal moved along y"},
    {"goal z", -100, 100, 0.01f, 0, "the goal moved along z"},
    {"sim blend", 0, 1, 0.01f, 1, "0: the goal's motion exactly (as far as the goal weighs), 1: the simulation"},
    {"keep volume", 0, 1, 0.01f, 0, "the share of a lost volume the surface makes good each 1/60 s"},
    {"friction", 0, 1, 0.01f, 0.5f, "of the colliders: the share of sliding a contact takes away per unit of pressing"},
    {"thickness", 0, 1, 0.001f, 0.02f, "how far outside a collider's surface the ball's surface is kept"},
}};

// The director reads these as k = 0 to 3: three for the move, the last for the turn.
const std::array<ParameterRow, colliderParameterCount> colliderParameters = {{
    {"x", -100, 100, 0.01f, 0, "the collider moved along x"},
    {"y", -100, 100, 0.01f, 0, "the collider moved along y"},
    {"z", -100, 100, 0.01f, 0, "the collider moved along z"},
    {"rotate", 0, 360, 1, 0, "the collider turned about its vertical axis, degrees"},
}};

// Counts colliders from 0 but names them from 1: (0, 3) gives "collider 1 rotate".
std::string colliderParameterLabel(std::size_t collider, std::size_t k) {
    return "collider " + std::to_string(collider + 1) + " " + colliderParameters[k].label;
}

void addDirectingParameters(ControlTable& table, std::size_t colliders) {
    for (const ParameterRow& row : directingParameters)
        table.addParameter(row.label, row.min, row.max, row.step, row.defaultValue);
    // Collider outside, k inside, as colliderParameter counts: the second collider's z is at 10 +
    // 4 x 1 + 2 = 16.
    for (std::size_t c = 0; c < colliders; ++c)
        for (std::size_t k = 0; k < colliderParameterCount; ++k) {
            const ParameterRow& row = colliderParameters[k];
            table.addParameter(colliderParameterLabel(c, k), row.min, row.max, row.step, row.defaultValue);
        }
}

std::string parameterMeaning(const std::string& label) {
    for (const ParameterRow& row : directingParameters)
        if (label == row.label) return row.what;
    // The last word picks the row, so "collider 2 rotate" is looked up as "rotate"; the number
    // between is not looked at.
    const auto space = label.rfind(' ');
    if (label.rfind("collider ", 0) == 0 && space != std::string::npos)
        for (const ParameterRow& row : colliderParameters)
            if (label.substr(space + 1) == row.label) return row.what;
    return "";
}

bool parametersAsked(const ControlTable& table) {
    for (const Control& p : table.parameters())
        if (!p.untouched()) return true;
    return false;
}

}  // namespace spring::host
