// The workbook reader: the first sheet of an xlsx workbook, row by row, by
// the rules of the CSV reader. A workbook is a zip archive of XML parts;
// libzip unpacks them and expat parses them as they stream, so that only
// the shared strings and one row are held. A workbook is outside input: it
// may unpack to far more than it weighs, nest without end or declare
// entities, and every such workbook is refused as a whole.

#include <expat.h>
#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "exchange/xlsx.h"
#include "platform/base/descriptor.h"
#include "platform/files/scratch_file.h"
#include "store/letter_case.h"

namespace fil {
namespace {

// No part of a real workbook nests deeper than a few levels.
constexpr int kDeepest = 32;
// The workbook's directory of sheets and their relationships are small.
constexpr std::uint64_t kMostIndexPartBytes = 16 << 20;
// Read from an archive entry at a time.
constexpr std::size_t kReadBlock = 64 * 1024;
// A sheet has at most 16384 columns, A to XFD.
constexpr std::size_t kMostColumns = 16384;

// A workbook that cannot be read at all: the reason, told once.
struct Refusal {
  std::string reason;
};

std::string Mebibytes(std::uint64_t bytes) {
  return bytes >= (1 << 20) ? std::to_string(bytes >> 20) + " MiB"
                            : std::to_string(bytes) + " bytes";
}

// The local part of a name from a namespace-aware parser ("URI|local").
std::string_view LocalName(const XML_Char* name) noexcept {
  const std::string_view full(name);
  const std::size_t bar = full.rfind('|');
  return bar == std::string_view::npos ? full : full.substr(bar + 1);
}

// The attribute with the local name `local`; `namespaced` picks one that has
// a namespace (r:id) from one that has none (id). Null when absent.
const XML_Char* Attribute(const XML_Char** attributes, std::string_view local, bool namespaced) {
  for (const XML_Char** at = attributes; at[0] != nullptr; at += 2) {
    const bool has_namespace = std::strchr(at[0], '|') != nullptr;
    if (LocalName(at[0]) == local && has_namespace == namespaced) return at[1];
  }
  return nullptr;
}

// Text in OOXML writes a character that XML cannot hold, and an underscore
// that would look like such an escape, as _xHHHH_: back to the character.
std::string Unescaped(std::string_view text) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    unsigned value = 0;
    bool escape = text.size() - at >= 7 && text.substr(at, 2) == "_x" && text[at + 6] == '_';
    for (std::size_t i = at + 2; escape && i < at + 6; ++i) {
      const char c = text[i];
      const int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                               : -1;
      escape = digit >= 0;
      value = value * 16 + static_cast<unsigned>(digit);
    }
    if (!escape || (value >= 0xD800 && value <= 0xDFFF)) {
      out += text[at++];
      continue;
    }
    if (value < 0x80) {
      out += static_cast<char>(value);
    } else if (value < 0x800) {
      out += static_cast<char>(0xC0 | (value >> 6));
      out += static_cast<char>(0x80 | (value & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (value >> 12));
      out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (value & 0x3F));
    }
    at += 7;
  }
  return out;
}

