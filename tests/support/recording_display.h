#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "scan/run/run_scan.h"
#include "scan/run/status_display.h"

namespace scan_test {

/// A status display that remembers everything the scan told it.
class RecordingDisplay : public scan::StatusDisplay {
 public:
  explicit RecordingDisplay(std::string directory) : directory_(std::move(directory)) {}

  void SetText(scan::Control label, std::string_view text) override {
    texts[Index(label)] = std::string(text);
    // Said only when the disk is slow at the run's end: kept apart, so that two runs tell the same
    // things in order however fast the disk was.
    if (label == scan::Control::kLabel1 && text == scan::kWritingOutText) {
      ++writing_out_shown;
      return;
    }
    events.push_back("text " + Name(label) + "=" + std::string(text));
  }
  void SetVisible(scan::Control control, bool visible) override {
    this->visible[Index(control)] = visible;
    events.push_back((visible ? "show " : "hide ") + Name(control));
  }
  void RepaintNow() override {
    ++repaints;
    events.push_back("repaint");
    if (on_repaint) on_repaint();
  }
  // As often as the disk makes the end wait: counted, not told among the events, so that two runs
  // tell the same things in order.
  void WaitingForDisk() override { ++waits; }
  std::string CurrentDirectory() const override { return directory_; }
  void ShowWarning(std::string_view text) override { warnings.emplace_back(text); }

  const std::string& Text(scan::Control label) const { return texts[Index(label)]; }
  bool Visible(scan::Control control) const { return visible[Index(control)]; }

  static size_t Index(scan::Control c) { return static_cast<size_t>(c); }
  static std::string Name(scan::Control c) {
    static constexpr std::array<std::string_view, 9> kNames = {
        "Label1", "Label2", "Label3",         "Label4", "Label5",
        "Label6", "Label7", "DriveComboBox1", "Button1"};
    return std::string(kNames[Index(c)]);
  }

  std::array<std::string, 9> texts;
  // Idle window: only the drive selector and the button are shown.
  std::array<bool, 9> visible = {false, false, false, false, false, false, false, true, true};
  std::vector<std::string> events;
  std::vector<std::string> warnings;
  int repaints = 0;
  int waits = 0;
  int writing_out_shown = 0;
  std::function<void()> on_repaint;

 private:
  std::string directory_;
};

}  // namespace scan_test
