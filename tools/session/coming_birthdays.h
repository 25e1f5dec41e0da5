// The coming birthdays of an open file set, read in bounded memory whatever their number.
//
// BirthdayList keeps a few bytes for each birthday in range, nothing for the other records. Up to
// `room` bytes of them stay in memory; past that, each full batch is sorted and written as a run
// to one scratch file (FileSystem::CreateScratch), and the birthdays are read back merged from
// the runs, each read kRunRead entries at a time, and the last batch, kept in memory. A set
// whose birthdays fit in the room is never written out.
//
// Memory: `room` bytes, and a read buffer for each run (a run is `room` bytes, so a range of a
// year over 4,000,000 records makes about fifteen of them).
#ifndef ROLLBOOK_TOOLS_SESSION_COMING_BIRTHDAYS_H_
#define ROLLBOOK_TOOLS_SESSION_COMING_BIRTHDAYS_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "store/addres_file.h"
#include "tools/contacts/birthdays.h"
#include "tools/session/failure.h"

namespace rollbook::tools {

enum class BirthdayWay {
  kScan,  // one scan of the data file on its stored bytes (store/slot_scan.h); when the last-name
          // key does not hold exactly the records whose key is not blank (a damaged key), a walk
          // as below instead
  kWalk,  // every record read in the order of the listing (ForEachRecord)
};

inline constexpr size_t kBirthdayRoom = size_t{16} << 20;
// The entries of one read of a run.
inline constexpr size_t kRunRead = 2048;

class ComingBirthdayList {
 public:
  // `files` makes the scratch file (named `near` on a file system that gives it a name).
  ComingBirthdayList(platform::FileSystem& files, std::string near, platform::Date today, int days,
                     size_t room = kBirthdayRoom);

  // Fills the list (left empty first) with the birthdays of every live record: the same
  // birthdays as ComingBirthdays of ReadAllRecords. A fatal error of the store is thrown as a
  // Failure: call it under Guard (file_set.h). A scratch file that cannot be made or written is
  // returned as a failure. REQUIRES: `file` is open.
  Status Collect(store::AddresFile& file, BirthdayWay way = BirthdayWay::kScan);

  // Hands each birthday to `use` in the order of ComingBirthdays (its record valid during the
  // call); may be called again. A run that cannot be read back is returned as a failure, after
  // the birthdays before it were handed over. REQUIRES: Collect succeeded.
  Status ForEach(const std::function<void(const ComingBirthday&)>& use);

  // The runs written out by the last Collect (0 when the birthdays fit in the room).
  size_t runs() const { return runs_.size(); }

 private:
  struct Run {
    uint64_t offset;  // in the scratch file
    uint64_t entries;
  };

  // Takes a birthday; writes the batch out once it fills the room.
  void Offer(uint32_t record, const uint8_t* data, uint32_t ordinal);
  void Spill();
  void Restart(bool by_ordinal);

  platform::FileSystem& files_;
  std::string near_;
  size_t room_entries_;
  BirthdayList list_;
  bool by_ordinal_ = false;
  std::unique_ptr<platform::File> scratch_;
  uint64_t written_ = 0;
  std::vector<Run> runs_;
  platform::IoStatus scratch_status_;  // the first failure to make or write the scratch file
};

}  // namespace rollbook::tools

#endif  // ROLLBOOK_TOOLS_SESSION_COMING_BIRTHDAYS_H_