// One XML part parsed as it streams in. The handlers of a part never throw
// through the parser, which is C: a failure stops it and is thrown again
// once the parser has returned.
class XmlPart {
 public:
  explicit XmlPart(std::string name) : name_(std::move(name)) {
    parser_ = XML_ParserCreateNS(nullptr, '|');
    if (parser_ == nullptr) throw std::bad_alloc();
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, OnStart, OnEnd);
    XML_SetCharacterDataHandler(parser_, OnText);
    // Entities are the way an XML text multiplies itself: no workbook
    // declares any.
    XML_SetStartDoctypeDeclHandler(parser_, OnDoctype);
  }
  virtual ~XmlPart() { XML_ParserFree(parser_); }
  XmlPart(const XmlPart&) = delete;
  XmlPart& operator=(const XmlPart&) = delete;

  void Feed(const char* bytes, std::size_t size, bool last) {
    if (XML_Parse(parser_, bytes, static_cast<int>(size), last ? XML_TRUE : XML_FALSE) ==
        XML_STATUS_ERROR) {
      if (failure_) std::rethrow_exception(failure_);
      throw Refusal{name_ + " is not well-formed XML (" +
                    XML_ErrorString(XML_GetErrorCode(parser_)) + ")"};
    }
  }

 protected:
  virtual void Start(std::string_view local, const XML_Char** attributes) = 0;
  virtual void End(std::string_view local) = 0;
  virtual void Text(std::string_view) {}

  const std::string& name() const noexcept { return name_; }

 private:
  template <typename Step>
  static void Guarded(void* self, Step&& step) noexcept {
    auto& part = *static_cast<XmlPart*>(self);
    if (part.failure_) return;
    try {
      step(part);
    } catch (...) {
      part.failure_ = std::current_exception();
      XML_StopParser(part.parser_, XML_FALSE);
    }
  }
  static void XMLCALL OnStart(void* self, const XML_Char* name, const XML_Char** attributes) {
    Guarded(self, [&](XmlPart& part) {
      if (++part.depth_ > kDeepest) {
        throw Refusal{part.name_ + " nests deeper than " + std::to_string(kDeepest) + " levels"};
      }
      part.Start(LocalName(name), attributes);
    });
  }
  static void XMLCALL OnEnd(void* self, const XML_Char* name) {
    Guarded(self, [&](XmlPart& part) {
      --part.depth_;
      part.End(LocalName(name));
    });
  }
  static void XMLCALL OnText(void* self, const XML_Char* text, int length) {
    Guarded(self, [&](XmlPart& part) {
      part.Text(std::string_view(text, static_cast<std::size_t>(length)));
    });
  }
  static void XMLCALL OnDoctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*,
                                int) {
    Guarded(self, [](XmlPart& part) -> void {
      throw Refusal{part.name_ + " declares a document type, which no workbook does"};
    });
  }

  std::string name_;
  XML_Parser parser_ = nullptr;
  int depth_ = 0;
  std::exception_ptr failure_;
};

struct ZipDiscard {
  void operator()(zip_t* archive) const noexcept { zip_discard(archive); }
};
struct ZipFileClose {
  void operator()(zip_file_t* file) const noexcept { zip_fclose(file); }
};

// One entry of the archive, read block by block and refused once it
// unpacks to more than `most` bytes, whatever its header says.
class ZipEntry {
 public:
  ZipEntry(zip_t* archive, const std::string& name, std::uint64_t most) : name_(name), most_(most) {
    const zip_int64_t index = zip_name_locate(archive, name.c_str(), 0);
    if (index < 0) throw Refusal{"the workbook has no part " + name};
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat) == 0 &&
        (stat.valid & ZIP_STAT_SIZE) != 0 && stat.size > most) {
      throw TooLarge();
    }
    file_.reset(zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0));
    if (!file_) throw Refusal{"cannot unpack " + name + ": " + zip_strerror(archive)};
  }

  // The next block; empty at the end.
  std::string_view Read() {
    const zip_int64_t got = zip_fread(file_.get(), block_.data(), block_.size());
    if (got < 0) throw Refusal{"cannot unpack " + name_ + ": " + zip_file_strerror(file_.get())};
    read_ += static_cast<std::uint64_t>(got);
    if (read_ > most_) throw TooLarge();
    return std::string_view(block_.data(), static_cast<std::size_t>(got));
  }

  // Feeds the whole entry to `part`.
  void ParseWhole(XmlPart& part) {
    for (;;) {
      const std::string_view bytes = Read();
      part.Feed(bytes.data(), bytes.size(), bytes.empty());
      if (bytes.empty()) return;
    }
  }

 private:
  Refusal TooLarge() const {
    return Refusal{name_ + " unpacks to more than " + Mebibytes(most_) +
                   ", more than any workbook this program reads"};
  }

  std::string name_;
  std::uint64_t most_;
  std::uint64_t read_ = 0;
  std::unique_ptr<zip_file_t, ZipFileClose> file_;
  std::array<char, kReadBlock> block_{};
};

