#pragma once

#include <string>
#include <string_view>

#include "platform/fatal/io_error.h"

namespace fil {

// The printer, reached as the PC's "LPT1". On Linux the environment variable
// LPT1 says where it is:
//   a path          bytes are appended raw to that device or file;
//   |command        the command runs once per print job and reads the job's
//                   lines on its standard input;
//   unset           "|lp" when lp exists, otherwise no printer is attached and
//                   printing fails as an offline printer does (code 152).
class PrinterChannel {
 public:
  // Opens the channel as `lpt1` (the variable's value, or null) says. A
  // failure is kept in OpenError(), for the console to report.
  explicit PrinterChannel(const char* lpt1);
  ~PrinterChannel();
  PrinterChannel(const PrinterChannel&) = delete;
  PrinterChannel& operator=(const PrinterChannel&) = delete;

  IoErrorCode OpenError() const noexcept { return open_error_; }

  // One line, CR LF added, on the printer when the call returns.
  void WriteLine(std::string_view text);
  // Ends the current print job: a print command's input is closed and the
  // command waited for. Nothing happens for a device or file.
  void EndJob();

 private:
  void StartJob();
  void WriteAll(std::string_view bytes);

  enum class Kind { kNone, kPath, kCommand };
  Kind kind_ = Kind::kNone;
  std::string command_;
  int fd_ = -1;
  // A plain file named as the printer fills up as a disk does; anything else
  // fails as a printer does.
  bool device_ = true;
  int child_ = -1;  // pid of the running print command, -1 if none
  IoErrorCode open_error_ = kIoOk;
};

}  // namespace fil
