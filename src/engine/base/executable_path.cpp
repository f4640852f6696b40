// Where the running program's own file lies, asked of the system with a buffer that grows
// until the whole path fits.
#include "engine/base/executable_path.h"

#include <windows.h>

#include <vector>

namespace vorn {

std::optional<OsPath> executable_path() {
  std::vector<wchar_t> buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::nullopt;
    if (n < buffer.size()) return OsPath(buffer.data(), n);
    if (buffer.size() >= 32'768) return std::nullopt;
    buffer.assign(buffer.size() * 2, L'\0');
  }
}

}  // namespace vorn
