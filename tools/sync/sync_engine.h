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
//   3. Each pair of the state (sync_state.h) is classified (pair_outcome.h) and brought up to
//      date by the step of its outcome: merged three ways (sync_merge.h) and written on the side
//      that lacks the change; a record or card deleted on one side is deleted on the other,
//      unless the other side changed it: then the change wins and the deleted side gets it back.
//   4. Records not yet paired are paired with cards not yet paired that are the same person
//      (sync_merge.h PairingKeys); the others are sent as new cards (PUT If-None-Match: *) under
//      a UID made for them, and the remaining new cards are added to the file set.
//   5. The server's new sync token is kept, and the state file rewritten whole.
// Only hrefs under the address book's own path on its own server are used: another is left alone
// with a report line. A request answered 500, 502, 503 or 504 is sent again, at most
// kHttpAttempts times in all, after a growing pause (or the server's Retry-After).
// A damaged state (sync_state.h) is said so in the report, and the run lists every card.
// Every step the server confirmed is in the state file before the next one starts (a pending new
// card is written there before its PUT), and the records added from new cards are recorded
// kGatheredAdds at a time, so a run cut off anywhere is finished by the next one without
// duplicates: an unconfirmed card is looked for under its own href, and a record added from a
// card whose pair was not recorded pairs with it again (sync_merge.h PairingKeys).
#ifndef ROLLBOOK_TOOLS_SYNC_SYNC_ENGINE_H_
#define ROLLBOOK_TOOLS_SYNC_SYNC_ENGINE_H_

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "store/addres_file.h"
#include "tools/contacts/book_record.h"
#include "tools/session/failure.h"
#include "tools/session/tool_env.h"
#include "tools/sync/http_client.h"
#include "tools/sync/pair_outcome.h"
#include "tools/sync/sync_merge.h"
#include "tools/sync/sync_state.h"

namespace rollbook::tools::sync {

inline constexpr size_t kMultigetBatch = 250;
inline constexpr int kGatheredAdds = 200;
inline constexpr int kHttpAttempts = 4;
inline constexpr int kRetryPauseMs = 1000;  // then twice as long each time
inline constexpr int kMaxRetryPauseMs = 60000;
// The ETag kept for a card the server stored without saying its ETag: it matches none, so the
// next run fetches the card again.
inline constexpr const char* kUnknownEtag = "-";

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
  // `state` is loaded. With the command's `env`, a failure of the file set names its system
  // cause ("(error 31: disk full)"); without it (tests), none is named.
  SyncEngine(HttpClient& http, store::AddresFile* book, SyncState& state, SyncOptions options,
             ToolEnv* env = nullptr);

  // Succeeds when the run completed (some cards may have been left for the next run: see the
  // report), else says why it stopped; what was done before is in the state file either way.
  Status Run();
  // After a run that stopped: whether it had begun its work (the address book was found), so
  // that running again finishes it. False: it stopped before anything was done, and the reason
  // says what to mend (the URL, the login, the certificate).
  bool began() const { return began_; }

  // Line by line, every change on either side, pairing, conflict, cut and card left alone.
  const std::string& report() const { return report_; }
  const SyncCounts& counts() const { return counts_; }

  // Makes a new card's UID; a random version 4 UUID unless replaced (tests).
  std::function<std::string()> new_uid;
  // Waits before a request is sent again; platform::SleepFor unless replaced (tests).
  std::function<void(int ms)> pause;
  // Told how far the run is: `phase` ("fetching cards", "pairing"), `done` of `total` cards or
  // records. Not set: nothing is told.
  std::function<void(const char* phase, uint64_t done, uint64_t total)> progress;

 private:
  struct Remote {
    std::string etag;
    bool fetched = false;
    std::string card;
  };

  // The server's side (sync_remote.cc).
  Status Discover(bool* offers_sync, std::string* token);
  Status List(bool offers_sync, const std::string& token_now);
  Status ListBySync(const std::string& token, bool* token_refused);
  Status ListByPropfind();
  Status Fetch(const std::vector<std::string>& hrefs);
  Status FetchBatch(const std::vector<std::string>& hrefs);
  // Requests; statuses outside 2xx that are not 412 become the failure returned. 500, 502, 503
  // and 504 are tried again.
  Status Call(const std::string& method, const std::string& url, const std::string& body,
              std::vector<std::pair<std::string, std::string>> headers, HttpResponse* out);
  Status PutCard(const std::string& href, const std::string& card, const std::string& etag,
                 bool* precondition_failed, std::string* new_etag);
  Status DeleteCard(const std::string& href, const std::string& etag, bool* precondition_failed);
  // The path form every href is kept in; "" for one outside the address book.
  std::string Key(const std::string& href) const;
  std::string UrlOf(const std::string& href) const;
  // `href` of a listing outside the address book: left alone, with a report line.
  void Outside(const std::string& href);

  // The pairs of the state: the facts of each, then the step of its outcome.
  struct Pair {
    const SyncEntry& entry;
    const BookRecord* local;  // the slot's record, when it is the person synced from it
    const Remote* listed;     // the card as listed this run, if it was
    std::string label;
  };
  Pair Look(const SyncEntry& e);
  PairFacts FactsOf(const Pair& p) const;
  Status SyncPair(const SyncEntry& e);
  Status DeleteHere(const Pair& p);
  Status SendAgain(const Pair& p);
  Status DeleteThere(const Pair& p);
  Status RestoreHere(const Pair& p);
  Status MergePair(const Pair& p);
  // The merged value of a pair taken here: the conflicts reported, the record written when it
  // took fields from the card. `notes` are the card's fitting notes.
  Status TakeHere(int32_t slot, const std::string& label, const Merged& m,
                  const std::vector<std::string>& notes);

  // Records and cards without a pair.
  Status SyncNewRecords();
  Status PairNew(const BookRecord& r, const std::string& href, const CardRecord& card);
  Status SendNew(const BookRecord& r);
  Status AddNewCards();
  Status AddNewCard(const std::string& href, const Remote& r);

  // The file set's side.
  bool LocalPut(int32_t slot, const RecordValue& v);
  bool LocalDelete(int32_t slot);
  int32_t LocalAdd(const RecordValue& v);
  // The failure of the store's error now, with its system cause when known.
  Failure StoreError(const std::string& what);

  void Note(const std::string& line) { report_ += line + "\n"; }
  std::string Dry() const { return options_.dry_run ? " (dry run: not done)" : ""; }
  Status Write(Status written);  // a failed state write becomes the run's failure
  void Advance(const char* phase, uint64_t done, uint64_t total);

  ToolEnv* env_;
  HttpClient& http_;
  store::AddresFile* book_;
  SyncState& state_;
  SyncOptions options_;
  std::string collection_path_;
  std::string origin_;
  std::string report_;
  SyncCounts counts_;
  bool began_ = false;

  bool full_listing_ = false;
  std::string new_token_;
  std::map<std::string, Remote> remote_;  // members listed (all of them when full_listing_)
  std::set<std::string> removed_;         // members the server says were removed
  std::map<int32_t, BookRecord> local_;   // every live record, by number
  std::set<int32_t> claimed_;             // records that a pair accounts for
  std::set<std::string> handled_;         // hrefs that a pair accounts for
  uint64_t done_ = 0, total_ = 0;         // the pairing's progress
};

}  // namespace rollbook::tools::sync

#endif  // ROLLBOOK_TOOLS_SYNC_SYNC_ENGINE_H_
