// Stands in for vorn.exe beside the library under test. It writes its own command line, unit
// for unit, to %VORN_PROBE_DIR%\<process id>.cmdline and ends; the file appears whole, under
// its final name, only once it is complete.
#include <windows.h>

#include <memory>
#include <string>

#include "owned.h"

int main() {
  std::wstring folder(MAX_PATH, L'\0');
  const DWORD length = GetEnvironmentVariableW(L"VORN_PROBE_DIR", folder.data(), MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return 2;
  folder.resize(length);
  const std::wstring name = folder + L"\\" + std::to_wstring(GetCurrentProcessId());
  const std::wstring partial = name + L".partial";
  const std::wstring line = GetCommandLineW();
  {
    const HANDLE created =
        CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (created == INVALID_HANDLE_VALUE) return 3;
    const vorn::shell::KernelHandle file{created};
    DWORD written = 0;
    const auto bytes = static_cast<DWORD>(line.size() * sizeof(wchar_t));
    if (!WriteFile(file.get(), line.data(), bytes, &written, nullptr) || written != bytes) return 4;
  }
  return MoveFileExW(partial.c_str(), (name + L".cmdline").c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 5;
}