// xl/workbook.xml: the relationship of the first sheet.
class WorkbookPart final : public XmlPart {
 public:
  WorkbookPart() : XmlPart("xl/workbook.xml") {}
  std::string first_sheet;

 protected:
  void Start(std::string_view local, const XML_Char** attributes) override {
    if (local != "sheet" || !first_sheet.empty()) return;
    if (const XML_Char* id = Attribute(attributes, "id", true)) first_sheet = id;
  }
  void End(std::string_view) override {}
};

// xl/_rels/workbook.xml.rels: where the first sheet and the shared strings are.
class RelationshipsPart final : public XmlPart {
 public:
  explicit RelationshipsPart(std::string sheet_id)
      : XmlPart("xl/_rels/workbook.xml.rels"), sheet_id_(std::move(sheet_id)) {}
  std::string sheet;
  std::string shared_strings;

 protected:
  void Start(std::string_view local, const XML_Char** attributes) override {
    if (local != "Relationship") return;
    const XML_Char* id = Attribute(attributes, "Id", false);
    const XML_Char* type = Attribute(attributes, "Type", false);
    const XML_Char* target = Attribute(attributes, "Target", false);
    if (id == nullptr || type == nullptr || target == nullptr) return;
    if (sheet_id_ == id) sheet = PartName(target);
    if (std::string_view(type).ends_with("/sharedStrings")) shared_strings = PartName(target);
  }
  void End(std::string_view) override {}

 private:
  // A target is relative to xl/, or absolute in the archive.
  static std::string PartName(std::string_view target) {
    if (target.starts_with('/')) return std::string(target.substr(1));
    return "xl/" + std::string(target);
  }
  std::string sheet_id_;
};

// xl/sharedStrings.xml: the texts that cells of type "s" name by number,
// held in one string with their offsets, which a text larger than the part
// limit cannot reach.
class SharedStringsPart final : public XmlPart {
 public:
  explicit SharedStringsPart(std::string name) : XmlPart(std::move(name)) {}

  std::size_t size() const noexcept { return starts_.size(); }
  std::string_view operator[](std::size_t i) const noexcept {
    const std::size_t end = i + 1 < starts_.size() ? starts_[i + 1] : texts_.size();
    return std::string_view(texts_).substr(starts_[i], end - starts_[i]);
  }

 protected:
  void Start(std::string_view local, const XML_Char**) override {
    if (local == "si") {
      in_item_ = true;
      current_.clear();
    } else if (local == "rPh") {
      ++in_phonetic_;  // a reading aid, no part of the text
    } else if (local == "t" && in_item_ && in_phonetic_ == 0) {
      in_text_ = true;
    }
  }
  void End(std::string_view local) override {
    if (local == "t") {
      in_text_ = false;
    } else if (local == "rPh") {
      --in_phonetic_;
    } else if (local == "si" && in_item_) {
      in_item_ = false;
      starts_.push_back(static_cast<std::uint32_t>(texts_.size()));
      texts_ += Unescaped(current_);
    }
  }
  void Text(std::string_view text) override {
    if (in_text_) current_.append(text);
  }

 private:
  std::string texts_;
  std::vector<std::uint32_t> starts_;
  std::string current_;
  bool in_item_ = false;
  bool in_text_ = false;
  int in_phonetic_ = 0;
};

// What a cell holds.
enum class CellKind { kEmpty, kText, kNumber, kBoolean, kError, kDate, kMissingString };

struct Cell {
  CellKind kind = CellKind::kEmpty;
  std::string text;
};

struct SheetRow {
  std::size_t number = 0;
  std::vector<Cell> cells;
  bool too_long = false;
};

