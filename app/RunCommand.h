#pragma once
#include "app/CommandLine.h"

namespace app {

// `crayonbox run`: starts the engine and runs frames; returns the exit code.
int Run(const RunOptions& options);

}  // namespace app
