#include "tools/session/coming_birthdays.h"

#include "store/key_file.h"
#include "store/slot_scan.h"
#include "tools/session/file_set.h"

namespace rollbook::tools {
namespace {

// The scan, with how many records it saw and how many of them have a key that is not blank: the
// order the list works out is the listing's when the key holds those and no others.
bool Scan(store::AddresFile& file, BirthdayList* list) {
  const store::KeyDecl& key = store::DeclOf(store::Key::BY_LNAME);
  uint64_t seen = 0, keyed = 0;
  store::SlotScan(file).Run(
      [&](std::span<const uint32_t> records, std::span<const uint8_t* const> data,
          std::vector<bool>* /*wanted*/) {
        for (size_t i = 0; i < records.size(); ++i) {
          ++seen;
          if ((key.attributes & store::kKeyBlanksEntered) != 0 ||
              !store::IsBlankKey(key, data[i])) {
            ++keyed;
          }
          list->Offer(records[i], data[i]);
        }
      },
      [](std::span<const uint32_t>, std::span<const store::Memo>) {});
  return seen == file.live_count() && keyed == file.key_entries(store::Key::BY_LNAME);
}

}  // namespace

void CollectBirthdays(store::AddresFile& file, BirthdayList* list, BirthdayWay way) {
  list->Clear();
  if (way == BirthdayWay::kScan && Scan(file, list)) {
    list->Sort(/*by_ordinal=*/false);
    return;
  }
  list->Clear();
  uint32_t ordinal = 0;
  uint8_t data[store::kRecordData];
  ForEachRecord(file, [&](const BookRecord& r) {
    store::EncodeRecord(r.record, data);
    list->Offer(static_cast<uint32_t>(r.number), data, ordinal++);
  });
  list->Sort(/*by_ordinal=*/true);
}

}  // namespace rollbook::tools
