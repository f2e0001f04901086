#pragma once

// The sample cross-reference is held against a table of facts, one line per
// tube number: a substitution the facts do not bear out, or one whose note
// keeps quiet about a difference a technician must know of, fails the build
// of the sample.
//
// The table, tab-separated, "#" starting a comment line:
//   TUBE  HEATER-V  HEATER-A  BASE  ENVELOPE  WARM-UP  SOURCE
// A centre-tapped heater gives both figures, parallel first, in volts and in
// amps alike ("6.3/12.6", "0.3/0.15"). BASE is the socket and the basing
// code ("noval 9A"); ENVELOPE one of metal, ST, GT, miniature and glass;
// WARM-UP "yes" for a heater with a controlled warm-up, made for series
// heater strings, "no" otherwise.
//
// The rules, for every record a statement of the groups text makes:
// - both tube numbers have a line in the table, and every line of the table
//   is some statement's;
// - the members of one "=" group share heater, base and warm-up;
// - a note names the kind of each difference between the tube and its
//   substitute: "heater" (and gives the figures that differ, the
//   substitute's against the tube's: "0.35/0.175 A against 0.3/0.15 A"),
//   "base" or "pin", "warm-up", "bottle" or "shell"; and gives no heater
//   figures where the table has none that differ;
// - a substitute without the controlled warm-up of the tube it stands in for
//   says "not for series heater strings";
// - a one-way substitute has a note;
// - a note names its subject before its first ": ", the substitute or a tube
//   of its group, so that it reads right from either tube: "5751: mu about
//   70 against 100";
// - every tube number has a substitute of its own, unless a comment line
//   "# No safe substitute: TUBE ..." names it.

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace fil {

struct TubeFacts {
  std::string volts;  // "6.3", or "6.3/12.6" for a centre-tapped heater
  std::string amps;   // "0.3", or "0.3/0.15"
  std::string base;
  std::string envelope;
  bool controlled_warm_up = false;
  std::size_t line = 0;
};

using FactTable = std::map<std::string, TubeFacts, std::less<>>;

// The table in `text`; each line that is not one adds "LINE: why" to
// `problems`.
FactTable ReadFactTable(std::string_view text, std::vector<std::string>& problems);

// Every way the groups text breaks the rules against `facts`: "LINE: why"
// for a statement, "table LINE: why" for a line of the table no statement
// uses. Empty when the sample holds.
std::vector<std::string> CheckSample(std::string_view groups_text, const FactTable& facts);

}  // namespace fil
