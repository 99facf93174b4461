#pragma once
// springhost's own command lines, written back from what they do: a render of the settings a
// window shows, a camera as a render takes it, and a wedge's cells, assembly and status.
// They name the command line's options, so they live beside the parsing of them.

#include <memory>
#include <string>

#include "host/gl/camera.h"
#include "host/viewer/view_def.h"
#include "host/wedge/wedge_def.h"

namespace spring::host {

/// `springhost render ...` of what a window shows, quoted for a POSIX shell: the plug-in
/// unless the default one, the rate, the length, the size once set, the camera once moved, the
/// settings, the look, the ghosts, the trail and the range.
std::string renderCommand(const ShownShot& shown);
/// The settings as a render command: the plug-in and the camera (--camera's argument) named
/// unless empty, and whatever else the settings hold.
std::string renderCommand(const ShotSettings& settings, const std::string& plugin, const std::string& camera = "");
/// --camera "eye=... target=... fov=...", as the viewer's "Copy camera" gives it.
std::string cameraCommandOption(const LookAtCamera& camera);

/// The words of a wedge's own command lines.
std::shared_ptr<const WedgeCommands> wedgeCommands();

}  // namespace spring::host
