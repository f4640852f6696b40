// The machine's pending rename list, put back as it was when the test ends.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/base/owned.h"
#include "engine/objects/reboot.h"

namespace vorn::test {

// Opens the Session Manager key and saves PendingFileRenameOperations with its type. The
// destructor writes those bytes back, or deletes the value when none was saved. Copying is deleted
// because each copy would restore on its own destruction.
class PendingListKept {
 public:
  PendingListKept() {
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, session_manager, 0, KEY_READ | KEY_SET_VALUE, key_.put()),
              ERROR_SUCCESS);
    // The value is saved only when both checks hold. Otherwise nothing is saved, and the
    // destructor deletes whatever a test left.
    if (auto v = read_registry_value(key_.get(), L"PendingFileRenameOperations"); v && *v) saved_ = **v;
  }
  ~PendingListKept() {
    if (saved_)
      RegSetValueExW(key_.get(), L"PendingFileRenameOperations", 0, saved_->type, saved_->bytes.data(),
                     static_cast<DWORD>(saved_->bytes.size()));
    else
      RegDeleteValueW(key_.get(), L"PendingFileRenameOperations");
  }
  PendingListKept(const PendingListKept&) = delete;
  PendingListKept& operator=(const PendingListKept&) = delete;

  std::vector<std::wstring> entries() const {
    const auto v = read_registry_value(key_.get(), L"PendingFileRenameOperations");
    if (!v || !*v) return {};
    // A missing value and one parse_multi_sz cannot read both give an empty list.
    return parse_multi_sz((*v)->bytes).value_or(std::vector<std::wstring>{});
  }

 private:
  static constexpr const wchar_t* session_manager = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
  RegKey key_;
  std::optional<RegistryValue> saved_;
};

}  // namespace vorn::test
