/*
 * Finds one named entry in a loaded module's import address table and overwrites it, putting the
 * saved value back at destruction. import_slot walks the module's import descriptors, matching
 * names through each library's lookup table and returning the slot at the same position in its
 * address table. write_slot lifts the page protection for the single write and then restores it.
 * The constructor saves the bound address before writing, so original() and the destructor can use
 * it. A missing import leaves slot_ null, which the destructor checks.
 */
#include "import_patch.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace vorn::test {

namespace {

// The module's import address table entry of the function, found by name.
void** import_slot(HMODULE module, const char* function) {
  auto* base = reinterpret_cast<std::uint8_t*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  // A module with no import directory has nothing to patch, so no slot is returned.
  if (imports.VirtualAddress == 0) return nullptr;
  for (auto* library = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); library->Name;
       ++library) {
    // The names stay in the lookup table; the address table holds what the loader bound.
    if (library->OriginalFirstThunk == 0) continue;
    const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + library->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->FirstThunk);
    for (; names->u1.AddressOfData; ++names, ++slots) {
      // Entries imported by ordinal have no name to compare; the loop header still advances slots
      // with names, which keeps the two tables paired.
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* by_name = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(by_name->Name), function) == 0)
        return reinterpret_cast<void**>(&slots->u1.Function);
    }
  }
  return nullptr;
}

void write_slot(void** slot, void* value) {
  DWORD old = 0;
  // The import table usually sits in read-only pages, so the write needs PAGE_READWRITE first; on
  // failure the slot is left untouched.
  if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old)) {
    ADD_FAILURE() << "the import table cannot be written: " << GetLastError();
    return;
  }
  *slot = value;
  VirtualProtect(slot, sizeof *slot, old, &old);
}

}  // namespace

ImportPatch::ImportPatch(const char* function, void* replacement)
    : ImportPatch(GetModuleHandleW(nullptr), function, replacement) {}

ImportPatch::ImportPatch(HMODULE module, const char* function, void* replacement)
    : slot_(import_slot(module, function)) {
  if (!slot_) {
    ADD_FAILURE() << "the module does not import " << function;
    return;
  }
  original_ = *slot_;
  write_slot(slot_, replacement);
}

ImportPatch::~ImportPatch() {
  if (slot_) write_slot(slot_, original_);
}

}  // namespace vorn::test
