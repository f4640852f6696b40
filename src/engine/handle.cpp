#include "handle.h"

#include <vector>

namespace vorn {

std::expected<FileHandle, std::uint32_t> open_path(const WideString& path, std::uint32_t access) {
  FileHandle handle(CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle) return std::unexpected(static_cast<std::uint32_t>(GetLastError()));
  return handle;
}

std::optional<std::wstring> final_path(HANDLE handle) {
  std::vector<wchar_t> buffer(1024, L'\0');
  DWORD got = GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
  if (got == 0) return std::nullopt;
  if (got < buffer.size()) return std::wstring(buffer.data(), got);
  // The first answer was the size needed, NUL included; the path may still grow in between.
  buffer.assign(static_cast<size_t>(got) + 1, L'\0');
  got = GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
  if (got == 0 || got >= buffer.size()) return std::nullopt;
  return std::wstring(buffer.data(), got);
}

bool path_within(std::wstring_view root, std::wstring_view path) {
  if (!path.starts_with(root)) return false;
  return path.size() == root.size() || path[root.size()] == L'\\' || root.ends_with(L'\\');
}

bool handle_within(std::wstring_view root, HANDLE handle) {
  const auto path = final_path(handle);
  return path && path_within(root, *path);
}

}  // namespace vorn
