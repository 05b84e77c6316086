#pragma once

// What the tests can do to a tree and to processes only on POSIX systems.

#include <functional>
#include <string>

#include "tests/support/temp_tree.h"

namespace scan_test {

/// Puts a link to target at relative, creating the folders above it.
void Symlink(const TempTree& tree, const std::string& target, const std::string& relative);

/// Opens path and takes the lock a run takes on a file, as another program holding it would; the
/// descriptor, or -1 when either fails. Closing it releases the lock.
int HoldLock(const std::string& path);

/// Hands the whole tree to an unprivileged user, so a child can run there without root.
void GiveTo(const TempTree& tree, unsigned uid, unsigned gid);

inline constexpr unsigned kNobody = 65534;

/// Runs body in a child process, as the unprivileged user kNobody when we are root, so that
/// permissions hold. Returns the child's result (0..255), or -1 if it died.
int RunInUnprivilegedChild(const std::function<int()>& body);

/// In a child process: writes past bytes fail like a full disk (and no longer end the process).
/// The limit can be lifted again.
void LimitFileSize(unsigned long bytes);

/// Runs body in a child process as the same user; its result (0..255), or -1 if it died.
int RunInChild(const std::function<int()>& body);

/// Runs body in a child process, unprivileged as above if asked; the child's raw wait status.
int ChildWaitStatus(const std::function<int()>& body, bool unprivileged = false);

}  // namespace scan_test
