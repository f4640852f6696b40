// The copies of one Explorer choice finding each other: the first one's pipe, the copies that
// join it, and the check of who is at the other end of each connection.
#include "joining.h"

#include <sddl.h>

#include <algorithm>
#include <thread>

#include "engine/between_programs/command_line.h"

namespace vorn::cli {

namespace {

constexpr std::uint32_t paths_magic = 0x4A4E5256;   // "VRNJ"
constexpr std::uint32_t taken_reply = 0x4E4B4154;   // "TAKN"
constexpr std::size_t longest_message = 1u << 20;   // far more than one command line's paths
constexpr std::size_t most_paths = 1u << 16;
constexpr std::size_t longest_path = 32'767;
constexpr DWORD pipe_buffer = 64 * 1024;
// How long one side waits for the other in the exchange before the answer, which has no bound.
constexpr DWORD exchange_wait_ms = 5'000;
// How long a copy waits for the mutex, and for a free instance of a busy first copy's pipe.
constexpr DWORD mutex_wait_ms = 10'000;
constexpr DWORD busy_wait_ms = 1'000;

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint32_t read_u32(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// Takes four bytes off the front of the message.
std::optional<std::uint32_t> take_u32(std::span<const std::uint8_t>& message) {
  if (message.size() < 4) return std::nullopt;
  const std::uint32_t value = read_u32(message.data());
  message = message.subspan(4);
  return value;
}

WideString hex(std::uint64_t value, int digits) {
  static constexpr wchar_t digit[] = L"0123456789abcdef";
  WideString out;
  for (int i = digits - 1; i >= 0; --i) out += digit[(value >> (4 * i)) & 0xF];
  return out;
}

// FNV-1a over the folder's units with ASCII letters lowered: one folder written in two
// letter cases is one folder.
std::uint64_t folder_hash(std::wstring_view folder) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (wchar_t unit : folder) {
    if (unit >= L'A' && unit <= L'Z') unit = static_cast<wchar_t>(unit - L'A' + L'a');
    hash = (hash ^ static_cast<std::uint16_t>(unit)) * 0x100000001b3ull;
  }
  return hash;
}

WideString scope(const PeerIdentity& own, std::wstring_view program_folder) {
  WideString text = std::to_wstring(own.session) + L"-";
  for (const std::uint8_t byte : own.user) text += hex(byte, 2);
  return text + L"-" + hex(folder_hash(program_folder), 16);
}

// Moves exactly `size` bytes through the overlapped pipe, each part within the wait
// (INFINITE: as long as it takes); false when the other end went or kept silent.
bool transfer(HANDLE pipe, bool writing, std::uint8_t* data, DWORD size, DWORD wait_ms) {
  const KernelHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event) return false;
  for (DWORD moved = 0; moved < size;) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = event.get();
    const BOOL started = writing ? WriteFile(pipe, data + moved, size - moved, nullptr, &overlapped)
                                 : ReadFile(pipe, data + moved, size - moved, nullptr, &overlapped);
    if (!started && GetLastError() != ERROR_IO_PENDING) return false;
    DWORD done = 0;
    if (WaitForSingleObject(event.get(), wait_ms) != WAIT_OBJECT_0) {
      // The buffer must outlive the operation: it is cancelled and waited for.
      CancelIoEx(pipe, &overlapped);
      GetOverlappedResult(pipe, &overlapped, &done, TRUE);
      return false;
    }
    if (!GetOverlappedResult(pipe, &overlapped, &done, FALSE) || done == 0) return false;
    moved += done;
  }
  return true;
}

bool send_u32(HANDLE pipe, std::uint32_t value, DWORD wait_ms) {
  std::vector<std::uint8_t> bytes;
  put_u32(bytes, value);
  return transfer(pipe, true, bytes.data(), 4, wait_ms);
}

std::optional<std::uint32_t> receive_u32(HANDLE pipe, DWORD wait_ms) {
  std::uint8_t bytes[4] = {};
  if (!transfer(pipe, false, bytes, 4, wait_ms)) return std::nullopt;
  return read_u32(bytes);
}

// Only the user who runs this copy may open the pipe, or make another instance of it.
LocalMemory<void> user_only_security(const PeerIdentity& own) {
  LocalMemory<wchar_t> sid;
  if (own.user.empty() || !ConvertSidToStringSidW(const_cast<std::uint8_t*>(own.user.data()), sid.put()))
    return LocalMemory<void>();
  const WideString sddl = L"D:P(A;;GA;;;" + WideString(sid.get()) + L")";
  LocalMemory<void> security;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, security.put(), nullptr))
    return LocalMemory<void>();
  return security;
}

FileHandle create_instance(const WideString& name, const PeerIdentity& own, bool first) {
  const LocalMemory<void> security = user_only_security(own);
  if (!security) return FileHandle();
  SECURITY_ATTRIBUTES attributes{sizeof attributes, security.get(), FALSE};
  return FileHandle(CreateNamedPipeW(
      name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, PIPE_UNLIMITED_INSTANCES, pipe_buffer,
      pipe_buffer, 0, &attributes));
}

