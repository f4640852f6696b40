/*
 * Runs the application in one Win32 window drawn with OpenGL 2 through ImGui's backends.
 * run_native builds a Shell; open creates the storage, window, GL context, renderer and drop
 * target, then the app, and restores its saved ImGui memory; run loops wait, pump and pass until a
 * close goes uncancelled or WM_QUIT arrives. The window procedure mostly records events: input is
 * queued, and size, paint and DPI changes set paint_owed_, while a close sets close_requested_. A
 * posted wm_wake message ends a wait. Each pass runs the app's logic, paints when due, then runs
 * the toolkit's window commands, settles the close and autosaves.
 */
#include "shell/native.h"

#include <windows.h>
#include <windowsx.h>
#include <GL/gl.h>
#include <imgui_impl_opengl2.h>
#include <imgui_impl_win32.h>
#include <shellapi.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "engine/base/error.h"
#include "engine/base/owned.h"
#include "shell/drop_target.h"
#include "shell/ui_memory.h"

namespace vorn::gui {

namespace {

constexpr wchar_t window_class[] = L"VornWindow";
// A private message posted only to end the wait in MsgWaitForMultipleObjectsEx; the window
// procedure does nothing with it.
constexpr UINT wm_wake = WM_APP + 1;
constexpr const char* geometry_key = "window";
constexpr const char* ui_memory_key = "imgui";

// Yields "what: message (os error code)", with the system's text for the code or "Windows error N"
// when the system has none.
Text describe_error(const char* what, DWORD code) {
  Text message = system_message(code);
  if (message.empty()) message = format("Windows error {}", code);
  return format("{}: {} (os error {})", what, message, code);
}

// Any shape not listed, including the plain arrow, gets the system arrow.
LPCWSTR cursor_of(ImGuiMouseCursor cursor) {
  switch (cursor) {
    case ImGuiMouseCursor_TextInput: return IDC_IBEAM;
    case ImGuiMouseCursor_ResizeAll: return IDC_SIZEALL;
    case ImGuiMouseCursor_ResizeEW: return IDC_SIZEWE;
    case ImGuiMouseCursor_ResizeNS: return IDC_SIZENS;
    case ImGuiMouseCursor_ResizeNESW: return IDC_SIZENESW;
    case ImGuiMouseCursor_ResizeNWSE: return IDC_SIZENWSE;
    case ImGuiMouseCursor_Hand: return IDC_HAND;
    case ImGuiMouseCursor_NotAllowed: return IDC_NO;
    default: return IDC_ARROW;
  }
}

// The hit-test code makes the system's size loop drag that edge or corner; HTCAPTION, reached only
// by a value outside the enum, makes the loop a move.
WPARAM hit_test_of(ResizeDirection direction) {
  switch (direction) {
    case ResizeDirection::North: return HTTOP;
    case ResizeDirection::South: return HTBOTTOM;
    case ResizeDirection::East: return HTRIGHT;
    case ResizeDirection::West: return HTLEFT;
    case ResizeDirection::NorthEast: return HTTOPRIGHT;
    case ResizeDirection::SouthEast: return HTBOTTOMRIGHT;
    case ResizeDirection::NorthWest: return HTTOPLEFT;
    case ResizeDirection::SouthWest: return HTBOTTOMLEFT;
  }
  return HTCAPTION;
}

}  // namespace

// Returns an empty handle unless the pixels are exactly width × height × 4 bytes, e.g. 1024 bytes
// for 16×16. The masks describe a BGRA layout in memory, so red and blue are swapped while
// copying; the alpha channel gives the shape, with the monochrome mask only filling ICONINFO.
IconHandle make_icon(const IconData& icon) {
  if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != std::size_t{icon.width} * icon.height * 4)
    return IconHandle();
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof(header);
  header.bV5Width = static_cast<LONG>(icon.width);
  // A negative height makes the bitmap top-down, so the first row of rgba is the icon's top row.
  header.bV5Height = -static_cast<LONG>(icon.height);
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  GdiObject color(CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!color || !bits) return IconHandle();
  auto* out = static_cast<std::uint8_t*>(bits);
  for (std::size_t i = 0; i < icon.rgba.size(); i += 4) {
    out[i + 0] = icon.rgba[i + 2];
    out[i + 1] = icon.rgba[i + 1];
    out[i + 2] = icon.rgba[i + 0];
    out[i + 3] = icon.rgba[i + 3];
  }
  GdiObject mask(CreateBitmap(static_cast<int>(icon.width), static_cast<int>(icon.height), 1, 1, nullptr));
  // TRUE marks an icon rather than a cursor, so the hotspot fields are ignored.
  ICONINFO info{TRUE, 0, 0, static_cast<HBITMAP>(mask.get()), static_cast<HBITMAP>(color.get())};
  return IconHandle(CreateIconIndirect(&info));
}

namespace {

// GetMonitorInfoW reads cbSize to tell which structure it fills, so every caller starts from this.
MONITORINFO empty_monitor_info() {
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  return info;
}

std::optional<RECT> primary_work_area() {
  MONITORINFO info = empty_monitor_info();
  // The primary monitor is the one holding the screen origin.
  if (!GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info)) return std::nullopt;
  return info.rcWork;
}


