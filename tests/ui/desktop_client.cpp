/*
 * Drives one X window from outside, over a connection shared by the calling thread and a worker
 * thread. The constructor sets up the atoms and the root window's event mask, and only then starts
 * the worker. Callers queue requests and flush them, while the worker polls for ping answers and
 * sends the periodic pings. A ping travels with its position in the list as time stamp, and the
 * stamp in the answer leads back to its entry. One mutex guards the list, the interval, the stop
 * flag and the connection's use after start-up.
 */
#include "tests/ui/desktop_client.h"

#include <xcb/xtest.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace ui_test {

DesktopClient::DesktopClient(uint32_t window)
    : connection_(xcb_connect(nullptr, nullptr)), window_(window) {
  if (xcb_connection_has_error(connection_)) throw std::runtime_error("no X display");
  root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
  wm_protocols_ = Atom("WM_PROTOCOLS");
  wm_delete_window_ = Atom("WM_DELETE_WINDOW");
  net_wm_ping_ = Atom("_NET_WM_PING");
  // A window's answer to a ping goes to the root window, for whoever watches its structure.
  const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(connection_);
  // Last, because Work() reads the atoms and root_ without waiting for them to be set.
  worker_ = std::thread([this] { Work(); });
}

// The lock is released before the join: Work() needs the mutex to see stopping_, so joining under
// it would hang. The connection is closed only once the worker no longer polls it.
DesktopClient::~DesktopClient() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  worker_.join();
  xcb_disconnect(connection_);
}

// Waits for the server's reply. The 0 asks for the atom to be created if no client has named it
// yet. The reply is malloc'ed by xcb and freed here.
uint32_t DesktopClient::Atom(const char* name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection_, xcb_intern_atom(connection_, 0, std::strlen(name), name), nullptr);
  if (reply == nullptr) throw std::runtime_error(std::string("no atom ") + name);
  const uint32_t atom = reply->atom;
  std::free(reply);
  return atom;
}

void DesktopClient::StartPinging(std::chrono::milliseconds interval) {
  std::lock_guard lock(mutex_);
  interval_ = interval;
}

void DesktopClient::StopPinging() {
  std::lock_guard lock(mutex_);
  interval_ = std::chrono::milliseconds(0);
}

// A copy, since the worker may append to the list as soon as the lock is gone.
std::vector<DesktopClient::Ping> DesktopClient::Pings() const {
  std::lock_guard lock(mutex_);
  return pings_;
}

bool DesktopClient::PingAndWait(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  const size_t index = SendPing();
  // The wait releases the mutex, which lets the worker read the answer. The ping is looked up by
  // index each time, because periodic pings may reallocate the vector meanwhile.
  return answered_.wait_for(lock, timeout, [&] { return pings_[index].answered.has_value(); });
}

size_t DesktopClient::SendPing() {
  pings_.push_back({Clock::now(), std::nullopt});
  // The stamp is the size after the push, so the first ping carries 1 and 0 never stands for a
  // ping.
  SendProtocol(net_wm_ping_, static_cast<uint32_t>(pings_.size()));
  return pings_.size() - 1;
}

void DesktopClient::SendProtocol(uint32_t protocol, uint32_t stamp) {
  xcb_client_message_event_t message = {};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window_;
  message.type = wm_protocols_;
  message.data.data32[0] = protocol;
  message.data.data32[1] = stamp;
  message.data.data32[2] = window_;
  // With an empty event mask the server delivers the message to the client that created the
  // window, whatever events it selected.
  xcb_send_event(connection_, 0, window_, XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&message));
  xcb_flush(connection_);
}

