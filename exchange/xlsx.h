#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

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

  std::string folder_;
  std::string path_;
  lxw_workbook* workbook_ = nullptr;
  lxw_worksheet* sheet_ = nullptr;
  lxw_format* text_ = nullptr;
  std::size_t most_records_;
  std::size_t rows_ = 0;
  std::string problem_;
};

}  // namespace fil