// Owns the window, its GL context, the toolkit and the app. open must succeed before run, and the
// window procedure reaches this object through the window's user data.
class Shell {
 public:
  Shell(std::string_view app_name, const WindowOptions& window, const ShellOptions& shell)
      : app_name_(app_name), options_(window), shell_options_(shell), toolkit_(primary_monitor_scale()) {
    toolkit_.set_zoom_factor(window.zoom);
    // The zoom is adopted before make_window reads pixels_per_point to size the window.
    toolkit_.adopt_zoom();
  }

  ~Shell() {
    // The waker is cleared first, so nothing posts to the window while it is torn down.
    toolkit_.repaint_signal()->set_waker({});
    if (hwnd_) {
      RevokeDragDrop(hwnd_.get());
      // The renderer shuts down with the toolkit's context current, and the GL context goes before
      // the window it draws into.
      ContextScope scope(toolkit_);
      if (renderer_ready_) ImGui_ImplOpenGL2_Shutdown();
      gl_.reset();
      hwnd_.reset();
    }
    // Only an OleInitialize that succeeded is undone.
    if (ole_ready_) OleUninitialize();
  }

  // The order matters: storage first, since the window's size and place are read from it; the
  // window before the GL context, and the context before the renderer that needs it current. The
  // first failure is returned, and the destructor releases what was made.
  std::expected<void, Text> open(const AppCreator& create) {
    if (auto file = storage_file(app_name_)) storage_.emplace(*file);
    if (auto made = make_window(); !made) return made;
    if (auto made = make_gl_context(); !made) return made;
    {
      ContextScope scope(toolkit_);
      ImGui_ImplOpenGL2_Init();
      renderer_ready_ = true;
    }
    // The window's own DPI replaces the primary monitor's scale, since the window may open on
    // another monitor.
    toolkit_.set_native_pixels_per_point(ImGui_ImplWin32_GetDpiScaleForHwnd(hwnd_.get()));
    // A repaint asked for outside the loop posts wm_wake, which ends the wait at once.
    toolkit_.repaint_signal()->set_waker([window = hwnd_.get()] { PostMessageW(window, wm_wake, 0, 0); });
    accept_drops();

    // The app sees a null storage pointer when there is no storage file.
    CreationContext context{toolkit_, hwnd_.get(), storage_ ? &*storage_ : nullptr};
    app_ = create(context);
    if (storage_ && app_->keep_ui_memory()) {
      if (auto saved = storage_->get(ui_memory_key)) {
        // Whatever ImGui's reader could misread never reaches it; the window then opens as
        // without that memory.
        const Text memory = safe_ui_memory(*saved);
        ContextScope scope(toolkit_);
        if (!memory.empty()) ImGui::LoadIniSettingsFromMemory(memory.data(), memory.size());
      }
    }
    // The autosave period counts from here.
    last_save_ = Clock::now();
    return {};
  }

  void run() {
    // The first frame is painted before ShowWindow, so the window never appears blank.
    pass(true);
    ShowWindow(hwnd_.get(), SW_SHOW);
    while (!done_) {
      wait();
      if (!pump()) break;
      pass(true);
    }
    // After the loop ends, state is stored with the longer exit patience before the app's shutdown
    // hook runs.
    if (storage_) store_at_exit();
    app_->shutdown_hook();
  }

