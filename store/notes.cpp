#include "store/notes.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "platform/base/text_bytes.h"
#include "platform/files/shown_lines.h"
#include "store/operations.h"
#include "store/record_changes.h"
#include "store/substitution_file.h"

namespace fil {
namespace {

constexpr char kNoteSeparator = '\t';

// Opens the notes file; false when there is none.
bool OpenNotes(TextFile& file) {
  const IoErrorCode code = file.TryOpenForReading();
  if (code == kFileNotFound) return false;
  ThrowIfFailed(code, kNotesFileName);
  return true;
}

// A note in the spool: the lengths of its record and its note, then both.
struct EntryHeader {
  std::uint32_t record;
  std::uint32_t note;
};
constexpr std::size_t kHeader = sizeof(EntryHeader);

// How much of the spool one read brings when it is walked from its start.
constexpr std::size_t kSpoolBlock = 1 << 20;

EntryHeader HeaderAt(const ScratchFile& spool, std::uint64_t offset) {
  EntryHeader header{};
  char bytes[kHeader];
  spool.ReadAt(offset, kHeader, bytes);
  std::memcpy(&header, bytes, kHeader);
  return header;
}

// on_entry(offset, record, note) for each note in the spool, in order.
template <typename OnEntry>
void ForEachEntry(const ScratchFile& spool, OnEntry&& on_entry) {
  std::string block;
  std::uint64_t block_at = 0;
  const auto window = [&](std::uint64_t offset, std::size_t size) {
    if (offset < block_at || offset + size > block_at + block.size()) {
      block.resize(static_cast<std::size_t>(
          std::min<std::uint64_t>(std::max(kSpoolBlock, size), spool.size() - offset)));
      spool.ReadAt(offset, block.size(), block.data());
      block_at = offset;
    }
    return block.data() + (offset - block_at);
  };
  for (std::uint64_t at = 0; at < spool.size();) {
    EntryHeader header{};
    std::memcpy(&header, window(at, kHeader), kHeader);
    const char* bytes = window(at + kHeader, header.record + header.note);
    on_entry(at, std::string_view(bytes, header.record),
             std::string_view(bytes + header.record, header.note));
    at += kHeader + header.record + header.note;
  }
}

std::uint64_t HashOf(std::string_view record) noexcept {
  return std::hash<std::string_view>{}(record);
}

}  // namespace

std::string RecordLineOf(std::string_view key_field, std::string_view substitute) {
  std::string record;
  record.reserve(key_field.size() + substitute.size());
  return record.append(key_field).append(substitute);
}

std::string_view TrimmedNote(std::string_view note) noexcept {
  constexpr std::string_view kBlanks = " \t";
  const std::size_t begin = note.find_first_not_of(kBlanks);
  if (begin == std::string_view::npos) return {};
  return note.substr(begin, note.find_last_not_of(kBlanks) - begin + 1);
}

std::string NoteProblem(std::string_view note) {
  if (note.empty()) return "is empty";
  for (const char c : note) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) return "holds a control character";
  }
  if (note.size() > kNoteLimit)
    return "is longer than " + std::to_string(kNoteLimit) + " characters";
  return {};
}

std::optional<NoteLine> ParseNoteLine(std::string_view line) noexcept {
  // memrchr looks at many bytes at once, where rfind takes one at a time:
  // this runs for every line of a notes file that a look-up reads.
  const void* found = ::memrchr(line.data(), kNoteSeparator, line.size());
  if (found == nullptr) return std::nullopt;
  const auto separator = static_cast<std::size_t>(static_cast<const char*>(found) - line.data());
  if (separator < kKeyLength) return std::nullopt;
  return NoteLine{line.substr(0, separator), line.substr(separator + 1)};
}

bool ForEachNotesLine(
    const std::function<void(std::uint64_t number, std::string_view line, bool whole)>& on_line,
    Progress* progress) {
  TextFile file(kNotesFileName);
  if (!OpenNotes(file)) return false;
  file.ReportProgressTo(progress);
  ShownLines shown(kLongestNoteLine);
  shown.Walk(file, [&](std::uint64_t number, std::string_view line, bool) {
    if (shown.part() == LinePart::kWhole) on_line(number, line, true);
    if (shown.part() == LinePart::kHead) on_line(number, line, false);
  });
  file.CloseFile();
  return true;
}

void Notes::Set(std::string_view record, std::string_view note) {
  by_record_.insert_or_assign(std::string(record), std::string(note));
}

const std::string* Notes::Find(std::string_view record) const {
  const auto found = by_record_.find(record);
  return found == by_record_.end() ? nullptr : &found->second;
}

const std::string* Notes::Find(std::string_view key_field, std::string_view substitute) const {
  if (by_record_.empty()) return nullptr;
  return Find(RecordLineOf(key_field, substitute));
}

