#include "platform/base/io_error.h"

#include <cerrno>
#include <cstddef>
#include <string>

namespace fil {
namespace {

struct ErrnoCode {
  int err;
  IoErrorCode code;
};

// A failure the PC would have reported as a device fault: a printer that is
// offline or absent is "not ready", one that has run dry is "out of paper".
// A device fault that is none of these falls through to the file table and
// then to a read or write fault.
constexpr ErrnoCode kDeviceFaults[] = {
    {ENXIO, kDeviceNotReady},  {ENODEV, kDeviceNotReady}, {EBUSY, kDeviceNotReady},
    {EAGAIN, kDeviceNotReady}, {ENOSPC, kOutOfPaper},
};

// The failures that DOS reports with its own numbers, whatever the operation.
constexpr ErrnoCode kFileFaults[] = {
    {ENOENT, kFileNotFound}, {ENOTDIR, kPathNotFound},    {ENAMETOOLONG, kPathNotFound},
    {ELOOP, kPathNotFound},  {EMFILE, kTooManyOpenFiles}, {ENFILE, kTooManyOpenFiles},
    {EACCES, kAccessDenied}, {EPERM, kAccessDenied},      {EROFS, kAccessDenied},
    {EISDIR, kAccessDenied}, {ETXTBSY, kAccessDenied},    {EEXIST, kAccessDenied},
    {EBUSY, kAccessDenied},  {ENOTEMPTY, kAccessDenied},  {ENOSPC, kDiskFull},
    {EFBIG, kFileSizeLimit}, {EDQUOT, kDiskFull},
};

template <std::size_t N>
IoErrorCode Find(const ErrnoCode (&table)[N], int err) noexcept {
  for (const ErrnoCode& entry : table) {
    if (entry.err == err) return entry.code;
  }
  return kIoOk;
}

// A device that fails in any other way, or a disk that cannot move the data,
// shows as a read or write fault; reading the directory is part of an open.
IoErrorCode TransferFault(IoOperation operation, bool device) noexcept {
  if (operation == IoOperation::kRead) return kReadFault;
  if (operation == IoOperation::kOpen && !device) return kReadFault;
  return kWriteFault;
}

std::string Describe(IoErrorCode code, std::string_view file, std::string_view detail) {
  std::string text(file);
  if (!text.empty()) text += ": ";
  return text.append(detail.empty() ? std::string_view(IoErrorReason(code)) : detail);
}

}  // namespace

IoError::IoError(IoErrorCode code, std::string_view file, std::string_view detail,
                 std::source_location where)
    : std::runtime_error(Describe(code, file, detail)),
      code_(code),
      file_(file),
      detail_(detail),
      where_(where) {}

std::string_view IoError::reason() const noexcept {
  return detail_.empty() ? std::string_view(IoErrorReason(code_)) : std::string_view(detail_);
}

IoErrorCode IoErrorFromErrno(int err, IoOperation operation, bool device) noexcept {
  if (device) {
    if (const IoErrorCode code = Find(kDeviceFaults, err); code != kIoOk) return code;
  }
  if (const IoErrorCode code = Find(kFileFaults, err); code != kIoOk) return code;
  if (device || err == EIO) return TransferFault(operation, device);
  // An unknown failure of a name operation is the DOS catch-all, access denied.
  switch (operation) {
    case IoOperation::kRead:
      return kReadFault;
    case IoOperation::kWrite:
    case IoOperation::kClose:
    case IoOperation::kSync:
      return kWriteFault;
    case IoOperation::kOpen:
    case IoOperation::kDelete:
    case IoOperation::kRename:
      break;
  }
  return kAccessDenied;
}

IoErrorCode DosCode(IoErrorCode code) noexcept { return code == kFileSizeLimit ? kDiskFull : code; }

const char* IoErrorReason(IoErrorCode code) noexcept {
  switch (code) {
    case kFileNotFound:
      return "file not found";
    case kPathNotFound:
      return "path not found";
    case kTooManyOpenFiles:
      return "too many open files";
    case kAccessDenied:
      return "access denied";
    case kDiskFull:
      return "disk full";
    case kFileSizeLimit:
      return "file size limit exceeded";
    case kFileNotOpen:
      return "file not open";
    case kNotOpenForInput:
      return "file not open for reading";
    case kNotOpenForOutput:
      return "file not open for writing";
    case kDeviceNotReady:
      return "device not ready";
    case kOutOfPaper:
      return "out of paper";
    case kWriteFault:
      return "write fault";
    case kReadFault:
      return "read fault";
    default:
      return "input or output failed";
  }
}

}  // namespace fil
