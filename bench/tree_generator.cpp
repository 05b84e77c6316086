/*
 * Builds reproducible music collections on disk, and copies or deletes them. GenerateTree runs
 * once over the track numbers, derives artist, album and title from each number, makes a directory
 * when the first track in it comes up, and writes the bytes made by TrackBytes, Id3v2Tag and
 * CoverBytes through WriteFile. Choices that look random come from SplitMix applied to the track
 * number, so no random state is carried from one track to the next. A failed mkdir, create or
 * write ends the run with std::system_error.
 */
#include "bench/tree_generator.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <vector>

namespace bench {
namespace {

// These two size kTitles and kAlbums, so changing one means changing its list as well.
constexpr int kTracksPerAlbum = 20;
constexpr int kAlbumsPerArtist = 10;
constexpr int64_t kMinSize = 8 * 1024;
constexpr int64_t kMaxSize = 32 * 1024;

// A collection as people file it: accents, spaces, apostrophes, a few scripts that Latin-1 lacks.
constexpr std::array<std::string_view, 25> kArtists = {
    "Beyoncé",
    "Mötley Crüe",
    "Sigur Rós",
    "Björk",
    "Édith Piaf",
    "Françoise Hardy",
    "Plastic Bertrand",
    "Les Négresses Vertes",
    "Céline Dion",
    "Ángela Carrasco",
    "Jürgen Drews",
    "Ólafur Arnalds",
    "Noir Désir",
    "Mylène Farmer",
    "Maître Gims",
    "Serge Gainsbourg",
    "Jacques Brel",
    "Télépopmusik",
    "Ørjan Nilsen",
    "Zaz",
    "Дельфин",
    "坂本龍一",
    "Sœur Sourire",
    "Rubén Blades",
    "The Jon Spencer Blues Explosion and Friends",
};

constexpr std::array<std::string_view, kAlbumsPerArtist> kAlbums = {
    "Premier été",      "Ça plane pour moi", "Chansons à boire", "Live à l'Olympia",
    "Nuit blanche",     "Rêves d'hiver",     "Über alles",       "Greatest Hits Vol. 2",
    "L'œuvre complète", "Niña bonita",
};

// The playlist GenerateTree writes names the first of these as "01 - Intro.mp3"; change the two
// together.
constexpr std::array<std::string_view, kTracksPerAlbum> kTitles = {
    "Intro",
    "La vie en rose",
    "Ne me quitte pas",
    "Déjà vu",
    "Comme d'habitude",
    "Une très longue chanson qui ne finit jamais",
    "Naïve mélodie",
    "Café crème",
    "Señorita",
    "Straße nach Köln",
    "Façade",
    "Crème brûlée",
    "Ça ira",
    "Été 85",
    "Noël à Paris",
    "Fête foraine",
    "Rondo à la turque",
    "Ballade pour Adeline (version longue remasterisée)",
    "Œil pour œil",
    "Fin",
};

// Deterministic bytes from an index: the tree depends only on the count asked for.
uint64_t SplitMix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

[[noreturn]] void Fail(const std::string& what, const std::string& path) {
  throw std::system_error(errno, std::generic_category(), what + " " + path);
}

void MakeDir(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) != 0) Fail("mkdir", path);
}

void WriteFile(const std::string& path, const std::vector<char>& bytes) {
  // O_EXCL makes an existing path an error, so two files that came to the same name would stop the
  // run rather than overwrite each other.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) Fail("create", path);
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      Fail("write", path);
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) Fail("close", path);
}

void PutField(std::vector<char>& bytes, size_t offset, std::string_view text) {
  std::fill_n(bytes.begin() + offset, 30, ' ');
  std::copy_n(text.begin(), std::min<size_t>(text.size(), 30), bytes.begin() + offset);
}

