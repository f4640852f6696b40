// The native shell with a window of its own under the session's X server, driven by an
// application object that only watches: the passes it gets, the sizes they paint at, and how
// long the loop leaves it waiting.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <functional>
#include <thread>

#include "shell/native.h"
#include "storage_writers.h"

using namespace vorn;
using namespace vorn::gui;

namespace {

using namespace std::chrono_literals;

// An application object whose every pass is handed to the test.
class Probe final : public App {
 public:
  std::function<void(Toolkit&)> on_step;
  std::function<void(Toolkit&)> on_paint;
  std::function<void(Storage&)> on_store;
  std::chrono::milliseconds period = 30s;

  void step_frame(Toolkit& toolkit, Frame&) override {
    if (on_step) on_step(toolkit);
  }
  void paint_frame(Toolkit& toolkit, Frame&) override {
    if (on_paint) on_paint(toolkit);
  }
  void store_state(Storage& storage) override {
    if (on_store) on_store(storage);
  }
  void shutdown_hook() override {}
  std::chrono::milliseconds autosave_period() const override { return period; }
  std::array<float, 4> background_rgba(const Visuals&) const override { return default_background_rgba(); }
  bool keep_ui_memory() const override { return false; }
  void edit_input(RawInput&) override {}
};

// The shell's storage of this application name, made afresh.
std::filesystem::path fresh_storage(std::string_view app_name) {
  const auto file = storage_file(app_name);
  EXPECT_TRUE(file);
  if (!file) return {};
  std::filesystem::remove_all(file->parent_path().parent_path());
  return *file;
}

std::string app_name(const char* what) { return format("vorn-test-{}-{}", what, GetCurrentProcessId()); }

// Runs a plain window of 400 × 300 points around the probe until it closes; `created` learns
// its window.
void run_window(const std::string& name, Probe* probe, const std::function<void(HWND)>& created = {}) {
  WindowOptions window;
  window.title = L"vorn shell test";
  window.decorations = false;
  window.inner_size = ImVec2(400.0f, 300.0f);
  ShellOptions shell;
  shell.centered = true;
  shell.persist_window = false;
  const auto shown = run_native(name, window, shell, [&](CreationContext& context) {
    if (created) created(context.window);
    return std::unique_ptr<App>(probe);
  });
  ASSERT_TRUE(shown) << shown.error();
}

}  // namespace

TEST(Shell, ThePeriodicSaveNeverWaitsForAnotherProcessThatHoldsTheFile) {
  const std::string name = app_name("autosave");
  const auto file = fresh_storage(name);
  auto* probe = new Probe;
  probe->period = 50ms;
  int stores = 0;
  probe->on_store = [&](Storage& storage) { storage.set("probe", std::to_string(++stores)); };
  // Another process takes the file's lock once the window runs (its storage is read before),
  // and holds it past the window's end.
  std::optional<vorn::testing::LockHolder> holder;
  Clock::time_point held_since;
  std::optional<Clock::time_point> last;
  Clock::duration longest{};
  int stores_before = 0;
  probe->on_step = [&](Toolkit& toolkit) {
    if (!holder) {
      holder.emplace(file, 3'000);
      ASSERT_TRUE(holder->holds());
      held_since = Clock::now();
      stores_before = stores;
    }
    const auto now = Clock::now();
    if (last) longest = std::max(longest, now - *last);
    last = now;
    // A pass every 10 ms for a second, through several periodic saves, then the close.
    if (now - held_since < 1s)
      toolkit.request_repaint_after(10ms);
    else
      toolkit.send(command::Close{});
  };
  run_window(name, probe);
  ASSERT_TRUE(holder);
  EXPECT_GE(stores - stores_before, 5) << "saves while the lock was held";
  EXPECT_LT(longest, 500ms) << "a pass waited " << std::chrono::duration<double, std::milli>(longest).count()
                            << " ms for the one before it";
  EXPECT_EQ(holder->exit_code(), 0u);
  std::filesystem::remove_all(file.parent_path().parent_path());
}

TEST(Shell, AChangeOfSizeIsPaintedTwiceWithoutInput) {
  // ImGui lays a new size out from what it measured at the old one; the shell owes the pass
  // after the first one at a new size, which no input may come to bring. A window that
  // shrinks has nothing uncovered for the system to ask to be painted, and the pointer is kept
  // off it, so nothing but that rule brings a second pass.
  SetCursorPos(0, 0);
  auto* probe = new Probe;
  const ImVec2 smaller(300.0f, 200.0f);
  int painted = 0;
  std::vector<Clock::time_point> at_new_size;
  std::optional<Clock::time_point> resized;
  probe->on_paint = [&](Toolkit& toolkit) {
    ++painted;
    const ImVec2 screen = ImGui::GetIO().DisplaySize;
    if (resized && std::abs(screen.x - smaller.x) < 1.0f && std::abs(screen.y - smaller.y) < 1.0f)
      at_new_size.push_back(Clock::now());
    // The first passes settle the window and its fonts; the fifth shrinks it.
    if (painted < 5) toolkit.request_repaint();
    if (painted == 5) {
      toolkit.send(command::InnerSize{smaller});
      resized = Clock::now();
    }
  };
  // The close comes from outside, long after the passes the change of size brings.
  std::thread closer;
  run_window(app_name("resize"), probe, [&](HWND window) {
    closer = std::thread([window] {
      std::this_thread::sleep_for(3s);
      PostMessageW(window, WM_CLOSE, 0, 0);
    });
  });
  if (closer.joinable()) closer.join();
  ASSERT_TRUE(resized);
  std::erase_if(at_new_size, [&](Clock::time_point t) { return t - *resized > 2s; });
  EXPECT_GE(at_new_size.size(), 2u) << "passes painted at the new size before the close";
}
