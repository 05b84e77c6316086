/*
 * Holds one pending I/O code per thread, 0 meaning none: operations record a failure without
 * throwing, and CheckIo later raises it as EInOutError.
 */
#include "scan/system/io_status.h"

#include <cerrno>

#include "scan/system/in_out_error.h"

namespace scan {
namespace {

thread_local int pending_code = 0;

struct ErrnoCode {
  int err;
  int code;
};

// The codes a Windows system gives for the same failures, so the user sees the same texts.
constexpr ErrnoCode kErrnoCodes[] = {
    {ENOENT, 2},       {ENOTDIR, 3},  {EMFILE, 4},   {ENFILE, 4},  {EACCES, 5},
    {EPERM, 5},        {EISDIR, 5},   {EROFS, 19},   {EBUSY, 32},  {ETXTBSY, 32},
    {EWOULDBLOCK, 32}, {ENOSPC, 112}, {EDQUOT, 112}, {EFBIG, 112}, {ENAMETOOLONG, 206},
    {ELOOP, 1921},     {EIO, 1117},
};

constexpr int kGenericFailure = 31;

}  // namespace

// A later failure replaces one not yet taken.
void SetIoFailure(int code) { pending_code = code; }

int TakeIoStatus() {
  int code = pending_code;
  pending_code = 0;
  return code;
}

bool IoStatusPending() { return pending_code != 0; }

int IoCodeFromErrno(int err) {
  for (const ErrnoCode& entry : kErrnoCodes) {
    if (entry.err == err) return entry.code;
  }
  // An errno outside the table still gives a nonzero code, so the failure stays pending.
  return kGenericFailure;
}

void SetIoFailureFromErrno(int err) { SetIoFailure(IoCodeFromErrno(err)); }

// Taking the code clears it before the throw, so a caller that catches the error starts with
// nothing pending.
void CheckIo() {
  if (int code = TakeIoStatus(); code != 0) throw EInOutError(code);
}

}  // namespace scan
