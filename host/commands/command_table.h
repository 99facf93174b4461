#pragma once
// Every command springhost runs, in the order --help lists them.

#include <vector>

#include "host/cli/command_line.h"

namespace spring::host {

const std::vector<CommandRow>& commandTable();

}  // namespace spring::host
