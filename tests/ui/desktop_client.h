#pragma once

// What a desktop does to a window while it runs, from an X connection of its own: the window
// manager's pings and close requests, the user's mouse and keys (through XTEST, so they come as a
// real device's do), and another window laid over it. Safe to use from any thread but the window's.

#include <xcb/xcb.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace ui_test {

using Clock = std::chrono::steady_clock;

class DesktopClient {
 public:
  struct Ping {
    Clock::time_point sent;
    std::optional<Clock::time_point> answered;
  };

  /// Connects to $DISPLAY, as the desktop of window (an X window id).
  explicit DesktopClient(uint32_t window);
  ~DesktopClient();
  DesktopClient(const DesktopClient&) = delete;
  DesktopClient& operator=(const DesktopClient&) = delete;

  /// Pings the window every interval, as a window manager does, until StopPinging.
  void StartPinging(std::chrono::milliseconds interval);
  void StopPinging();
  /// Every ping sent so far.
  std::vector<Ping> Pings() const;
  /// Pings once more and waits for the answer: every event sent to the window before it has then
  /// been read by the window's program. False when none came within timeout.
  bool PingAndWait(std::chrono::milliseconds timeout);

  /// The window manager's WM_DELETE_WINDOW, as the title bar's close button or Alt+F4 sends it.
  void RequestClose();
  /// The pointer to (x, y) on the screen, then clicks of the left button.
  void Click(int x, int y, int clicks);
  /// One turn of the wheel, down, wherever the pointer is.
  void Wheel();
  /// A press and release of the key with this keysym, to the window that has the focus.
  void Key(uint32_t keysym);
  /// A plain window above everything at (x, y, width, height) of the screen, then none.
  void Cover(int x, int y, int width, int height);
  void Uncover();

 private:
  uint32_t Atom(const char* name);
  // Sends the next ping and returns its index; called with mutex_ held.
  size_t SendPing();
  // A WM_PROTOCOLS message to the window, as its window manager sends them.
  void SendProtocol(uint32_t protocol, uint32_t stamp);
  // Reads the answers and sends the pings due, until stopping_.
  void Work();
  void Fake(uint8_t type, uint8_t detail, int16_t x = 0, int16_t y = 0);

  xcb_connection_t* connection_;
  xcb_window_t root_;
  xcb_window_t window_;
  xcb_window_t cover_ = 0;
  uint32_t wm_protocols_;
  uint32_t wm_delete_window_;
  uint32_t net_wm_ping_;

  mutable std::mutex mutex_;
  std::condition_variable answered_;
  std::vector<Ping> pings_;  // ping n carries n + 1 as its time stamp
  bool stopping_ = false;
  std::chrono::milliseconds interval_{0};  // zero: not pinging
  std::thread worker_;
};

}  // namespace ui_test
