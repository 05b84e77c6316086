#include "tests/property/random_tree.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <random>
#include <set>
#include <stdexcept>
#include <string_view>

namespace property_test {
namespace {

constexpr size_t kTagSize = 128;
// Deeper than the walk keeps names for: counted, never entered.
constexpr int kMaxDepth = 100;

class Random {
 public:
  explicit Random(uint64_t seed) : engine_(seed) {}
  // mt19937_64's sequence is fixed by the standard, so a seed names the same world everywhere.
  size_t Below(size_t n) { return static_cast<size_t>(engine_() % n); }
  bool Percent(size_t p) { return Below(100) < p; }
  template <size_t N>
  std::string_view Pick(const std::array<std::string_view, N>& items) {
    return items[Below(N)];
  }
  char Byte() { return static_cast<char>(engine_() & 0xFF); }

 private:
  std::mt19937_64 engine_;
};

// Pieces names are made of. Invalid UTF-8 on its own or next to valid sequences makes the whole
// name single-byte text for the tag.
constexpr std::array<std::string_view, 14> kAccented = {
    "\xC3\xA9",          // é
    "\xC3\xBC",          // ü
    "\xC3\x87",          // Ç
    "\xC3\xB8",          // ø
    "\xC3\x9F",          // ß
    "e\xCC\x81",         // e and a combining acute
    "\xC5\x99",          // ř
    "\xC5\x82",          // ł
    "\xC5\x93",          // œ
    "\xE2\x80\x94",      // em dash
    "\xE2\x80\x99",      // right single quote
    "\xE6\x9D\xB1",      // 東
    "\xF0\x9F\x8E\xB5",  // musical note, outside the BMP
    "\xD0\x96",          // Ж
};
constexpr std::array<std::string_view, 5> kInvalid = {"\xE9", "\xFF", "\x80", "\xC3",
                                                      "\xED\xA0\x80"};

std::string RandomName(Random& random, size_t max_bytes) {
  std::string name;
  if (random.Percent(15)) name = random.Percent(70) ? "." : "..";
  size_t pieces = 1 + random.Below(12);
  for (size_t i = 0; i < pieces; ++i) {
    size_t kind = random.Below(100);
    std::string piece;
    if (kind < 60) {
      piece = static_cast<char>((random.Percent(50) ? 'a' : 'A') + random.Below(26));
    } else if (kind < 70) {
      piece = random.Percent(80) ? " " : (random.Percent(50) ? "-" : "'");
    } else if (kind < 75) {
      piece = static_cast<char>('0' + random.Below(10));
    } else if (kind < 93) {
      piece = random.Pick(kAccented);
    } else {
      piece = random.Pick(kInvalid);
    }
    if (name.size() + piece.size() > max_bytes) break;
    name += piece;
  }
  if (name.empty() || name == "." || name == "..") name += 'x';
  return name;
}

std::string UniqueName(Random& random, std::set<std::string>& taken, std::string_view suffix) {
  for (;;) {
    std::string name = RandomName(random, 40);
    name += suffix;
    if (taken.insert(name).second) return name;
  }
}

std::string FileBytes(Random& random) {
  size_t size = kTagSize + (random.Percent(10) ? 0 : random.Below(3000));
  std::string bytes(size, '\0');
  for (char& b : bytes) b = random.Byte();
  // Some already tagged, some with the marker in the wrong case; random bytes decide the rest.
  static constexpr std::array<std::string_view, 5> kMarkers = {"TAG", "TAG", "TAG", "tag", "TaG"};
  if (random.Percent(35)) bytes.replace(size - kTagSize, 3, random.Pick(kMarkers));
  return bytes;
}

struct Budget {
  int dirs;
  int files;
};

void Grow(World& world, Random& random, int dir, int depth, int max_depth, Budget& budget) {
  std::set<std::string> taken;
  std::vector<int> children;
  size_t entries = random.Below(6);
  for (size_t i = 0; i < entries; ++i) {
    Entry entry;
    if (depth < max_depth && budget.dirs > 0 && random.Percent(40)) {
      --budget.dirs;
      // Now and then a directory named like an MP3 file: walked, never tagged.
      entry = {Entry::Kind::kDirectory, UniqueName(random, taken, random.Percent(10) ? ".mp3" : ""),
               static_cast<int>(world.dirs.size())};
      world.dirs.push_back({world.dirs[dir].path + "/" + entry.name, {}});
      children.push_back(entry.target);
    } else if (budget.files > 0) {
      --budget.files;
      static constexpr std::array<std::string_view, 8> kOther = {
          ".MP3", ".Mp3", ".txt", "", "mp3", ".mp3.bak", ".mp", ".jpg"};
      std::string name;
      if (random.Percent(75)) {
        // ".mp3" alone is an MP3 file with an empty title.
        name = random.Percent(4) && taken.insert(".mp3").second ? ".mp3"
                                                                : UniqueName(random, taken, ".mp3");
      } else {
        name = UniqueName(random, taken, random.Pick(kOther));
      }
      entry = {Entry::Kind::kFile, name, static_cast<int>(world.files.size())};
      world.files.push_back({world.dirs[dir].path + "/" + name, FileBytes(random)});
    } else {
      break;
    }
    world.dirs[dir].entries.push_back(std::move(entry));
  }
  for (int child : children) Grow(world, random, child, depth + 1, max_depth, budget);
}

// A name not yet used in dir.
std::string FreeName(Random& random, const Directory& dir, std::string_view suffix) {
  std::set<std::string> taken;
  for (const Entry& e : dir.entries) taken.insert(e.name);
  return UniqueName(random, taken, suffix);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
}

// A directory's entries in the order the file system lists them: which of two links to one
// directory is met first decides the path its files are reached by.
std::vector<const Entry*> InListingOrder(const Directory& dir) {
  std::vector<std::string> order;
  if (DIR* listing = ::opendir(dir.path.c_str())) {
    while (const struct dirent* found = ::readdir(listing)) order.emplace_back(found->d_name);
    ::closedir(listing);
  }
  std::vector<const Entry*> entries;
  for (const Entry& e : dir.entries) entries.push_back(&e);
  auto rank = [&](const Entry* e) { return std::find(order.begin(), order.end(), e->name); };
  std::stable_sort(entries.begin(), entries.end(),
                   [&](const Entry* a, const Entry* b) { return rank(a) < rank(b); });
  return entries;
}

struct PlanWalker {
  const World& world;
  ExpectedWalk result;
  std::array<std::string, kMaxDepth + 1> names;  // by level, as the walk keeps them
  std::set<int> entered;

