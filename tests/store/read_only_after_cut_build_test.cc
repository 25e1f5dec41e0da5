// A reader that opens the set read-only (it never replays) after a power cut in BUILD, at every
// event of it: it reads every record in key order, or it says that the key files are being
// rebuilt. Never fewer records without a word.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/clock.h"
#include "platform/testing/power_cut_file_system.h"
#include "store/addres_file.h"
#include "store/errors.h"
#include "store/fatal.h"
#include "store/record.h"
#include "tests/store/addres_test_util.h"
#include "tests/store/cut_test_util.h"

namespace rollbook::store {
namespace {

using platform::PowerCutFileSystem;

constexpr uint32_t kRecords = 28;

void MakeStart(PowerCutFileSystem& fs) {
  testing::MakeDurableSet(fs, [](AddresFile& f) {
    for (uint32_t i = 0; i < kRecords; ++i) {
      f.ADD.Blank();
      Assign(f.ADD.LNAME, "NAME" + std::to_string(i * 11 % kRecords));
      Assign(f.ADD.FNAME, "F" + std::to_string(i));
      f.Add();
    }
  });
}

TEST(ReadOnlyAfterCutBuild, GivesEveryRecordOrSaysTheKeysAreBeingRebuilt) {
  int whole = 0, refused = 0;
  testing::CutAtEveryEvent(
      MakeStart,
      [](PowerCutFileSystem& fs, platform::Clock& clock, FatalHandler& fatal) {
        try {
          AddresFile f(fs, clock, fatal);
          f.Build();
          f.Close();
        } catch (const FatalError&) {
        }
      },
      [&](PowerCutFileSystem& fs, platform::Clock& clock, FatalHandler& fatal,
          const std::string& where) {
        AddresFile r(fs, clock, fatal);
        try {
          r.OpenReadOnly();
          if (r.error() == kKeyFileMustBeRebuilt && r.keys_being_rebuilt()) {
            ++refused;
            return;
          }
          ASSERT_EQ(r.error(), 0) << where;
          for (Key key : {Key::BY_LNAME, Key::BY_FNAME}) {
            uint32_t n = 0;
            r.Set(key);
            for (r.Next(); r.error() == 0; r.Next()) ++n;
            EXPECT_EQ(n, kRecords) << where << ", key " << static_cast<int>(key);
          }
          ++whole;
        } catch (const FatalError& e) {
          ADD_FAILURE() << where << ": fatal " << e.error << " " << e.text;
        }
      });
  EXPECT_GT(whole, 0);
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace rollbook::store