Notes ReadNotes(const WantedRecords& wanted) {
  Notes notes;
  ForEachNotesLine([&](std::uint64_t, std::string_view line, bool whole) {
    if (!whole) return;
    const auto entry = ParseNoteLine(line);
    if (entry && (!wanted || wanted(entry->record))) notes.Set(entry->record, entry->note);
  });
  return notes;
}

std::string_view NoteOf(const Notes* notes, std::string_view key_field,
                        std::string_view substitute) {
  const std::string* note = notes == nullptr ? nullptr : notes->Find(key_field, substitute);
  return note == nullptr ? std::string_view() : std::string_view(*note);
}

// Where each record's last note stands in the spool: an open-addressed table
// of the record's fingerprint and the offset of that note. Two records that
// share a fingerprint are told apart by their bytes, read back from the
// spool, so that no record ever takes another's note.
struct NoteSpool::Table {
  static constexpr std::uint64_t kFree = ~std::uint64_t{0};
  struct Slot {
    std::uint64_t fingerprint = 0;
    std::uint64_t entry = kFree;
  };
  std::vector<Slot> slots = std::vector<Slot>(1024);
  std::size_t used = 0;

  std::size_t Home(std::uint64_t fingerprint) const noexcept {
    return static_cast<std::size_t>(fingerprint) & (slots.size() - 1);
  }
  std::size_t Next(std::size_t slot) const noexcept { return (slot + 1) & (slots.size() - 1); }

  // Twice the slots, at most seven tenths of them in use.
  void GrowIfFull() {
    if ((used + 1) * 10 <= slots.size() * 7) return;
    std::vector<Slot> old(slots.size() * 2);
    old.swap(slots);
    for (const Slot& slot : old) {
      if (slot.entry == kFree) continue;
      std::size_t at = Home(slot.fingerprint);
      while (slots[at].entry != kFree) at = Next(at);
      slots[at] = slot;
    }
  }
};

NoteSpool::NoteSpool() : spool_(kNotesFileName) {}
NoteSpool::~NoteSpool() = default;

void NoteSpool::Add(std::string_view record, std::string_view note) {
  // An input that says the same again and again (an endless one, say) does
  // not fill the disk with it.
  if (record == last_record_ && note == last_note_ && !empty()) return;
  last_record_.assign(record);
  last_note_.assign(note);
  const EntryHeader header{static_cast<std::uint32_t>(record.size()),
                           static_cast<std::uint32_t>(note.size())};
  char bytes[kHeader];
  std::memcpy(bytes, &header, kHeader);
  spool_.Append(std::string_view(bytes, kHeader));
  spool_.Append(record);
  spool_.Append(note);
}

bool NoteSpool::empty() const noexcept { return spool_.size() == 0; }

namespace {

std::string RecordAt(const ScratchFile& spool, std::uint64_t entry) {
  const EntryHeader header = HeaderAt(spool, entry);
  std::string record(header.record, '\0');
  spool.ReadAt(entry + kHeader, record.size(), record.data());
  return record;
}

}  // namespace

void NoteSpool::Seal() {
  table_ = std::make_unique<Table>();
  Table& table = *table_;
  ForEachEntry(spool_, [&](std::uint64_t entry, std::string_view record, std::string_view) {
    table.GrowIfFull();
    const std::uint64_t fingerprint = HashOf(record);
    for (std::size_t at = table.Home(fingerprint);; at = table.Next(at)) {
      Table::Slot& slot = table.slots[at];
      if (slot.entry == Table::kFree) {
        slot = {fingerprint, entry};
        ++table.used;
        return;
      }
      if (slot.fingerprint == fingerprint && RecordAt(spool_, slot.entry) == record) {
        slot.entry = entry;  // the later note counts
        return;
      }
    }
  });
}

long long NoteSpool::records() const noexcept {
  return table_ ? static_cast<long long>(table_->used) : 0;
}

std::optional<std::size_t> NoteSpool::IndexOf(std::string_view record, std::string* note) const {
  if (!table_) return std::nullopt;
  const std::uint64_t fingerprint = HashOf(record);
  std::string bytes;
  for (std::size_t at = table_->Home(fingerprint);; at = table_->Next(at)) {
    const Table::Slot& slot = table_->slots[at];
    if (slot.entry == Table::kFree) return std::nullopt;
    if (slot.fingerprint != fingerprint) continue;
    // One read for the header, the record and a note of any length a note
    // may have; a second only for a longer one.
    const std::size_t wanted = kHeader + record.size() + kNoteLimit;
    bytes.resize(
        static_cast<std::size_t>(std::min<std::uint64_t>(wanted, spool_.size() - slot.entry)));
    spool_.ReadAt(slot.entry, bytes.size(), bytes.data());
    EntryHeader header{};
    std::memcpy(&header, bytes.data(), kHeader);
    if (std::string_view(bytes).substr(kHeader, header.record) != record) continue;
    if (note != nullptr) {
      const std::size_t whole = kHeader + header.record + header.note;
      if (whole > bytes.size()) {
        bytes.resize(whole);
        spool_.ReadAt(slot.entry, whole, bytes.data());
      }
      note->assign(bytes, kHeader + header.record, header.note);
    }
    return at;
  }
}

