// Wine has no private namespaces (CreateBoundaryDescriptorW answers nothing), so the pending
// list's real lock is never had there and every scheduling would fail with 29. Under Wine the
// test programs and their helper processes hold the lock as a plain mutex of their session
// instead: the same waits, the same abandonment, shared by every process of a test.
#pragma once

#include <windows.h>

#include <cstdint>
#include <expected>

#include "engine/base/owned.h"
#include "engine/objects/reboot.h"
#include "support/scratch.h"

namespace vorn::test {

inline std::expected<PendingListMutex, std::uint32_t> session_pending_list_mutex() {
  KernelHandle mutex(CreateMutexW(nullptr, FALSE, L"Local\\vorn-test-pending-list"));
  if (!mutex) return std::unexpected(static_cast<std::uint32_t>(GetLastError()));
  return PendingListMutex{PrivateNamespace{}, std::move(mutex)};
}

inline void hold_pending_list_lock_as_wine_can() {
  if (running_under_wine()) pending_list_lock().open = &session_pending_list_mutex;
}

}  // namespace vorn::test