// The first copy's pipe as a client opens it, allowing it to learn who this copy is.
std::expected<FileHandle, DWORD> open_client(const WideString& name) {
  FileHandle pipe(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
  if (!pipe) return std::unexpected(GetLastError());
  return pipe;
}

bool is_own_peer(DWORD pid, const PeerIdentity& own) {
  const auto peer = join_api().identity_of(pid);
  return peer && *peer == own;
}

// A connected copy: checked, its paths read and their taking confirmed; absent when it is no
// copy of this user in this session or says nothing sound in time.
std::optional<std::vector<OsPath>> take_copy(HANDLE pipe, const PeerIdentity& own) {
  ULONG client = 0;
  if (!GetNamedPipeClientProcessId(pipe, &client) || !is_own_peer(client, own)) return std::nullopt;
  const auto length = receive_u32(pipe, exchange_wait_ms);
  if (!length || *length > longest_message) return std::nullopt;
  std::vector<std::uint8_t> message(*length);
  if (!transfer(pipe, false, message.data(), *length, exchange_wait_ms)) return std::nullopt;
  auto paths = decode_paths(message);
  if (!paths || !send_u32(pipe, taken_reply, exchange_wait_ms)) return std::nullopt;
  return paths;
}

// The joining copy's side, once connected: the first copy checked, the paths handed over, and
// the whole choice's exit code waited for.
ShellGroup join_through(const FileHandle& pipe, const std::vector<OsPath>& paths, const PeerIdentity& own) {
  ULONG server = 0;
  if (!GetNamedPipeServerProcessId(pipe.get(), &server) || !is_own_peer(server, own)) return OnItsOwn{};
  // The first copy shows the question: the right to take the foreground that Explorer gave
  // this copy passes to it.
  AllowSetForegroundWindow(server);
  std::vector<std::uint8_t> message = encode_paths(paths);
  if (!transfer(pipe.get(), true, message.data(), static_cast<DWORD>(message.size()), exchange_wait_ms) ||
      receive_u32(pipe.get(), exchange_wait_ms) != taken_reply)
    return OnItsOwn{true};
  // Taken: what becomes of these paths is the first copy's now, whatever happens to it.
  const auto code = receive_u32(pipe.get(), INFINITE);
  return JoinedFirst{code ? static_cast<int>(*code) : 1};
}

}  // namespace

std::optional<PeerIdentity> process_identity(DWORD pid) {
  const KernelHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  KernelHandle token;
  if (!process || !OpenProcessToken(process.get(), TOKEN_QUERY, token.put())) return std::nullopt;
  PeerIdentity identity;
  DWORD size = 0;
  if (!GetTokenInformation(token.get(), TokenSessionId, &identity.session, sizeof identity.session, &size))
    return std::nullopt;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<std::uint8_t> user(size);
  if (size == 0 || !GetTokenInformation(token.get(), TokenUser, user.data(), size, &size)) return std::nullopt;
  const PSID sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
  if (!IsValidSid(sid)) return std::nullopt;
  const auto* first = static_cast<const std::uint8_t*>(sid);
  identity.user.assign(first, first + GetLengthSid(sid));
  return identity;
}

JoinApi& join_api() {
  static JoinApi api;
  return api;
}

WideString join_pipe_name(const PeerIdentity& own, std::wstring_view program_folder) {
  return L"\\\\.\\pipe\\VORN-shell-" + scope(own, program_folder);
}

WideString join_mutex_name(const PeerIdentity& own, std::wstring_view program_folder) {
  return L"Local\\VORN-shell-" + scope(own, program_folder);
}

std::vector<std::uint8_t> encode_paths(const std::vector<OsPath>& paths) {
  std::vector<std::uint8_t> message;
  put_u32(message, 0);  // the length, written once known
  put_u32(message, paths_magic);
  put_u32(message, static_cast<std::uint32_t>(paths.size()));
  for (const auto& path : paths) {
    put_u32(message, static_cast<std::uint32_t>(path.size()));
    for (const wchar_t unit : path) {
      message.push_back(static_cast<std::uint8_t>(unit & 0xFF));
      message.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(unit) >> 8));
    }
  }
  const auto length = static_cast<std::uint32_t>(message.size() - 4);
  for (int i = 0; i < 4; ++i) message[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (8 * i));
  return message;
}

std::optional<std::vector<OsPath>> decode_paths(std::span<const std::uint8_t> message) {
  if (message.size() > longest_message || take_u32(message) != paths_magic) return std::nullopt;
  const auto count = take_u32(message);
  if (!count || *count > most_paths) return std::nullopt;
  std::vector<OsPath> paths;
  for (std::uint32_t i = 0; i < *count; ++i) {
    const auto units = take_u32(message);
    if (!units || *units > longest_path || message.size() < 2ull * *units) return std::nullopt;
    OsPath path(*units, L'\0');
    for (std::size_t k = 0; k < *units; ++k)
      path[k] = static_cast<wchar_t>(message[2 * k] | (static_cast<std::uint16_t>(message[2 * k + 1]) << 8));
    message = message.subspan(2ull * *units);
    paths.push_back(std::move(path));
  }
  if (!message.empty()) return std::nullopt;
  return paths;
}

