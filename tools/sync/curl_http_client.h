// HttpClient over libcurl, with the sync's safety rules:
//   1. https with the server's certificate checked (against the system's CAs, or `ca_file`);
//      plain http only to localhost, 127.0.0.1 or ::1, unless `allow_http` is set.
//   2. Redirects are followed by hand, at most kMaxRedirects, and only to the same scheme, host
//      and port; a redirect elsewhere is refused, so credentials never travel to another host.
//   3. An answer body passing `max_body` bytes ends the transfer with an error.
//   4. The password is handed to libcurl alone: it never appears in a URL or a message.
//   5. With a user name, the first request of a run sends Basic credentials at once over https
//      or to this machine (elsewhere none, until the server asks). A request answered 401 is
//      sent again with the next scheme the server offers that the run has not tried (Digest,
//      then Basic); the scheme that got in is used for every later request of the run.
#ifndef ROLLBOOK_TOOLS_SYNC_CURL_HTTP_CLIENT_H_
#define ROLLBOOK_TOOLS_SYNC_CURL_HTTP_CLIENT_H_

#include <cstddef>
#include <memory>
#include <string>

#include "tools/sync/http_client.h"

namespace rollbook::tools::sync {

inline constexpr int kMaxRedirects = 5;
inline constexpr size_t kDefaultMaxBody = size_t{64} << 20;

struct HttpSettings {
  std::string user;
  std::string password;
  std::string ca_file;      // empty: the system's certificate store
  bool allow_http = false;  // plain http to hosts other than this machine
  size_t max_body = kDefaultMaxBody;
  long timeout_seconds = 60;
};

// Whether `url` may be used under `settings` (rule 1); a failure says why not.
Status CheckUrl(const std::string& url, const HttpSettings& settings);

// `relative` (an href, a Location) resolved against `base`; "" when it cannot be read.
std::string ResolveUrl(const std::string& base, const std::string& relative);

// "scheme://host:port" of `url` (the port filled in from the scheme), "" when unreadable.
std::string Origin(const std::string& url);

// The path of `url` ("/user/contacts/"), "" when unreadable.
std::string PathOf(const std::string& url);

class CurlHttpClient final : public HttpClient {
 public:
  explicit CurlHttpClient(HttpSettings settings);
  ~CurlHttpClient() override;
  CurlHttpClient(const CurlHttpClient&) = delete;
  CurlHttpClient& operator=(const CurlHttpClient&) = delete;

  Status Send(const HttpRequest& request, HttpResponse* response) override;

 private:
  std::unique_ptr<HttpClient> client_;  // the module's (net_module.h)
};

}  // namespace rollbook::tools::sync

#endif  // ROLLBOOK_TOOLS_SYNC_CURL_HTTP_CLIENT_H_
