#pragma once
#include "app/CommandLine.h"

namespace app {

// `crayonbox pack scripts SRC OUT`: a progress line per bundle on standard
// output; `crayonbox pack bundles SRC OUT`: one line with what was written;
// `crayonbox pack content SRC OUT`: a progress bar on a terminal, a line per
// step otherwise (see ContentPacker.h for the folders). 0 when everything
// was written, 1 otherwise (the reason on standard error).
int Pack(const PackOptions& options);

}  // namespace app