// The column of a cell reference such as "B2": 0 for A.
std::size_t ColumnOf(std::string_view reference) noexcept {
  std::size_t column = 0;
  for (const char c : reference) {
    if (c < 'A' || c > 'Z') break;
    column = column * 26 + static_cast<std::size_t>(c - 'A' + 1);
    if (column > kMostColumns) return kMostColumns;
  }
  return column == 0 ? kMostColumns : column - 1;
}

// The sheet: rows as they complete, for the reader to take.
class SheetPart final : public XmlPart {
 public:
  SheetPart(std::string name, const SharedStringsPart* shared)
      : XmlPart(std::move(name)), shared_(shared) {}

  std::deque<SheetRow> rows;

 protected:
  void Start(std::string_view local, const XML_Char** attributes) override {
    if (local == "row") {
      row_ = SheetRow{};
      const XML_Char* number = Attribute(attributes, "r", false);
      row_.number = number != nullptr ? std::strtoull(number, nullptr, 10) : last_row_ + 1;
      if (row_.number == 0) row_.number = last_row_ + 1;
      last_row_ = row_.number;
      next_column_ = 0;
      in_row_ = true;
    } else if (local == "c" && in_row_) {
      const XML_Char* reference = Attribute(attributes, "r", false);
      column_ = reference != nullptr ? ColumnOf(reference) : next_column_;
      next_column_ = column_ + 1;
      const XML_Char* type = Attribute(attributes, "t", false);
      type_ = type != nullptr ? type : "n";
      value_.clear();
      has_value_ = false;
    } else if (local == "v" || (local == "t" && in_inline_ && in_phonetic_ == 0)) {
      in_value_ = true;
      has_value_ = true;
    } else if (local == "is") {
      in_inline_ = true;
    } else if (local == "rPh") {
      ++in_phonetic_;
    }
  }

  void End(std::string_view local) override {
    if (local == "v" || local == "t") {
      in_value_ = false;
    } else if (local == "is") {
      in_inline_ = false;
    } else if (local == "rPh") {
      --in_phonetic_;
    } else if (local == "c" && in_row_) {
      EndCell();
    } else if (local == "row" && in_row_) {
      in_row_ = false;
      rows.push_back(std::move(row_));
    }
  }

  void Text(std::string_view text) override {
    if (!in_value_) return;
    // A row longer than any real one is not gathered further.
    if (value_.size() + text.size() > kLongestRow) {
      row_.too_long = true;
      return;
    }
    value_.append(text);
  }

 private:
  void EndCell() {
    if (column_ >= kMostColumns) return;
    Cell cell;
    if (type_ == "s") {
      const std::size_t index = std::strtoull(value_.c_str(), nullptr, 10);
      if (!has_value_) {
        cell.kind = CellKind::kEmpty;
      } else if (shared_ == nullptr || index >= shared_->size()) {
        cell.kind = CellKind::kMissingString;
      } else {
        cell.kind = CellKind::kText;
        cell.text = (*shared_)[index];
      }
    } else if (!has_value_) {
      cell.kind = CellKind::kEmpty;
    } else if (type_ == "inlineStr" || type_ == "str") {
      cell.kind = CellKind::kText;
      cell.text = Unescaped(value_);
    } else {
      cell.kind = type_ == "b"   ? CellKind::kBoolean
                  : type_ == "e" ? CellKind::kError
                  : type_ == "d" ? CellKind::kDate
                                 : CellKind::kNumber;
    }
    if (cell.kind == CellKind::kEmpty) return;
    if (row_.cells.size() <= column_) row_.cells.resize(column_ + 1);
    row_.cells[column_] = std::move(cell);
  }

  const SharedStringsPart* shared_;
  SheetRow row_;
  std::size_t last_row_ = 0;
  std::size_t next_column_ = 0;
  std::size_t column_ = 0;
  std::string type_;
  std::string value_;
  bool has_value_ = false;
  bool in_row_ = false;
  bool in_value_ = false;
  bool in_inline_ = false;
  int in_phonetic_ = 0;
};

