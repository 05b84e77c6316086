#pragma once

namespace scan {

// The file layer's own codes, beside the system's.
inline constexpr int kReadBeyondEnd = 100;
inline constexpr int kFileNotOpen = 103;
inline constexpr int kFileNotOpenForOutput = 105;

/// Records a failed file operation on this thread; it replaces any code already pending.
void SetIoFailure(int code);

/// Returns the pending code (0 for none) and clears it.
int TakeIoStatus();

/// Whether a code is pending; it stays pending.
bool IoStatusPending();

/// Records the code a system error number stands for.
void SetIoFailureFromErrno(int err);

/// The code a system error number stands for, as a Windows system would report the same failure.
int IoCodeFromErrno(int err);

/// A checked step: a pending code is taken and raised as EInOutError.
void CheckIo();

}  // namespace scan