// MPEG-1 Layer III frames, 128 kbit/s at 44.1 kHz, so that tag tools that look at the audio
// find what they expect. An already tagged track ends in an ASCII ID3v1 tag; for the others the
// byte where a tag would start is made not to read "TAG".
std::vector<char> TrackBytes(int64_t index, bool tagged) {
  // Odd inputs here, even ones for the tagged draw in GenerateTree, so a track's size and its
  // tagged state come from different draws.
  uint64_t random = SplitMix(static_cast<uint64_t>(index) * 2 + 1);
  // The remainder runs from 0 to 24576, which gives 8192 to 32768 bytes, both ends included, so
  // the 128 bytes of a tag always fit.
  size_t size = static_cast<size_t>(kMinSize + random % (kMaxSize - kMinSize + 1));
  std::vector<char> bytes(size);
  // 144 * 128000 / 44100 is 417.96, cut to 417: the length of a frame without padding. The last
  // frame ends wherever size does.
  constexpr size_t kFrameSize = 417;
  uint64_t state = random;
  for (size_t i = 0; i < size; ++i) {
    size_t in_frame = i % kFrameSize;
    if (in_frame < 4) {
      static constexpr char kHeader[4] = {'\xFF', '\xFB', '\x90', '\x64'};
      bytes[i] = kHeader[in_frame];
    } else {
      // One state serves the bytes up to the next multiple of 8. The fresh draw at in_frame 4
      // makes up for a multiple that fell inside the header, where this branch does not run.
      if (i % 8 == 0 || in_frame == 4) state = SplitMix(state);
      bytes[i] = static_cast<char>(state >> (8 * (i % 8)));
    }
  }
  size_t tag = size - 128;
  if (tagged) {
    // Written over the last 128 bytes of audio, not after them, so tagging leaves the size as
    // drawn.
    std::copy_n("TAG", 3, bytes.begin() + tag);
    char title[40];
    std::snprintf(title, sizeof title, "Tagged before %lld", static_cast<long long>(index));
    PutField(bytes, tag + 3, title);
    PutField(bytes, tag + 33, "Someone Else");
    PutField(bytes, tag + 63, "Another Album");
    std::copy_n("1999", 4, bytes.begin() + tag + 93);
    PutField(bytes, tag + 97, "");
    bytes[tag + 127] = 12;
  } else if (bytes[tag] == 'T') {
    bytes[tag] = 't';
  }
  return bytes;
}

std::vector<char> TextBytes(std::string_view text) { return {text.begin(), text.end()}; }

// An ID3v2.3 tag as rippers write it before the audio: title, artist and album frames, then
// padding, which players leave for edits in place.
std::vector<char> Id3v2Tag(int64_t index) {
  std::vector<char> frames;
  auto frame = [&](std::string_view id, const std::string& text) {
    const size_t size = text.size() + 1;  // with the encoding byte, ISO-8859-1
    frames.insert(frames.end(), id.begin(), id.end());
    // Plain big-endian in version 2.3, unlike the size in the tag header below: "Track 7" has 7
    // letters and gives 00 00 00 08.
    for (int shift : {24, 16, 8, 0}) frames.push_back(static_cast<char>(size >> shift));
    // Two flag bytes and then the encoding byte; only the last is counted in size.
    frames.insert(frames.end(), {'\0', '\0', '\0'});
    frames.insert(frames.end(), text.begin(), text.end());
  };
  frame("TIT2", "Track " + std::to_string(index));
  frame("TPE1", "Ripped Artist");
  frame("TALB", "Ripped Album");
  frames.resize(frames.size() + 2048, '\0');
  // For index 0 the frames take 18 + 24 + 23 = 65 bytes, with the padding 2113, written below as
  // 00 00 10 41 (16 * 128 + 65). The ten bytes of this header are not counted.
  std::vector<char> tag = {'I', 'D', '3', '\3', '\0', '\0'};
  // The size is syncsafe: seven bits a byte.
  for (int shift : {21, 14, 7, 0}) tag.push_back(static_cast<char>((frames.size() >> shift) & 0x7F));
  tag.insert(tag.end(), frames.begin(), frames.end());
  return tag;
}

std::vector<char> CoverBytes(size_t size) {
  std::vector<char> cover(size, '\0');
  std::copy_n("\xFF\xD8\xFF\xE0", 4, cover.begin());
  return cover;
}

}  // namespace

