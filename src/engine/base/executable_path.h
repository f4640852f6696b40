// Where the running program's own file lies: what the protected set keeps out of reach and
// what the programs start beside themselves.
#pragma once

#include <optional>

#include "engine/base/text.h"

namespace vorn {

// The running program's own file, however long its path; absent when the system gives none.
std::optional<OsPath> executable_path();

}  // namespace vorn
