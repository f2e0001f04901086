#include <limits>
#include <string>

#include "app/cli/output.h"
#include "app/cli/subcommands.h"
#include "platform/base/cp437.h"
#include "store/substitution_file.h"

namespace fil {
namespace {

// Why `argument` cannot be taken, or nothing: it may hold no control
// character and only characters of code page 437, and at most `limit` of
// them. On success the argument becomes its code-page-437 bytes.
std::string CheckCodePageText(std::string& argument, std::size_t limit) {
  const std::string as_given = argument;
  const auto refused = [&](std::string_view reason) {
    return "argument '" + Shown(as_given) + "' " + std::string(reason);
  };
  for (const char c : argument) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) return refused("holds a control character");
  }
  std::string cp437;
  if (const Decoding d = DecodeUtf8(argument, cp437); d != Decoding::kOk) {
    return refused(std::string("holds ") + DecodingReason(d));
  }
  if (cp437.size() > limit)
    return refused("is longer than " + std::to_string(limit) + " characters");
  argument = std::move(cp437);
  return {};
}

}  // namespace

const CLI::Validator& TypedName() {
  static const CLI::Validator validator(
      [](std::string& argument) { return CheckCodePageText(argument, kTypedLimit); }, "",
      "typed name");
  return validator;
}

const CLI::Validator& NamePattern() {
  static const CLI::Validator validator(
      [](std::string& argument) {
        return CheckCodePageText(argument, std::numeric_limits<std::size_t>::max());
      },
      "", "name pattern");
  return validator;
}

}  // namespace fil
