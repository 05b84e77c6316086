#pragma once

// The window's design, written once for the Qt window and the Win32 window: what it says, where
// its controls lie at 96 pixels per inch and how other resolutions scale them, its font, and the
// application title's rule. Its texts are marked for the catalogues; each window shows them
// through scan::Tr.

#include <array>
#include <string>
#include <string_view>

#include "scan/texts/messages.h"

namespace ui {

inline constexpr std::string_view kFormName = "Form1";
inline constexpr std::string_view kFormCaption = "Morvane";
inline constexpr std::string_view kButton1Caption = scan::TrNoop("Lancer");
inline constexpr std::string_view kWarningCaption = scan::TrNoop("Avertissement");
/// What the default error report says of an exception that is no std::exception.
inline constexpr std::string_view kUnknownException = scan::TrNoop("Exception inconnue");

/// The default error report's text for the exception being handled. Called from a catch block.
std::string CurrentExceptionReportText();

/// The window's place and outer size at 96 pixels per inch; other resolutions scale the size.
inline constexpr double kDesignDpi = 96.0;
inline constexpr int kFormLeft = 73;
inline constexpr int kFormTop = 189;
inline constexpr int kFormOuterWidth = 292;
inline constexpr int kFormOuterHeight = 220;

/// The window's font where the system has it, in points.
inline constexpr std::string_view kFontName = "MS Sans Serif";
inline constexpr int kFontPoints = 8;

struct ControlPlace {
  std::string_view name;
  int left, top, width, height;  // at 96 pixels per inch
};

/// The seven labels, in their creation order: hidden at start, captioned with their own name, and
/// growing to the right with their text.
inline constexpr std::array<ControlPlace, 7> kLabels = {{
    {"Label1", 8, 40, 32, 13},
    {"Label2", 8, 56, 32, 13},
    {"Label3", 8, 72, 32, 13},
    {"Label4", 128, 56, 32, 13},
    {"Label5", 128, 72, 32, 13},
    {"Label6", 192, 40, 32, 13},
    {"Label7", 192, 72, 32, 13},
}};
/// Created after the labels, in this order, which is also the tab order.
inline constexpr ControlPlace kDriveComboBox1 = {"DriveComboBox1", 8, 64, 145, 19};
inline constexpr ControlPlace kButton1 = {"Button1", 184, 64, 75, 25};
inline constexpr ControlPlace kDirectoryListBox1 = {"DirectoryListBox1", 8, 88, 145, 97};
/// What a screen reader calls the two controls that show no text of their own, worded as the
/// labels that take their place during a run.
inline constexpr std::string_view kDriveComboBox1Accessible = scan::TrNoop("lecteur");
inline constexpr std::string_view kDirectoryListBox1Accessible = scan::TrNoop("repertoire");
/// The directory list's item height at 96 pixels per inch.
inline constexpr int kDirectoryItemHeight = 16;

/// The application title's rule, up to lower-casing: the executable's file name (each system
/// takes it from the path by its own rule) cut before its first "."; split into its first
/// character (UTF-8) and the rest, which the caller lower-cases with its own system's rule.
struct TitleParts {
  std::string first;
  std::string rest;
};
TitleParts ApplicationTitleParts(std::string_view file_name);

}  // namespace ui
