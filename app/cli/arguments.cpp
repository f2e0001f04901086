#include <string>

#include "app/cli/output.h"
#include "app/cli/subcommands.h"
#include "platform/base/cp437.h"
#include "store/substitution_file.h"

namespace fil {
namespace {

// Why the menu could never have taken `argument`, or nothing; on success the
// argument becomes its code-page-437 bytes.
std::string CheckTypedName(std::string& argument) {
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
  if (cp437.size() > kTypedLimit) return refused("is longer than 10 characters");
  argument = std::move(cp437);
  return {};
}

}  // namespace

const CLI::Validator& TypedName() {
  static const CLI::Validator validator(CheckTypedName, "", "typed name");
  return validator;
}

}  // namespace fil
