#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "exchange/records.h"
#include "platform/files/scratch_file.h"

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace fil {

// A spreadsheet workbook of the records: one worksheet, the header row
// "tube", "substitute", "note" (the CSV's), then one row a record. Every cell is a text cell and
// both columns are formatted as text, so a spreadsheet never reads a tube
// number such as 25E5 as the number 2500000, nor what a user types there.
// The workbook is built in a private scratch folder, removed again however
// the object ends.
class XlsxWorkbook {
 public:
  // A worksheet has 1048576 rows; the header takes one.
  static constexpr std::size_t kMostRecords = 1048575;

  // `most_records` is kMostRecords but in tests, which need not fill a
  // whole sheet to reach its end.
  explicit XlsxWorkbook(std::size_t most_records = kMostRecords);
  ~XlsxWorkbook();
  XlsxWorkbook(const XlsxWorkbook&) = delete;
  XlsxWorkbook& operator=(const XlsxWorkbook&) = delete;

  // Adds one record and its note (code-page-437 bytes; "" for none). False,
  // with the problem said, when it cannot: the sheet is full, a text is too
  // long for a cell, or the scratch folder failed.
  bool Append(std::string_view tube, std::string_view substitute, std::string_view note);

  // Writes the workbook and hands its bytes to `sink` piece by piece. False,
  // with the problem said, when it cannot be written or read back.
  bool Finish(const std::function<void(std::string_view)>& sink);

  const std::string& problem() const noexcept { return problem_; }

 private:
  bool Failed(std::string problem);
  bool WriteRow(std::string_view tube, std::string_view substitute, std::string_view note);

  ScratchFolder folder_;
  std::string path_;
  lxw_workbook* workbook_ = nullptr;
  lxw_worksheet* sheet_ = nullptr;
  lxw_format* text_ = nullptr;
  std::size_t most_records_;
  std::size_t rows_ = 0;
  std::string problem_;
};

// What the workbook reader takes at most. A workbook unpacks to far more
// than it weighs, and a zip archive may claim anything of itself, so every
// part is measured as it is unpacked. The sheet streams through, a row at a
// time; its limit admits the fullest sheet export writes (1048575 records
// of 80 characters and a 200-character note, every character escaped, are
// under 2 GiB). The shared strings are held whole, and a spreadsheet that
// saves such a sheet again keeps its texts there.
struct XlsxLimits {
  std::uint64_t workbook_bytes = std::uint64_t{1} << 30;
  std::uint64_t sheet_bytes = std::uint64_t{4} << 30;
  std::uint64_t shared_strings_bytes = std::uint64_t{1} << 30;
};

// The records of the first sheet of an xlsx workbook: a header row "tube",
// "substitute"[, "note"] in any case, then a row per record, by the rules
// of the CSV reader. A cell may be an inline string, a shared string or a
// formula's text; a number, a date, TRUE or FALSE, or an error value makes
// its row bad, since a spreadsheet may already have changed what was typed
// (25E5 becomes 2500000). A workbook that cannot be read, or that passes a
// limit, is refused as a whole in one problem.
std::unique_ptr<RecordReader> XlsxReader(ByteSource source, const ReadOptions& options = {},
                                         const XlsxLimits& limits = {});

}  // namespace fil
