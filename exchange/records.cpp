#include "exchange/records.h"

#include "platform/base/cp437.h"
#include "store/notes.h"

namespace fil {
namespace {

bool HoldsLineBreak(std::string_view text) noexcept {
  return text.find_first_of("\r\n\x1A") != std::string_view::npos;
}

void Reject(std::size_t line, std::string reason, ParsedRecords& parsed) {
  parsed.problems.push_back({line, std::move(reason)});
}

}  // namespace

void AcceptRecord(std::string_view tube_utf8, std::string_view substitute_utf8, std::size_t line,
                  ParsedRecords& parsed, std::string_view note_utf8) {
  ExchangedRecord record;
  if (const Decoding d = DecodeUtf8(tube_utf8, record.tube); d != Decoding::kOk) {
    return Reject(line, std::string("tube number: ") + DecodingReason(d), parsed);
  }
  if (const Decoding d = DecodeUtf8(substitute_utf8, record.substitute); d != Decoding::kOk) {
    return Reject(line, std::string("substitute: ") + DecodingReason(d), parsed);
  }
  record.tube.resize(TubeOfKey(record.tube).size());
  if (record.tube.size() > kKeyLength) {
    return Reject(line, "tube number longer than 10 characters", parsed);
  }
  if (HoldsLineBreak(record.tube) || HoldsLineBreak(record.substitute)) {
    return Reject(line, "a CR, LF or Ctrl-Z cannot stand inside a record", parsed);
  }
  if (const Decoding d = DecodeUtf8(TrimmedNote(note_utf8), record.note); d != Decoding::kOk) {
    return Reject(line, std::string("note: ") + DecodingReason(d), parsed);
  }
  if (!record.note.empty()) {
    if (std::string problem = NoteProblem(record.note); !problem.empty()) {
      return Reject(line, "note " + problem, parsed);
    }
  }
  parsed.records.push_back(std::move(record));
}

}  // namespace fil
