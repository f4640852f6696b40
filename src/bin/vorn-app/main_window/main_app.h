// The main window's application object: every piece of GUI state, from the target list and
// the log to the window's remembered size, and the operations many views call on it.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "engine/base/channel.h"
#include "engine/base/records.h"
#include "engine/base/run_signals.h"
#include "engine/between_programs/command_line.h"
#include "shell/app.h"

namespace vorn::app {

inline constexpr std::size_t LOG_LIMIT = 500;
inline constexpr std::chrono::seconds autosave_period{30};

// The user's choice in the mode row, in the order of its radio list.
enum class RemovalMode : std::uint8_t { RecycleBin, AtNextReboot, Permanent };

RemovalOptions new_removal_options(bool close_locks, RemovalMode mode);

struct TargetFlags {
  bool selected = false;
  bool expanded = false;
};

namespace state {
struct Idle {};
struct Scanning {};
struct Confirm { RemovalMode mode; };
struct BinRefused {};
struct Removing {};
}  // namespace state
using UiState = std::variant<state::Idle, state::Scanning, state::Confirm, state::BinRefused, state::Removing>;

inline bool is_busy(const UiState& s) {
  return std::holds_alternative<state::Scanning>(s) || std::holds_alternative<state::Removing>(s);
}

// Both ends of a channel on which a thread the window started tells it something.
template <class T>
struct OwnChannel {
  OwnChannel() : OwnChannel(make_channel<T>()) {}
  Sender<T> sender;
  Receiver<T> receiver;

 private:
  explicit OwnChannel(std::pair<Sender<T>, Receiver<T>> ends)
      : sender(std::move(ends.first)), receiver(std::move(ends.second)) {}
};

// Said by the thread that waited for an elevated copy of the CLI once that copy has ended.
struct ElevatedCopyEnded {};

// The hand-off's starts still to come. Elevated copies start one after another, each once the
// one before it has ended: targets of different lines may nest, and at the next reboot they
// would all append to one pending list.
struct HandoffQueue {
  OsPath program;
  std::deque<HandoffLine> lines;
  bool copy_running = false;
  // A close was refused once while this hand-off was under way; the next one goes through.
  bool close_refused = false;
  OwnChannel<ElevatedCopyEnded> ended;
};

// What a picker chose; nothing when it was cancelled or failed.
struct Picked {
  std::vector<OsPath> paths;
};

// The picker open on a thread of its own, so that the window goes on painting and answering
// while it is open: at most one at a time, its choice coming back through a channel.
struct PickerRun {
  bool open = false;
  OwnChannel<Picked> picked;
};

// The run in flight, as the busy line shows it: the signals it shares with the window, when it
// began, what it counts against, and its targets as the user wrote them, in its order.
struct RunInFlight {
  std::shared_ptr<RunSignals> signals = std::make_shared<RunSignals>();
  gui::Clock::time_point started = gui::Clock::now();
  // A removal: the objects its targets' scans counted. A scan: the most entries its paths may
  // list, which the line is as wide as.
  std::uint64_t total = 0;
  std::vector<Text> targets;
};

class MainApp final : public gui::App {
 public:
  MainApp(WorkerSender sender_end, WorkerReceiver receiver_end)
      : sender(std::move(sender_end)), receiver(std::move(receiver_end)) {}

  // The logic of every pass is the handling of run results (worker_results.cpp); the drawing
  // of every painted frame is the frame's (frame.cpp). Both build on this object, so they are
  // defined there and this file needs neither.
  void step_frame(gui::Toolkit& toolkit, gui::Frame& frame) override;
  void paint_frame(gui::Toolkit& toolkit, gui::Frame& frame) override;
  void store_state(gui::Storage& storage) override;
  void shutdown_hook() override {}
  std::chrono::milliseconds autosave_period() const override { return app::autosave_period; }
  std::array<float, 4> background_rgba(const gui::Visuals&) const override { return gui::default_background_rgba(); }
  bool keep_ui_memory() const override { return false; }
  void edit_input(gui::RawInput&) override {}

  WorkerSender sender;
  WorkerReceiver receiver;
  std::vector<TargetSummary> targets;
  std::vector<TargetFlags> target_flags;
  Text path_input;
  std::vector<Text> log;
  std::vector<OsPath> bin_refused;
  std::optional<Text> notice;
  RemovalOptions last_options = new_removal_options(false, RemovalMode::RecycleBin);
  ImVec2 normal_window_size{575.0f, 900.0f};
  bool window_maximized = false;
  bool dark_theme = true;
  bool maximized_toggle = false;
  bool notice_is_error = false;
  bool log_expanded = false;
  bool close_programs = false;
  RemovalMode mode = RemovalMode::RecycleBin;
  UiState state = state::Idle{};
  std::uint8_t frame_counter = 0;
  HandoffQueue handoff;
  std::optional<RunInFlight> run;
  // Paths dropped or picked while the window was not idle, added once it is.
  std::vector<OsPath> waiting_paths;
  // A close was asked for while a run was busy: the window closes once the run has ended.
  bool close_after_run = false;
  PickerRun picker;
};

// Square corners and no system border line; systems that know neither attribute ignore them.
void apply_window_attributes(HWND window);

std::unique_ptr<MainApp> create_main_app(gui::CreationContext& context);

// Appends the line; the oldest lines go once there are more than LOG_LIMIT.
void push_log(MainApp& app, Text line);

void save_window_state(const MainApp& app, gui::Storage& storage);

}  // namespace vorn::app