TreeStats GenerateTree(const std::string& root, int64_t mp3_files, TreeShape shape) {
  const bool users = shape == TreeShape::kAsUsersHaveThem;
  TreeStats stats;
  MakeDir(root);
  constexpr int64_t kPerArtist = int64_t{kTracksPerAlbum} * kAlbumsPerArtist;
  for (int64_t i = 0; i < mp3_files; ++i) {
    // Number 243 gives artist 1, album 2 and track 3: "Mötley Crüe 2/Chansons à boire/04 - Déjà
    // vu.mp3".
    int64_t artist = i / kPerArtist;
    int album = static_cast<int>((i / kTracksPerAlbum) % kAlbumsPerArtist);
    int track = static_cast<int>(i % kTracksPerAlbum);
    // The number keeps directories distinct once the 25 names repeat: artist 25 becomes "Beyoncé
    // 26" beside "Beyoncé 1".
    std::string artist_dir = root + "/" + std::string(kArtists[artist % kArtists.size()]) + " " +
                             std::to_string(artist + 1);
    std::string album_dir = artist_dir + "/" + std::string(kAlbums[album]);
    if (i % kPerArtist == 0) {
      MakeDir(artist_dir);
      ++stats.directories;
      // A few files that are not tracks, in every tenth artist.
      if (artist % 10 == 0) {
        std::vector<char> notes = TextBytes("Discographie complète, notes de pochette.\n");
        WriteFile(artist_dir + "/notes.txt", notes);
        stats.bytes += static_cast<int64_t>(notes.size());
        ++stats.other_files;
      }
    }
    // 200 is a multiple of 20, so a new artist's directory is made above before its first album
    // needs it.
    if (i % kTracksPerAlbum == 0) {
      MakeDir(album_dir);
      ++stats.directories;
      if (users) {
        for (const char* name : {"/cover.jpg", "/folder.jpg"}) {
          std::vector<char> cover = CoverBytes(48 * 1024);
          WriteFile(album_dir + name, cover);
          stats.bytes += static_cast<int64_t>(cover.size());
          ++stats.other_files;
        }
        // -1 - i is negative, so no bonus track shares an index, and with it a seed, with a
        // numbered track.
        std::vector<char> bonus = TrackBytes(-1 - i, false);
        WriteFile(album_dir + "/Bonus Track.MP3", bonus);
        stats.bytes += static_cast<int64_t>(bonus.size());
        ++stats.other_files;
      } else if (artist % 10 == 0 && album == 0) {
        std::vector<char> cover = CoverBytes(4096);
        WriteFile(album_dir + "/cover.jpg", cover);
        std::vector<char> playlist = TextBytes("#EXTM3U\n01 - Intro.mp3\n");
        WriteFile(album_dir + "/playlist.m3u", playlist);
        stats.bytes += static_cast<int64_t>(cover.size() + playlist.size());
        stats.other_files += 2;
      }
    }
    bool tagged = SplitMix(static_cast<uint64_t>(i) * 2) % (users ? 3 : 10) == 0;
    char number[8];
    std::snprintf(number, sizeof number, "%02d - ", track + 1);
    std::string path = album_dir + "/" + number + std::string(kTitles[track]) + ".mp3";
    std::vector<char> bytes = TrackBytes(i, tagged);
    if (users) {
      std::vector<char> header = Id3v2Tag(i);
      // In front of the audio, so that an ID3v1 tag stays in the last 128 bytes.
      bytes.insert(bytes.begin(), header.begin(), header.end());
    }
    WriteFile(path, bytes);
    ++stats.mp3_files;
    stats.tagged_files += tagged ? 1 : 0;
    stats.bytes += static_cast<int64_t>(bytes.size());
  }
  return stats;
}

void CopyTree(const std::string& from, const std::string& to) {
  std::filesystem::copy(from, to, std::filesystem::copy_options::recursive);
}

void RemoveTree(const std::string& root) { std::filesystem::remove_all(root); }

ScopedTempDir::~ScopedTempDir() {
  // Not thrown from a destructor: whatever cannot be removed stays in the temporary directory.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string MakeTempDir(const std::string& base, const std::string& prefix) {
  std::string pattern = base + "/" + prefix + "XXXXXX";
  // mkdtemp replaces the six X in place, so it needs a writable, zero-terminated copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) Fail("mkdtemp", pattern);
  return buffer.data();
}

}  // namespace bench
