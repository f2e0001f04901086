// The duplicate index against a plain map of the records' text, on generated
// records with many repeats, records that begin like others, and fingerprints
// cut so short that different records share them all the time.

#include "store/duplicate_index.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_map>

#include "store/index_batch.h"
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
// written as it is found new, as an import writes it; sorted, either every
// record is on file before its batch runs, as check reads it, or each is
// written as it is found new, and the batches are small, so that many
// records repeat one of an earlier batch.
TEST(DuplicateIndexTest, AgreesWithAPlainMapWhenFingerprintsCollide) {
  struct Case {
    unsigned fingerprint_bits;
    int records;
    std::uint64_t reserved;
    std::size_t sorted_batch;  // 0: in order
    bool on_file;              // every record written before its batch runs
  };
  for (const Case c :
       {Case{64, 60000, 0, 0, false}, Case{64, 200000, 20000, 0, false},
        Case{64, 60000, 60000, 0, false}, Case{12, 12000, 0, 0, false},
        Case{12, 12000, 12000, 0, false}, Case{3, 3000, 0, 0, false}, Case{0, 1500, 0, 0, false},
        Case{64, 200000, 200000, 5000, true}, Case{64, 60000, 0, 1000, true},
        Case{12, 12000, 12000, 700, true}, Case{3, 3000, 0, 256, true}, Case{0, 1500, 0, 100, true},
        Case{64, 200000, 200000, 5000, false}, Case{64, 60000, 0, 1000, false},
        Case{12, 12000, 12000, 700, false}, Case{3, 3000, 0, 256, false},
        Case{0, 1500, 0, 100, false}}) {
    SCOPED_TRACE(::testing::Message()
                 << c.fingerprint_bits << " bits, " << c.records << " records, " << c.reserved
                 << " reserved, sorted batch " << c.sorted_batch << (c.on_file ? ", on file" : ""));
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
      if (!c.on_file) offset = file.Written();
      const auto [earlier, added] = first_at.try_emplace(std::string(record), offset);
      if (added) {
        ASSERT_FALSE(found) << "new record " << i << " taken for the one at " << *found;
        if (!c.on_file) file.WriteLine(record);
      } else {
        ASSERT_EQ(found, earlier->second) << "record " << i << " repeats an earlier one";
      }
    };
    const auto run = [&] {
      if (c.on_file) {
        batch.Run(stored, file_record);
      } else {
        batch.RunWritten(stored, file_record, [&] { return file.Written(); });
      }
    };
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
      if (c.on_file) file.WriteLine(record);
      if (batch.Add(record, offset, i)) run();
      if (HasFatalFailure()) return;
    }
    run();
    EXPECT_EQ(index.size(), first_at.size());
    file.CloseFile();
  }
}

}  // namespace
}  // namespace fil