void DesktopClient::Work() {
  Clock::time_point next_ping = Clock::now();
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        // The top bit marks an event sent by another client, as a ping's answer is, so it is
        // masked off before comparing.
        if ((event->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
          const auto* answer = reinterpret_cast<const xcb_client_message_event_t*>(event);
          const uint32_t stamp = answer->data.data32[1];
          // The stamp is checked before it is used as an index: with 3 pings sent, 3 reaches
          // pings_[2] and 4 is ignored. A second answer to the same ping does not overwrite the
          // first time.
          if (answer->type == wm_protocols_ && answer->data.data32[0] == net_wm_ping_ &&
              answer->window == root_ && stamp >= 1 && stamp <= pings_.size() &&
              !pings_[stamp - 1].answered) {
            pings_[stamp - 1].answered = Clock::now();
            answered_.notify_all();
          }
        }
        std::free(event);
      }
      const Clock::time_point now = Clock::now();
      if (interval_.count() == 0) {
        // Kept at the present while idle, so the first ping goes out on the next pass after
        // StartPinging.
        next_ping = now;
      } else if (now >= next_ping) {
        SendPing();
        next_ping = now + interval_;
      }
    }
    // Slept without the lock, leaving callers room to take it between passes.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void DesktopClient::RequestClose() {
  std::lock_guard lock(mutex_);
  SendProtocol(wm_delete_window_, XCB_CURRENT_TIME);
}

// Only queues the event; the caller flushes. The position matters for motion alone, where detail 0
// makes it absolute.
void DesktopClient::Fake(uint8_t type, uint8_t detail, int16_t x, int16_t y) {
  xcb_test_fake_input(connection_, type, detail, XCB_CURRENT_TIME, root_, x, y, 0);
}

void DesktopClient::Click(int x, int y, int clicks) {
  std::lock_guard lock(mutex_);
  // The pointer moves first, since a button event takes place wherever the pointer is.
  Fake(XCB_MOTION_NOTIFY, 0, static_cast<int16_t>(x), static_cast<int16_t>(y));
  for (int i = 0; i < clicks; ++i) {
    Fake(XCB_BUTTON_PRESS, 1);
    Fake(XCB_BUTTON_RELEASE, 1);
  }
  xcb_flush(connection_);
}

void DesktopClient::Wheel() {
  std::lock_guard lock(mutex_);
  Fake(XCB_BUTTON_PRESS, 5);
  Fake(XCB_BUTTON_RELEASE, 5);
  xcb_flush(connection_);
}

void DesktopClient::Key(uint32_t keysym) {
  std::lock_guard lock(mutex_);
  const xcb_setup_t* setup = xcb_get_setup(connection_);
  const int count = setup->max_keycode - setup->min_keycode + 1;
  xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
      connection_, xcb_get_keyboard_mapping(connection_, setup->min_keycode, count), nullptr);
  if (mapping == nullptr) throw std::runtime_error("no keyboard mapping");
  const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping);
  const int per_code = mapping->keysyms_per_keycode;
  for (int i = 0; i < count * per_code; ++i) {
    if (keysyms[i] != keysym) continue;
    // The table is flat, per_code keysyms for each keycode: with min_keycode 8 and per_code 7,
    // entry 200 belongs to 8 + 200 / 7 = 36. The first match is used, and a keysym not in the
    // table sends nothing.
    const auto code = static_cast<uint8_t>(setup->min_keycode + i / per_code);
    Fake(XCB_KEY_PRESS, code);
    Fake(XCB_KEY_RELEASE, code);
    break;
  }
  std::free(mapping);
  xcb_flush(connection_);
}

void DesktopClient::Cover(int x, int y, int width, int height) {
  std::lock_guard lock(mutex_);
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
  // Only the latest window's id is kept, so each Cover needs its Uncover before the next.
  cover_ = xcb_generate_id(connection_);
  // Placed where it is asked, with no window manager's say: as a menu or another program would.
  const uint32_t values[] = {0x00FF00FF, 1};
  // The values follow the order of the mask's bits: background pixel, then override-redirect.
  xcb_create_window(connection_, XCB_COPY_FROM_PARENT, cover_, root_, static_cast<int16_t>(x),
                    static_cast<int16_t>(y), static_cast<uint16_t>(width),
                    static_cast<uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
  xcb_map_window(connection_, cover_);
  // Answered once the server has mapped and painted it.
  std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

void DesktopClient::Uncover() {
  std::lock_guard lock(mutex_);
  xcb_destroy_window(connection_, cover_);
  xcb_flush(connection_);
}

}  // namespace ui_test
