#include "exchange/xlsx.h"

#include <xlsxwriter.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/base/cp437.h"

namespace fil {
namespace {

bool IsHexDigit(char c) noexcept {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// The text of a cell: UTF-8, with the escapes of OOXML where the writer
// would not make them. A NUL, which the writer would take for the end of
// the text, becomes _x0000_; an underscore that begins what reads as such an
// escape becomes _x005F_, so that a reader gives back the text as it was.
std::string CellText(std::string_view cp437) {
  std::string utf8;
  AppendAsUtf8(cp437, utf8);
  std::string cell;
  for (std::size_t at = 0; at < utf8.size(); ++at) {
    const std::string_view rest = std::string_view(utf8).substr(at);
    if (rest.front() == '\0') {
      cell += "_x0000_";
    } else if (rest.size() >= 7 && rest.starts_with("_x") && rest[6] == '_' &&
               IsHexDigit(rest[2]) && IsHexDigit(rest[3]) && IsHexDigit(rest[4]) &&
               IsHexDigit(rest[5])) {
      cell += "_x005F_";
    } else {
      cell += rest.front();
    }
  }
  return cell;
}

}  // namespace

XlsxWorkbook::XlsxWorkbook(std::size_t most_records)
    : folder_("filamentarium-xlsx"), most_records_(most_records) {
  if (folder_.path().empty()) {
    Failed(std::string("cannot make a scratch folder for the workbook: ") + std::strerror(errno));
    return;
  }
  path_ = folder_.path() + "/tubes.xlsx";
  // Rows go to the scratch folder as they come, so a large export needs
  // little memory; its cells are then inline strings.
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  options.tmpdir = const_cast<char*>(folder_.path().c_str());
  workbook_ = workbook_new_opt(path_.c_str(), &options);
  if (workbook_ != nullptr) sheet_ = workbook_add_worksheet(workbook_, "tubes");
  if (sheet_ == nullptr) {
    Failed("cannot start the workbook");
    return;
  }
  text_ = workbook_add_format(workbook_);
  format_set_num_format(text_, "@");
  worksheet_set_column(sheet_, 0, 1, 14, text_);
  worksheet_set_column(sheet_, 2, 2, 40, text_);
  WriteRow("tube", "substitute", "note");
}

XlsxWorkbook::~XlsxWorkbook() {
  if (workbook_ != nullptr) lxw_workbook_free(workbook_);
}

bool XlsxWorkbook::Failed(std::string problem) {
  if (problem_.empty()) problem_ = std::move(problem);
  return false;
}

bool XlsxWorkbook::WriteRow(std::string_view tube, std::string_view substitute,
                            std::string_view note) {
  if (!problem_.empty()) return false;
  const auto row = static_cast<lxw_row_t>(rows_);
  const std::string cells[] = {CellText(tube), CellText(substitute), CellText(note)};
  for (lxw_col_t column = 0; column < 3; ++column) {
    const lxw_error error =
        worksheet_write_string(sheet_, row, column, cells[column].c_str(), text_);
    if (error != LXW_NO_ERROR) return Failed(lxw_strerror(error));
  }
  ++rows_;
  return true;
}

bool XlsxWorkbook::Append(std::string_view tube, std::string_view substitute,
                          std::string_view note) {
  // The header is a row too.
  if (rows_ > most_records_) {
    return Failed("a worksheet holds at most " + std::to_string(most_records_) + " records");
  }
  return WriteRow(tube, substitute, note);
}

bool XlsxWorkbook::Finish(const std::function<void(std::string_view)>& sink) {
  if (!problem_.empty()) return false;
  const lxw_error error = workbook_close(workbook_);
  workbook_ = nullptr;
  if (error != LXW_NO_ERROR) return Failed(lxw_strerror(error));
  std::ifstream file(path_, std::ios::binary);
  std::vector<char> block(64 * 1024);
  while (file) {
    file.read(block.data(), static_cast<std::streamsize>(block.size()));
    if (file.gcount() > 0)
      sink(std::string_view(block.data(), static_cast<std::size_t>(file.gcount())));
  }
  if (!file.eof()) return Failed("cannot read the workbook back from " + folder_.path());
  return true;
}

}  // namespace fil
