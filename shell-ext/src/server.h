// What the class factory and the command object share: the server-wide counts that decide
// when COM may unload the library, and the making of command objects.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

namespace vorn::shell {

// Class factories and command objects that exist.
extern std::atomic<std::uint64_t> live_objects;
// Locks taken with IClassFactory::LockServer and not yet given back.
extern std::atomic<std::uint64_t> server_locks;

// Counted in live_objects from its making to its destruction.
class ServerObject {
 protected:
  ServerObject() noexcept { live_objects.fetch_add(1, std::memory_order_relaxed); }
  ~ServerObject() { live_objects.fetch_sub(1, std::memory_order_release); }

 public:
  ServerObject(const ServerObject&) = delete;
  ServerObject& operator=(const ServerObject&) = delete;
};

// Whether a command object answers riid, decided before one is made.
bool is_command_interface(REFIID riid) noexcept;

// Makes a command object with count 1 and answers riid from it (ComObject::create).
HRESULT create_command(REFIID riid, void** ppv) noexcept;

}  // namespace vorn::shell
