#pragma once
#include "app/CommandLine.h"

namespace app {

// `crayonbox pack scripts SRC OUT`: a progress line per bundle on standard
// output; `crayonbox pack bundles SRC OUT`: one line with what was written.
// 0 when every bundle was written, 1 otherwise (the reason on standard
// error).
int Pack(const PackOptions& options);

}  // namespace app
