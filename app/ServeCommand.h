#pragma once
#include "app/CommandLine.h"

namespace app {

// `crayonbox serve DIR`: prints the address, serves until SIGINT or SIGTERM;
// 0 after a stop, 1 when the folder or the address is unusable.
int Serve(const ServeOptions& options);

}  // namespace app
