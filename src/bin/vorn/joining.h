// One Explorer choice asks one question. Explorer starts vorn.exe once per command line of a
// selection (a large one takes several), and a user may pick the command twice in quick
// succession: every copy started while the first one still takes others joins it over a named
// pipe that only this user's processes in this session may use, each side checking who the
// other is. The first copy asks once for all, removes all, reports once, and tells each joined
// copy the exit code of the whole choice.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/base/owned.h"
#include "engine/base/text.h"

namespace vorn::cli {

// Who runs a process: its session and its user's SID.
struct PeerIdentity {
  DWORD session = 0;
  std::vector<std::uint8_t> user;
  bool operator==(const PeerIdentity&) const = default;
};

// The identity of a running process from its token; absent when it cannot be read.
std::optional<PeerIdentity> process_identity(DWORD pid);

// What joining asks of the system, replaceable by tests: under Wine every process runs as the
// one user in one session, so only a replaced identity shows a peer of another.
struct JoinApi {
  std::optional<PeerIdentity> (*identity_of)(DWORD pid) = &process_identity;
  // The first copy takes others until this long has passed without one joining, and never
  // longer than `longest` in all: Explorer starts the copies of one selection together.
  std::chrono::milliseconds quiet{1'000};
  std::chrono::milliseconds longest{5'000};
};
JoinApi& join_api();

// The pipe's name, and the name of the mutex under which a copy finds the first one or becomes
// it, for copies of the program in this folder run by this user in this session. The folder
// counts without regard to ASCII letter case.
WideString join_pipe_name(const PeerIdentity& own, std::wstring_view program_folder);
WideString join_mutex_name(const PeerIdentity& own, std::wstring_view program_folder);

// What a joining copy sends: its paths, after the message's length. decode_paths reads the
// message without its length; absent when it is no such message.
std::vector<std::uint8_t> encode_paths(const std::vector<OsPath>& paths);
std::optional<std::vector<OsPath>> decode_paths(std::span<const std::uint8_t> message);

// The first copy's side: takes the copies that join, on a thread of its own, until the joining
// time is over.
class Gathering {
 public:
  Gathering(FileHandle first_instance, WideString name, PeerIdentity own);
  // A copy that was never told learns that the choice failed.
  ~Gathering();
  Gathering(const Gathering&) = delete;
  Gathering& operator=(const Gathering&) = delete;

  // Waits for the joining time to end: the paths of the copies that joined, in their order.
  std::vector<OsPath> close();
  // Tells each joined copy the exit code of the whole choice, once.
  void tell(int exit_code);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// This copy joined the first one, which made the choice: its exit code.
struct JoinedFirst {
  int exit_code = 1;
};
// This copy is the first: it takes the others' paths.
struct FirstCopy {
  std::unique_ptr<Gathering> gathering;
};
// This copy could not join: `part` when another copy is at work on other items of the choice.
struct OnItsOwn {
  bool part = false;
};
using ShellGroup = std::variant<FirstCopy, JoinedFirst, OnItsOwn>;

// Joins the first copy with these paths, waiting for its outcome, or becomes the first.
ShellGroup join_shell_group(const std::vector<OsPath>& paths);

}  // namespace vorn::cli
