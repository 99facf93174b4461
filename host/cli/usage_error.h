#pragma once
// A command line the host cannot take as typed.

#include "host/base/host_error.h"

namespace spring::host {

/// A command line the host cannot take as typed (an unknown option, a value it cannot read,
/// options that do not go together): an input error, reported with exit status 2.
struct UsageError : InputError {
    using InputError::InputError;
};

}  // namespace spring::host