std::size_t NoteSpool::indices() const noexcept { return table_ ? table_->slots.size() : 0; }

std::string NoteSpool::NoteAt(std::size_t index) const {
  const std::uint64_t entry = table_->slots[index].entry;
  const EntryHeader header = HeaderAt(spool_, entry);
  std::string note(header.note, '\0');
  spool_.ReadAt(entry + kHeader + header.record, note.size(), note.data());
  return note;
}

void NoteSpool::ForEachLast(const std::function<void(std::size_t index, std::string_view record,
                                                     std::string_view note)>& on_note) const {
  if (!table_) return;
  ForEachEntry(spool_, [&](std::uint64_t entry, std::string_view record, std::string_view note) {
    // Offsets are unique: the slot that holds this one is its record's.
    const std::uint64_t fingerprint = HashOf(record);
    for (std::size_t at = table_->Home(fingerprint);; at = table_->Next(at)) {
      const Table::Slot& slot = table_->slots[at];
      if (slot.entry == Table::kFree) return;  // a later note of the record counts
      if (slot.entry == entry) {
        on_note(at, record, note);
        return;
      }
    }
  });
}

NotesChange::NotesChange(Dropped dropped, const NoteSpool* added)
    : dropped_(std::move(dropped)),
      added_(added),
      replacement_([this](TextFile& source, TextFile& work) { Build(source, work); }, nullptr,
                   {kNotesFileName, kNotesWorkFileName}) {}

NotesChange::~NotesChange() = default;

void NotesChange::Check() {
  const IoErrorCode code = replacement_.Check();
  if (code == kFileNotFound) {
    // None yet: the first note makes it, through the work file as ever.
    struct stat in_the_way {};
    if (::lstat(kNotesWorkFileName, &in_the_way) == 0 && S_ISDIR(in_the_way.st_mode)) {
      throw IoError(kAccessDenied, kNotesFileName);
    }
    return;
  }
  ThrowIfFailed(code, kNotesFileName);
}

bool NotesChange::Prepare() {
  counts_ = {};
  IoErrorCode code = replacement_.Prepare();
  if (code == kFileNotFound) {
    if (added_ == nullptr || added_->empty()) return false;
    // The first note makes the file. An empty one means no notes, as no
    // file does, so a kill that leaves it changes nothing.
    (void)CreateNewFile(kNotesFileName, {});
    code = replacement_.Prepare();
  }
  ThrowIfFailed(code, kNotesFileName);
  if (counts_.set == 0 && counts_.removed == 0) {
    (void)replacement_.Abandon();
    return false;
  }
  return true;
}

IoErrorCode NotesChange::Commit(FolderLock& lock) {
  const IoErrorCode code = replacement_.Commit(lock);
  counts_.unsynced = replacement_.unsynced();
  return code;
}

void NotesChange::Build(TextFile& source, TextFile& work) {
  counts_ = {};
  // What the file said of each record that gets a note: nothing, that very
  // note, or another one. Its last line counts.
  enum Said : std::uint8_t { kNothing, kSame, kOther };
  std::vector<Said> said(added_ == nullptr ? 0 : added_->indices(), kNothing);
  std::string new_note;
  ShownLines shown(kLongestNoteLine);
  shown.Walk(source, [&](std::uint64_t, std::string_view line, bool) {
    // A line too long to be a note is copied piece by piece, never held.
    if (shown.part() != LinePart::kWhole) {
      work.WriteText(line);
      if (shown.part() == LinePart::kTail) work.WriteText(kLineEnd);
      return;
    }
    if (const auto entry = ParseNoteLine(line)) {
      if (dropped_ && dropped_(entry->record)) {
        ++counts_.removed;
        return;
      }
      if (const auto index =
              added_ == nullptr ? std::nullopt : added_->IndexOf(entry->record, &new_note)) {
        said[*index] = new_note == entry->note ? kSame : kOther;
        return;
      }
    }
    work.WriteLine(line);
  });
  if (added_ != nullptr) {
    added_->ForEachLast([&](std::size_t index, std::string_view record, std::string_view note) {
      ++(said[index] == kSame ? counts_.unchanged : counts_.set);
      work.WriteText(record);
      work.WriteText(std::string_view(&kNoteSeparator, 1));
      work.WriteLine(note);
    });
  }
  source.CopyHiddenTail(work);
}

NotesCount SetNotes(const NoteSpool& notes, FolderLock& lock) {
  NotesChange change(nullptr, &notes);
  change.Check();
  if (change.Prepare()) ThrowIfFailed(change.Commit(lock), kNotesFileName);
  return change.counts();
}

NotesCount RemoveNotes(const std::function<bool(std::string_view record)>& chosen,
                       FolderLock& lock) {
  NotesChange change(chosen, nullptr);
  change.Check();
  if (change.Prepare()) ThrowIfFailed(change.Commit(lock), kNotesFileName);
  return change.counts();
}

}  // namespace fil
