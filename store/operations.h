#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "store/notes.h"
#include "store/substitution_file.h"

namespace fil {

// The data commands as a shell runs them: no screen, no questions. Every
// failure of "tube.dat" or "temp.tub" ends the program through FatalIoError,
// which names the file.

// Opens "tube.dat" for reading, or ends the program naming it.
void OpenSubstitutionFile(TextFile& file);

// A record that a look-up found: the name it lists, and the record's note
// from `notes` when the caller gave them (else, or without one, empty).
using FoundSink = std::function<void(std::string_view name, std::string_view note)>;

// Each substitute recorded for `key`, in file order, as C lists them.
// Returns how many there were.
long long ListSubstitutes(const TubeKey& key, const FoundSink& found, const Notes* notes = nullptr);

// Each tube number (without its padding blanks) that has `substitute` among
// its recorded substitutes, in file order. Returns how many records said so.
long long ListTubesSubstitutedBy(std::string_view substitute, const FoundSink& found,
                                 const Notes* notes = nullptr);

// The records of `key` whose substitute is `substitute`, as "tube.dat" holds
// them (RecordLineOf), each once, in file order.
std::vector<std::string> FindRecords(const TubeKey& key, std::string_view substitute);

// Appends one record of `key` for each substitute, as A does on a yes. The
// caller holds the folder lock. Returns how many it appended.
long long AppendSubstitutes(const TubeKey& key, const std::vector<std::string>& substitutes);

// Deletes every record of `key` through the atomic replacement, as D does on
// a yes, and then their notes. The caller holds the folder lock. Returns how
// many records went.
long long DeleteSubstitutes(const TubeKey& key);

// Creates the file `name` ("tube.dat", the notes) holding `contents`,
// durably. False when the name is taken: an existing file is never replaced.
// A failure leaves no file behind.
bool CreateNewFile(const char* name, std::string_view contents);

}  // namespace fil
