// One sync of a file set with a CardDAV address book, both ways.
//
// The steps of a run:
//   1. PROPFIND (Depth 0) on the address book: that it is one, and whether it offers the
//      sync-collection report.
//   2. The server's side: nothing when the address book's sync token is the state's; with
//      sync-collection, the members changed and removed since the state's token (everything
//      when there is none, or the server refuses the token); otherwise every
//      member's ETag (PROPFIND Depth 1). Cards whose ETag differs from the state's are fetched by
//      addressbook-multiget in batches.
//   3. Each pair of the state (sync_state.h) is brought up to date: merged three ways
//      (sync_merge.h) and written on the side that lacks the change; a record or card deleted on
//      one side is deleted on the other, unless the other side changed it: then the change wins
//      and the deleted side gets it back.
//   4. Records not yet paired are paired with cards not yet paired that are the same person
//      (sync_merge.h PairingKeys); the others are sent as new cards (PUT If-None-Match: *) under
//      a UID made for them, and the remaining new cards are added to the file set.
//   5. The server's new sync token is kept, and the state file rewritten whole.
// Every step the server confirmed is in the state file before the next one starts (a pending new
// card is written there before its PUT), and the records added from new cards are recorded
// kGatheredAdds at a time, so a run cut off anywhere is finished by the next one without
// duplicates: an unconfirmed card is looked for under its own href, and a record added from a
// card whose pair was not recorded pairs with it again (sync_merge.h PairingKeys).
#ifndef ROLLBOOK_TOOLS_SYNC_SYNC_ENGINE_H_
#define ROLLBOOK_TOOLS_SYNC_SYNC_ENGINE_H_

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "store/addres_file.h"
#include "tools/contacts/book_record.h"
#include "tools/sync/http_client.h"
#include "tools/sync/sync_merge.h"
#include "tools/sync/sync_state.h"

namespace rollbook::tools::sync {

inline constexpr size_t kMultigetBatch = 250;
inline constexpr int kGatheredAdds = 200;

struct SyncOptions {
  std::string url;  // the address book's collection
  Prefer prefer = Prefer::kRemote;
  bool dry_run = false;
};

struct SyncCounts {
  int sent_added = 0, sent_changed = 0, sent_deleted = 0;
  int got_added = 0, got_changed = 0, got_deleted = 0;
  int paired = 0, conflicts = 0, left = 0, skipped = 0;
};

class SyncEngine {
 public:
  // `book` is open for writing, or (a dry run only) nullptr for a directory without a file set;
  // `state` is loaded.
  SyncEngine(HttpClient& http, store::AddresFile* book, SyncState& state, SyncOptions options);

  // "" when the run completed (some cards may have been left for the next run: see the report),
  // else why it stopped; what was done before is in the state file either way.
  std::string Run();

  // Line by line, every change on either side, pairing, conflict, cut and card left alone.
  const std::string& report() const { return report_; }
  const SyncCounts& counts() const { return counts_; }

  // Makes a new card's UID; a random version 4 UUID unless replaced (tests).
  std::function<std::string()> new_uid;

 private:
  struct Remote {
    std::string etag;
    bool fetched = false;
    std::string card;
  };

  std::string Discover(bool* offers_sync, std::string* token);
  std::string ListBySync(const std::string& token, bool* token_refused);
  std::string ListByPropfind();
  std::string Fetch(const std::vector<std::string>& hrefs);
  std::string FetchBatch(const std::vector<std::string>& hrefs);
  std::string SyncPair(const SyncEntry& entry);
  std::string SyncNewRecords();
  std::string AddNewCards();

  // Requests; statuses outside `ok` that are not 412 become the error returned.
  std::string Call(const std::string& method, const std::string& url, const std::string& body,
                   std::vector<std::pair<std::string, std::string>> headers, HttpResponse* out);
  std::string PutCard(const std::string& href, const std::string& card, const std::string& etag,
                      bool* precondition_failed, std::string* new_etag);
  std::string DeleteCard(const std::string& href, const std::string& etag,
                         bool* precondition_failed);
  // The file set's side.
  bool LocalPut(int32_t slot, const RecordValue& v);
  bool LocalDelete(int32_t slot);
  int32_t LocalAdd(const RecordValue& v);
  std::string StoreError(const std::string& what);

  std::string Key(const std::string& href) const;  // the path form every href is kept in
  std::string UrlOf(const std::string& href) const;
  void Note(const std::string& line) { report_ += line + "\n"; }
  std::string Write(std::string why);  // a failed state write becomes the run's error

  HttpClient& http_;
  store::AddresFile* book_;
  SyncState& state_;
  SyncOptions options_;
  std::string collection_path_;
  std::string report_;
  SyncCounts counts_;

  bool full_listing_ = false;
  std::string new_token_;
  std::map<std::string, Remote> remote_;  // members listed (all of them when full_listing_)
  std::set<std::string> removed_;         // members the server says were removed
  std::map<int32_t, BookRecord> local_;   // every live record, by number
  std::set<int32_t> claimed_;             // records that a pair accounts for
  std::set<std::string> handled_;         // hrefs that a pair accounts for
};

}  // namespace rollbook::tools::sync

#endif  // ROLLBOOK_TOOLS_SYNC_SYNC_ENGINE_H_
