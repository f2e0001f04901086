#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/base/io_error.h"
#include "platform/files/durable_file.h"
#include "platform/files/text_file.h"
#include "store/substitution_file.h"

namespace fil {

// Appends whole records (the key form, the substitute, CR LF each) to the
// cross-reference so that every later look-up finds them, durably and all
// or nothing. `hint` is where a look-up just found the data to end.
// `attention`, if given, lets the user break off a long search or rewrite.
// `unsynced` is set when the records are in but a power loss may undo that
// (AppendAfterData).
IoErrorCode AppendRecords(std::string_view record_bytes, IoErrorCode& unsynced,
                          const DataEnd& hint = {}, Attention* attention = nullptr);

// What the report of a change that was made, but whose folder could not be
// synced, ends with: "but it may not survive a power loss", and why.
std::string MayNotSurvivePowerLoss(IoErrorCode unsynced);

// The file a replacement replaces and the work file it is built in.
struct ReplacedFiles {
  const char* target = kSubstitutionFileName;
  const char* work = kWorkFileName;
};

// A new cross-reference built from the current one through the work file,
// then put in its place in one step. The notes beside it change the same way,
// through a work file of their own.
class Replacement {
 public:
  // Reads `source` (open for reading) and writes the new file to `work`.
  using Build = std::function<void(TextFile& source, TextFile& work)>;
  // `attention` is given to the reads of the file replaced.
  explicit Replacement(Build build, Attention* attention = nullptr, ReplacedFiles files = {})
      : build_(std::move(build)), attention_(attention), files_(files) {}

  // Opens the file replaced and builds the work file from it. Returns the
  // code of a failed open of that file; nothing is made then. A file that
  // may not be changed (CheckChangeable) throws an IoError naming it, before
  // the work file is made.
  IoErrorCode Prepare();
  // Puts the work file in place of the file replaced. If somebody changed
  // that file since it was read, the work file is built again from the
  // current one first, so nothing they wrote is lost.
  IoErrorCode Commit();
  // True when Commit had to build again.
  bool rebuilt() const noexcept { return rebuilt_; }
  // After a Commit that replaced the file: kIoOk, or the code of the failed
  // sync of the folder, when a power loss may still undo the replacement.
  IoErrorCode unsynced() const noexcept { return unsynced_; }
  // Erases the work file instead.
  void Abandon();

 private:
  Build build_;
  Attention* attention_;
  ReplacedFiles files_;
  FileIdentity source_;
  FileIdentity work_;
  bool rebuilt_ = false;
  IoErrorCode unsynced_ = kIoOk;
};

}  // namespace fil
