#pragma once

#include <string>
#include <string_view>

#include "platform/base/descriptor.h"
#include "platform/base/io_error.h"
#include "platform/base/long_work_hooks.h"

namespace fil {

// The printer, reached as the PC's "LPT1". On Linux the environment variable
// LPT1 says where it is:
//   a path          bytes are appended raw to that device or file; a file
//                   that does not exist yet is made by the first line printed;
//   |command        the command runs once per print job and reads the job's
//                   lines on its standard input;
//   unset           "|lp" when lp exists, otherwise no printer is attached and
//                   printing fails as an offline printer does (code 152).
// Every failure throws an IoError with the code and a line saying why.
class PrinterChannel {
 public:
  // Opens the channel as `lpt1` (the variable's value, or null) says. A
  // failure is kept in OpenError() and OpenReason(), for the console to report.
  // A printer that blocks lets `hooks`, if given, act on Ctrl-Break and
  // termination requests while it waits.
  explicit PrinterChannel(const char* lpt1, LongWorkHooks* hooks = nullptr);
  ~PrinterChannel();
  PrinterChannel(const PrinterChannel&) = delete;
  PrinterChannel& operator=(const PrinterChannel&) = delete;

  IoErrorCode OpenError() const noexcept { return open_error_; }
  const std::string& OpenReason() const noexcept { return open_reason_; }

  // One line, CR LF added, on the printer when the call returns.
  void WriteLine(std::string_view text);
  // Ends the current print job: a print command's input is closed and the
  // command waited for. Nothing happens for a device or file.
  void EndJob();

 private:
  void OpenPath(int create);
  void StartJob();
  void Send(std::string_view bytes);
  void ActOnRequests();
  int WaitForJob();
  [[noreturn]] void FailJob(IoErrorCode code, int status);
  std::string PathFailure(int error) const;

  enum class Kind { kNone, kPath, kCommand };
  Kind kind_ = Kind::kNone;
  std::string setting_;  // the path or the command
  LongWorkHooks* hooks_;
  Descriptor out_;
  // A plain file named as the printer fills up as a disk does; anything else
  // fails as a printer does.
  bool device_ = true;
  int child_ = -1;         // pid of the running print command, -1 if none
  Descriptor job_errors_;  // what the running command writes on its standard error
  IoErrorCode open_error_ = kIoOk;
  std::string open_reason_;
};

}  // namespace fil
