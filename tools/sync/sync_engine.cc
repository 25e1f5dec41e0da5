/*
 * Brings the records of the file set and the cards of one address book on the server into step.
 * Run lists the server's side into remote_ and the records into local_, then handles the known
 * pairs, the records without a pair and the cards without a pair, in that order. The earlier steps
 * mark what they used in handled_ (hrefs) and claimed_ (slots), and the later ones skip it.
 * SyncState keeps each pair as last synced, the base of the next merge; it is written after each
 * step, so that a run cut off can be taken up by the next.
 */
#include "tools/sync/sync_engine.h"

#include <cstdio>
#include <random>

#include "platform/clock.h"
#include "tools/session/file_set.h"
#include "tools/sync/curl_http_client.h"
#include "tools/text/visible_text.h"

namespace rollbook::tools::sync {
namespace {

// Makes a random (version 4) UUID from 16 bytes, four from each call of the device. The text has
// 36 characters, which fit the buffer with their end.
std::string RandomUid() {
  std::random_device device;
  uint8_t b[16];
  for (int i = 0; i < 16; i += 4) {
    uint32_t v = device();
    for (int k = 0; k < 4; ++k) b[i + k] = static_cast<uint8_t>(v >> (8 * k));
  }
  // These two lines set the version and variant bits and leave the others random: 0xAB becomes
  // 0x4B here, and 0xFF becomes 0xBF below.
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
  char text[40];
  std::snprintf(text, sizeof text,
                "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return text;
}

// ValueOf and BaseOf bring a record and a stored pair to the same type, so that FactsOf can
// compare them and Merge can take either.
RecordValue ValueOf(const BookRecord& r) {
  RecordValue v;
  v.record = r.record;
  v.memo = r.memo;
  return v;
}

RecordValue BaseOf(const SyncEntry& e) {
  RecordValue v;
  v.record = e.record;
  v.memo = e.memo;
  return v;
}

// The entry `e` as synced now: the card's ETag and text, the record's value.
SyncEntry Synced(SyncEntry e, const std::string& etag, const RecordValue& v,
                 const std::string& card) {
  // Callers pass an empty ETag to mark the entry as pending; FactsOf reads that as an unconfirmed
  // PUT.
  e.etag = etag;
  e.record = v.record;
  e.memo = v.memo;
  e.card = card;
  return e;
}

std::string Fields(const std::vector<int>& fields) {
  std::string out;
  for (int f : fields) out += (out.empty() ? "" : ", ") + std::string(FieldName(f));
  return out;
}

}  // namespace

SyncEngine::SyncEngine(HttpClient& http, store::AddresFile* book, SyncState& state,
                       SyncOptions options, ToolEnv* env)
    : new_uid(RandomUid),
      pause(platform::SleepFor),
      env_(env),
      http_(http),
      book_(book),
      state_(state),
      options_(std::move(options)) {
  // Done before the path is taken from the URL: SendNew appends a file name straight to
  // collection_path_, and Run compares this URL with the one in the state.
  if (!options_.url.empty() && options_.url.back() != '/') options_.url += '/';
  collection_path_ = PathOf(options_.url);
  origin_ = Origin(options_.url);
  // With the state read-only, the steps of a dry run can call its methods as in a real one.
  state_.set_read_only(options_.dry_run);
}

// Adds to a failed write of the state what was being done; success passes through unchanged.
Status SyncEngine::Write(Status written) {
  if (written.ok()) return written;
  Failure failure = written.failure();
  failure.what = "cannot record the sync's progress" +
                 (failure.what.empty() ? std::string() : ": " + failure.what);
  return failure;
}

Failure SyncEngine::StoreError(const std::string& what) {
  if (env_ != nullptr) return tools::StoreError(*env_, what, book_->error());
  return Failure{what, book_->error(), "", 0};
}

void SyncEngine::Advance(const char* phase, uint64_t done, uint64_t total) {
  if (progress) progress(phase, done, total);
}

// Put takes no slot, so Get has to select the record first. The new values are set after Get and
// before Put. A dry run reports success without touching the file.
bool SyncEngine::LocalPut(int32_t slot, const RecordValue& v) {
  if (options_.dry_run) return true;
  book_->Get(slot);
  if (book_->error() != store::kNoError) return false;
  book_->ADD = v.record;
  book_->COMMENTS = v.memo;
  book_->Put();
  return book_->error() == store::kNoError;
}

bool SyncEngine::LocalDelete(int32_t slot) {
  if (options_.dry_run) return true;
  book_->Get(slot);
  if (book_->error() != store::kNoError) return false;
  book_->Delete();
  return book_->error() == store::kNoError;
}

// Returns the new slot, -1 on failure, or 0 in a dry run, where no record exists. Callers
// therefore test for less than 0.
int32_t SyncEngine::LocalAdd(const RecordValue& v) {
  if (options_.dry_run) return 0;
  book_->ADD = v.record;
  book_->COMMENTS = v.memo;
  book_->Add();
  return book_->error() == store::kNoError ? book_->Pointer() : -1;
}

// The order matters: pairs come before new records, or a record that already has a card would be
// sent as a second one, and cards left over at the end are those no record took.
Status SyncEngine::Run() {
  if (!state_.collection().empty() && state_.collection() != options_.url) {
    return Failure{"the file set is synced with " + VisibleText(state_.collection()) + ", not " +
                   VisibleText(options_.url) + "; to sync it with another address book, remove " +
                   "ADDRES.SYN (the next sync then pairs records and cards afresh)"};
  }
  if (!state_.damage().empty()) {
    Note(state_.damage() + ": every card is listed and paired again");
  }
  // 1. The address book.
  bool offers_sync = false;
  std::string token_now;
  if (Status step = Discover(&offers_sync, &token_now); !step.ok()) return step;
  began_ = true;
  if (state_.collection().empty()) {
    if (Status step = Write(state_.SetCollection(options_.url)); !step.ok()) return step;
  }
  // 2. The server's side, then the file set's.
  if (Status step = List(offers_sync, token_now); !step.ok()) return step;
  std::vector<std::string> wanted;
  for (const auto& [href, r] : remote_) {
    const SyncEntry* e = state_.Find(href);
    // Fetches just the cards whose text may be news: those without a pair, those with another
    // ETag, and those listed without an ETag, where nothing proves they are unchanged. A pending
    // pair has an empty ETag and so is fetched too.
    if (e == nullptr || e->etag != r.etag || r.etag.empty()) wanted.push_back(href);
  }
  if (Status step = Fetch(wanted); !step.ok()) return step;
  if (book_ != nullptr) {
    ForEachRecord(*book_, [this](const BookRecord& r) { local_[r.number] = r; });
  }
  // 3. The pairs already made; 4. new records, then new cards.
  std::vector<SyncEntry> entries;
  // A copy, because SyncPair puts and drops entries in state_ while the loop runs.
  for (const auto& [href, e] : state_.entries()) entries.push_back(e);
  total_ = entries.size();  // the pairs, then the records and cards without one
  // The comparison adds 1 for each card without a pair and 0 for the others.
  for (const auto& [href, r] : remote_) total_ += state_.Find(href) == nullptr;
  for (const auto& [slot, r] : local_) total_ += state_.FindSlot(slot) == nullptr;
  for (const SyncEntry& e : entries) {
    if (Status step = SyncPair(e); !step.ok()) return step;
  }
  if (Status step = SyncNewRecords(); !step.ok()) return step;
  if (Status added = AddNewCards(); !added.ok()) {
    // AddNewCards may have stopped with gathering still on and pairs not yet written.
    state_.Gather(false);
    (void)state_.Flush();  // what can still be recorded; the run stops either way
    return added;
  }
  // 5. The token, and the state rewritten whole.
  if (!new_token_.empty() && new_token_ != state_.token()) {
    if (Status step = Write(state_.SetToken(new_token_)); !step.ok()) return step;
  }
  if (state_.appended() || !state_.damage().empty()) return Write(state_.Compact());
  return {};
}

// ---- The pairs of the state ----------------------------------------------------------------

SyncEngine::Pair SyncEngine::Look(const SyncEntry& e) {
  // Finds the two sides of a pair and claims the record's slot, which keeps SyncNewRecords from
  // sending it as new.
  const BookRecord* local = nullptr;
  if (auto it = local_.find(e.slot); it != local_.end() && e.slot != 0) {
    // A slot can be used again for somebody else. Then the pair counts as having no record, and
    // the slot stays unclaimed for SyncNewRecords.
    if (SamePerson(e.record, it->second.record)) {
      local = &it->second;
      claimed_.insert(e.slot);
    } else {
      Note("record " + std::to_string(e.slot) + " (" + Label(it->second.record) + ") is not the " +
           Label(e.record) + " synced before: taken as a new record");
    }
  }
  auto listed = remote_.find(e.href);
  return Pair{e, local, listed == remote_.end() ? nullptr : &listed->second,
              Label(local != nullptr ? local->record : e.record)};
}

PairFacts SyncEngine::FactsOf(const Pair& p) const {
  const SyncEntry& e = p.entry;
  PairFacts f;
  f.inside = !Key(e.href).empty();
  f.record = p.local != nullptr;
  // The test of f.record comes first because p.local may be null.
  f.record_changed = f.record && ValueOf(*p.local) != BaseOf(e);
  f.unconfirmed = e.etag.empty();
  // A listed card is there. When the listing holds only changes, a card neither listed nor removed
  // is unchanged and so still there; in a full listing its absence means it is gone. An
  // unconfirmed card that is not listed counts as gone, so its record is sent again.
  f.card = p.listed != nullptr || (!full_listing_ && !removed_.count(e.href) && !f.unconfirmed);
  f.card_changed = p.listed != nullptr && p.listed->etag != e.etag;
  f.fetched = p.listed != nullptr && p.listed->fetched;
  return f;
}

Status SyncEngine::SyncPair(const SyncEntry& e) {
  Advance("pairing", ++done_, total_);
  // Marked before anything is decided. A pair dropped below is no longer found in state_, and
  // without the mark AddNewCards could take its card for a new one.
  handled_.insert(e.href);
  const Pair p = Look(e);
  switch (ClassifyPair(FactsOf(p))) {
    case PairOutcome::kOutside:
      Outside(e.href);
      if (p.local != nullptr) claimed_.insert(e.slot);
      return {};
    case PairOutcome::kGoneBoth:
      Note("deleted on both sides: " + Label(e.record));
      return Write(state_.Drop(e.href));
    case PairOutcome::kDeleteHere:
      return DeleteHere(p);
    case PairOutcome::kSendAgain:
      return SendAgain(p);
    case PairOutcome::kDeleteThere:
      return DeleteThere(p);
    case PairOutcome::kRestoreHere:
      return RestoreHere(p);
    case PairOutcome::kInStep:
      return {};
    case PairOutcome::kMerge:
      return MergePair(p);
    case PairOutcome::kAwaitCard:
      ++counts_.left;  // the card could not be fetched; said so already
      return {};
  }
  return {};
}

// The record goes first and the pair after it. If the run ends in between, the next one finds both
// sides gone and drops the pair.
Status SyncEngine::DeleteHere(const Pair& p) {
  if (!LocalDelete(p.entry.slot)) {
    return StoreError("cannot delete record " + std::to_string(p.entry.slot));
  }
  Note("here: deleted " + p.label + " (deleted on the server)" + Dry());
  ++counts_.got_deleted;
  return Write(state_.Drop(p.entry.href));
}

Status SyncEngine::SendAgain(const Pair& p) {
  const SyncEntry& e = p.entry;
  // p.local is set here, since ClassifyPair gives kSendAgain only when there is a record.
  RecordValue now = ValueOf(*p.local);
  // The card as last synced, every field rewritten; a new one when it cannot be patched.
  std::vector<int> fields;
  for (int f = 0; f < kFieldCount; ++f) fields.push_back(f);
  // Patching the old text keeps what the card held beyond the record's fields. With no readable
  // old card, or when the patch yields nothing, a fresh card is built under the same UID.
  std::string card = ReadCard(e.card).ok ? PatchCard(e.card, now, fields, e.uid) : "";
  if (card.empty()) card = PatchCard("", now, {}, e.uid);
  // Recorded as pending before it is sent.
  SyncEntry pending = Synced(e, "", now, card);
  // If the run ends between here and the confirmation, the pending entry tells the next run to
  // look for the card at this href, which avoids a second card under a new name.
  if (Status step = Write(state_.Put(pending)); !step.ok()) return step;
  bool refused = false;
  std::string etag;
  if (Status step = PutCard(e.href, card, "", &refused, &etag); !step.ok()) return step;
  // The pending entry stays in the state, so the next run finds the card listed and merges with
  // it.
  if (refused) {
    Note("left for the next run: " + p.label + ": " + VisibleText(e.href) +
         " appeared on the server during the sync");
    ++counts_.left;
    return {};
  }
  Note(e.etag.empty()
           ? "server: added " + p.label + Dry()
           : "server: added " + p.label + " again (deleted on the server, changed here)" + Dry());
  ++counts_.sent_added;
  pending.etag = etag;
  return Write(state_.Put(pending));
}

Status SyncEngine::DeleteThere(const Pair& p) {
  const SyncEntry& e = p.entry;
  bool refused = false;
  // The ETag names the version to delete: the one just listed, or the one last synced when the
  // listing did not mention the card.
  if (Status step = DeleteCard(e.href, p.listed ? p.listed->etag : e.etag, &refused); !step.ok()) {
    return step;
  }
  // The pair is kept. If the next run finds the card changed and the record still gone, it
  // restores the record, so the change wins.
  if (refused) {
    Note("left for the next run: " + p.label + ": changed on the server during the sync");
    ++counts_.left;
    return {};
  }
  Note("server: deleted " + p.label + Dry());
  ++counts_.sent_deleted;
  return Write(state_.Drop(e.href));
}

Status SyncEngine::RestoreHere(const Pair& p) {
  const SyncEntry& e = p.entry;
  // p.listed is set here, because kRestoreHere requires a card fetched in this run.
  CardRecord card = ReadCard(p.listed->card);
  if (!card.ok) {
    Note("left alone: " + VisibleText(e.href) + ": not a vCard");
    ++counts_.skipped;
    return {};
  }
  int32_t slot = LocalAdd(card.value);
  if (slot < 0) return StoreError("cannot add " + card.label);
  Note("here: added " + Label(card.value.record) +
       (e.etag.empty() ? "" : " again (deleted here, changed on the server)") + Dry());
  for (const std::string& n : card.notes) Note("  " + VisibleText(n));
  ++counts_.got_added;
  // The pair keeps its href and UID but moves to the new slot, as the old record is gone.
  SyncEntry next = Synced(e, p.listed->etag, card.value, p.listed->card);
  next.slot = slot;
  // Slot 0 comes from a dry run and stands for no record, so there is nothing to claim.
  if (slot > 0) claimed_.insert(slot);
  return Write(state_.Put(next));
}

// Merges three ways against the pair as last synced. The server is written first, then the record,
// then the state, so a refused PUT leaves the record and the pair as they were.
Status SyncEngine::MergePair(const Pair& p) {
  const SyncEntry& e = p.entry;
  const RecordValue base = BaseOf(e), now = ValueOf(*p.local);
  std::string remote_card = e.card, etag = e.etag;
  // A card that is not listed has not changed, so the text and ETag of the last sync stand for the
  // server's side.
  if (p.listed != nullptr) {
    etag = p.listed->etag;
    if (p.listed->fetched) remote_card = p.listed->card;
  }
  CardRecord remote = ReadCard(remote_card);
  CardRecord last = ReadCard(e.card);
  if (!remote.ok) {
    Note("left alone: " + VisibleText(e.href) + ": not a vCard");
    ++counts_.skipped;
    return {};
  }
  Merged m;
  std::string card = remote_card;
  for (int attempt = 0;; ++attempt) {
    // Merged anew on each round, as remote may have been replaced by a newer card.
    m = Merge(&base, last.ok ? &last.value : nullptr, now, remote.value, options_.prefer);
    card = remote_card;
    // Nothing to send: the server's text is kept as it is, and the old ETag still belongs to it.
    if (m.to_remote.empty()) break;
    card = PatchCard(remote_card, m.value, m.to_remote, e.uid);
    // The PUT carries the ETag the merge was based on. A refusal means that the card has changed
    // since, and overwriting it would lose that change.
    bool refused = false;
    std::string new_etag;
    if (Status step = PutCard(e.href, card, etag, &refused, &new_etag); !step.ok()) return step;
    if (!refused) {
      Note("server: changed " + p.label + " (" + Fields(m.to_remote) + ")" + Dry());
      ++counts_.sent_changed;
      etag = new_etag;
      break;
    }
    // The card changed on the server since it was listed: fetched again and merged again, once.
    remote_[e.href].fetched = false;
    // At most two PUTs are made. A second refusal, or a card that cannot be fetched or read again,
    // leaves the pair for the next run.
    if (attempt == 0) {
      if (Status step = FetchBatch({e.href}); !step.ok()) return step;
    }
    const Remote& again = remote_[e.href];
    CardRecord fresh = again.fetched ? ReadCard(again.card) : CardRecord();
    if (attempt > 0 || !fresh.ok) {
      Note("left for the next run: " + p.label + ": changed on the server during the sync");
      ++counts_.left;
      return {};
    }
    remote_card = again.card;
    etag = again.etag;
    remote = std::move(fresh);
  }
  if (Status step = TakeHere(e.slot, p.label, m, remote.notes); !step.ok()) return step;
  // Written last. If the run ends before this, the entry still holds the old base, and the next
  // run compares both sides with it once more.
  return Write(state_.Put(Synced(e, etag, m.value, card)));
}

Status SyncEngine::TakeHere(int32_t slot, const std::string& label, const Merged& m,
                            const std::vector<std::string>& notes) {
  // Conflicts are reported before the early return, since one decided in favour of the record
  // changes nothing here but still has to be told.
  for (const std::string& c : m.conflicts) {
    Note("conflict: " + label + ": " + c);
    ++counts_.conflicts;
  }
  if (m.to_local.empty()) return {};
  if (!LocalPut(slot, m.value)) return StoreError("cannot change record " + std::to_string(slot));
  Note("here: changed " + Label(m.value.record) + " (" + Fields(m.to_local) + ")" + Dry());
  for (const std::string& n : notes) Note("  " + VisibleText(n));
  ++counts_.got_changed;
  return {};
}

// ---- Records and cards without a pair ------------------------------------------------------

Status SyncEngine::SyncNewRecords() {
  // The cards not paired yet, by the keys that pair them.
  std::multimap<std::string, std::string> by_key;  // key -> href, in the listing's order
  std::map<std::string, CardRecord> cards;
  for (const auto& [href, r] : remote_) {
    if (handled_.count(href) || state_.Find(href) != nullptr || !r.fetched) continue;
    CardRecord c = ReadCard(r.card);
    if (!c.ok) continue;
    // A card stands under each of its keys, so a record can find it by whichever key they share.
    for (const std::string& k : PairingKeys(c.value.record)) by_key.emplace(k, href);
    cards.emplace(href, std::move(c));
  }
  for (const auto& [slot, r] : local_) {
    // Skips the records that Look found a pair for. One whose slot now holds another person was
    // not claimed and goes on from here.
    if (claimed_.count(slot)) continue;
    Advance("pairing", ++done_, total_);
    // The first card of the same person that no record took yet: with the same person twice
    // on both sides, each card pairs with one record.
    std::string href;
    for (const std::string& k : PairingKeys(r.record)) {
      auto [first, last] = by_key.equal_range(k);
      for (auto it = first; it != last && href.empty(); ++it) {
        // PairNew marks each card it takes, so of two cards under one key the second record gets
        // the second. Once href is set both loops end.
        if (!handled_.count(it->second)) href = it->second;
      }
      if (!href.empty()) break;
    }
    if (Status step = href.empty() ? SendNew(r) : PairNew(r, href, cards[href]); !step.ok()) {
      return step;
    }
  }
  return {};
}

// The same person on both sides: paired, and merged as if neither had been synced.
Status SyncEngine::PairNew(const BookRecord& r, const std::string& href, const CardRecord& card) {
  // Marked at the start, so that no other record takes the card and AddNewCards does not add it,
  // even if the PUT below is refused.
  handled_.insert(href);
  const Remote& remote = remote_[href];
  const std::string label = Label(r.record);
  Note("paired: " + label + " (record " + std::to_string(r.number) + ") with " + VisibleText(href));
  ++counts_.paired;
  // The null bases tell Merge that there is no earlier sync to compare with.
  Merged m = Merge(nullptr, nullptr, ValueOf(r), card.value, options_.prefer);
  SyncEntry e;
  e.slot = r.number;
  e.href = href;
  e.uid = CardUid(remote.card);
  std::string etag = remote.etag, sent = remote.card;
  if (!m.to_remote.empty()) {
    std::string patched = PatchCard(remote.card, m.value, m.to_remote, e.uid);
    bool refused = false;
    if (Status step = PutCard(href, patched, remote.etag, &refused, &etag); !step.ok()) return step;
    // No entry has been stored yet, so the next run treats both as unpaired and can pair them
    // afresh.
    if (refused) {
      Note("left for the next run: " + label + ": changed on the server");
      ++counts_.left;
      return {};
    }
    Note("server: changed " + label + " (" + Fields(m.to_remote) + ")" + Dry());
    ++counts_.sent_changed;
    sent = patched;
  }
  if (Status step = TakeHere(r.number, label, m, {}); !step.ok()) return step;
  return Write(state_.Put(Synced(e, etag, m.value, sent)));
}

// A new card for the record, recorded as pending before it is sent.
Status SyncEngine::SendNew(const BookRecord& r) {
  const RecordValue now = ValueOf(r);
  SyncEntry e;
  e.slot = r.number;
  e.uid = "urn:uuid:" + new_uid();
  // The 9 characters of "urn:uuid:" are cut off, so the file is named after the bare UUID and both
  // come from the same value.
  e.href = collection_path_ + e.uid.substr(9) + ".vcf";
  // The empty ETag marks the entry as pending until the server has confirmed the card.
  e = Synced(e, "", now, PatchCard("", now, {}, e.uid));
  if (Status step = Write(state_.Put(e)); !step.ok()) return step;
  bool refused = false;
  std::string etag;
  if (Status step = PutCard(e.href, e.card, "", &refused, &etag); !step.ok()) return step;
  // The pending entry stays behind, and the next run takes it up as an unconfirmed pair.
  if (refused) {
    Note("left for the next run: " + Label(r.record) + ": " + VisibleText(e.href) +
         " exists on the server");
    ++counts_.left;
    return {};
  }
  Note("server: added " + Label(r.record) + Dry());
  ++counts_.sent_added;
  e.etag = etag;
  handled_.insert(e.href);
  return Write(state_.Put(e));
}

Status SyncEngine::AddNewCards() {
  // Records added here need no server's word: their pairs are written kGatheredAdds at a time.
  // A run cut off before a flush leaves records and cards that the next run pairs again.
  state_.Gather(true);
  int gathered = 0;
  for (const auto& [href, r] : remote_) {
    // Counts every card passed, also those skipped below, so a flush may hold fewer pairs than
    // kGatheredAdds.
    if (++gathered % kGatheredAdds == 0) {
      if (Status step = Write(state_.Flush()); !step.ok()) return step;
    }
    // Leaves out the cards used by the steps before, those with a pair, and those whose text did
    // not come.
    if (handled_.count(href) || state_.Find(href) != nullptr || !r.fetched) continue;
    Advance("pairing", ++done_, total_);
    // Returning here leaves gathering on; Run then turns it off and flushes the pairs of the cards
    // added so far.
    if (Status step = AddNewCard(href, r); !step.ok()) return step;
  }
  state_.Gather(false);
  // Writes the remainder, which is fewer pairs than a full batch.
  return Write(state_.Flush());
}

Status SyncEngine::AddNewCard(const std::string& href, const Remote& r) {
  CardRecord card = ReadCard(r.card);
  // No pair is made for text that is not a vCard, so neither side is touched.
  if (!card.ok) {
    Note("left alone: " + VisibleText(href) + ": not a vCard");
    ++counts_.skipped;
    return {};
  }
  int32_t slot = LocalAdd(card.value);
  if (slot < 0) return StoreError("cannot add " + VisibleText(card.label));
  Note("here: added " + Label(card.value.record) + Dry());
  for (const std::string& n : card.notes) Note("  " + VisibleText(n));
  ++counts_.got_added;
  SyncEntry e;
  e.slot = slot;
  e.href = href;
  e.uid = CardUid(r.card);
  // While AddNewCards gathers, this Put waits for the next Flush to be written out.
  return Write(state_.Put(Synced(e, r.etag, card.value, r.card)));
}

}  // namespace rollbook::tools::sync
