// The HTTP exchanges of a sync, behind an interface: the real client (curl_http_client.h) and the
// tests' fake servers answer the same requests.
#ifndef ROLLBOOK_TOOLS_SYNC_HTTP_CLIENT_H_
#define ROLLBOOK_TOOLS_SYNC_HTTP_CLIENT_H_

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tools/session/failure.h"

namespace rollbook::tools::sync {

struct HttpRequest {
  std::string method;  // "PROPFIND", "REPORT", "GET", "PUT", "DELETE"
  std::string url;     // absolute
  std::vector<std::pair<std::string, std::string>> headers;  // "Depth", "If-Match", ...
  std::string body;
};

struct HttpResponse {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string url;         // the URL that answered, after redirects on the same server
  bool too_large = false;  // the answer passed the client's bound and was cut off
  std::string Header(const std::string& lower_name) const {
    auto it = headers.find(lower_name);
    return it == headers.end() ? "" : it->second;
  }
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Sends the request. Succeeds when an answer came (of any status), else says what went wrong
  // in plain words ("cannot connect to 127.0.0.1:5232", "the answer passes 64 MiB").
  virtual Status Send(const HttpRequest& request, HttpResponse* response) = 0;
};

}  // namespace rollbook::tools::sync

#endif  // ROLLBOOK_TOOLS_SYNC_HTTP_CLIENT_H_
