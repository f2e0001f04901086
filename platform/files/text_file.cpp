#include "platform/files/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/console/background.h"
#include "platform/fatal/fatal.h"

namespace fil {
namespace {

constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
// DOS text files end their data at the first Ctrl-Z.
constexpr char kEndOfData = '\x1A';
// A new file is handed to the disk in steps of this size while it is being
// written, so that the final fsync finds little left to do.
constexpr std::uint64_t kWritebackStep = 8 << 20;

// The first CR or Ctrl-Z in [begin, end), or end.
const char* FindLineStop(const char* begin, const char* end) noexcept {
  for (const char* p = begin; p != end; ++p) {
    if (*p == kCarriageReturn || *p == kEndOfData) return p;
  }
  return end;
}

int OpenRetrying(const char* name, int flags, mode_t mode = 0) noexcept {
  int fd;
  do {
    fd = ::open(name, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Writes everything or returns the failure's code; a write that takes
// nothing means the disk is full.
IoErrorCode WriteAll(int fd, const char* data, std::size_t size) noexcept {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return IoErrorFromErrno(errno, IoOperation::kWrite);
    }
    if (written == 0) return kDiskFull;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return kIoOk;
}

IoErrorCode CloseDescriptor(int fd) noexcept {
  // After EINTR the descriptor is gone on Linux; retrying could close another.
  if (::close(fd) != 0 && errno != EINTR) return IoErrorFromErrno(errno, IoOperation::kClose);
  return kIoOk;
}

// A buffer allocated on first use and never cleared: each byte is written
// before it is read, so zeroing it on every open would be wasted work.
struct Block {
  std::unique_ptr<char[]> bytes;
  std::size_t capacity = 0;

  void Allocate(std::size_t size) {
    if (bytes) return;
    bytes = std::make_unique_for_overwrite<char[]>(size);
    capacity = size;
  }
  char* data() const noexcept { return bytes.get(); }
  std::size_t size() const noexcept { return capacity; }
};

}  // namespace

struct TextFile::State {
  enum class Mode { kClosed, kReading, kWriting };

  Mode mode = Mode::kClosed;
  int fd = -1;

  Block input;                 // kReadBlock bytes once the file was read
  std::size_t next = 0;        // first unread byte of `input`
  std::size_t filled = 0;      // bytes of `input` that hold data
  std::uint64_t consumed = 0;  // bytes of the file before `input`
  std::size_t data_limit = 0;  // the first Ctrl-Z in `input`, or `filled`
  bool exhausted = false;      // a read found the physical end

  Block output;                       // kWriteBlock bytes once the file was written
  std::size_t pending = 0;            // bytes of `output` not yet handed on
  bool from_start = false;            // written from offset 0 (created, not appended to)
  std::uint64_t written = 0;          // bytes handed on since the open
  std::uint64_t writeback_start = 0;  // first byte not yet handed to the disk

  void Opened(int descriptor, Mode new_mode) {
    fd = descriptor;
    mode = new_mode;
    next = filled = pending = data_limit = 0;
    from_start = false;
    written = writeback_start = 0;
    consumed = 0;
    exhausted = false;
    if (mode == Mode::kReading) input.Allocate(kReadBlock);
    if (mode == Mode::kWriting) output.Allocate(kWriteBlock);
  }

  // Hands the descriptor over and forgets it.
  int Release() noexcept {
    const int descriptor = fd;
    fd = -1;
    mode = Mode::kClosed;
    return descriptor;
  }

  // True when an unread byte is at input[next]; reads a new block if needed.
  bool Available() {
    if (next < filled) return true;
    if (exhausted) return false;
    RunBackgroundTask();
    ssize_t got;
    do {
      got = ::read(fd, input.data(), input.size());
    } while (got < 0 && errno == EINTR);
    if (got < 0) FatalIoError(IoErrorFromErrno(errno, IoOperation::kRead));
    consumed += filled;
    next = 0;
    filled = static_cast<std::size_t>(got);
    const void* end_of_data = std::memchr(input.data(), kEndOfData, filled);
    data_limit =
        end_of_data == nullptr
            ? filled
            : static_cast<std::size_t>(static_cast<const char*>(end_of_data) - input.data());
    exhausted = got == 0;
    return !exhausted;
  }

  const char* Unread() const noexcept { return input.data() + next; }
  const char* UnreadEnd() const noexcept { return input.data() + filled; }

  void Flush() {
    if (pending == 0) return;
    const std::size_t size = pending;
    pending = 0;
    Put(output.data(), size);
  }

  void Put(const char* data, std::size_t size) {
    if (const IoErrorCode code = WriteAll(fd, data, size); code != kIoOk) FatalIoError(code);
    written += size;
    if (from_start && written - writeback_start >= kWritebackStep) {
      // Only starts the disk writes; a failure shows at the fsync or close.
      (void)::sync_file_range(fd, static_cast<off_t>(writeback_start),
                              static_cast<off_t>(written - writeback_start), SYNC_FILE_RANGE_WRITE);
      writeback_start = written;
    }
  }
};

TextFile::TextFile(std::string name) : name_(std::move(name)), state_(std::make_unique<State>()) {}

TextFile::~TextFile() {
  // A destructor never ends the program: what is still buffered is handed on
  // if possible, then the descriptor is let go.
  if (state_->mode == State::Mode::kClosed) return;
  if (state_->mode == State::Mode::kWriting) {
    (void)WriteAll(state_->fd, state_->output.data(), state_->pending);
  }
  (void)CloseDescriptor(state_->Release());
}

bool TextFile::IsOpen() const noexcept { return state_->mode != State::Mode::kClosed; }

int TextFile::Descriptor() const noexcept { return state_->fd; }

IoErrorCode TextFile::TryOpenForReading() {
  if (IsOpen()) CloseFile();
  const int fd = OpenRetrying(name_.c_str(), O_RDONLY);
  if (fd < 0) return IoErrorFromErrno(errno, IoOperation::kOpen);
  // Linux opens a directory for reading; DOS refuses it.
  struct stat info;
  IoErrorCode code = kIoOk;
  if (::fstat(fd, &info) != 0) {
    code = IoErrorFromErrno(errno, IoOperation::kOpen);
  } else if (S_ISDIR(info.st_mode)) {
    code = kAccessDenied;
  }
  if (code != kIoOk) {
    (void)CloseDescriptor(fd);
    return code;
  }
  // One pass from start to end: let the kernel read ahead generously.
  (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  state_->Opened(fd, State::Mode::kReading);
  return kIoOk;
}

void TextFile::OpenForReading() {
  if (const IoErrorCode code = TryOpenForReading(); code != kIoOk) FatalIoError(code);
}

void TextFile::CreateForWriting() {
  if (IsOpen()) CloseFile();
  const int fd = OpenRetrying(name_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) FatalIoError(IoErrorFromErrno(errno, IoOperation::kOpen));
  state_->Opened(fd, State::Mode::kWriting);
  state_->from_start = true;
}

void TextFile::CloseFile() {
  if (!IsOpen()) FatalIoError(kFileNotOpen);
  if (state_->mode == State::Mode::kWriting) state_->Flush();
  if (const IoErrorCode code = CloseDescriptor(state_->Release()); code != kIoOk) {
    FatalIoError(code);
  }
}

bool TextFile::AtEndOfFile() {
  if (state_->mode != State::Mode::kReading) FatalIoError(kNotOpenForInput);
  return !state_->Available() || *state_->Unread() == kEndOfData;
}

void TextFile::ReadField(std::size_t limit, std::string& out) {
  out.clear();
  if (state_->mode != State::Mode::kReading) FatalIoError(kNotOpenForInput);
  State& s = *state_;
  while (out.size() < limit && s.Available()) {
    const char* begin = s.Unread();
    // Measured as lengths: a pointer past the buffer would be undefined.
    const std::size_t room = static_cast<std::size_t>(s.UnreadEnd() - begin);
    const char* end = begin + std::min(room, limit - out.size());
    const char* stop = FindLineStop(begin, end);
    out.append(begin, stop);
    s.next += static_cast<std::size_t>(stop - begin);
    if (stop != end) return;
  }
}

void TextFile::SkipRestOfLine() {
  if (state_->mode != State::Mode::kReading) FatalIoError(kNotOpenForInput);
  State& s = *state_;
  while (s.Available()) {
    const char* stop = FindLineStop(s.Unread(), s.UnreadEnd());
    s.next = static_cast<std::size_t>(stop - s.input.data());
    if (stop == s.UnreadEnd()) continue;
    if (*stop == kEndOfData) return;
    ++s.next;  // the CR
    if (s.Available() && *s.Unread() == kLineFeed) ++s.next;
    return;
  }
}

void TextFile::CopyRestOfLine(TextFile& out) {
  if (state_->mode != State::Mode::kReading) FatalIoError(kNotOpenForInput);
  if (out.state_->mode != State::Mode::kWriting) FatalIoError(kNotOpenForOutput);
  State& s = *state_;
  while (s.Available()) {
    const char* begin = s.Unread();
    const char* stop = FindLineStop(begin, s.UnreadEnd());
    out.WriteText(std::string_view(begin, static_cast<std::size_t>(stop - begin)));
    s.next += static_cast<std::size_t>(stop - begin);
    if (stop != s.UnreadEnd()) break;
  }
  SkipRestOfLine();
}

TextFile::Buffered TextFile::BufferedInput() const noexcept {
  const State& s = *state_;
  if (s.mode != State::Mode::kReading || s.next >= s.data_limit) return {};
  return {std::string_view(s.input.data() + s.next, s.data_limit - s.next)};
}

void TextFile::Consume(std::size_t count) noexcept { state_->next += count; }

std::uint64_t TextFile::Position() const noexcept { return state_->consumed + state_->next; }

void TextFile::WriteText(std::string_view text) {
  if (state_->mode != State::Mode::kWriting) FatalIoError(kNotOpenForOutput);
  State& s = *state_;
  if (text.size() >= s.output.size()) {
    // A block or more goes out as it is, without a detour through the buffer.
    s.Flush();
    s.Put(text.data(), text.size());
    return;
  }
  while (!text.empty()) {
    if (s.pending == s.output.size()) s.Flush();
    const std::size_t n = std::min(text.size(), s.output.size() - s.pending);
    std::memcpy(s.output.data() + s.pending, text.data(), n);
    s.pending += n;
    text.remove_prefix(n);
  }
}

void TextFile::WriteLine(std::string_view text) {
  WriteText(text);
  WriteText("\r\n");
}

void TextFile::DeleteFile() {
  // An open file cannot be erased, as on DOS.
  if (IsOpen()) FatalIoError(kAccessDenied);
  if (::unlink(name_.c_str()) != 0) FatalIoError(IoErrorFromErrno(errno, IoOperation::kDelete));
}

}  // namespace fil
