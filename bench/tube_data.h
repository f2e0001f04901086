#pragma once

#include <cstdint>
#include <filesystem>

namespace fil::bench {

// The tube number every generated file holds a few records of. Generated keys
// are letters and digits only, so none of them can equal it by chance.
inline constexpr char kTargetTube[] = "12-34";
inline constexpr std::uint64_t kTargetRecords = 7;

struct DataSet {
  std::filesystem::path file;  // the generated "tube.dat"
  std::uint64_t records = 0;
  std::uint64_t bytes = 0;
};

// Bytes the generated file of `records` records will take, roughly, for
// checking free space before generating it.
std::uint64_t EstimatedBytes(std::uint64_t records) noexcept;

// `directory`/tube.dat with `records` records: keys of 3 to 8 characters
// padded to 10, substitutes of 3 to 9, CR LF line ends, and kTargetRecords of
// them spread evenly under kTargetTube. A file made earlier is reused; if a
// merge left records behind it, they are cut away first.
DataSet PrepareDataSet(const std::filesystem::path& directory, std::uint64_t records);

// Cuts the file back to the data set's own bytes after a run that appended.
void RestoreDataSet(const DataSet& data);

// `directory`/tube.dat with `records` records of which `percent` in a hundred
// repeat an earlier record exactly, chosen at random from all those before
// it, so that the earlier copies lie all over the file, far apart and out of
// order. Keys and substitutes as above. Made once and reused.
DataSet PrepareRepeatingDataSet(const std::filesystem::path& directory, std::uint64_t records,
                                unsigned percent);

// `noted` beside `csv` (the header "tube,substitute,note" and one row a record,
// as export writes it): the same rows, every `every`th of them (1: all) with a
// note of some 40 characters. Made once and reused while newer than `csv`.
void PrepareNotedCsv(const std::filesystem::path& csv, const std::filesystem::path& noted,
                     unsigned every);

// The data set with a note on every tenth record in file order (the first,
// the eleventh, ...; the kTargetTube records among them), as an import of
// its CSV with a note on every tenth row leaves it: in `directory`, a hard
// link to its "tube.dat" and a "notes.dat" of some 60 bytes a note ("heater
// 1.3 A against 0.9 A; gain 12 % lower" and the like). Made once, then
// reused.
struct NotedDataSet {
  std::filesystem::path directory;
  std::uint64_t notes = 0;
  std::uint64_t bytes = 0;  // of "notes.dat"
};
NotedDataSet PrepareNotedDataSet(const DataSet& data, const std::filesystem::path& directory);

}  // namespace fil::bench
