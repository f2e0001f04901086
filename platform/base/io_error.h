#pragma once

namespace fil {

// The number of a failed input or output operation; 0 means success.
using IoErrorCode = int;

inline constexpr IoErrorCode kIoOk = 0;
inline constexpr IoErrorCode kFileNotFound = 2;
inline constexpr IoErrorCode kPathNotFound = 3;
inline constexpr IoErrorCode kTooManyOpenFiles = 4;
inline constexpr IoErrorCode kAccessDenied = 5;
inline constexpr IoErrorCode kDiskFull = 101;
inline constexpr IoErrorCode kFileNotOpen = 103;
inline constexpr IoErrorCode kNotOpenForInput = 104;
inline constexpr IoErrorCode kNotOpenForOutput = 105;
inline constexpr IoErrorCode kDeviceNotReady = 152;
inline constexpr IoErrorCode kOutOfPaper = 159;
inline constexpr IoErrorCode kWriteFault = 160;
inline constexpr IoErrorCode kReadFault = 161;

// What kind of operation failed; the same errno can mean different faults.
enum class IoOperation { kOpen, kRead, kWrite, kClose, kDelete, kRename, kSync };

// The one place where a system error number becomes an IoErrorCode.
// `device` is true for the printer and other character devices, whose
// faults are reported as the PC reports device faults (150 and up).
IoErrorCode IoErrorFromErrno(int err, IoOperation operation, bool device = false) noexcept;

// What a code means, in a few words: "file not found", "disk full".
const char* IoErrorReason(IoErrorCode code) noexcept;

}  // namespace fil
