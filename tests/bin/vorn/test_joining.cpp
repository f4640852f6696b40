// Copies of one Explorer choice joining the first one: what travels between them, the scope of
// the pipe, the check of the peer on both sides, and a copy that cannot join asking for its own
// part. The other copies are vorn.exe beside this test, which finds no dialog program there.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "replaced_system.h"
#include "support/foreground_allowances.h"
#include "support/tree.h"

using namespace vorn;
using namespace vorn::cli;
using namespace vorn::test;

TEST(JoinMessage, PathsTravelUnitForUnitAndNothingElseIsTaken) {
  const std::vector<OsPath> paths = {L"C:\\a b", L"", std::wstring(1, wchar_t(0xD800)) + L"x",
                                     L"C:\\" + std::wstring(30'000, L'\u043f')};
  const auto message = encode_paths(paths);
  ASSERT_GE(message.size(), 4u);
  const std::uint32_t length = message[0] | message[1] << 8 | message[2] << 16 | message[3] << 24;
  EXPECT_EQ(length, message.size() - 4) << "the length that goes first";
  const std::span<const std::uint8_t> body(message.data() + 4, message.size() - 4);
  EXPECT_EQ(decode_paths(body), paths);

  EXPECT_EQ(decode_paths(std::span<const std::uint8_t>(encode_paths({})).subspan(4)), std::vector<OsPath>{});
  for (std::size_t cut = 0; cut < 16; ++cut) EXPECT_FALSE(decode_paths(body.first(cut))) << "cut after " << cut;
  EXPECT_FALSE(decode_paths(body.first(body.size() - 1))) << "the last unit cut in half";
  std::vector<std::uint8_t> longer(body.begin(), body.end());
  longer.push_back(0);
  EXPECT_FALSE(decode_paths(longer)) << "bytes after the last path";
  std::vector<std::uint8_t> other(body.begin(), body.end());
  other[0] ^= 1;
  EXPECT_FALSE(decode_paths(other)) << "another kind of message";
  const auto too_long = encode_paths({std::wstring(32'768, L'x')});
  EXPECT_FALSE(decode_paths(std::span<const std::uint8_t>(too_long).subspan(4))) << "no path is that long";
}

TEST(JoinPipe, OneForEachSessionUserAndFolder) {
  const PeerIdentity own{1, {1, 2, 0, 0, 0, 0, 0, 5, 21, 0, 0, 0}};
  PeerIdentity other_session = own;
  other_session.session = 2;
  PeerIdentity other_user = own;
  other_user.user.back() = 1;
  const std::wstring folder = L"C:\\Program Files\\VORN\\";
  const WideString name = join_pipe_name(own, folder);
  EXPECT_TRUE(name.starts_with(L"\\\\.\\pipe\\VORN-shell-")) << wide_to_text(name);
  EXPECT_TRUE(join_mutex_name(own, folder).starts_with(L"Local\\VORN-shell-"));
  EXPECT_EQ(join_pipe_name(own, L"c:\\program files\\vorn\\"), name) << "one folder in two letter cases";
  EXPECT_NE(join_pipe_name(other_session, folder), name);
  EXPECT_NE(join_pipe_name(other_user, folder), name);
  EXPECT_NE(join_pipe_name(own, L"D:\\VORN\\"), name);
}

namespace {

WideString own_pipe_name() {
  const auto own = process_identity(GetCurrentProcessId());
  EXPECT_TRUE(own) << "the identity of this process";
  return join_pipe_name(own.value_or(PeerIdentity{}), path_beside_program(L"").value_or(OsPath()));
}

// Waits until a first copy takes others on the pipe.
bool first_copy_waits(const WideString& name) {
  for (int i = 0; i < 500; ++i) {
    if (WaitNamedPipeW(name.c_str(), 20)) return true;
    Sleep(20);
  }
  return false;
}

// vorn.exe beside this test started from the shell for one path; it can show no dialog.
KernelHandle start_copy_for(const std::wstring& path) {
  return start_quiet_process(L"\"" + program_folder() + L"\\vorn.exe\" --from-shell --mode \"" + path + L"\"");
}

DWORD exit_code_of(const KernelHandle& process) {
  DWORD code = 259;
  EXPECT_EQ(WaitForSingleObject(process.get(), 60'000), WAIT_OBJECT_0);
  GetExitCodeProcess(process.get(), &code);
  return code;
}

// Every peer but this process seems to run in another session, as a process of another
// session or user would.
std::optional<PeerIdentity> others_in_another_session(DWORD pid) {
  auto identity = process_identity(pid);
  if (identity && pid != GetCurrentProcessId()) ++identity->session;
  return identity;
}

bool names(const DialogSpec& spec, const std::wstring& path) {
  return std::any_of(spec.lines.begin(), spec.lines.end(),
                     [&](const Text& line) { return line.starts_with(wide_to_text(path) + " — "); });
}

}  // namespace

// This test's process is the first copy; another copy of vorn.exe comes while it takes others.
TEST(Joining, TheFirstCopyAsksOnceForTheCopiesOfItsUserAndSessionOnly) {
  for (const bool other_session : {false, true}) {
    SCOPED_TRACE(other_session ? "the joining copy seems another session's" : "a copy of the same session");
    ReplacedSystem system;
    join_api().quiet = std::chrono::seconds(3);
    if (other_session) join_api().identity_of = &others_in_another_session;
    ScratchDir scratch(L"vorn-cli-join-first");
    scratch.make_file(L"first.txt", 1);
    scratch.make_file(L"joining.txt", 1);
    system.r.answers = {Answer::No};
    int code = -1;
    std::thread first([&] {
      Console console = quiet();
      code = run_from_shell(from_shell({scratch.path(L"first.txt")}), console);
    });
    const bool waiting = first_copy_waits(own_pipe_name());
    const KernelHandle copy = waiting ? start_copy_for(scratch.path(L"joining.txt")) : KernelHandle();
    const DWORD copy_code = copy ? exit_code_of(copy) : 259;
    first.join();
    ASSERT_TRUE(waiting) << "the first copy never took others";
    ASSERT_EQ(system.r.dialogs.size(), 1u) << "one question";
    const DialogSpec& question = system.r.dialogs[0];
    EXPECT_TRUE(names(question, scratch.path(L"first.txt")));
    EXPECT_EQ(names(question, scratch.path(L"joining.txt")), !other_session);
    EXPECT_EQ(question.head, other_session ? "Delete 1 item(s) with VORN?" : "Delete 2 item(s) with VORN?");
    EXPECT_EQ(code, 1);
    EXPECT_EQ(copy_code, 1u) << "the choice's \"no\", or its own question that it could not show";
    EXPECT_TRUE(path_exists(scratch.long_path(L"first.txt")) && path_exists(scratch.long_path(L"joining.txt")));
  }
}

// Another copy of vorn.exe is the first; this test's process comes while it takes others, and
// lets it take the foreground, which the first copy's question needs.
TEST(Joining, ACopyJoinsOnlyAFirstCopyOfItsUserAndSession) {
  const ForegroundAllowances allowed;
  for (const bool other_session : {false, true}) {
    allowed.pids().clear();
    SCOPED_TRACE(other_session ? "the first copy seems another session's" : "a first copy of the same session");
    ReplacedSystem system;
    ScratchDir scratch(L"vorn-cli-join-copy");
    scratch.make_file(L"first.txt", 1);
    scratch.make_file(L"joining.txt", 1);
    const KernelHandle first = start_copy_for(scratch.path(L"first.txt"));
    ASSERT_TRUE(first_copy_waits(own_pipe_name()));
    if (other_session) join_api().identity_of = &others_in_another_session;
    Console console = quiet();
    const int code = run_from_shell(from_shell({scratch.path(L"joining.txt")}), console);
    EXPECT_EQ(exit_code_of(first), 1u);
    EXPECT_EQ(code, 1);
    if (!other_session) {
      EXPECT_TRUE(system.r.dialogs.empty()) << "the first copy asks for both";
      EXPECT_EQ(allowed.pids(), std::vector<DWORD>{GetProcessId(first.get())});
    } else {
      EXPECT_TRUE(allowed.pids().empty()) << "nothing for a peer that is none of ours";
      ASSERT_EQ(system.r.dialogs.size(), 1u) << "asks for its own";
      EXPECT_EQ(system.r.dialogs[0].head, "Delete 1 item(s) with VORN?") << "no part of another copy's choice";
      EXPECT_TRUE(names(system.r.dialogs[0], scratch.path(L"joining.txt")));
    }
    EXPECT_TRUE(path_exists(scratch.long_path(L"first.txt")) && path_exists(scratch.long_path(L"joining.txt")));
  }
}

// The first copy takes no more copies (its one instance of the pipe is taken here): this one
// asks for its own items and says that they are a part of the choice.
TEST(Joining, ACopyThatCannotJoinAsksForItsPart) {
  ReplacedSystem system;
  const WideString name = own_pipe_name();
  const FileHandle taken_instance(
      CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr));
  ASSERT_TRUE(taken_instance);
  const FileHandle taker(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(taker);
  ScratchDir scratch(L"vorn-cli-join-part");
  scratch.make_file(L"mine.txt", 1);
  Console console = quiet();
  EXPECT_EQ(run_from_shell(from_shell({scratch.path(L"mine.txt")}), console), 1);
  ASSERT_EQ(system.r.dialogs.size(), 1u);
  const DialogSpec& question = system.r.dialogs[0];
  EXPECT_EQ(question.head, "Part of the chosen items: delete 1 item(s) with VORN?");
  EXPECT_NE(question.foot.find("Another VORN window asks about the other chosen items."), Text::npos) << question.foot;
  EXPECT_TRUE(names(question, scratch.path(L"mine.txt")));
}