// Why a cell that should hold text holds something else; empty for text.
std::string NotText(CellKind kind) {
  switch (kind) {
    case CellKind::kEmpty:
    case CellKind::kText:
      return {};
    case CellKind::kNumber:
      return "the cell holds a number, not the text that was typed; format the column as text "
             "and type it again";
    case CellKind::kBoolean:
      return "the cell holds TRUE or FALSE, not text";
    case CellKind::kError:
      return "the cell holds an error value, not text";
    case CellKind::kDate:
      return "the cell holds a date, not the text that was typed; format the column as text and "
             "type it again";
    case CellKind::kMissingString:
      return "the cell names a shared text that the workbook does not hold";
  }
  return {};
}

std::string ColumnName(std::size_t column) {
  std::string name;
  for (++column; column > 0; column = (column - 1) / 26) {
    name.insert(name.begin(), static_cast<char>('A' + (column - 1) % 26));
  }
  return name;
}

std::string_view TrimmedBlanks(std::string_view text) noexcept {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') + 1 - first);
}

// The input copied to a file of its own that nobody else can open, which
// the archive reads as it needs: a zip archive is read from its end.
Descriptor Spool(const ByteSource& source, std::uint64_t most) {
  const std::string folder = ScratchFolderBase();
  Descriptor file = UnnamedFileIn(folder);
  if (!file) throw Refusal{"cannot make a scratch file in " + folder + ": " + std::strerror(errno)};
  std::vector<char> block(kReadBlock);
  std::uint64_t total = 0;
  for (;;) {
    const std::size_t got = source(block.data(), block.size());
    if (got == 0) break;
    total += got;
    if (total > most) {
      throw Refusal{"the workbook is larger than " + Mebibytes(most) +
                    ", more than any workbook this program reads"};
    }
    if (const int err = WriteAll(file.get(), std::string_view(block.data(), got)); err != 0) {
      throw Refusal{std::string("cannot keep the workbook in a scratch file: ") +
                    std::strerror(err)};
    }
  }
  ::lseek(file.get(), 0, SEEK_SET);
  return file;
}

class XlsxRecords final : public RecordReader {
 public:
  XlsxRecords(ByteSource source, const ReadOptions& options, const XlsxLimits& limits)
      : source_(std::move(source)), exact_(options.exact), limits_(limits) {}

  bool ReadRow(ParsedRecords& row) override {
    row.records.clear();
    row.problems.clear();
    if (stopped_) return false;
    try {
      if (!opened_) Open();
      for (;;) {
        if (!sheet_->rows.empty()) {
          SheetRow sheet_row = std::move(sheet_->rows.front());
          sheet_->rows.pop_front();
          if (Take(sheet_row, row)) return true;
          continue;
        }
        if (sheet_ended_) return Finish(row);
        const std::string_view bytes = sheet_entry_->Read();
        sheet_ended_ = bytes.empty();
        sheet_->Feed(bytes.data(), bytes.size(), sheet_ended_);
      }
    } catch (const Refusal& refusal) {
      stopped_ = true;
      row.records.clear();
      row.problems.push_back({0, refusal.reason, ProblemKind::kWholeInput});
      return true;
    }
  }

