#pragma once
// The host's own parameters for directing the ball, set and keyed like the plug-in's controls
// (settings, keys, settings files, wedges) and listed apart from them: the goal's weight and
// spring, the hand-over, the volume, the colliders' surface and placements.

#include <array>
#include <cstddef>
#include <string>

#include "host/session/controls.h"

namespace spring::host {

/// A parameter as the table lists it.
struct ParameterRow {
    const char* label;
    float min, max, step, defaultValue;
    const char* what;  ///< what it does, in one line, for a listing of the parameters
};

/// The parameters every shot has, in this order (their positions among the table's parameters).
namespace parameter {
enum : std::size_t { goal, goalStiffness, goalDamping, goalX, goalY, goalZ, simBlend, keepVolume, friction, thickness, count };
}
extern const std::array<ParameterRow, parameter::count> directingParameters;

/// Each collider's, "collider N x", "collider N y", "collider N z", "collider N rotate", N from 1.
constexpr std::size_t colliderParameterCount = 4;
extern const std::array<ParameterRow, colliderParameterCount> colliderParameters;
std::string colliderParameterLabel(std::size_t collider, std::size_t k);
/// The position among the table's parameters of collider `collider`'s (from 0) parameter k.
constexpr std::size_t colliderParameter(std::size_t collider, std::size_t k) {
    return parameter::count + colliderParameterCount * collider + k;
}

/// Adds the parameters of a shot with `colliders` colliders to `table`, after any it has.
void addDirectingParameters(ControlTable& table, std::size_t colliders);

/// What parameter `label` does, in one line; empty for a label that is none of them.
std::string parameterMeaning(const std::string& label);

/// Whether a parameter has a setting or a value other than its default: the shot then asks for
/// directing.
bool parametersAsked(const ControlTable& table);

}  // namespace spring::host
