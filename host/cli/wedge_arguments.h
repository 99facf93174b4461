#pragma once
// springhost wedge's options, declared on its part of the command line; the options it does
// not know are every cell's render options, read as a render reads them, into a WedgeInput.

#include <CLI/CLI.hpp>

#include "host/cli/wedge_input.h"

namespace spring::host {

class WedgeArguments {
public:
    void declare(CLI::App& command);
    /// Once the command line is parsed; throws UsageError for a render option a render would refuse.
    WedgeInput input() const;

private:
    CLI::App* command_ = nullptr;
    CLI::Option* jobs_ = nullptr;
    WedgeInput input_;
};

}  // namespace spring::host