  void Walk(int dir, const std::string& path, int depth) {
    for (const Entry* e : InListingOrder(world.dirs[dir])) {
      switch (e->kind) {
        case Entry::Kind::kDirectory:
        case Entry::Kind::kDirectoryLink:
          ++result.dir_count;
          if (depth < kMaxDepth && entered.insert(e->target).second) {
            names[depth + 1] = e->name;
            Walk(e->target, path + e->name + "/", depth + 1);
          }
          break;
        case Entry::Kind::kFile:
        case Entry::Kind::kFileLink:
          if (e->name.ends_with(".mp3")) {
            result.meetings.push_back(
                {e->target, path, e->name, e->name.substr(0, e->name.size() - 4),
                 depth >= 2 ? names[depth - 1] : "", depth >= 1 ? names[depth] : "",
                 e->kind == Entry::Kind::kFileLink});
          }
          break;
      }
    }
  }
};

}  // namespace

World GenerateWorld(uint64_t seed, const std::string& top) {
  Random random(seed);
  World world;
  world.dirs.push_back({top, {}});
  std::set<std::string> top_names = {"journal-1.txt", "journal-2.txt"};
  for (int i = 0; i < 2; ++i) {
    std::string name = UniqueName(random, top_names, "");
    world.dirs[World::kTop].entries.push_back(
        {Entry::Kind::kDirectory, name, static_cast<int>(world.dirs.size())});
    world.dirs.push_back({top + "/" + name, {}});
  }

  Budget budget{12, 30};
  Grow(world, random, World::kStart, 0, 1 + static_cast<int>(random.Below(6)), budget);
  budget.dirs = std::min(budget.dirs, 3);
  Grow(world, random, World::kBeside, 0, 2, budget);

  // Links into the start's tree or beside it, to any directory: loops back to the start or to
  // an ancestor, links across to a sibling or out of the tree; and a few links to files.
  size_t links = random.Below(5);
  for (size_t i = 0; i < links; ++i) {
    int dir = World::kStart + static_cast<int>(random.Below(world.dirs.size() - World::kStart));
    Directory& holder = world.dirs[dir];
    if (random.Percent(80)) {
      int target = static_cast<int>(random.Below(world.dirs.size()));
      holder.entries.push_back({Entry::Kind::kDirectoryLink, FreeName(random, holder, ""), target});
    } else if (!world.files.empty()) {
      int target = static_cast<int>(random.Below(world.files.size()));
      holder.entries.push_back({Entry::Kind::kFileLink, FreeName(random, holder, ".mp3"), target});
    }
  }
  return world;
}

void Materialize(const World& world) {
  for (const Directory& dir : world.dirs) {
    for (const Entry& e : dir.entries) {
      std::string path = dir.path + "/" + e.name;
      bool ok = true;
      switch (e.kind) {
        case Entry::Kind::kDirectory:
          ok = ::mkdir(path.c_str(), 0755) == 0;
          break;
        case Entry::Kind::kDirectoryLink:
          ok = ::symlink(world.dirs[e.target].path.c_str(), path.c_str()) == 0;
          break;
        case Entry::Kind::kFile:
          WriteFile(path, world.files[e.target].bytes);
          break;
        case Entry::Kind::kFileLink:
          ok = ::symlink(world.files[e.target].path.c_str(), path.c_str()) == 0;
          break;
      }
      if (!ok) throw std::runtime_error("cannot create " + path);
    }
  }
}

ExpectedWalk WalkPlan(const World& world) {
  PlanWalker walker{world, {}, {}, {World::kTop, World::kStart}};
  walker.Walk(World::kStart, world.dirs[World::kStart].path + "/", 0);
  return std::move(walker.result);
}

}  // namespace property_test
