#include "exchange/json.h"

#include <nlohmann/json.hpp>

#include "platform/base/cp437.h"

namespace fil {
namespace {

// Keeps the members in the order written: the name being answered first.
using Json = nlohmann::ordered_json;

std::string Utf8(std::string_view cp437) {
  std::string utf8;
  AppendAsUtf8(cp437, utf8);
  return utf8;
}

Json NamedObjects(const std::vector<FoundName>& entries) {
  Json list = Json::array();
  for (const FoundName& entry : entries) {
    Json object{{"name", Utf8(entry.name)}, {"two_way", entry.two_way}};
    if (!entry.note.empty()) object["note"] = Utf8(entry.note);
    list.push_back(std::move(object));
  }
  return list;
}

std::string Document(const Json& json) { return json.dump() + "\n"; }

}  // namespace

std::string LookupJson(std::string_view tube, const std::vector<FoundName>& substitutes) {
  return Document({{"tube", Utf8(tube)}, {"substitutes", NamedObjects(substitutes)}});
}

std::string ReverseJson(std::string_view substitute, const std::vector<FoundName>& tubes) {
  return Document({{"substitute", Utf8(substitute)}, {"tubes", NamedObjects(tubes)}});
}

std::string SearchJson(std::string_view pattern, const std::vector<std::string>& matches,
                       bool truncated) {
  Json list = Json::array();
  for (const std::string& match : matches) list.push_back(Utf8(match));
  Json document{{"pattern", Utf8(pattern)}, {"matches", std::move(list)}};
  if (truncated) document["truncated"] = true;
  return Document(document);
}

std::string ErrorJson(std::string_view message) {
  const Json document{{"error", std::string(message)}};
  return document.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

void JsonRecordArray::Append(std::string_view tube, std::string_view substitute,
                             std::string_view note, std::string& out) {
  out += empty_ ? "[\n" : ",\n";
  empty_ = false;
  Json record{{"tube", Utf8(tube)}, {"substitute", Utf8(substitute)}};
  if (!note.empty()) record["note"] = Utf8(note);
  out += record.dump();
}

void JsonRecordArray::End(std::string& out) const { out += empty_ ? "[]\n" : "\n]\n"; }

}  // namespace fil
