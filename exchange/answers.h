#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

namespace fil {

// The look-ups as other programs ask them, from a shell or over the network:
// a name typed as UTF-8, checked as the menu would have taken it, and the
// answer read from the files as they are now, as one JSON document. The
// command line's --format json and the server give the very same documents.

// Why `typed` (UTF-8) cannot be taken, or nothing: it may not be empty or
// blank, and may hold no control character, only characters of code page
// 437, and at most `limit` of them. The reason reads on from the name
// ("is longer than 10 characters"). On success `typed` becomes its
// code-page-437 bytes.
std::string TypedTextProblem(std::string& typed, std::size_t limit);

struct JsonAnswer {
  std::string document;  // one JSON document, ended by a line end
  long long found = 0;   // how many records (for a search: names) it lists
};

// The substitutes recorded for `tube` (code-page-437 bytes, any letter
// case), each with its record's note: LookupJson.
JsonAnswer LookupAnswer(std::string_view tube);
// The tubes `substitute` stands in for: ReverseJson.
JsonAnswer ReverseAnswer(std::string_view substitute);
// The names `pattern` matches, at most `most` of them: SearchJson, marked
// truncated when more matched.
JsonAnswer SearchAnswer(std::string_view pattern,
                        std::size_t most = std::numeric_limits<std::size_t>::max());

}  // namespace fil
