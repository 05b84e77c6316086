/*
 * Checks the pending input/output code: SetIoFailure stores one, TakeIoStatus returns it and
 * resets it to 0, and CheckIo throws it as an EInOutError. The code belongs to the thread, so the
 * tests that use it first take whatever an earlier one left.
 */
#include "scan/system/io_status.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

#include "scan/system/in_out_error.h"

namespace scan {
namespace {

TEST(IoStatusTest, FailureReplacesSuccessLeavesTakeResets) {
  TakeIoStatus();
  SetIoFailure(5);
  SetIoFailure(32);  // a later failure wins
  EXPECT_EQ(TakeIoStatus(), 32);
  EXPECT_EQ(TakeIoStatus(), 0);
}

TEST(IoStatusTest, CheckRaisesThePendingCodeAndClearsIt) {
  TakeIoStatus();
  EXPECT_NO_THROW(CheckIo());
  SetIoFailure(131);
  try {
    CheckIo();
    FAIL() << "no EInOutError";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.code(), 131);
  }
  // CheckIo clears the code although it throws, so the same failure is not raised twice.
  EXPECT_EQ(TakeIoStatus(), 0);
}

TEST(IoStatusTest, SystemErrorsMapToTheCodesUsersKnow) {
  struct Case {
    int err;
    int code;
  } cases[] = {
      {ENOENT, 2},       {ENOTDIR, 3},  {EMFILE, 4},   {ENFILE, 4},  {EACCES, 5},
      {EPERM, 5},        {EISDIR, 5},   {EROFS, 19},   {EBUSY, 32},  {ETXTBSY, 32},
      {EWOULDBLOCK, 32}, {ENOSPC, 112}, {EFBIG, 112},  {ENAMETOOLONG, 206}, {ELOOP, 1921},
      {EIO, 1117},       {EINVAL, 31},  {EXDEV, 31},   {ESPIPE, 31},
#ifdef EDQUOT  // mingw-w64's errno.h has none: only the scan has a stand-in for it there
      {EDQUOT, 112},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    EXPECT_EQ(IoCodeFromErrno(c.err), c.code);
  }
}

TEST(IoStatusTest, EachThreadHasItsOwnPendingCode) {
  TakeIoStatus();
  SetIoFailure(2);
  int seen_elsewhere = -1;
  // join() makes the new thread's write visible before the check; the -1 it starts from shows that
  // the 0 came from TakeIoStatus.
  std::thread([&] { seen_elsewhere = TakeIoStatus(); }).join();
  EXPECT_EQ(seen_elsewhere, 0);
  EXPECT_EQ(TakeIoStatus(), 2);
}

}  // namespace
}  // namespace scan
