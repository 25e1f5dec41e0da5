#include "tools/sync/sync_engine.h"

#include <cstdio>
#include <random>

#include "tools/session/file_set.h"
#include "tools/sync/curl_http_client.h"
#include "tools/sync/dav_xml.h"
#include "tools/text/visible_text.h"

namespace rollbook::tools::sync {
namespace {

std::string RandomUid() {
  std::random_device device;
  uint8_t b[16];
  for (int i = 0; i < 16; i += 4) {
    uint32_t v = device();
    for (int k = 0; k < 4; ++k) b[i + k] = static_cast<uint8_t>(v >> (8 * k));
  }
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
  char text[40];
  std::snprintf(text, sizeof text,
                "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return text;
}

// The ETag kept for a card the server stored without saying its ETag: it matches none, so the
// next run fetches the card again.
constexpr const char* kUnknownEtag = "-";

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

std::string Fields(const std::vector<int>& fields) {
  std::string out;
  for (int f : fields) out += (out.empty() ? "" : ", ") + std::string(FieldName(f));
  return out;
}

bool Success(int status) { return status >= 200 && status <= 299; }

}  // namespace

SyncEngine::SyncEngine(HttpClient& http, store::AddresFile* book, SyncState& state,
                       SyncOptions options)
    : new_uid(RandomUid), http_(http), book_(book), state_(state), options_(std::move(options)) {
  if (!options_.url.empty() && options_.url.back() != '/') options_.url += '/';
  collection_path_ = PathOf(options_.url);
  state_.set_read_only(options_.dry_run);
}

std::string SyncEngine::Key(const std::string& href) const {
  std::string path = PathOf(ResolveUrl(options_.url, href));
  if (path.empty()) return href;
  // The collection is named with or without its final slash.
  if (path + "/" == collection_path_) return collection_path_;
  return path;
}

std::string SyncEngine::UrlOf(const std::string& href) const {
  return ResolveUrl(options_.url, href);
}

std::string SyncEngine::Write(std::string why) {
  return why.empty() ? "" : "cannot record the sync's progress: " + why;
}

std::string SyncEngine::StoreError(const std::string& what) {
  return what + ": " + DescribeStoreError(book_->error(), "");
}

std::string SyncEngine::Call(const std::string& method, const std::string& url,
                             const std::string& body,
                             std::vector<std::pair<std::string, std::string>> headers,
                             HttpResponse* out) {
  HttpRequest request{method, url, std::move(headers), body};
  if (!body.empty()) {
    bool card = method == "PUT";
    request.headers.emplace_back(
        "Content-Type", card ? "text/vcard; charset=utf-8" : "application/xml; charset=utf-8");
  }
  if (std::string why = http_.Send(request, out); !why.empty()) return why;
  int s = out->status;
  if (Success(s) || s == 412) return "";
  std::string where = method + " " + VisibleText(PathOf(url));
  if (s == 401) return "the server refused the user name or password (" + where + ": 401)";
  if (s == 403) return "the server refused access (" + where + ": 403 Forbidden)";
  return "the server answered " + std::to_string(s) + " to " + where;
}

std::string SyncEngine::Discover(bool* offers_sync, std::string* token) {
  HttpResponse r;
  if (std::string why =
          Call("PROPFIND", options_.url, CollectionPropfindBody(), {{"Depth", "0"}}, &r);
      !why.empty()) {
    return why;
  }
  if (r.status != 207) {
    return "the server answered " + std::to_string(r.status) + " to PROPFIND " +
           VisibleText(collection_path_) + "; not a WebDAV collection";
  }
  Multistatus ms = ParseMultistatus(r.body);
  if (!ms.error.empty()) return "PROPFIND " + VisibleText(collection_path_) + ": " + ms.error;
  for (const DavResponse& d : ms.responses) {
    if (Key(d.href) != collection_path_) continue;
    if (!d.is_addressbook) {
      return VisibleText(options_.url) + " is not a CardDAV address book";
    }
    *offers_sync = d.offers_sync_collection;
    *token = d.sync_token;
    return "";
  }
  return "PROPFIND " + VisibleText(collection_path_) + ": the answer does not describe it";
}

std::string SyncEngine::ListBySync(const std::string& token, bool* token_refused) {
  *token_refused = false;
  std::string from = token;
  for (int round = 0; round < 10000; ++round) {
    HttpResponse r;
    if (std::string why =
            Call("REPORT", options_.url, SyncCollectionBody(from), {{"Depth", "0"}}, &r);
        !why.empty()) {
      if (!from.empty() && (r.status == 403 || r.status == 409 || r.status == 400)) {
        *token_refused = true;
        return "";
      }
      return why;
    }
    if (r.status != 207) {
      return "the server answered " + std::to_string(r.status) + " to REPORT sync-collection";
    }
    Multistatus ms = ParseMultistatus(r.body);
    if (!ms.error.empty()) return "REPORT sync-collection: " + ms.error;
    bool truncated = false;
    for (const DavResponse& d : ms.responses) {
      std::string key = Key(d.href);
      if (key == collection_path_) {
        truncated = truncated || d.status == 507;
        continue;
      }
      if (d.status == 404) {
        removed_.insert(key);
        remote_.erase(key);
      } else if (Success(d.status) && !d.is_collection) {
        removed_.erase(key);
        remote_[key].etag = d.etag;
      }
    }
    if (ms.sync_token.empty()) return "REPORT sync-collection: the answer has no sync token";
    new_token_ = ms.sync_token;
    if (!truncated || ms.sync_token == from) return "";
    from = ms.sync_token;
  }
  return "REPORT sync-collection: the server never finishes its list";
}

std::string SyncEngine::ListByPropfind() {
  HttpResponse r;
  if (std::string why = Call("PROPFIND", options_.url, EtagPropfindBody(), {{"Depth", "1"}}, &r);
      !why.empty()) {
    return why;
  }
  if (r.status != 207) return "the server answered " + std::to_string(r.status) + " to PROPFIND";
  Multistatus ms = ParseMultistatus(r.body);
  if (!ms.error.empty()) return "PROPFIND " + VisibleText(collection_path_) + ": " + ms.error;
  for (const DavResponse& d : ms.responses) {
    std::string key = Key(d.href);
    if (key == collection_path_ || d.is_collection || !Success(d.status)) continue;
    remote_[key].etag = d.etag;
  }
  return "";
}

std::string SyncEngine::Fetch(const std::vector<std::string>& hrefs) {
  for (size_t start = 0; start < hrefs.size(); start += kMultigetBatch) {
    std::vector<std::string> batch(
        hrefs.begin() + static_cast<long>(start),
        hrefs.begin() + static_cast<long>(std::min(hrefs.size(), start + kMultigetBatch)));
    if (std::string why = FetchBatch(batch); !why.empty()) return why;
  }
  return "";
}

std::string SyncEngine::FetchBatch(const std::vector<std::string>& batch) {
  HttpResponse r;
  std::string why = Call("REPORT", options_.url, MultigetBody(batch), {{"Depth", "1"}}, &r);
  if (!why.empty() && r.too_large) {
    if (batch.size() == 1) {
      Note("left alone: " + VisibleText(batch[0]) + ": " + why);
      ++counts_.skipped;
      return "";
    }
    // Cards with large photos: the batch is asked for in halves.
    size_t half = batch.size() / 2;
    why = FetchBatch(
        std::vector<std::string>(batch.begin(), batch.begin() + static_cast<long>(half)));
    if (why.empty()) {
      why = FetchBatch(
          std::vector<std::string>(batch.begin() + static_cast<long>(half), batch.end()));
    }
    return why;
  }
  if (!why.empty()) return why;
  if (r.status != 207) {
    return "the server answered " + std::to_string(r.status) + " to addressbook-multiget";
  }
  Multistatus ms = ParseMultistatus(r.body);
  if (!ms.error.empty()) return "addressbook-multiget: " + ms.error;
  for (const DavResponse& d : ms.responses) {
    auto it = remote_.find(Key(d.href));
    if (it == remote_.end() || !Success(d.status) || !d.has_address_data) continue;
    if (d.address_data.size() > kMaxCardBytes) {
      Note("left alone: " + VisibleText(it->first) + ": the card has " +
           std::to_string(d.address_data.size()) + " bytes, more than " +
           std::to_string(kMaxCardBytes));
      ++counts_.skipped;
      continue;
    }
    it->second.fetched = true;
    it->second.card = d.address_data;
    if (!d.etag.empty()) it->second.etag = d.etag;
  }
  return "";
}

std::string SyncEngine::PutCard(const std::string& href, const std::string& card,
                                const std::string& etag, bool* precondition_failed,
                                std::string* new_etag) {
  *precondition_failed = false;
  if (options_.dry_run) {
    *new_etag = etag;
    return "";
  }
  HttpResponse r;
  std::vector<std::pair<std::string, std::string>> headers;
  if (etag.empty()) {
    headers.emplace_back("If-None-Match", "*");
  } else if (etag != kUnknownEtag) {
    headers.emplace_back("If-Match", etag);
  }
  if (std::string why = Call("PUT", UrlOf(href), card, headers, &r); !why.empty()) return why;
  if (r.status == 412) {
    *precondition_failed = true;
    return "";
  }
  *new_etag = r.Header("etag");
  if (new_etag->empty()) *new_etag = kUnknownEtag;
  return "";
}

std::string SyncEngine::DeleteCard(const std::string& href, const std::string& etag,
                                   bool* precondition_failed) {
  *precondition_failed = false;
  if (options_.dry_run) return "";
  HttpResponse r;
  std::vector<std::pair<std::string, std::string>> headers;
  if (!etag.empty() && etag != kUnknownEtag) headers.emplace_back("If-Match", etag);
  std::string why = Call("DELETE", UrlOf(href), "", headers, &r);
  if (r.status == 404) return "";  // gone already
  if (!why.empty()) return why;
  *precondition_failed = r.status == 412;
  return "";
}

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

int32_t SyncEngine::LocalAdd(const RecordValue& v) {
  if (options_.dry_run) return 0;
  book_->ADD = v.record;
  book_->COMMENTS = v.memo;
  book_->Add();
  return book_->error() == store::kNoError ? book_->Pointer() : -1;
}

std::string SyncEngine::Run() {
  if (!state_.collection().empty() && state_.collection() != options_.url) {
    return "the file set is synced with " + VisibleText(state_.collection()) + ", not " +
           VisibleText(options_.url) + "; to sync it with another address book, remove " +
           "ADDRES.SYN (the next sync then pairs records and cards afresh)";
  }
  bool offers_sync = false;
  std::string token_now;
  if (std::string why = Discover(&offers_sync, &token_now); !why.empty()) return why;
  if (state_.collection().empty()) {
    if (std::string why = Write(state_.SetCollection(options_.url)); !why.empty()) return why;
  }

  // 2. The server's side.
  full_listing_ = true;
  if (offers_sync && !token_now.empty() && token_now == state_.token() &&
      !state_.entries().empty()) {
    full_listing_ = false;  // the address book's token has not moved: nothing changed there
  } else if (offers_sync) {
    bool refused = false;
    std::string token = state_.entries().empty() ? "" : state_.token();
    if (std::string why = ListBySync(token, &refused); !why.empty()) return why;
    if (refused) {
      Note("the server no longer knows the last sync's token: every card is compared");
      remote_.clear();
      removed_.clear();
      if (std::string why = ListBySync("", &refused); !why.empty()) return why;
    } else {
      full_listing_ = token.empty();
    }
  } else if (std::string why = ListByPropfind(); !why.empty()) {
    return why;
  }
  std::vector<std::string> wanted;
  for (const auto& [href, r] : remote_) {
    const SyncEntry* e = state_.Find(href);
    if (e == nullptr || e->etag != r.etag || r.etag.empty()) wanted.push_back(href);
  }
  if (std::string why = Fetch(wanted); !why.empty()) return why;

  // The file set's side.
  if (book_ != nullptr) {
    ForEachRecord(*book_, [this](const BookRecord& r) { local_[r.number] = r; });
  }

  // 3. The pairs already made.
  std::vector<SyncEntry> entries;
  for (const auto& [href, e] : state_.entries()) entries.push_back(e);
  for (const SyncEntry& e : entries) {
    if (std::string why = SyncPair(e); !why.empty()) return why;
  }
  // 4. New records, then new cards.
  if (std::string why = SyncNewRecords(); !why.empty()) return why;
  if (std::string why = AddNewCards(); !why.empty()) {
    state_.Gather(false);
    (void)state_.Flush();  // what can still be recorded; the run stops either way
    return why;
  }

  // 5. The token, and the state rewritten whole.
  if (!new_token_.empty() && new_token_ != state_.token()) {
    if (std::string why = Write(state_.SetToken(new_token_)); !why.empty()) return why;
  }
  return state_.appended() ? Write(state_.Compact()) : "";
}

std::string SyncEngine::SyncPair(const SyncEntry& e) {
  const std::string dry = options_.dry_run ? " (dry run: not done)" : "";
  handled_.insert(e.href);
  // The record: the slot's, if it still holds the same person.
  const BookRecord* local = nullptr;
  if (auto it = local_.find(e.slot); it != local_.end() && e.slot != 0) {
    if (SamePerson(e.record, it->second.record)) {
      local = &it->second;
      claimed_.insert(e.slot);
    } else {
      Note("record " + std::to_string(e.slot) + " (" + Label(it->second.record) + ") is not the " +
           Label(e.record) + " synced before: taken as a new record");
    }
  }
  const bool unconfirmed = e.etag.empty();
  auto listed = remote_.find(e.href);
  const bool present =
      listed != remote_.end() || (!full_listing_ && !removed_.count(e.href) && !unconfirmed);
  const bool remote_changed = listed != remote_.end() && (listed->second.etag != e.etag);
  const RecordValue base = BaseOf(e);
  const std::string label = Label(e.record);

  if (!present) {
    if (local == nullptr) {
      Note("deleted on both sides: " + label);
      return Write(state_.Drop(e.href));
    }
    RecordValue now = ValueOf(*local);
    if (!unconfirmed && now == base) {
      if (!LocalDelete(e.slot)) return StoreError("cannot delete record " + std::to_string(e.slot));
      Note("here: deleted " + label + " (deleted on the server)" + dry);
      ++counts_.got_deleted;
      return Write(state_.Drop(e.href));
    }
    // Changed here (or never confirmed there): the card is sent again.
    CardRecord last = ReadCard(e.card);
    std::vector<int> fields;
    for (int f = 0; f < kFieldCount; ++f) fields.push_back(f);
    std::string card = last.ok ? PatchCard(e.card, now, fields, e.uid) : "";
    if (card.empty()) card = PatchCard("", now, {}, e.uid);
    SyncEntry pending = e;
    pending.etag.clear();
    pending.record = now.record;
    pending.memo = now.memo;
    pending.card = card;
    if (std::string why = Write(state_.Put(pending)); !why.empty()) return why;
    bool refused = false;
    std::string etag;
    if (std::string why = PutCard(e.href, card, "", &refused, &etag); !why.empty()) return why;
    if (refused) {
      Note("left for the next run: " + label + ": " + VisibleText(e.href) +
           " appeared on the server during the sync");
      ++counts_.left;
      return "";
    }
    Note(unconfirmed
             ? "server: added " + label + dry
             : "server: added " + label + " again (deleted on the server, changed here)" + dry);
    ++counts_.sent_added;
    pending.etag = etag;
    return Write(state_.Put(pending));
  }

  if (local == nullptr) {
    if (!remote_changed && !unconfirmed) {
      std::string etag = listed != remote_.end() ? listed->second.etag : e.etag;
      bool refused = false;
      if (std::string why = DeleteCard(e.href, etag, &refused); !why.empty()) return why;
      if (refused) {
        Note("left for the next run: " + label + ": changed on the server during the sync");
        ++counts_.left;
        return "";
      }
      Note("server: deleted " + label + dry);
      ++counts_.sent_deleted;
      return Write(state_.Drop(e.href));
    }
    if (!listed->second.fetched) {
      ++counts_.left;
      return "";
    }
    // Changed there, deleted here: the change wins.
    CardRecord card = ReadCard(listed->second.card);
    if (!card.ok) {
      Note("left alone: " + VisibleText(e.href) + ": not a vCard");
      ++counts_.skipped;
      return "";
    }
    int32_t slot = LocalAdd(card.value);
    if (slot < 0) return StoreError("cannot add " + card.label);
    Note("here: added " + Label(card.value.record) +
         (unconfirmed ? "" : " again (deleted here, changed on the server)") + dry);
    for (const std::string& n : card.notes) Note("  " + VisibleText(n));
    ++counts_.got_added;
    SyncEntry next = e;
    next.slot = slot;
    next.etag = listed->second.etag;
    next.record = card.value.record;
    next.memo = card.value.memo;
    next.card = listed->second.card;
    if (slot > 0) claimed_.insert(slot);
    return Write(state_.Put(next));
  }

  // Both sides hold it.
  RecordValue now = ValueOf(*local);
  std::string remote_card = e.card;
  std::string etag = e.etag;
  if (listed != remote_.end()) {
    etag = listed->second.etag;
    if (listed->second.fetched) {
      remote_card = listed->second.card;
    } else if (remote_changed || unconfirmed) {
      ++counts_.left;  // the card could not be fetched; said so already
      return "";
    }
  }
  if (!remote_changed && !unconfirmed && now == base) return "";  // nothing to do
  CardRecord remote = ReadCard(remote_card);
  CardRecord last = ReadCard(e.card);
  if (!remote.ok) {
    Note("left alone: " + VisibleText(e.href) + ": not a vCard");
    ++counts_.skipped;
    return "";
  }
  Merged m;
  std::string card = remote_card;
  for (int attempt = 0;; ++attempt) {
    m = Merge(&base, last.ok ? &last.value : nullptr, now, remote.value, options_.prefer);
    card = remote_card;
    if (m.to_remote.empty()) break;
    card = PatchCard(remote_card, m.value, m.to_remote, e.uid);
    bool refused = false;
    std::string new_etag;
    if (std::string why = PutCard(e.href, card, etag, &refused, &new_etag); !why.empty()) {
      return why;
    }
    if (!refused) {
      Note("server: changed " + label + " (" + Fields(m.to_remote) + ")" + dry);
      ++counts_.sent_changed;
      etag = new_etag;
      break;
    }
    // The card changed on the server since it was listed: fetched again and merged again, once.
    remote_[e.href].fetched = false;
    if (attempt == 0) {
      if (std::string why = FetchBatch({e.href}); !why.empty()) return why;
    }
    const Remote& again = remote_[e.href];
    CardRecord fresh = again.fetched ? ReadCard(again.card) : CardRecord();
    if (attempt > 0 || !fresh.ok) {
      Note("left for the next run: " + label + ": changed on the server during the sync");
      ++counts_.left;
      return "";
    }
    remote_card = again.card;
    etag = again.etag;
    remote = std::move(fresh);
  }
  for (const std::string& c : m.conflicts) {
    Note("conflict: " + label + ": " + c);
    ++counts_.conflicts;
  }
  if (!m.to_local.empty()) {
    if (!LocalPut(e.slot, m.value)) {
      return StoreError("cannot change record " + std::to_string(e.slot));
    }
    Note("here: changed " + Label(m.value.record) + " (" + Fields(m.to_local) + ")" + dry);
    for (const std::string& n : remote.notes) Note("  " + VisibleText(n));
    ++counts_.got_changed;
  }
  SyncEntry next = e;
  next.etag = etag;
  next.record = m.value.record;
  next.memo = m.value.memo;
  next.card = card;
  return Write(state_.Put(next));
}

std::string SyncEngine::SyncNewRecords() {
  const std::string dry = options_.dry_run ? " (dry run: not done)" : "";
  // The cards not paired yet, by the keys that pair them.
  std::map<std::string, std::string> by_key;  // key -> href
  std::map<std::string, CardRecord> cards;
  for (const auto& [href, r] : remote_) {
    if (handled_.count(href) || state_.Find(href) != nullptr || !r.fetched) continue;
    CardRecord c = ReadCard(r.card);
    if (!c.ok) continue;
    for (const std::string& k : PairingKeys(c.value.record)) by_key.emplace(k, href);
    cards.emplace(href, std::move(c));
  }
  for (const auto& [slot, r] : local_) {
    if (claimed_.count(slot)) continue;
    RecordValue now = ValueOf(r);
    std::string href;
    for (const std::string& k : PairingKeys(r.record)) {
      auto it = by_key.find(k);
      if (it != by_key.end() && !handled_.count(it->second)) {
        href = it->second;
        break;
      }
    }
    if (!href.empty()) {
      // The same person on both sides: paired, and merged as if neither had been synced.
      handled_.insert(href);
      const Remote& remote = remote_[href];
      const CardRecord& card = cards[href];
      Note("paired: " + Label(r.record) + " (record " + std::to_string(slot) + ") with " +
           VisibleText(href));
      ++counts_.paired;
      Merged m = Merge(nullptr, nullptr, now, card.value, options_.prefer);
      for (const std::string& c : m.conflicts) {
        Note("conflict: " + Label(r.record) + ": " + c);
        ++counts_.conflicts;
      }
      SyncEntry e;
      e.slot = slot;
      e.href = href;
      e.uid = CardUid(remote.card);
      e.etag = remote.etag;
      e.card = remote.card;
      if (!m.to_remote.empty()) {
        std::string patched = PatchCard(remote.card, m.value, m.to_remote, e.uid);
        bool refused = false;
        std::string etag;
        if (std::string why = PutCard(href, patched, remote.etag, &refused, &etag); !why.empty()) {
          return why;
        }
        if (refused) {
          Note("left for the next run: " + Label(r.record) + ": changed on the server");
          ++counts_.left;
          continue;
        }
        Note("server: changed " + Label(r.record) + " (" + Fields(m.to_remote) + ")" + dry);
        ++counts_.sent_changed;
        e.etag = etag;
        e.card = patched;
      }
      if (!m.to_local.empty()) {
        if (!LocalPut(slot, m.value))
          return StoreError("cannot change record " + std::to_string(slot));
        Note("here: changed " + Label(m.value.record) + " (" + Fields(m.to_local) + ")" + dry);
        ++counts_.got_changed;
      }
      e.record = m.value.record;
      e.memo = m.value.memo;
      if (std::string why = Write(state_.Put(e)); !why.empty()) return why;
      continue;
    }
    // A new card for the record, recorded as pending before it is sent.
    SyncEntry e;
    e.slot = slot;
    e.uid = new_uid();
    e.href = collection_path_ + e.uid + ".vcf";
    e.record = now.record;
    e.memo = now.memo;
    e.card = PatchCard("", now, {}, "urn:uuid:" + e.uid);
    e.uid = "urn:uuid:" + e.uid;
    if (std::string why = Write(state_.Put(e)); !why.empty()) return why;
    bool refused = false;
    std::string etag;
    if (std::string why = PutCard(e.href, e.card, "", &refused, &etag); !why.empty()) return why;
    if (refused) {
      Note("left for the next run: " + Label(r.record) + ": " + VisibleText(e.href) +
           " exists on the server");
      ++counts_.left;
      continue;
    }
    Note("server: added " + Label(r.record) + dry);
    ++counts_.sent_added;
    e.etag = etag;
    handled_.insert(e.href);
    if (std::string why = Write(state_.Put(e)); !why.empty()) return why;
  }
  return "";
}

std::string SyncEngine::AddNewCards() {
  const std::string dry = options_.dry_run ? " (dry run: not done)" : "";
  // Records added here need no server's word: their pairs are written kGatheredAdds at a time.
  // A run cut off before a flush leaves records and cards that the next run pairs again.
  state_.Gather(true);
  int gathered = 0;
  for (const auto& [href, r] : remote_) {
    if (++gathered % kGatheredAdds == 0) {
      if (std::string why = Write(state_.Flush()); !why.empty()) return why;
    }
    if (handled_.count(href) || state_.Find(href) != nullptr || !r.fetched) continue;
    CardRecord card = ReadCard(r.card);
    if (!card.ok) {
      Note("left alone: " + VisibleText(href) + ": not a vCard");
      ++counts_.skipped;
      continue;
    }
    int32_t slot = LocalAdd(card.value);
    if (slot < 0) return StoreError("cannot add " + VisibleText(card.label));
    Note("here: added " + Label(card.value.record) + dry);
    for (const std::string& n : card.notes) Note("  " + VisibleText(n));
    ++counts_.got_added;
    SyncEntry e;
    e.slot = slot;
    e.href = href;
    e.etag = r.etag;
    e.uid = CardUid(r.card);
    e.record = card.value.record;
    e.memo = card.value.memo;
    e.card = r.card;
    if (std::string why = Write(state_.Put(e)); !why.empty()) return why;
  }
  state_.Gather(false);
  return Write(state_.Flush());
}

}  // namespace rollbook::tools::sync