 private:
  // The this pointer given to CreateWindowExW arrives with WM_NCCREATE and is kept in the window's
  // user data; a message before it goes to the default procedure.
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Shell*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return DefWindowProcW(hwnd, msg, wparam, lparam);
    return self->handle(hwnd, msg, wparam, lparam);
  }

  // Example: undecorated and not resizable gives WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX; decorated
  // and not resizable gives an overlapped window without the thick frame or maximise box.
  DWORD window_style() const {
    DWORD style = options_.decorations ? WS_OVERLAPPEDWINDOW : WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX;
    if (!options_.decorations && options_.resizable) style |= WS_THICKFRAME | WS_MAXIMIZEBOX;
    if (!options_.resizable) style &= ~(WS_THICKFRAME | WS_MAXIMIZEBOX);
    return style;
  }

  // The outer size of a window whose client area is `inner` pixels.
  SIZE outer_size_of(SIZE inner) const {
    // Without decorations WM_NCCALCSIZE leaves no frame, so the outer size is the inner one.
    if (!options_.decorations) return inner;
    RECT r{0, 0, inner.cx, inner.cy};
    AdjustWindowRectEx(&r, window_style(), FALSE, 0);
    return SIZE{r.right - r.left, r.bottom - r.top};
  }

  // Window commands are sized at the zoom factor set, which may not be adopted yet. A zoom that is
  // non-finite or not positive counts as 1; e.g. native 1.5 at zoom 2 gives 3 pixels per point.
  float command_ppp() const {
    const float zoom = toolkit_.zoom_factor();
    return toolkit_.native_pixels_per_point() * (std::isfinite(zoom) && zoom > 0.0f ? zoom : 1.0f);
  }

  static int to_pixels(float points, float ppp) { return static_cast<int>(std::lround(points * ppp)); }

  // An already registered class is accepted, so a second Shell in the process reuses it. The
  // opening size comes from opening_inner_size in points, converted at the current pixels per
  // point.
  std::expected<void, Text> make_window() {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = window_proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    wc.lpszClassName = window_class;
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
      return std::unexpected(describe_error("could not register the window class", GetLastError()));

    const float ppp = toolkit_.pixels_per_point();
    const auto saved = restored_geometry();
    const auto work = opening_work_area(saved);
    SIZE inner_px = to_pixels(opening_inner_size(work, ppp), ppp);
    if (options_.min_inner_size) min_inner_px_ = to_pixels(*options_.min_inner_size, ppp);
    POINT pos{CW_USEDEFAULT, CW_USEDEFAULT};
    // Saved geometry holds the client size in pixels, so it replaces the computed size as it
    // stands.
    if (saved && !shell_options_.centered) {
      pos = POINT{saved->x, saved->y};
      inner_px = SIZE{saved->width, saved->height};
    }
    SIZE outer = outer_size_of(inner_px);
    // Centring may shrink the window to the work area: work 1920×1040 and outer 2000×900 give
    // 1920×900 at (left, top + 70).
    if (shell_options_.centered && work) {
      if (const auto place = centred_in_work_area(work->left, work->top, work->right, work->bottom, outer.cx, outer.cy)) {
        pos = POINT{place->x, place->y};
        outer = SIZE{place->width, place->height};
      }
    }
    hwnd_.reset(CreateWindowExW(0, window_class, options_.title.c_str(), window_style(), pos.x, pos.y, outer.cx,
                                outer.cy, nullptr, nullptr, instance, this));
    if (!hwnd_) return std::unexpected(describe_error("could not create the window", GetLastError()));
    if (options_.icon) {
      icon_ = make_icon(*options_.icon);
      // One icon serves both the title bar and the task bar sizes.
      if (icon_) {
        SendMessageW(hwnd_.get(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_.get()));
        SendMessageW(hwnd_.get(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_.get()));
      }
    }
    return {};
  }

  std::expected<void, Text> make_gl_context() {
    // The class has CS_OWNDC, so this device context stays the window's own for as long as the
    // window lives.
    dc_ = GetDC(hwnd_.get());
    if (!dc_) return std::unexpected(describe_error("could not get the window's device context", GetLastError()));
    PIXELFORMATDESCRIPTOR pfd{};
    pfd.nSize = sizeof(pfd);
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 32;
    pfd.cAlphaBits = 8;
    pfd.iLayerType = PFD_MAIN_PLANE;
    const int pixel_format = ChoosePixelFormat(dc_, &pfd);
    if (pixel_format == 0 || !SetPixelFormat(dc_, pixel_format, &pfd))
      return std::unexpected(describe_error("no OpenGL pixel format for the window", GetLastError()));
    gl_.reset(wglCreateContext(dc_));
    if (!gl_) return std::unexpected(describe_error("could not create an OpenGL context", GetLastError()));
    if (!wglMakeCurrent(dc_, gl_.get()))
      return std::unexpected(describe_error("could not make the OpenGL context current", GetLastError()));
    const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    const auto parsed = version ? parse_gl_version(version) : std::nullopt;
    // Versions compare as (major, minor): (2, 0) is refused, while (2, 1) and (3, 0) pass.
    if (!parsed || *parsed < std::pair{2, 1})
      return std::unexpected(format("OpenGL 2.1 or later is needed; this system offers {}", version ? version : "none"));
    using SwapInterval = BOOL(WINAPI*)(int);
    // When the extension is there, buffer swaps wait for vertical sync; without it swaps are not
    // throttled.
    if (auto swap = reinterpret_cast<SwapInterval>(reinterpret_cast<void*>(wglGetProcAddress("wglSwapIntervalEXT"))))
      swap(1);
    return {};
  }

  void accept_drops() {
    // WM_DROPFILES still delivers drops when OLE cannot start; the OLE target adds the files
    // hovered during a drag.
    DragAcceptFiles(hwnd_.get(), TRUE);
    if (FAILED(OleInitialize(nullptr))) return;
    ole_ready_ = true;
    auto* target = new DropTarget({
        [this](std::vector<OsPath> files) {
          // Hovered files reach the app through update_window_info in the next pass.
          hovered_ = std::move(files);
          owe_paint();
        },
        [this](std::vector<OsPath> files) {
          toolkit_.drop_files(std::move(files));
          owe_paint();
        },
    });
    RegisterDragDrop(hwnd_.get(), target);
    // RegisterDragDrop holds its own reference, so the one from creation is given up here.
    target->Release();
  }

  static SIZE to_pixels(ImVec2 points, float ppp) { return SIZE{to_pixels(points.x, ppp), to_pixels(points.y, ppp)}; }

  // The work area of the monitor the window opens on: that of its saved place, else the
  // primary monitor's.
  static std::optional<RECT> opening_work_area(const std::optional<WindowGeometry>& saved) {
    if (!saved) return primary_work_area();
    const RECT r{saved->x, saved->y, saved->x + saved->width, saved->y + saved->height};
    MONITORINFO info = empty_monitor_info();
    if (!GetMonitorInfoW(MonitorFromRect(&r, MONITOR_DEFAULTTONEAREST), &info)) return std::nullopt;
    return info.rcWork;
  }

  // Sources in order: the app's fit to the work area in points, its saved size, the configured
  // size, then 800×600. Example: a 1920×1040 work area at 1.5 pixels per point is offered as
  // 1280×693.3 points.
  ImVec2 opening_inner_size(const std::optional<RECT>& work, float ppp) const {
    if (options_.fit_to_work_area && work)
      return options_.fit_to_work_area(
          ImVec2(static_cast<float>(work->right - work->left) / ppp, static_cast<float>(work->bottom - work->top) / ppp));
    if (storage_ && options_.saved_inner_size)
      if (const auto size = options_.saved_inner_size(*storage_)) return *size;
    return options_.inner_size.value_or(ImVec2(800.0f, 600.0f));
  }

  std::optional<WindowGeometry> restored_geometry() const {
    if (!shell_options_.persist_window || !storage_) return std::nullopt;
    const auto text = storage_->get(geometry_key);
    if (!text) return std::nullopt;
    auto geometry = parse_geometry(*text);
    // Malformed text or a size under one pixel counts as no saved geometry.
    if (!geometry || geometry->width < 1 || geometry->height < 1) return std::nullopt;
    // Only a place some monitor still shows.
    const RECT r{geometry->x, geometry->y, geometry->x + geometry->width, geometry->y + geometry->height};
    if (!MonitorFromRect(&r, MONITOR_DEFAULTTONULL)) return std::nullopt;
    return geometry;
  }

  void owe_paint() {
    paint_owed_ = true;
    // The posted message ends a wait, so the paint happens even while nothing else arrives.
    PostMessageW(hwnd_.get(), wm_wake, 0, 0);
  }

  void push_input(InputEvent e) {
    input_.push_back(std::move(e));
  }

  ImVec2 points_of(LPARAM lparam) const {
    const float ppp = toolkit_.pixels_per_point();
    // GET_X_LPARAM is signed, so a captured pointer left of or above the client area gives
    // negative points.
    return ImVec2(GET_X_LPARAM(lparam) / ppp, GET_Y_LPARAM(lparam) / ppp);
  }

  // Capture is taken on a press when no window holds it, so drags outside the window still send
  // moves and the release; it is freed once all three buttons are up.
  void button_event(HWND hwnd, int button, bool down, LPARAM lparam) {
    last_pointer_ = points_of(lparam);
    buttons_down_[button] = down;
    if (down && GetCapture() == nullptr) SetCapture(hwnd);
    const bool any_down = buttons_down_[0] || buttons_down_[1] || buttons_down_[2];
    if (!any_down && GetCapture() == hwnd) ReleaseCapture();
    push_input(event::PointerButton{button, down, last_pointer_});
  }

  LRESULT handle(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    switch (msg) {
      case WM_NCCALCSIZE:
        if (!options_.decorations) {
          // No system frame: the client area is the whole window; a maximised window keeps
          // to the work area instead of reaching past the monitor's edges.
          if (wparam && IsZoomed(hwnd)) {
            auto* params = reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam);
            MONITORINFO info = empty_monitor_info();
            // wparam is nonzero only when the proposed client rectangle may be changed.
            if (GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &info)) params->rgrc[0] = info.rcWork;
          }
          return 0;
        }
        break;
      // The minimum is stored as client pixels and turned into a window size here; zero means none
      // was set.
      case WM_GETMINMAXINFO: {
        auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
        if (min_inner_px_.cx > 0) {
          const SIZE outer = outer_size_of(min_inner_px_);
          info->ptMinTrackSize = POINT{outer.cx, outer.cy};
        }
        return 0;
      }
      case WM_ENTERSIZEMOVE: in_modal_loop_ = true; return 0;
      case WM_EXITSIZEMOVE: in_modal_loop_ = false; return 0;
      // The system's move and size loop blocks run, so during it the painting pass runs from here;
      // a minimised window is skipped.
      case WM_SIZE:
        paint_owed_ = true;
        if (in_modal_loop_ && wparam != SIZE_MINIMIZED) pass(false);
        return 0;
      case WM_PAINT:
        // Validating stops further WM_PAINT messages; the painting itself happens in pass.
        ValidateRect(hwnd, nullptr);
        paint_owed_ = true;
        if (in_modal_loop_) pass(false);
        return 0;
      case WM_SETTINGCHANGE:
        // A task bar that moved or grew: a maximised window takes the new work area.
        if (wparam == SPI_SETWORKAREA) {
          if (IsZoomed(hwnd))
            SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
          paint_owed_ = true;
        }
        break;
      case WM_DISPLAYCHANGE:
        paint_owed_ = true;
        break;
      // Returning nonzero leaves the background unerased, since every frame clears and covers the
      // whole client area.
      case WM_ERASEBKGND: return 1;
      case WM_CLOSE:
        // The default procedure would destroy the window; instead the next pass lets the app
        // cancel the close.
        close_requested_ = true;
        return 0;
      case WM_DPICHANGED: {
        // 96 DPI is scale 1, so 144 gives 1.5; the system's suggested rectangle is then applied.
        toolkit_.set_native_pixels_per_point(HIWORD(wparam) / 96.0f);
        const auto* r = reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(hwnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top, SWP_NOZORDER | SWP_NOACTIVATE);
        paint_owed_ = true;
        return 0;
      }
      case WM_SETCURSOR:
        // Only the client area shows ImGui's cursor; the frame keeps the system's.
        if (LOWORD(lparam) == HTCLIENT) {
          SetCursor(LoadCursorW(nullptr, cursor_of(cursor_)));
          return TRUE;
        }
        break;
      case WM_MOUSEMOVE:
        // Tracking is asked for once per entry, so WM_MOUSELEAVE arrives; that message ends the
        // tracking, so the flag is cleared there.
        if (!mouse_tracked_) {
          TRACKMOUSEEVENT tme{sizeof(tme), TME_LEAVE, hwnd, 0};
          mouse_tracked_ = TrackMouseEvent(&tme) != 0;
        }
        last_pointer_ = points_of(lparam);
        push_input(event::PointerMoved{last_pointer_});
        return 0;
      case WM_MOUSELEAVE:
        mouse_tracked_ = false;
        push_input(event::PointerGone{});
        return 0;
      // A double-click message stands for a plain press; ImGui counts clicks itself.
      case WM_LBUTTONDOWN: case WM_LBUTTONDBLCLK: button_event(hwnd, 0, true, lparam); return 0;
      case WM_RBUTTONDOWN: case WM_RBUTTONDBLCLK: button_event(hwnd, 1, true, lparam); return 0;
      case WM_MBUTTONDOWN: case WM_MBUTTONDBLCLK: button_event(hwnd, 2, true, lparam); return 0;
      case WM_LBUTTONUP: button_event(hwnd, 0, false, lparam); return 0;
      case WM_RBUTTONUP: button_event(hwnd, 1, false, lparam); return 0;
      case WM_MBUTTONUP: button_event(hwnd, 2, false, lparam); return 0;
      case WM_CAPTURECHANGED:
        // Capture taken away while a button is held (another window, the system): ImGui must
        // not go on thinking it is held.
        if (reinterpret_cast<HWND>(lparam) != hwnd)
          for (int button = 0; button < 3; ++button)
            if (buttons_down_[button]) {
              buttons_down_[button] = false;
              push_input(event::PointerButton{button, false, last_pointer_});
            }
        return 0;
      case WM_MOUSEWHEEL:
        // One notch is WHEEL_DELTA, 120 units: 240 gives 2.0 and a fine-grained 60 gives 0.5.
        push_input(event::Wheel{ImVec2(0.0f, GET_WHEEL_DELTA_WPARAM(wparam) / static_cast<float>(WHEEL_DELTA))});
        return 0;
      case WM_MOUSEHWHEEL:
        push_input(event::Wheel{ImVec2(GET_WHEEL_DELTA_WPARAM(wparam) / static_cast<float>(WHEEL_DELTA), 0.0f)});
        return 0;
      case WM_KEYDOWN: case WM_SYSKEYDOWN: case WM_KEYUP: case WM_SYSKEYUP: {
        const bool down = msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN;
        // Only codes below 512 are queued, the range the input batch and ImGui's key array accept.
        if (wparam < 512) push_input(event::Key{static_cast<int>(wparam), down});
        // The system keys keep their system meaning (Alt+F4 asks the window to close).
        if (msg == WM_SYSKEYDOWN || msg == WM_SYSKEYUP) break;
        return 0;
      }
      case WM_CHAR:
        // Each WM_CHAR carries one UTF-16 unit; a zero unit is never queued.
        if (wparam > 0 && wparam < 0x10000) push_input(event::Text{static_cast<std::uint16_t>(wparam)});
        return 0;
      case WM_SETFOCUS: case WM_KILLFOCUS:
        push_input(event::Focus{msg == WM_SETFOCUS});
        return 0;
      case WM_DROPFILES: {
        const auto drop = reinterpret_cast<HDROP>(wparam);
        auto files = files_of_drop(drop);
        // The file names are read before DragFinish frees the drop handle.
        DragFinish(drop);
        toolkit_.drop_files(std::move(files));
        paint_owed_ = true;
        return 0;
      }
      // Arriving was all it had to do: the wait has already ended.
      case wm_wake: return 0;
    }
    return DefWindowProcW(hwnd, msg, wparam, lparam);
  }

  std::optional<Clock::time_point> next_save() const {
    // With no storage or no app there is no autosave deadline.
    if (!storage_ || !app_) return std::nullopt;
    return last_save_ + app_->autosave_period();
  }

  bool paint_due(Clock::time_point now) const {
    const auto deadline = toolkit_.repaint_signal()->deadline();
    return paint_owed_ || !input_.empty() || close_requested_ || (deadline && *deadline <= now);
  }

  void wait() {
    const auto now = Clock::now();
    const bool minimized = IsIconic(hwnd_.get()) != 0;
    // Otherwise sleep until a message, the repaint deadline or the next save, whichever is first.
    if (paint_due(now) && !minimized) return;
    // A minimised window paints nothing, so its repaint deadlines wait for it to come back.
    auto until = Clock::time_point::max();
    if (const auto deadline = toolkit_.repaint_signal()->deadline(); deadline && !minimized) until = *deadline;
    if (const auto save = next_save()) until = std::min(until, *save);
    DWORD timeout = INFINITE;
    if (until != Clock::time_point::max()) {
      // Rounded up so the wait never ends before the deadline, e.g. 2.3 ms waits 3 ms; a past
      // deadline gives 0, and the clamp keeps the timeout below INFINITE.
      const auto ms = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
      timeout = static_cast<DWORD>(std::clamp<long long>(ms, 0, 0x7FFFFFFF));
    }
    // MWMO_INPUTAVAILABLE also returns for input already queued but not yet read.
    MsgWaitForMultipleObjectsEx(0, nullptr, timeout, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }

  bool pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // WM_QUIT ends run's loop without a further pass.
      if (msg.message == WM_QUIT) return false;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    return true;
  }

  void update_window_info() {
    WindowInfo& info = toolkit_.window_mut();
    const HWND hwnd = hwnd_.get();
    const float ppp = toolkit_.pixels_per_point();
    // Rectangles and the monitor size are in points at the current pixels per point, while the
    // work area stays in pixels.
    auto rect_of = [ppp](const RECT& r) {
      return ImRect(r.left / ppp, r.top / ppp, r.right / ppp, r.bottom / ppp);
    };
    RECT client{};
    POINT origin{0, 0};
    if (GetClientRect(hwnd, &client) && ClientToScreen(hwnd, &origin)) {
      OffsetRect(&client, origin.x, origin.y);
      info.inner_rect = rect_of(client);
    } else {
      info.inner_rect.reset();
    }
    RECT outer{};
    if (GetWindowRect(hwnd, &outer)) info.outer_rect = rect_of(outer); else info.outer_rect.reset();
    MONITORINFO monitor = empty_monitor_info();
    if (GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor)) {
      info.monitor_size = ImVec2((monitor.rcMonitor.right - monitor.rcMonitor.left) / ppp,
                                 (monitor.rcMonitor.bottom - monitor.rcMonitor.top) / ppp);
      info.work_area_pixels = ImVec2(static_cast<float>(monitor.rcWork.right - monitor.rcWork.left),
                                     static_cast<float>(monitor.rcWork.bottom - monitor.rcWork.top));
    } else {
      info.monitor_size.reset();
      info.work_area_pixels.reset();
    }
    info.maximized = IsZoomed(hwnd) != 0;
    info.minimized = IsIconic(hwnd) != 0;
    info.close_requested = close_requested_;
    info.hovered_files = hovered_;
  }

  // One pass of the loop: logic always, a painted frame when one is due, then the window
  // commands, the close decision and the autosave. Inside the system's move or size loop only
  // the painting runs; the commands wait for the loop to end.
  void pass(bool full) {
    // Messages sent during a pass, such as a WM_SIZE from SetWindowPos inside the modal loop,
    // would start a nested pass; they are ignored.
    if (in_pass_) return;
    in_pass_ = true;
    const auto now = Clock::now();
    update_window_info();
    Frame frame{hwnd_.get(), storage_ ? &*storage_ : nullptr};
    if (full) app_->step_frame(toolkit_, frame);
    if (paint_due(now) && !IsIconic(hwnd_.get())) paint(frame, now);
    in_pass_ = false;
    if (!full) return;
    run_commands();
    if (close_requested_) {
      close_requested_ = false;
      // A CancelClose among this pass's commands sets close_cancelled_ before this check, keeping
      // the window open.
      if (!close_cancelled_) done_ = true;
    }
    close_cancelled_ = false;
    if (const auto save = next_save(); save && Clock::now() >= *save) store(autosave_patience);
  }

  void paint(Frame& frame, Clock::time_point now) {
    // The owed flag is cleared before the pass, so a repaint asked for during it is kept.
    toolkit_.repaint_signal()->clear_due(now);
    paint_owed_ = false;
    RawInput raw{std::move(input_)};
    app_->edit_input(raw);
    // Events the pass does not take stay queued for the next pass.
    input_ = std::move(raw.events);

    RECT client{};
    GetClientRect(hwnd_.get(), &client);
    // The first paint measures from the Shell's construction.
    const float seconds = std::chrono::duration<float>(now - last_paint_).count();
    last_paint_ = now;
    // The screen in points at the zoom this pass runs at, not at the one before it: a zoom
    // set in the pass before would otherwise lay this one out wider than the window.
    toolkit_.adopt_zoom();
    const ImVec2 screen(client.right / toolkit_.pixels_per_point(), client.bottom / toolkit_.pixels_per_point());
    ImDrawData* draw_data = toolkit_.run_pass(screen, input_, seconds, [&] { app_->paint_frame(toolkit_, frame); });
    // ImGui lays a new size out from what it measured at the old one: the pass after a change
    // of size or zoom is the one with the whole layout, and no input may come to bring it.
    const SIZE pixels{client.right, client.bottom};
    const float ppp = toolkit_.pixels_per_point();
    // Example: the window grows from 800 to 1000 pixels wide; this pass paints and another is owed
    // for the full layout.
    if (pixels.cx != painted_pixels_.cx || pixels.cy != painted_pixels_.cy || ppp != painted_ppp_) paint_owed_ = true;
    painted_pixels_ = pixels;
    painted_ppp_ = ppp;

    ContextScope scope(toolkit_);
    // The atlas is rebuilt by the pass just run, so its texture is renewed before drawing.
    if (toolkit_.fonts_rebuilt()) renew_font_texture(*draw_data);
    // A new shape shows at once, not only with the next pointer move.
    if (const ImGuiMouseCursor wanted = ImGui::GetMouseCursor(); wanted != cursor_) {
      cursor_ = wanted;
      POINT at{};
      if (GetCursorPos(&at) && WindowFromPoint(at) == hwnd_.get()) SetCursor(LoadCursorW(nullptr, cursor_of(cursor_)));
    }
    const auto clear = app_->background_rgba(toolkit_.style().visuals);
    glViewport(0, 0, client.right, client.bottom);
    glClearColor(clear[0], clear[1], clear[2], clear[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL2_RenderDrawData(draw_data);
    SwapBuffers(dc_);
  }

  // The pass drew with the texture name of the atlas before its rebuild; the new texture may
  // get another name, and a draw with the old one would show every glyph as a block.
  static void renew_font_texture(ImDrawData& draw_data) {
    // Draw commands holding the old texture name are pointed at the new one, so this frame draws
    // with the rebuilt atlas.
    const ImTextureID old_texture = ImGui::GetIO().Fonts->TexID;
    ImGui_ImplOpenGL2_DestroyFontsTexture();
    ImGui_ImplOpenGL2_CreateFontsTexture();
    const ImTextureID new_texture = ImGui::GetIO().Fonts->TexID;
    for (int i = 0; i < draw_data.CmdListsCount; ++i)
      for (ImDrawCmd& cmd : draw_data.CmdLists[i]->CmdBuffer)
        if (cmd.TextureId == old_texture) cmd.TextureId = new_texture;
  }

  void run_commands() {
    const HWND hwnd = hwnd_.get();
    const float ppp = command_ppp();
    for (const auto& command : toolkit_.take_commands()) {
      std::visit(
          overloaded{
              [&](const command::InnerSize& c) {
                // The size is the client area; the frame is added to get the window's size.
                const SIZE outer = outer_size_of(SIZE{to_pixels(c.size.x, ppp), to_pixels(c.size.y, ppp)});
                SetWindowPos(hwnd, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
              },
              [&](const command::MinInnerSize& c) {
                min_inner_px_ = SIZE{to_pixels(c.size.x, ppp), to_pixels(c.size.y, ppp)};
                RECT r{};
                // The window only grows, on the side that is too small, and not while maximised:
                // client 600×400 with minimum 800×300 becomes 800×400.
                if (!IsZoomed(hwnd) && GetClientRect(hwnd, &r) && (r.right < min_inner_px_.cx || r.bottom < min_inner_px_.cy)) {
                  const SIZE outer = outer_size_of(SIZE{std::max(r.right, min_inner_px_.cx), std::max(r.bottom, min_inner_px_.cy)});
                  SetWindowPos(hwnd, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
                }
              },
              [&](const command::OuterPosition& c) {
                // The position is the window's top-left corner in screen pixels.
                SetWindowPos(hwnd, nullptr, to_pixels(c.pos.x, ppp), to_pixels(c.pos.y, ppp), 0, 0,
                             SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
              },
              [&](const command::CentreInWorkArea&) { centre_in_work_area(hwnd); },
              [&](const command::Minimize&) { ShowWindow(hwnd, SW_MINIMIZE); },
              [&](const command::Maximize& c) { ShowWindow(hwnd, c.maximized ? SW_MAXIMIZE : SW_RESTORE); },
              [&](const command::Close&) { PostMessageW(hwnd, WM_CLOSE, 0, 0); },
              [&](const command::CancelClose&) { close_cancelled_ = true; },
              [&](const command::StartDrag&) { system_loop(HTCAPTION); },
              [&](const command::BeginResize& c) { system_loop(hit_test_of(c.direction)); },
          },
          command);
    }
  }

  // The system moves or sizes the window until the button is released; that release never
  // reaches this window, so it is given to ImGui here.
  void system_loop(WPARAM hit) {
    // The move or size loop only starts from a held left button, the press that began the gesture.
    if (!buttons_down_[0]) return;
    // Releasing the capture gives ImGui the release (WM_CAPTURECHANGED) before the system's
    // loop begins.
    ReleaseCapture();
    POINT at{};
    GetCursorPos(&at);
    // The default procedure runs the system's move or size loop for this hit code and returns once
    // the button is released.
    SendMessageW(hwnd_.get(), WM_NCLBUTTONDOWN, hit, MAKELPARAM(at.x, at.y));
    // The loop has ended by now, so later WM_SIZE and WM_PAINT messages go back to the main loop.
    in_modal_loop_ = false;
  }

  // The last save has no later one to carry what it could not write, so it waits for others.
  void store_at_exit() { store(exit_save_patience); }

  bool store(std::chrono::milliseconds patience) {
    // The timer restarts even when the flush fails, so a failing store waits a full period before
    // the next try.
    last_save_ = Clock::now();
    if (!storage_) return true;
    app_->store_state(*storage_);
    if (app_->keep_ui_memory()) {
      ContextScope scope(toolkit_);
      std::size_t size = 0;
      const char* memory = ImGui::SaveIniSettingsToMemory(&size);
      storage_->set(ui_memory_key, Text(memory, size));
    }
    // Only a normal window's place is stored, with its client size as the saved width and height,
    // as make_window reads them.
    if (shell_options_.persist_window && !IsIconic(hwnd_.get()) && !IsZoomed(hwnd_.get())) {
      RECT outer{};
      RECT client{};
      if (GetWindowRect(hwnd_.get(), &outer) && GetClientRect(hwnd_.get(), &client))
        storage_->set(geometry_key, format_geometry({outer.left, outer.top, client.right, client.bottom}));
    }
    // The result tells whether the storage wrote everything within the patience given.
    return storage_->flush(patience);
  }

  std::string app_name_;
  WindowOptions options_;
  ShellOptions shell_options_;
  Toolkit toolkit_;
  std::unique_ptr<App> app_;
  std::optional<Storage> storage_;
  WindowHandle hwnd_;
  HDC dc_ = nullptr;
  GlContext gl_;
  IconHandle icon_;
  bool renderer_ready_ = false;
  bool ole_ready_ = false;

  std::deque<InputEvent> input_;
  std::vector<OsPath> hovered_;
  bool buttons_down_[3] = {false, false, false};
  ImVec2 last_pointer_{0.0f, 0.0f};
  bool mouse_tracked_ = false;
  ImGuiMouseCursor cursor_ = ImGuiMouseCursor_Arrow;
  SIZE min_inner_px_{0, 0};

  bool paint_owed_ = true;
  SIZE painted_pixels_{0, 0};
  float painted_ppp_ = 0.0f;
  bool close_requested_ = false;
  bool close_cancelled_ = false;
  bool done_ = false;
  bool in_pass_ = false;
  bool in_modal_loop_ = false;
  Clock::time_point last_paint_ = Clock::now();
  Clock::time_point last_save_ = Clock::now();
};

}  // namespace

std::optional<float> primary_work_area_height() {
  const auto work = primary_work_area();
  if (!work) return std::nullopt;
  // Height in pixels of the primary monitor's work area.
  return static_cast<float>(work->bottom - work->top);
}

float primary_monitor_scale() {
  // DPI awareness is enabled before the monitor's scale is read.
  ImGui_ImplWin32_EnableDpiAwareness();
  return ImGui_ImplWin32_GetDpiScaleForMonitor(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
}

// Example: geometry at (100, 50) sized 800×600 gives "(100,50,800,600)".
Text format_geometry(const WindowGeometry& g) { return format("({},{},{},{})", g.x, g.y, g.width, g.height); }

// Accepts only what format_geometry writes: parentheses, four integers and three commas with no
// spaces. from_chars takes a leading minus, so monitors left of or above the primary one parse;
// "(1,2,3)" and trailing text are refused.
std::optional<WindowGeometry> parse_geometry(std::string_view text) {
  if (text.size() < 2 || text.front() != '(' || text.back() != ')') return std::nullopt;
  text = text.substr(1, text.size() - 2);
  int values[4];
  for (int i = 0; i < 4; ++i) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), values[i]);
    if (ec != std::errc()) return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    if (i < 3) {
      if (text.empty() || text.front() != ',') return std::nullopt;
      text.remove_prefix(1);
    }
  }
  if (!text.empty()) return std::nullopt;
  return WindowGeometry{values[0], values[1], values[2], values[3]};
}

std::optional<Placement> centred_in_work_area(long left, long top, long right, long bottom, long width, long height) {
  const long work_w = right - left, work_h = bottom - top;
  // A window larger than the work area is cut to it; an empty work area or window gives nothing.
  const long w = std::min(work_w, width), h = std::min(work_h, height);
  if (w <= 0 || h <= 0) return std::nullopt;
  // Example: work area 0..1920 and width 1000 gives x = 460.
  return Placement{left + (work_w - w) / 2, top + (work_h - h) / 2, w, h};
}

void centre_in_work_area(HWND window) {
  // A maximised window already fills its work area and is left alone.
  if (!window || IsZoomed(window)) return;
  RECT rect{};
  if (!GetWindowRect(window, &rect)) return;
  HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
  MONITORINFO info = empty_monitor_info();
  if (!monitor || !GetMonitorInfoW(monitor, &info)) return;
  const RECT& work = info.rcWork;
  const auto place =
      centred_in_work_area(work.left, work.top, work.right, work.bottom, rect.right - rect.left, rect.bottom - rect.top);
  if (!place) return;
  SetWindowPos(window, nullptr, static_cast<int>(place->x), static_cast<int>(place->y), static_cast<int>(place->width),
               static_cast<int>(place->height), SWP_NOZORDER | SWP_NOACTIVATE);
}

// Reads the leading "major.minor" and ignores what follows, e.g. "3.3.0 build" gives (3, 3); a
// version without a dot is refused.
std::optional<std::pair<int, int>> parse_gl_version(std::string_view text) {
  int major = 0;
  int minor = 0;
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, major);
  if (ec != std::errc() || p == end || *p != '.') return std::nullopt;
  auto [q, ec2] = std::from_chars(p + 1, end, minor);
  if (ec2 != std::errc()) return std::nullopt;
  return std::pair{major, minor};
}

std::expected<void, Text> run_native(std::string_view app_name, const WindowOptions& window,
                                     const ShellOptions& shell, const AppCreator& create) {
  Shell instance(app_name, window, shell);
  // A failed open returns its error; the Shell's destructor releases whatever open had made.
  if (auto opened = instance.open(create); !opened) return opened;
  instance.run();
  return {};
}

}  // namespace vorn::gui