// What the first copy keeps: its listening instance, the thread that takes copies, and each
// copy taken with its paths.
struct Gathering::State {
  struct Joined {
    FileHandle pipe;
    std::vector<OsPath> paths;
  };
  WideString name;
  PeerIdentity own;
  FileHandle listening;
  std::vector<Joined> joined;  // written by the thread alone, read after it ended
  std::thread thread;
  bool told = false;

  // Waits for a copy to connect to the listening instance until the time; false when none came.
  bool connect_until(std::chrono::steady_clock::time_point until, bool& time_up) {
    const KernelHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event) return false;
    OVERLAPPED overlapped{};
    overlapped.hEvent = event.get();
    if (ConnectNamedPipe(listening.get(), &overlapped)) return true;
    const DWORD error = GetLastError();
    if (error == ERROR_PIPE_CONNECTED) return true;
    if (error != ERROR_IO_PENDING) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    DWORD done = 0;
    if (WaitForSingleObject(event.get(), static_cast<DWORD>(std::max<std::int64_t>(left.count(), 0))) == WAIT_OBJECT_0)
      return GetOverlappedResult(listening.get(), &overlapped, &done, FALSE) != 0;
    time_up = true;
    CancelIoEx(listening.get(), &overlapped);
    // A copy that connected while the wait ended is still taken.
    return GetOverlappedResult(listening.get(), &overlapped, &done, TRUE) != 0;
  }

  void gather() {
    using clock = std::chrono::steady_clock;
    const auto started = clock::now();
    const auto longest = started + join_api().longest;
    auto quiet_until = started + join_api().quiet;
    bool time_up = false;
    while (listening && !time_up) {
      if (!connect_until(std::min(quiet_until, longest), time_up)) break;
      FileHandle client = std::move(listening);
      // The next copy finds an instance waiting while this one is heard.
      listening = create_instance(name, own, false);
      if (auto paths = take_copy(client.get(), own)) {
        joined.push_back({std::move(client), std::move(*paths)});
        quiet_until = clock::now() + join_api().quiet;
      }
      time_up = time_up || clock::now() >= longest;
    }
    // From now on a copy finds the pipe busy and asks on its own.
    listening.reset();
  }
};

Gathering::Gathering(FileHandle first_instance, WideString name, PeerIdentity own)
    : state_(std::make_unique<State>()) {
  state_->name = std::move(name);
  state_->own = std::move(own);
  state_->listening = std::move(first_instance);
  state_->thread = std::thread([state = state_.get()] { state->gather(); });
}

Gathering::~Gathering() {
  close();
  tell(1);
}

std::vector<OsPath> Gathering::close() {
  if (state_->thread.joinable()) state_->thread.join();
  std::vector<OsPath> paths;
  for (const auto& copy : state_->joined) paths.insert(paths.end(), copy.paths.begin(), copy.paths.end());
  return paths;
}

void Gathering::tell(int exit_code) {
  if (state_->told) return;
  close();
  state_->told = true;
  for (auto& copy : state_->joined) {
    send_u32(copy.pipe.get(), static_cast<std::uint32_t>(exit_code), exchange_wait_ms);
    copy.pipe.reset();
  }
}

ShellGroup join_shell_group(const std::vector<OsPath>& paths) {
  const auto own = join_api().identity_of(GetCurrentProcessId());
  const auto folder = path_beside_program(L"");
  if (!own || !folder) return OnItsOwn{};
  const WideString name = join_pipe_name(*own, *folder);
  // Finding the first copy and becoming it are one step: two copies never both become it.
  auto lock = NamedMutexLock::acquire(join_mutex_name(*own, *folder).c_str(), mutex_wait_ms);
  if (!lock) return OnItsOwn{};
  auto pipe = open_client(name);
  if (pipe) {
    lock.reset();
    return join_through(*pipe, paths, *own);
  }
  if (pipe.error() == ERROR_FILE_NOT_FOUND) {
    FileHandle first = create_instance(name, *own, true);
    if (!first) return OnItsOwn{};
    return FirstCopy{std::make_unique<Gathering>(std::move(first), name, *own)};
  }
  lock.reset();
  // Another user's pipe of this name, or one that cannot be reached: no copy of ours.
  if (pipe.error() != ERROR_PIPE_BUSY) return OnItsOwn{};
  // The first copy is between two copies, or takes none any more.
  if (WaitNamedPipeW(name.c_str(), busy_wait_ms)) {
    pipe = open_client(name);
    if (pipe) return join_through(*pipe, paths, *own);
  }
  return OnItsOwn{true};
}

}  // namespace vorn::cli
