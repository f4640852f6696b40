// Stands for vorn-app.exe in the tests: writes its command line, unit for unit, to
// %VORN_TEST_DIALOG_DIR%\<process id>.cmdline (under that name only once it is whole) and
// ends with the code that %VORN_TEST_DIALOG_ANSWER% holds, in decimal or 0x hex; 0 ("yes")
// when it holds none. A code such as 0xC0000005 stands for a dialog program that crashed.
#include <windows.h>

#include <cwchar>
#include <string>

namespace {

std::wstring variable(const wchar_t* name) {
  std::wstring value(32'768, L'\0');
  const DWORD length = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
  value.resize(length < value.size() ? length : 0);
  return value;
}

void record_command_line() {
  const std::wstring folder = variable(L"VORN_TEST_DIALOG_DIR");
  if (folder.empty()) return;
  const std::wstring name = folder + L"\\" + std::to_wstring(GetCurrentProcessId());
  const std::wstring line = GetCommandLineW();
  const HANDLE file = CreateFileW((name + L".partial").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, line.data(), static_cast<DWORD>(line.size() * sizeof(wchar_t)), &written, nullptr);
  CloseHandle(file);
  MoveFileExW((name + L".partial").c_str(), (name + L".cmdline").c_str(), MOVEFILE_REPLACE_EXISTING);
}

}  // namespace

int wmain() {
  record_command_line();
  const std::wstring answer = variable(L"VORN_TEST_DIALOG_ANSWER");
  ExitProcess(answer.empty() ? 0 : static_cast<UINT>(std::wcstoul(answer.c_str(), nullptr, 0)));
}
