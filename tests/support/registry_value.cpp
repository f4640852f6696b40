/*
 * Sets one registry value for the length of a test and deletes just that value when the object is
 * destroyed. dword_bytes packs a number into the byte layout that REG_DWORD expects.
 */
#include "registry_value.h"

#include <gtest/gtest.h>

#include "engine/base/owned.h"

namespace vorn::test {

ScopedRegistryValue::ScopedRegistryValue(HKEY hive, const wchar_t* key, const wchar_t* name, DWORD type,
                                         std::vector<std::uint8_t> bytes)
    : hive_(hive), key_(key), name_(name) {
  RegKey k;
  EXPECT_EQ(RegCreateKeyExW(hive, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, k.put(), nullptr), ERROR_SUCCESS);
  // When the key could not be opened or created, the test has already failed, and the write is
  // skipped so an empty handle is never used.
  if (!k) return;
  EXPECT_EQ(RegSetValueExW(k.get(), name, 0, type, bytes.data(), static_cast<DWORD>(bytes.size())), ERROR_SUCCESS);
}

// Only the value is deleted, never the key, even a key the constructor created. The result is
// ignored, so teardown cannot fail a test.
ScopedRegistryValue::~ScopedRegistryValue() { RegDeleteKeyValueW(hive_, key_.c_str(), name_.c_str()); }

std::vector<std::uint8_t> dword_bytes(std::uint32_t value) {
  // Example: 0x12345678 gives the bytes 78 56 34 12.
  return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value >> 16),
          static_cast<std::uint8_t>(value >> 24)};
}

}  // namespace vorn::test
