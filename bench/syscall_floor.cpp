/*
 * Walks a directory tree depth first, appends a tag to .mp3 files that lack one and writes a
 * journal row for each .mp3. RunSyscallFloor builds a Floor, calls Walk once and then Finish,
 * which has to come last because it writes out the journal's tail. Walk keeps the names of the
 * directories it is inside in names_, indexed by depth_, and Tag reads artist and album from
 * there.
 */
#include "bench/syscall_floor.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>

namespace bench {
namespace {

constexpr size_t kTagSize = 128;
// names_ has a slot for each depth up to this one. The limit also ends walks through links that
// lead back into a directory above them.
constexpr int kMaxDepth = 100;

[[noreturn]] void Fail(const char* what, std::string_view path) {
  throw std::system_error(errno, std::generic_category(),
                          std::string(what) + " " + std::string(path));
}

// The journal's 128-byte buffer, written out each time it fills.
class BufferedJournal {
 public:
  explicit BufferedJournal(const std::string& path)
      : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)) {
    if (fd_ < 0) Fail("create", path);
  }
  // Closes only: bytes still in the buffer are dropped, so a normal run has to go through Close.
  ~BufferedJournal() {
    if (fd_ >= 0) ::close(fd_);
  }
  BufferedJournal(const BufferedJournal&) = delete;
  BufferedJournal& operator=(const BufferedJournal&) = delete;

  void Write(std::string_view text) {
    while (!text.empty()) {
      // Never zero, since a full buffer is flushed before the loop comes round: with used_ at 120,
      // a 20-byte text goes in as 8 and then 12.
      size_t part = std::min(text.size(), buffer_.size() - used_);
      std::memcpy(buffer_.data() + used_, text.data(), part);
      used_ += part;
      text.remove_prefix(part);
      if (used_ == buffer_.size()) Flush();
    }
  }

  void Close() {
    Flush();
    if (::close(fd_) != 0) Fail("close", "journal");
    fd_ = -1;
  }

 private:
  void Flush() {
    // A short write counts as a failure; there is no loop to write the rest.
    if (used_ > 0 && ::write(fd_, buffer_.data(), used_) != static_cast<ssize_t>(used_)) {
      Fail("write", "journal");
    }
    used_ = 0;
  }

  int fd_;
  size_t used_ = 0;
  std::array<char, 128> buffer_;
};

// Latin-1 letters written in UTF-8 take their one byte; anything else becomes "?". Cut or filled
// with spaces to 30 bytes.
void PutTagText(char* field, std::string_view text) {
  size_t out = 0;
  for (size_t i = 0; i < text.size() && out < 30; ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      field[out++] = static_cast<char>(byte);
    } else if ((byte == 0xC2 || byte == 0xC3) && i + 1 < text.size()) {
      // é is C3 A9: the low two bits of the first byte give C0, the low six of the second give 29,
      // together E9.
      field[out++] = static_cast<char>(((byte & 0x03) << 6) | (text[++i] & 0x3F));
    } else if (byte >= 0xC0) {
      // Only the first byte of a longer letter gives "?". The bytes after it, 80 to BF, match no
      // branch, so 坂 becomes one "?", not three.
      field[out++] = '?';
    }
  }
  std::memset(field + out, ' ', 30 - out);
}

class Floor {
 public:
  explicit Floor(const std::string& journal_path) : journal_(journal_path) {
    journal_.Write("chemin/nom fichier/erreur/id nom/id artiste/id album\r\n");
  }

  void Walk(const std::string& dir) {
    if (::chdir(dir.c_str()) != 0) return;
    DIR* listing = ::opendir(dir.c_str());
    if (listing == nullptr) return;
    std::string child;
    while (const struct dirent* entry = ::readdir(listing)) {
      std::string_view name = entry->d_name;
      bool is_directory = entry->d_type == DT_DIR;
      if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
        struct stat st;
        is_directory =
            ::fstatat(::dirfd(listing), entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
      }
      if (is_directory) {
        if (name != "." && name != "..") {
          ++counts_.directories;
          if (depth_ < kMaxDepth) {
            // Set before the recursion, for Tag to read. Slot 0 stays empty, as the start
            // directory's name is not recorded.
            names_[++depth_] = name;
            child.assign(dir).append(name).append("/");
            Walk(child);
            --depth_;
          }
        }
      } else if (name.ends_with(".mp3")) {
        Tag(dir, name);
      }
    }
    ::closedir(listing);
  }

  FloorCounts Finish() {
    journal_.Close();
    return counts_;
  }

 private:
  void Tag(const std::string& dir, std::string_view name) {
    std::string_view title = name.substr(0, name.size() - 4);
    // For start/Artist/Album/x.mp3 depth_ is 2: the artist is names_[1] and the album names_[2].
    // At depth 1 only the album is known, at 0 neither.
    std::string_view artist = depth_ >= 2 ? std::string_view(names_[depth_ - 1]) : "";
    std::string_view album = depth_ >= 1 ? std::string_view(names_[depth_]) : "";
    journal_.Write(dir);
    journal_.Write("/");
    journal_.Write(name);
    journal_.Write("/");

    path_.assign(dir).append(name);
    int fd = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) Fail("open", path_);
    char marker[3];
    if (::lseek(fd, -static_cast<off_t>(kTagSize), SEEK_END) < 0 ||
        ::read(fd, marker, sizeof marker) != sizeof marker) {
      Fail("read", path_);
    }
    ::close(fd);

    if (std::memcmp(marker, "TAG", 3) == 0) {
      journal_.Write("deja id/");
    } else {
      char tag[kTagSize];
      std::memset(tag, ' ', sizeof tag);
      std::memcpy(tag, "TAG", 3);
      PutTagText(tag + 3, title);
      PutTagText(tag + 33, artist);
      PutTagText(tag + 63, album);
      tag[127] = '\xFF';
      // O_APPEND puts the tag after the last byte without another seek.
      fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      if (fd < 0) Fail("open for appending", path_);
      if (::write(fd, tag, sizeof tag) != sizeof tag) Fail("append", path_);
      if (::close(fd) != 0) Fail("close", path_);
      ++counts_.tagged;
      journal_.Write("/");
    }
    ++counts_.mp3_files;
    journal_.Write(title);
    journal_.Write("/");
    journal_.Write(artist);
    journal_.Write("/");
    journal_.Write(album);
    journal_.Write("\r\n");
  }

  BufferedJournal journal_;
  FloorCounts counts_;
  int depth_ = 0;
  std::array<std::string, kMaxDepth + 1> names_;
  std::string path_;
};

}  // namespace

FloorCounts RunSyscallFloor(const std::string& start_dir, const std::string& journal_path) {
  Floor floor(journal_path);
  floor.Walk(start_dir + "/");
  return floor.Finish();
}

}  // namespace bench
