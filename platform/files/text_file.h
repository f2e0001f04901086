#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/fatal/io_error.h"

namespace fil {

// A text file bound to a plain name in the current directory, with the rules
// of DOS text files: CR LF ends a line (a CR alone does too, an LF alone is an
// ordinary character) and the first Ctrl-Z ends the readable data.
//
// Every operation ends the program through FatalIoError when it fails, but
// for TryOpenForReading, which hands the code back. Reads and writes go
// through large buffers: never one system call per character.
class TextFile {
 public:
  // How much one read system call fetches and one write hands on. Lines may
  // run across the boundary of a read.
  static constexpr std::size_t kReadBlock = 256 * 1024;
  static constexpr std::size_t kWriteBlock = 64 * 1024;

  explicit TextFile(std::string name);
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  const std::string& name() const noexcept { return name_; }
  bool IsOpen() const noexcept;

  // An existing file, from its start. Returns 0 or the failure's code; after a
  // failure the file stays closed.
  IoErrorCode TryOpenForReading();
  void OpenForReading();
  // Creates the file, or empties an existing one.
  void CreateForWriting();
  // Hands buffered output on, then closes. Opening a file that is open closes
  // it first.
  void CloseFile();

  // True when no character is left or the next one is a Ctrl-Z.
  bool AtEndOfFile();
  // Up to `limit` characters of the current line, stopping before a CR or a
  // Ctrl-Z, which stay unread; appended to `out`, which is cleared first.
  void ReadField(std::size_t limit, std::string& out);
  // Discards through the next CR and one LF directly after it; stops before a
  // Ctrl-Z.
  void SkipRestOfLine();
  // Writes the rest of the current line, however long, to `out` (open for
  // writing), then goes past its line end as SkipRestOfLine does. The line end
  // itself is not copied.
  void CopyRestOfLine(TextFile& out);
  // Bulk reading, for one pass over many lines without a call per field: the
  // unread bytes the read buffer holds, up to the end of the data when a
  // Ctrl-Z lies among them. Empty before the first read and
  // once the buffer is used up; AtEndOfFile, ReadField and SkipRestOfLine
  // read on as usual.
  struct Buffered {
    std::string_view bytes;
  };
  Buffered BufferedInput() const noexcept;
  // Marks the first `count` bytes of BufferedInput() as read.
  void Consume(std::size_t count) noexcept;

  // How many bytes from the file's start have been read; after the last
  // record this is where the data ends (a Ctrl-Z or the physical end).
  std::uint64_t Position() const noexcept;

  void WriteText(std::string_view text);
  void WriteLine(std::string_view text = {});

  // Erases the closed file by its name.
  void DeleteFile();

  // The underlying descriptor while open, for locks and metadata; -1 if closed.
  int Descriptor() const noexcept;

 private:
  struct State;
  std::string name_;
  std::unique_ptr<State> state_;
};

}  // namespace fil
