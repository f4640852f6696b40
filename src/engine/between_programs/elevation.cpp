// Whether this process is elevated, and the start of a program through the consent prompt.
#include "engine/between_programs/elevation.h"

#include <shellapi.h>

#include <cstdint>

#include "engine/objects/privilege.h"

namespace vorn {

// Any failure to open or query the token is reported as not elevated.
bool process_is_elevated() {
  auto token = open_process_token();
  if (!token) return false;
  TOKEN_ELEVATION elevation{};
  std::uint32_t returned = 0;
  // Success is taken as get_token_information returning 0.
  const bool ok = get_token_information(token->get(), TokenElevation, &elevation, sizeof elevation, returned) == 0;
  // The token is closed whether or not the query succeeded.
  close_handle(token->release());
  return ok && elevation.TokenIsElevated != 0;
}

std::expected<KernelHandle, DWORD> start_as_administrator(const OsPath& program, const WideString& parameters) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // NOCLOSEPROCESS makes the shell return the process handle for the caller, and FLAG_NO_UI keeps
  // it from showing its own error dialogs. The "runas" verb asks for consent.
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"runas";
  info.lpFile = program.c_str();
  info.lpParameters = parameters.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info)) return std::unexpected(GetLastError());
  return KernelHandle(info.hProcess);
}

}  // namespace vorn
