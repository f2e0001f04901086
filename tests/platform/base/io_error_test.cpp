#include "platform/base/io_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace fil {
namespace {

using Op = IoOperation;

struct ErrnoCase {
  int err;
  Op operation;
  bool device;
  IoErrorCode expected;
};

TEST(IoErrorFromErrno, MapsEachFailureToItsCode) {
  const ErrnoCase cases[] = {
      // Files: the operating system's own numbers.
      {ENOENT, Op::kOpen, false, 2},
      {ENOENT, Op::kDelete, false, 2},
      {ENOTDIR, Op::kOpen, false, 3},
      {ENAMETOOLONG, Op::kRename, false, 3},
      {ELOOP, Op::kOpen, false, 3},
      {EMFILE, Op::kOpen, false, 4},
      {ENFILE, Op::kOpen, false, 4},
      {EACCES, Op::kOpen, false, 5},
      {EPERM, Op::kDelete, false, 5},
      {EROFS, Op::kOpen, false, 5},
      {EISDIR, Op::kOpen, false, 5},
      {ETXTBSY, Op::kOpen, false, 5},
      {EEXIST, Op::kRename, false, 5},
      {EBUSY, Op::kRename, false, 5},
      {ENOTEMPTY, Op::kRename, false, 5},
      // Files: a full disk, however it shows.
      {ENOSPC, Op::kWrite, false, 101},
      {EFBIG, Op::kWrite, false, kFileSizeLimit},
      {EDQUOT, Op::kClose, false, 101},
      {ENOSPC, Op::kOpen, false, 101},
      // Files: a medium that fails, by direction.
      {EIO, Op::kRead, false, 161},
      {EIO, Op::kOpen, false, 161},
      {EIO, Op::kWrite, false, 160},
      {EIO, Op::kClose, false, 160},
      {EIO, Op::kSync, false, 160},
      {EIO, Op::kRename, false, 160},
      // Files: anything else.
      {EOVERFLOW, Op::kRead, false, 161},
      {EINVAL, Op::kWrite, false, 160},
      {EINVAL, Op::kSync, false, 160},
      {EOVERFLOW, Op::kOpen, false, 5},
      {EXDEV, Op::kRename, false, 5},
      // Devices: the printer's faults.
      {ENXIO, Op::kOpen, true, 152},
      {ENODEV, Op::kWrite, true, 152},
      {EBUSY, Op::kOpen, true, 152},
      {EAGAIN, Op::kWrite, true, 152},
      {ENOSPC, Op::kWrite, true, 159},
      {EIO, Op::kWrite, true, 160},
      {EPIPE, Op::kWrite, true, 160},
      {EINVAL, Op::kWrite, true, 160},
      {EIO, Op::kOpen, true, 160},
      // Devices: a path that names nothing or is forbidden is still a file
      // problem.
      {ENOENT, Op::kOpen, true, 2},
      {EACCES, Op::kOpen, true, 5},
      {EISDIR, Op::kOpen, true, 5},
  };
  for (const ErrnoCase& c : cases) {
    EXPECT_EQ(IoErrorFromErrno(c.err, c.operation, c.device), c.expected)
        << "errno " << c.err << " operation " << static_cast<int>(c.operation) << " device "
        << c.device;
  }
}

TEST(IoError, NamesTheFileTheReasonAndWhereItWasFound) {
  const struct {
    IoError error;
    const char* what;
  } cases[] = {
      {IoError(kDiskFull, "temp.tub"), "temp.tub: disk full"},
      {IoError(kDeviceNotReady, "LPT1", "LPT1 is not set"), "LPT1: LPT1 is not set"},
      {IoError(kAccessDenied, ""), "access denied"},
  };
  for (const auto& c : cases) EXPECT_STREQ(c.error.what(), c.what);

  const unsigned line = std::source_location::current().line() + 1;
  const IoError error(kWriteFault, "tube.dat");
  EXPECT_EQ(error.where().line(), line);
  EXPECT_EQ(error.reason(), "write fault");
}

}  // namespace
}  // namespace fil
