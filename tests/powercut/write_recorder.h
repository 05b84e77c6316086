#pragma once

// Records what a run writes and syncs below one folder, and builds the states a power cut at any
// point could leave there. A file keeps what was synced, then any number of its later changes in
// their order (files are written back in no order among them); in the torn model the first change
// it lost may have reached the disk in part: its new size with zeros where its bytes were not
// yet written, or some of its first bytes.

#include <cstddef>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace power_cut {

/// A file's bytes, or none where no file is.
using Contents = std::optional<std::string>;
/// Every file below the folder, by path.
using Tree = std::map<std::string, Contents>;

/// Starts recording the changes below root; what is there now is the state a cut before any of
/// them leaves.
void Record(const std::string& root);
/// Stops recording; returns how many changes and syncs were recorded.
size_t Stop();

/// For a run in a child process, which may end without coming back (a signal, exit): from now on
/// each change and sync recorded is also written to fd as it happens.
void StreamTo(int fd);
/// In the parent, once the child has ended: takes what it streamed to the file at path as the
/// recorded changes and syncs; returns how many there are.
size_t LoadStream(const std::string& path);

enum class Model {
  kWholeWrites,  // each change reaches the disk whole or not at all
  kTornLastWrite,
};

/// A state a cut after the first `point` recorded events can leave, drawn with random.
Tree StateAt(size_t point, Model model, std::mt19937& random);

/// The files below root as they are.
Tree Read(const std::string& root);
/// Makes the files below root what tree says: written, or removed.
void Write(const std::string& root, const Tree& tree);

}  // namespace power_cut
