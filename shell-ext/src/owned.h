// The library's own owners for the few resource kinds it touches; it shares no code with the
// rest of the product.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <memory>

namespace vorn::shell {

struct CoTaskMemFreer {
  void operator()(void* memory) const noexcept { CoTaskMemFree(memory); }
};
// A UTF-16 string the system allocated with CoTaskMemAlloc for this library to free.
using CoTaskString = std::unique_ptr<wchar_t, CoTaskMemFreer>;

struct HandleCloser {
  void operator()(HANDLE handle) const noexcept { CloseHandle(handle); }
};
// A kernel object handle; null stands for none (process and thread handles are never
// INVALID_HANDLE_VALUE).
using KernelHandle = std::unique_ptr<void, HandleCloser>;

}  // namespace vorn::shell
