// A registry value that a test sets and that is removed again when the test ends.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vorn::test {

class ScopedRegistryValue {
 public:
  // Creates the key when it is missing; a failure fails the test.
  ScopedRegistryValue(HKEY hive, const wchar_t* key, const wchar_t* name, DWORD type, std::vector<std::uint8_t> bytes);
  ~ScopedRegistryValue();
  ScopedRegistryValue(const ScopedRegistryValue&) = delete;
  ScopedRegistryValue& operator=(const ScopedRegistryValue&) = delete;

 private:
  HKEY hive_;
  std::wstring key_;
  std::wstring name_;
};

// A 32-bit value as REG_DWORD stores it, least significant byte first.
std::vector<std::uint8_t> dword_bytes(std::uint32_t value);

}  // namespace vorn::test
