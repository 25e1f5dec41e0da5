// An address book served from memory through the HttpClient interface: PROPFIND (Depth 0 and 1),
// addressbook-multiget, PUT with If-Match / If-None-Match, DELETE with If-Match; with
// `offers_sync`, the sync-collection report too (a token names the members and ETags the server
// held when it gave the token out; a token it never gave is refused with 403), else the sync
// falls back to ETags. Faults: requests n to n + fail_count - 1 answered 503 without being done,
// or request n done and its answer lost (a connection cut after the server acted).
#ifndef ROLLBOOK_TESTS_TOOLS_SYNC_FAKE_CARDDAV_H_
#define ROLLBOOK_TESTS_TOOLS_SYNC_FAKE_CARDDAV_H_

#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tools/sync/http_client.h"

namespace rollbook::tools::sync {

class FakeCardDav final : public HttpClient {
 public:
  static constexpr const char* kBase = "http://127.0.0.1:1/book/";
  static constexpr const char* kPath = "/book/";

  struct Card {
    std::string etag;
    std::string text;
  };
  std::map<std::string, Card> cards;  // path -> card
  int requests = 0;
  int fail_at = 0;          // this request (counted from 1) gets 503 and is not done
  int fail_count = 1;       // and so do the fail_count - 1 after it
  std::string retry_after;  // sent with each 503 when not empty
  int lose_answer_at = 0;   // this request is done, and its answer lost
  size_t max_answer = 0;    // not 0: a longer answer is cut off, as the real client cuts it
  std::function<void()> before_put;  // run once, before the next PUT is handled (another client)
  bool offers_sync = false;
  std::set<std::string> unanswered;  // cards listed but left out of multiget answers
  std::vector<std::string> log;      // "METHOD path" of each request

  void Store(const std::string& path, const std::string& text) {
    cards[path] = {"\"e" + std::to_string(++etags_) + "\"", text};
  }

  Status Send(const HttpRequest& q, HttpResponse* r) override {
    ++requests;
    *r = HttpResponse();
    r->url = q.url;
    log.push_back(q.method + " " + q.url.substr(std::string("http://127.0.0.1:1").size()));
    if (fail_at != 0 && requests >= fail_at && requests < fail_at + fail_count) {
      r->status = 503;
      if (!retry_after.empty()) r->headers["retry-after"] = retry_after;
      return {};
    }
    Handle(q, r);
    if (requests == lose_answer_at) return Failure{"the connection was reset"};
    if (max_answer != 0 && r->body.size() > max_answer) {
      r->too_large = true;
      return Failure{"the server's answer is too long"};
    }
    return {};
  }

 private:
  std::string Header(const HttpRequest& q, const std::string& name) const {
    for (const auto& [n, v] : q.headers) {
      if (n == name) return v;
    }
    return "";
  }

  static std::string Response(const std::string& href, const std::string& props) {
    return "<D:response><D:href>" + href + "</D:href><D:propstat><D:prop>" + props +
           "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>";
  }
  static std::string Escape(const std::string& t) {
    std::string out;
    for (char c : t) {
      if (c == '&')
        out += "&amp;";
      else if (c == '<')
        out += "&lt;";
      else if (c == '\r')
        out += "&#13;";
      else
        out.push_back(c);
    }
    return out;
  }

  // The token of the members as they are now; a new one when they changed since the last.
  std::string Token() {
    std::map<std::string, std::string> now;
    for (const auto& [p, c] : cards) now[p] = c.etag;
    if (tokens_.empty() || tokens_.back() != now) tokens_.push_back(now);
    return "t" + std::to_string(tokens_.size());
  }

