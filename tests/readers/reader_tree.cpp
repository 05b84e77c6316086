#include "tests/readers/reader_tree.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string_view>

#include "scan/run/run_scan.h"
#include "tests/support/recording_display.h"

namespace fs = std::filesystem;

namespace readers_test {
namespace {

// MPEG-1 layer III, 128 kbit/s, 44.1 kHz, no padding: every frame is 417 bytes long.
constexpr char kFrameHeader[] = {'\xFF', '\xFB', '\x90', '\x64'};
constexpr size_t kFrameSize = 417;

std::string AudioFrames(size_t frames, uint32_t seed) {
  std::string bytes;
  bytes.reserve(frames * kFrameSize);
  uint32_t state = seed;
  for (size_t f = 0; f < frames; ++f) {
    bytes.append(kFrameHeader, sizeof kFrameHeader);
    for (size_t i = sizeof kFrameHeader; i < kFrameSize; ++i) {
      state = state * 1664525u + 1013904223u;
      char c = static_cast<char>(state >> 24);
      // No 'T' in the audio: the only "TAG" a reader can find is the one the scan appends.
      bytes += c == 'T' ? 't' : c;
    }
  }
  return bytes;
}

void PutBigEndian(std::string& out, uint32_t value, int bits_per_byte) {
  const uint32_t mask = (1u << bits_per_byte) - 1;
  for (int shift = 3 * bits_per_byte; shift >= 0; shift -= bits_per_byte) {
    out += static_cast<char>((value >> shift) & mask);
  }
}

// An ID3v2.3 tag holding one title frame and some padding, as other taggers put before the audio.
std::string Id3v2Tag(std::string_view title) {
  std::string frame = "TIT2";
  PutBigEndian(frame, static_cast<uint32_t>(title.size() + 1), 8);
  frame.append(2, '\0');  // flags
  frame += '\0';          // ISO-8859-1
  frame += title;
  frame.append(64, '\0');  // padding
  std::string tag = "ID3";
  tag += '\x03';
  tag += '\0';                                                // revision
  tag += '\0';                                                // flags
  PutBigEndian(tag, static_cast<uint32_t>(frame.size()), 7);  // sync-safe
  return tag + frame;
}

}  // namespace

const std::vector<ReaderCase>& ReaderCases() {
  static const std::vector<ReaderCase> kCases = {
      {"plain ASCII", "Daft Punk/Discovery/One More Time.mp3", "One More Time", "Daft Punk",
       "Discovery"},
      {"Latin-1 accent in the artist", "Beyoncé/Dangerously in Love/Crazy in Love.mp3",
       "Crazy in Love", "Beyoncé", "Dangerously in Love"},
      {"Latin-1 umlauts", "Mötley Crüe/Dr. Feelgood/Kickstart My Heart.mp3", "Kickstart My Heart",
       "Mötley Crüe", "Dr. Feelgood"},
      {"Latin-1 cedilla in title and album",
       "Plastic Bertrand/Ça plane pour moi/Ça plane pour moi.mp3", "Ça plane pour moi",
       "Plastic Bertrand", "Ça plane pour moi"},
      // How macOS and some copy tools spell accents: a letter followed by a combining mark.
      {"accents as combining marks", "Beyonce\xCC\x81/B'Day/De\xCC\x81ja\xCC\x80 Vu.mp3", "Déjà Vu",
       "Beyoncé", "B'Day"},
      {"letters outside Latin-1 lose their accent",
       "Antonín Dvořák/Symfonie č. 9 „Z Nového světa“/Largo.mp3", "Largo", "Antonín Dvorák",
       "Symfonie c. 9 \"Z Nového sveta\""},
      {"script without Latin-1 form",
       "坂本龍一/戦場のメリークリスマス/Merry Christmas Mr. Lawrence.mp3",
       "Merry Christmas Mr. Lawrence", "????", "???????????"},
      // A name written by a Latin-1 system is not UTF-8: its bytes already are the tag text.
      {"name in Latin-1 bytes", "Caf\xE9 Tacvba/R\xE9/El Fin de la Noche.mp3", "El Fin de la Noche",
       "Café Tacvba", "Ré"},
      {"title of 30 characters", "Various/Lengths/Thirty Characters In This Name.mp3",
       "Thirty Characters In This Name", "Various", "Lengths"},
      {"title of 31 characters", "Various/Lengths/Thirty-one Characters, Not More.mp3",
       "Thirty-one Characters, Not Mor", "Various", "Lengths"},
      // 30 characters but 36 bytes of UTF-8: the cut counts the tag's bytes, not the name's.
      {"accented title of 30 characters", "Various/Lengths/Sérénade d'été à Châteauroux !.mp3",
       "Sérénade d'été à Châteauroux !", "Various", "Lengths"},
      {"long artist", "The Artist Formerly Known As A Very Long Name/Purple/Rain.mp3", "Rain",
       "The Artist Formerly Known As A", "Purple"},
      {"long accented album", "Various/Les années éléphantesques de l'été dernier/Track.mp3",
       "Track", "Various", "Les années éléphantesques de l"},
      {"ID3v2 tag at the start", "Air/Moon Safari/La femme d'argent.mp3", "La femme d'argent",
       "Air", "Moon Safari", true},
      {"one level below the start", "Singles/Around the World.mp3", "Around the World", "",
       "Singles"},
      {"in the start directory", "Loose Track.mp3", "Loose Track", "", ""},
  };
  return kCases;
}

std::vector<std::string> WriteReaderTree(const std::string& start) {
  std::vector<std::string> contents;
  uint32_t seed = 1;
  for (const ReaderCase& c : ReaderCases()) {
    std::string bytes = AudioFrames(4 + seed % 6, seed);
    if (c.id3v2_at_start) bytes = Id3v2Tag("Title from another tagger") + bytes;
    ++seed;
    fs::path file = fs::path(start) / c.path;
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + file.string());
    contents.push_back(std::move(bytes));
  }
  return contents;
}

void ScanTree(const std::string& start, const std::string& journal_path) {
  struct ComeBack {
    fs::path here = fs::current_path();
    ~ComeBack() {
      std::error_code ignored;
      fs::current_path(here, ignored);
    }
  } come_back;
  scan_test::RecordingDisplay display(start);
  scan::RunScan(display, journal_path);
  if (!display.warnings.empty()) throw std::runtime_error("scan warned: " + display.warnings[0]);
}

}  // namespace readers_test
