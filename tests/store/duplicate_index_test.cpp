// The duplicate index against a plain map of the records' text, on generated
// records with many repeats, records that begin like others, and fingerprints
// cut so short that different records share them all the time.

#include "store/duplicate_index.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_map>

#include "tests/support/temp_dir.h"

namespace fil {
namespace {

// Fingerprints are whole again when the test ends, however it ends.
struct ShortFingerprints {
  explicit ShortFingerprints(unsigned bits) { KeepFingerprintBitsForTests(bits); }
  ~ShortFingerprints() { KeepFingerprintBitsForTests(64); }
};

// Records go in through batches, as the callers send them, so that a record
// repeated within one batch is found too; some tables are sized ahead, some
// too small, so that they fill up and grow. In order, each new record is
// written as it is found new, as an import writes it; sorted, every record is
// on file before its batch runs, as check reads it, and the batches are
// small, so that many records repeat one of an earlier batch.
TEST(DuplicateIndexTest, AgreesWithAPlainMapWhenFingerprintsCollide) {
  struct Case {
    unsigned fingerprint_bits;
    int records;
    std::uint64_t reserved;
    std::size_t sorted_batch;  // 0: in order
  };
  for (const Case c :
       {Case{64, 60000, 0, 0}, Case{64, 200000, 20000, 0}, Case{64, 60000, 60000, 0},
        Case{12, 12000, 0, 0}, Case{12, 12000, 12000, 0}, Case{3, 3000, 0, 0}, Case{0, 1500, 0, 0},
        Case{64, 200000, 200000, 5000}, Case{64, 60000, 0, 1000}, Case{12, 12000, 12000, 700},
        Case{3, 3000, 0, 256}, Case{0, 1500, 0, 100}}) {
    SCOPED_TRACE(::testing::Message()
                 << c.fingerprint_bits << " bits, " << c.records << " records, " << c.reserved
                 << " reserved, sorted batch " << c.sorted_batch);
    const ShortFingerprints cut(c.fingerprint_bits);
    testing::TempDir dir(true);
    TextFile file("records");
    file.CreateForWriting();
    LinesInFile stored(file, "\r");
    DuplicateIndex index;
    index.Reserve(c.reserved);
    const bool sorted = c.sorted_batch != 0;
    std::unordered_map<std::string, std::uint64_t> first_at;
    IndexBatch<int> batch(index, sorted, c.sorted_batch);
    const auto file_record = [&](std::string_view record, std::uint64_t offset, int i,
                                 std::optional<std::uint64_t> found) {
      if (!sorted) offset = file.Written();
      const auto [earlier, added] = first_at.try_emplace(std::string(record), offset);
      if (added) {
        ASSERT_FALSE(found) << "new record " << i << " taken for the one at " << *found;
        if (!sorted) file.WriteLine(record);
      } else {
        ASSERT_EQ(found, earlier->second) << "record " << i << " repeats an earlier one";
      }
    };
    const auto offset_of = [&](std::uint64_t offset) { return sorted ? offset : file.Written(); };
    std::mt19937 random(c.fingerprint_bits);
    std::uniform_int_distribution<int> tube(0, c.records / 4);
    std::uniform_int_distribution<int> length(0, 9);
    for (int i = 0; i < c.records; ++i) {
      // Substitutes that are the beginnings of others, one with an LF that
      // must not pass for the end of a line.
      std::string record = "T" + std::to_string(tube(random));
      record.resize(10, ' ');
      record += std::string("ABCD\nFGHI").substr(0, static_cast<std::size_t>(length(random)));
      const std::uint64_t offset = file.Written();
      if (sorted) file.WriteLine(record);
      if (batch.Add(record, offset, i)) batch.Run(stored, file_record, offset_of);
      if (HasFatalFailure()) return;
    }
    batch.Run(stored, file_record, offset_of);
    EXPECT_EQ(index.size(), first_at.size());
    file.CloseFile();
  }
}

}  // namespace
}  // namespace fil