  void SyncReport(const HttpRequest& q, const std::string& head, HttpResponse* r) {
    static const std::regex token("<D:sync-token>([^<]*)</D:sync-token>");
    std::smatch m;
    std::string from = std::regex_search(q.body, m, token) ? std::string(m[1]) : "";
    std::map<std::string, std::string> before;
    if (!from.empty()) {
      size_t n = from.size() > 1 && from[0] == 't' ? std::stoul(from.substr(1)) : 0;
      if (n == 0 || n > tokens_.size()) {
        r->status = 403;
        r->body = "<D:error xmlns:D=\"DAV:\"><D:valid-sync-token/></D:error>";
        return;
      }
      before = tokens_[n - 1];
    }
    r->status = 207;
    r->body = head;
    for (const auto& [p, c] : cards) {
      auto b = before.find(p);
      if (b == before.end() || b->second != c.etag) {
        r->body += Response(p, "<D:getetag>" + c.etag + "</D:getetag>");
      }
    }
    for (const auto& [p, etag] : before) {
      if (!cards.count(p)) {
        r->body += "<D:response><D:href>" + p +
                   "</D:href><D:status>HTTP/1.1 404 Not Found</D:status></D:response>";
      }
    }
    r->body += "<D:sync-token>" + Token() + "</D:sync-token></D:multistatus>";
  }

  void Handle(const HttpRequest& q, HttpResponse* r) {
    const std::string path = q.url.substr(std::string("http://127.0.0.1:1").size());
    const std::string head =
        "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\" "
        "xmlns:C=\"urn:ietf:params:xml:ns:carddav\">";
    if (q.method == "REPORT" && q.body.find("sync-collection") != std::string::npos) {
      SyncReport(q, head, r);
    } else if (q.method == "PROPFIND") {
      r->status = 207;
      std::string sync;
      if (offers_sync) {
        sync =
            "<D:supported-report-set><D:supported-report><D:report><D:sync-collection/>"
            "</D:report></D:supported-report></D:supported-report-set><D:sync-token>" +
            Token() + "</D:sync-token>";
      }
      r->body = head + Response(kPath,
                                "<D:resourcetype><D:collection/><C:addressbook/>"
                                "</D:resourcetype>" +
                                    sync);
      if (Header(q, "Depth") == "1") {
        for (const auto& [p, c] : cards) {
          r->body += Response(p, "<D:resourcetype/><D:getetag>" + c.etag + "</D:getetag>");
        }
      }
      r->body += "</D:multistatus>";
    } else if (q.method == "REPORT") {
      r->status = 207;
      r->body = head;
      static const std::regex href("<D:href>([^<]*)</D:href>");
      for (auto it = std::sregex_iterator(q.body.begin(), q.body.end(), href);
           it != std::sregex_iterator(); ++it) {
        std::string p = (*it)[1];
        auto c = cards.find(p);
        if (c == cards.end() || unanswered.count(p)) continue;
        r->body += Response(p, "<D:getetag>" + c->second.etag + "</D:getetag><C:address-data>" +
                                   Escape(c->second.text) + "</C:address-data>");
      }
      r->body += "</D:multistatus>";
    } else if (q.method == "PUT") {
      if (before_put) {
        auto other = std::move(before_put);
        before_put = nullptr;
        other();
      }
      auto c = cards.find(path);
      std::string match = Header(q, "If-Match"), none = Header(q, "If-None-Match");
      if ((none == "*" && c != cards.end()) ||
          (!match.empty() && (c == cards.end() || c->second.etag != match))) {
        r->status = 412;
        return;
      }
      r->status = c == cards.end() ? 201 : 204;
      Store(path, q.body);
      r->headers["etag"] = cards[path].etag;
    } else if (q.method == "DELETE") {
      auto c = cards.find(path);
      std::string match = Header(q, "If-Match");
      if (c == cards.end()) {
        r->status = 404;
      } else if (!match.empty() && c->second.etag != match) {
        r->status = 412;
      } else {
        cards.erase(c);
        r->status = 204;
      }
    } else {
      r->status = 405;
    }
  }

  int etags_ = 0;
  std::vector<std::map<std::string, std::string>> tokens_;  // token n: tokens_[n - 1]
};

}  // namespace rollbook::tools::sync

#endif  // ROLLBOOK_TESTS_TOOLS_SYNC_FAKE_CARDDAV_H_
