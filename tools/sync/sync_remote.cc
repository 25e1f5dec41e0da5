// The server's side of a run: the requests, the address book's discovery, its listing and the
// cards fetched (sync_engine.h, steps 1 and 2).
#include <algorithm>
#include <cstdlib>

#include "tools/sync/curl_http_client.h"
#include "tools/sync/dav_xml.h"
#include "tools/sync/sync_engine.h"
#include "tools/text/visible_text.h"

namespace rollbook::tools::sync {
namespace {

bool Success(int status) { return status >= 200 && status <= 299; }

// These four can pass by themselves, so Call sends the request again; other failures, such as 404
// or 501, go back to the caller after one attempt.
bool WorthRetrying(int status) {
  return status == 500 || status == 502 || status == 503 || status == 504;
}

// The pause before attempt `attempt` + 1: the server's Retry-After in seconds when it gives one,
// else kRetryPauseMs doubled for each attempt made; at most kMaxRetryPauseMs.
int RetryPauseMs(const std::string& retry_after, int attempt) {
  // Attempts count from 1: attempt 1 shifts by 0 and attempt 3 by 2, so the pauses grow as one,
  // two and four times kRetryPauseMs. An `attempt` of 0 would shift by a negative count, which is
  // undefined.
  int ms = kRetryPauseMs << (attempt - 1);
  // Retry-After may also be an HTTP date; its letters fail this test and the doubled pause stands.
  if (!retry_after.empty() && std::all_of(retry_after.begin(), retry_after.end(),
                                          [](char c) { return c >= '0' && c <= '9'; })) {
    // Five digits at most reach atoi: 99999 * 1000 still fits an int. Anything longer takes the
    // maximum without being converted.
    ms = retry_after.size() > 5 ? kMaxRetryPauseMs : std::atoi(retry_after.c_str()) * 1000;
  }
  return std::min(ms, kMaxRetryPauseMs);
}

// `failure` with `more` said after it.
Failure Amended(const Status& failure, const std::string& more) {
  Failure out = failure.failure();
  out.what += more;
  return out;
}

// `failure` said as a failure of `step` ("PROPFIND /book/: the answer is not well-formed XML").
Failure Within(const std::string& step, const Status& failure) {
  Failure out = failure.failure();
  out.what = step + (out.what.empty() ? "" : ": " + out.what);
  return out;
}

}  // namespace

// The path that remote_ and removed_ are keyed by, so one card has one key whether the server
// sends a full URL or a bare path. With collection_path_ "/book/", "/book" gives "/book/",
// "/book/a.vcf" stays as it is and "/other/a.vcf" gives "". Callers must sort out "" and the
// collection itself before they take the result for a card.
std::string SyncEngine::Key(const std::string& href) const {
  std::string url = ResolveUrl(options_.url, href);
  // The origin has to be compared here, because the key drops it: a card on another host with the
  // same path would otherwise pass for one of this address book.
  if (url.empty() || Origin(url) != origin_) return "";
  std::string path = PathOf(url);
  // The collection is named with or without its final slash.
  if (path == collection_path_ || path + "/" == collection_path_) return collection_path_;
  if (path.size() <= collection_path_.size() ||
      path.compare(0, collection_path_.size(), collection_path_) != 0) {
    return "";
  }
  return path;
}

// Turns a key back into the full URL that PUT and DELETE need.
std::string SyncEngine::UrlOf(const std::string& href) const {
  return ResolveUrl(options_.url, href);
}

// A stray href is noted and counted, and the listing goes on without it.
void SyncEngine::Outside(const std::string& href) {
  Note("left alone: " + VisibleText(href) + ": not in the address book " +
       VisibleText(collection_path_));
  ++counts_.skipped;
}

// Sends one request, again after a pause while the server answers with a passing error. An ok
// result means a 2xx or a 412, so callers still check for the exact status they need. `out` keeps
// the last answer even when the result is a failure; Discover, ListBySync and DeleteCard read its
// status to tell one failure from another.
Status SyncEngine::Call(const std::string& method, const std::string& url, const std::string& body,
                        std::vector<std::pair<std::string, std::string>> headers,
                        HttpResponse* out) {
  HttpRequest request{method, url, std::move(headers), body};
  if (!body.empty()) {
    bool card = method == "PUT";
    request.headers.emplace_back(
        "Content-Type", card ? "text/vcard; charset=utf-8" : "application/xml; charset=utf-8");
  }
  for (int attempt = 1;; ++attempt) {
    // A request that could not be sent is not tried again; only an answer from the server leads to
    // another attempt.
    if (Status step = http_.Send(request, out); !step.ok()) return step;
    // Tested before the pause, so the last attempt is not followed by a useless wait:
    // kHttpAttempts requests have one pause fewer.
    if (!WorthRetrying(out->status) || attempt == kHttpAttempts) break;
    pause(RetryPauseMs(out->Header("retry-after"), attempt));
  }
  int s = out->status;
  // 412 is the answer to a failed If-Match or If-None-Match. PutCard and DeleteCard report it
  // through `precondition_failed`, so it must not become a failure here.
  if (Success(s) || s == 412) return {};
  std::string where = method + " " + VisibleText(PathOf(url));
  if (s == 401) {
    return Failure{"the server refused the user name or password (" + where +
                   ": 401); check --user and the password (--password-file or "
                   "ROLLBOOK_SYNC_PASSWORD)"};
  }
  if (s == 403) return Failure{"the server refused access (" + where + ": 403 Forbidden)"};
  // A status worth retrying gets this far only when the attempts have run out, so the count given
  // is the number really made.
  std::string tries = WorthRetrying(s) ? " (" + std::to_string(kHttpAttempts) + " times)" : "";
  return Failure{"the server answered " + std::to_string(s) + " to " + where + tries};
}

// Asks about the collection alone (Depth 0) and looks for its own entry in the answer.
// `offers_sync` and `token` are set only on success; List takes both.
Status SyncEngine::Discover(bool* offers_sync, std::string* token) {
  HttpResponse r;
  const std::string url = VisibleText(options_.url);
  if (Status called =
          Call("PROPFIND", options_.url, CollectionPropfindBody(), {{"Depth", "0"}}, &r);
      !called.ok()) {
    const std::string& why = called.failure().what;
    // Status 0 means no HTTP answer came, so the failure's text is the only way to tell a
    // certificate problem from a server that can't be reached.
    if (r.status == 0) {
      bool tls =
          why.find("certificate") != std::string::npos || why.find("SSL") != std::string::npos;
      return Amended(called, tls ? "; if the server's certificate comes from a private "
                                   "authority, give --ca-file FILE"
                                 : "; check the URL and that the server is running");
    }
    if (r.status == 404) return Failure{"there is nothing at " + url + " (404); check the URL"};
    return r.status == 401 || r.status == 403 ? called : Amended(called, "; check the URL");
  }
  // Call lets any 2xx through, and an ordinary web server may well answer 200 here; only 207
  // carries a multistatus body.
  if (r.status != 207) {
    return Failure{"the server answered " + std::to_string(r.status) + " to PROPFIND " +
                   VisibleText(collection_path_) + "; not a WebDAV collection: check the URL"};
  }
  Multistatus ms;
  if (Status read = ParseMultistatus(r.body, &ms); !read.ok()) {
    return Within("PROPFIND " + VisibleText(collection_path_), read);
  }
  for (const DavResponse& d : ms.responses) {
    if (Key(d.href) != collection_path_) continue;
    if (!d.is_addressbook) {
      return Failure{url + " is not a CardDAV address book; give the address book's own URL"};
    }
    *offers_sync = d.offers_sync_collection;
    *token = d.sync_token;
    return {};
  }
  return Failure{"PROPFIND " + VisibleText(collection_path_) + ": the answer does not describe it"};
}

// Fills remote_ and removed_ in the cheapest way the server allows: nothing when the token has not
// moved, the changes since the last token, or the whole list. full_listing_ is true when the whole
// list was asked for, and false when remote_ holds changes alone.
Status SyncEngine::List(bool offers_sync, const std::string& token_now) {
  full_listing_ = true;
  // Without entries an equal token proves nothing of use: the cards there are paired with no
  // record yet and still have to be listed.
  if (offers_sync && !token_now.empty() && token_now == state_.token() &&
      !state_.entries().empty()) {
    full_listing_ = false;  // the address book's token has not moved: nothing changed there
    return {};
  }
  if (!offers_sync) return ListByPropfind();
  bool refused = false;
  // An empty token asks for the whole collection. SyncState::Load empties its token when the file
  // is damaged, which leads here to a full list as well.
  std::string token = state_.entries().empty() ? "" : state_.token();
  if (Status step = ListBySync(token, &refused); !step.ok()) return step;
  if (!refused) {
    full_listing_ = token.empty();
    return {};
  }
  Note("the server no longer knows the last sync's token: every card is compared");
  // The refusal may come in a later round, after earlier ones have stored their part, so the new
  // listing must start from empty sets. full_listing_ is still true from the top.
  remote_.clear();
  removed_.clear();
  return ListBySync("", &refused);
}

// Each round asks for the changes since `from` and folds them into remote_ and removed_; an answer
// cut short is continued from the token it came with. A refused token gives an ok result with
// `token_refused` set, so that List can start afresh.
Status SyncEngine::ListBySync(const std::string& token, bool* token_refused) {
  *token_refused = false;
  std::string from = token;
  // The bound ends the run when a server calls every answer incomplete.
  for (int round = 0; round < 10000; ++round) {
    HttpResponse r;
    if (Status called =
            Call("REPORT", options_.url, SyncCollectionBody(from), {{"Depth", "0"}}, &r);
        !called.ok()) {
      // Only a request that carried a token can have it refused; with an empty one the same
      // statuses are plain failures.
      if (!from.empty() && (r.status == 403 || r.status == 409 || r.status == 400)) {
        *token_refused = true;
        return {};
      }
      return called;
    }
    if (r.status != 207) {
      return Failure{"the server answered " + std::to_string(r.status) +
                     " to REPORT sync-collection"};
    }
    Multistatus ms;
    if (Status read = ParseMultistatus(r.body, &ms); !read.ok()) {
      return Within("REPORT sync-collection", read);
    }
    bool truncated = false;
    for (const DavResponse& d : ms.responses) {
      std::string key = Key(d.href);
      if (key.empty()) {
        Outside(d.href);
      } else if (key == collection_path_) {
        // A 507 on the collection's own href is how sync-collection says that the answer was cut
        // short.
        truncated = truncated || d.status == 507;
      } else if (d.status == 404) {
        // A card is kept in one of the two sets at most, and the later round wins: changed in
        // round 1 and deleted in round 2, it ends in removed_ alone.
        removed_.insert(key);
        remote_.erase(key);
      } else if (Success(d.status) && !d.is_collection) {
        removed_.erase(key);
        remote_[key].etag = d.etag;
      }
    }
    if (ms.sync_token.empty()) {
      return Failure{"REPORT sync-collection: the answer has no sync token"};
    }
    // Overwritten in each round, so the token that remains belongs to the last answer.
    new_token_ = ms.sync_token;
    if (!truncated || ms.sync_token == from) return {};
    from = ms.sync_token;
  }
  return Failure{"REPORT sync-collection: the server never finishes its list"};
}

// The listing for servers without sync-collection: Depth 1 names the collection and its members
// with their etags. It gives no token and leaves removed_ alone.
Status SyncEngine::ListByPropfind() {
  HttpResponse r;
  if (Status step = Call("PROPFIND", options_.url, EtagPropfindBody(), {{"Depth", "1"}}, &r);
      !step.ok())
    return step;
  if (r.status != 207) {
    return Failure{"the server answered " + std::to_string(r.status) + " to PROPFIND"};
  }
  Multistatus ms;
  if (Status read = ParseMultistatus(r.body, &ms); !read.ok()) {
    return Within("PROPFIND " + VisibleText(collection_path_), read);
  }
  for (const DavResponse& d : ms.responses) {
    std::string key = Key(d.href);
    if (key.empty()) {
      Outside(d.href);
      continue;
    }
    if (key == collection_path_ || d.is_collection || !Success(d.status)) continue;
    remote_[key].etag = d.etag;
  }
  return {};
}

Status SyncEngine::Fetch(const std::vector<std::string>& hrefs) {
  for (size_t start = 0; start < hrefs.size(); start += kMultigetBatch) {
    Advance("fetching cards", start, hrefs.size());
    std::vector<std::string> batch(
        hrefs.begin() + static_cast<long>(start),
        hrefs.begin() + static_cast<long>(std::min(hrefs.size(), start + kMultigetBatch)));
    if (Status step = FetchBatch(batch); !step.ok()) return step;
  }
  return {};
}

// Fetches the cards of `batch` into the entries remote_ already has. An answer too large splits
// the batch: 5 cards become 2 and 3, and the 3 become 1 and 2, until a single card that is still
// too large is left alone. The hrefs must be in the form Key gives, since they are matched against
// the keys answered.
Status SyncEngine::FetchBatch(const std::vector<std::string>& batch) {
  HttpResponse r;
  Status called = Call("REPORT", options_.url, MultigetBody(batch), {{"Depth", "1"}}, &r);
  if (!called.ok() && r.too_large) {
    if (batch.size() == 1) {
      Note("left alone: " + VisibleText(batch[0]) + ": " + Describe(called.failure()));
      ++counts_.skipped;
      return {};
    }
    // Cards with large photos: the batch is asked for in halves.
    size_t half = batch.size() / 2;
    Status first = FetchBatch(
        std::vector<std::string>(batch.begin(), batch.begin() + static_cast<long>(half)));
    if (!first.ok()) return first;
    return FetchBatch(
        std::vector<std::string>(batch.begin() + static_cast<long>(half), batch.end()));
  }
  if (!called.ok()) return called;
  if (r.status != 207) {
    return Failure{"the server answered " + std::to_string(r.status) + " to addressbook-multiget"};
  }
  Multistatus ms;
  if (Status read = ParseMultistatus(r.body, &ms); !read.ok()) {
    return Within("addressbook-multiget", read);
  }
  std::set<std::string> answered;
  for (const DavResponse& d : ms.responses) {
    auto it = remote_.find(Key(d.href));
    // A card that was not listed, or came without its data, is passed over; if it was asked for,
    // the loop below reports it.
    if (it == remote_.end() || !Success(d.status) || !d.has_address_data) continue;
    // Before the size check, so that an oversized card is not reported a second time as missing.
    answered.insert(it->first);
    // SyncState reads a stored card back with this same bound, so a longer one could not be kept
    // in the state.
    if (d.address_data.size() > kMaxCardBytes) {
      Note("left alone: " + VisibleText(it->first) + ": the card has " +
           std::to_string(d.address_data.size()) + " bytes, more than " +
           std::to_string(kMaxCardBytes));
      ++counts_.skipped;
      continue;
    }
    it->second.fetched = true;
    it->second.card = d.address_data;
    // The etag sent with the card belongs to that very version; the one from the listing may be
    // older if the card changed in between.
    if (!d.etag.empty()) it->second.etag = d.etag;
  }
  for (const std::string& href : batch) {
    if (answered.count(href)) continue;
    Note("left alone: " + VisibleText(href) + ": listed, but missing from the server's answer");
    ++counts_.skipped;
  }
  return {};
}

// The etag decides what the server may overwrite: an empty one creates a card only where none
// exists, a known one replaces just that version, and kUnknownEtag writes without a condition. A
// card that changed meanwhile gives an ok result with `precondition_failed` set.
Status SyncEngine::PutCard(const std::string& href, const std::string& card,
                           const std::string& etag, bool* precondition_failed,
                           std::string* new_etag) {
  *precondition_failed = false;
  // A dry run reports success and hands the old etag back without sending anything.
  if (options_.dry_run) {
    *new_etag = etag;
    return {};
  }
  HttpResponse r;
  std::vector<std::pair<std::string, std::string>> headers;
  if (etag.empty()) {
    headers.emplace_back("If-None-Match", "*");
  } else if (etag != kUnknownEtag) {
    headers.emplace_back("If-Match", etag);
  }
  if (Status step = Call("PUT", UrlOf(href), card, headers, &r); !step.ok()) return step;
  if (r.status == 412) {
    *precondition_failed = true;
    return {};
  }
  *new_etag = r.Header("etag");
  // A server need not send an ETag. An empty string can't stand for that, as the next PutCard
  // would take the card for a new one and send If-None-Match.
  if (new_etag->empty()) *new_etag = kUnknownEtag;
  return {};
}

// An empty or unknown etag deletes without a condition; any other deletes only the version it
// names.
Status SyncEngine::DeleteCard(const std::string& href, const std::string& etag,
                              bool* precondition_failed) {
  *precondition_failed = false;
  if (options_.dry_run) return {};
  HttpResponse r;
  std::vector<std::pair<std::string, std::string>> headers;
  if (!etag.empty() && etag != kUnknownEtag) headers.emplace_back("If-Match", etag);
  Status called = Call("DELETE", UrlOf(href), "", headers, &r);
  // Checked before `called`, because Call makes a failure of a 404, though the card is then as
  // absent as it should be.
  if (r.status == 404) return {};  // gone already
  if (!called.ok()) return called;
  *precondition_failed = r.status == 412;
  return {};
}

}  // namespace rollbook::tools::sync
