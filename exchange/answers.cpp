#include "exchange/answers.h"

#include <string>
#include <vector>

#include "exchange/json.h"
#include "platform/base/cp437.h"
#include "store/letter_case.h"
#include "store/notes.h"
#include "store/operations.h"

namespace fil {
namespace {

using Lister = long long (*)(std::string_view, const FoundSink&, bool with_notes);

// What `list` finds for `name`, each with its record's note: a reader of
// the document takes what it needs.
JsonAnswer NamedAnswer(std::string_view name, Lister list,
                       std::string (*as_json)(std::string_view, const std::vector<NamedEntry>&)) {
  std::vector<NamedEntry> found;
  const long long count = list(
      name,
      [&](std::string_view each, std::string_view note) {
        found.emplace_back(std::string(each), std::string(note));
      },
      true);
  return {as_json(StoredForm(name), found), count};
}

}  // namespace

std::string TypedTextProblem(std::string& typed, std::size_t limit) {
  if (typed.find_first_not_of(' ') == std::string::npos) {
    return typed.empty() ? "is empty" : "holds only blanks";
  }
  for (const char c : typed) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) return "holds a control character";
  }
  std::string cp437;
  if (const Decoding d = DecodeUtf8(typed, cp437); d != Decoding::kOk) {
    return std::string(d == Decoding::kNotUtf8 ? "is " : "holds ") + DecodingReason(d);
  }
  if (cp437.size() > limit) return "is longer than " + std::to_string(limit) + " characters";
  typed = std::move(cp437);
  return {};
}

JsonAnswer LookupAnswer(std::string_view tube) {
  return NamedAnswer(
      tube,
      [](std::string_view name, const FoundSink& sink, bool with_notes) {
        return ListSubstitutes(PadTubeNumber(name), sink, with_notes);
      },
      LookupJson);
}

JsonAnswer ReverseAnswer(std::string_view substitute) {
  return NamedAnswer(substitute, ListTubesSubstitutedBy, ReverseJson);
}

JsonAnswer SearchAnswer(std::string_view pattern, std::size_t most) {
  std::vector<std::string> matches;
  bool truncated = false;
  SearchNames(pattern, [&](std::string_view name, std::string_view) {
    if (matches.size() < most) {
      matches.emplace_back(name);
    } else {
      truncated = true;
    }
  });
  const auto found = static_cast<long long>(matches.size());
  return {SearchJson(pattern, matches, truncated), found};
}

}  // namespace fil