 private:
  void Open() {
    opened_ = true;
    Descriptor spooled = Spool(source_, limits_.workbook_bytes);
    int error = 0;
    archive_.reset(zip_fdopen(spooled.get(), ZIP_RDONLY, &error));
    if (!archive_) {
      zip_error_t reason;
      zip_error_init_with_code(&reason, error);
      std::string said = zip_error_strerror(&reason);
      zip_error_fini(&reason);
      throw Refusal{"not a workbook: " + said};
    }
    spooled.Release();  // the archive owns it now
    WorkbookPart workbook;
    ZipEntry(archive_.get(), "xl/workbook.xml", kMostIndexPartBytes).ParseWhole(workbook);
    RelationshipsPart relationships(workbook.first_sheet);
    ZipEntry(archive_.get(), "xl/_rels/workbook.xml.rels", kMostIndexPartBytes)
        .ParseWhole(relationships);
    if (relationships.sheet.empty()) throw Refusal{"the workbook has no sheet"};
    if (!relationships.shared_strings.empty() &&
        zip_name_locate(archive_.get(), relationships.shared_strings.c_str(), 0) >= 0) {
      shared_ = std::make_unique<SharedStringsPart>(relationships.shared_strings);
      ZipEntry(archive_.get(), relationships.shared_strings, limits_.shared_strings_bytes)
          .ParseWhole(*shared_);
    }
    sheet_ = std::make_unique<SheetPart>(relationships.sheet, shared_.get());
    sheet_entry_ =
        std::make_unique<ZipEntry>(archive_.get(), relationships.sheet, limits_.sheet_bytes);
  }

  bool Finish(ParsedRecords& row) {
    stopped_ = true;
    if (header_seen_) return false;
    row.problems.push_back({1, "no header row tube, substitute, note"});
    return true;
  }

  // The records and problems of one row of the sheet, by the rules of the
  // CSV reader; false for an empty row, which holds none.
  bool Take(SheetRow& sheet_row, ParsedRecords& row) {
    const std::size_t line = sheet_row.number;
    if (sheet_row.too_long) {
      stopped_ = true;
      row.problems.push_back({line, TooLongRow()});
      return true;
    }
    if (sheet_row.cells.empty()) return false;
    if (!header_seen_) {
      header_seen_ = true;
      columns_ = HeaderColumns(sheet_row.cells);
      if (columns_ == 0) {
        columns_ = 2;
        row.problems.push_back(
            {line, "the first row must be the header tube, substitute, note or tube, substitute"});
      }
      return true;
    }
    if (sheet_row.cells.size() > columns_) {
      row.problems.push_back(
          {line, "expected " + std::to_string(columns_) + " cells (tube, substitute" +
                     (columns_ == 3 ? ", note" : "") + "), found one in column " +
                     ColumnName(sheet_row.cells.size() - 1)});
      return true;
    }
    sheet_row.cells.resize(columns_);
    for (const Cell& cell : sheet_row.cells) {
      if (std::string problem = NotText(cell.kind); !problem.empty()) {
        row.problems.push_back({line, std::move(problem)});
        return true;
      }
    }
    AcceptRecord(sheet_row.cells[0].text, sheet_row.cells[1].text, line, row,
                 columns_ == 3 ? std::string_view(sheet_row.cells[2].text) : std::string_view(),
                 exact_);
    return true;
  }

  static std::size_t HeaderColumns(const std::vector<Cell>& cells) {
    if (cells.size() < 2 || cells.size() > kExchangeColumns.size()) return 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (cells[i].kind != CellKind::kText ||
          !SameLetters(TrimmedBlanks(cells[i].text), kExchangeColumns[i])) {
        return 0;
      }
    }
    return cells.size();
  }

  ByteSource source_;
  bool exact_;
  XlsxLimits limits_;
  bool opened_ = false;
  bool stopped_ = false;
  bool sheet_ended_ = false;
  bool header_seen_ = false;
  std::size_t columns_ = 2;
  std::unique_ptr<zip_t, ZipDiscard> archive_;
  std::unique_ptr<SharedStringsPart> shared_;
  std::unique_ptr<SheetPart> sheet_;
  std::unique_ptr<ZipEntry> sheet_entry_;
};

}  // namespace

std::unique_ptr<RecordReader> XlsxReader(ByteSource source, const ReadOptions& options,
                                         const XlsxLimits& limits) {
  return std::make_unique<XlsxRecords>(std::move(source), options, limits);
}

}  // namespace fil
