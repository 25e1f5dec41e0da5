// What the sync asks of libcurl and libxml2, kept in the module rollbook-net.so (net/) so that
// only the sync command maps them: the URL rules and the HTTP client of curl_http_client.h, and
// the reading of multistatus answers of dav_xml.h. Those headers' functions call the module
// through Net().
#ifndef ROLLBOOK_TOOLS_SYNC_NET_MODULE_H_
#define ROLLBOOK_TOOLS_SYNC_NET_MODULE_H_

#include <memory>
#include <string>

#include "tools/sync/curl_http_client.h"
#include "tools/sync/dav_xml.h"
#include "tools/sync/http_client.h"

namespace rollbook::tools::sync {

struct NetModule {
  Status (*check_url)(const std::string& url, const HttpSettings& settings);
  std::string (*resolve_url)(const std::string& base, const std::string& relative);
  std::string (*origin)(const std::string& url);
  std::string (*path_of)(const std::string& url);
  std::unique_ptr<HttpClient> (*new_client)(HttpSettings settings);
  Status (*parse_multistatus)(const std::string& body, Multistatus* out);
};

// The module, loaded on the first call (a missing module ends the program: see
// platform/shared_module.h).
const NetModule& Net();

// The module's code (net/): the functions of the table.
namespace net {

Status CheckUrl(const std::string& url, const HttpSettings& settings);
std::string ResolveUrl(const std::string& base, const std::string& relative);
std::string Origin(const std::string& url);
std::string PathOf(const std::string& url);
Status ParseMultistatus(const std::string& body, Multistatus* out);

class CurlHttpClient final : public HttpClient {
 public:
  explicit CurlHttpClient(HttpSettings settings);
  ~CurlHttpClient() override;
  CurlHttpClient(const CurlHttpClient&) = delete;
  CurlHttpClient& operator=(const CurlHttpClient&) = delete;
  Status Send(const HttpRequest& request, HttpResponse* response) override;

 private:
  Status SendAuthenticated(const HttpRequest& request, HttpResponse* response);
  // One exchange; `scheme` is the CURLAUTH_ bit to send credentials with (0: none), `offered`
  // gets the schemes an answer's WWW-Authenticate lines offer.
  Status SendOnce(const HttpRequest& request, HttpResponse* response, long scheme, long* offered);

  HttpSettings settings_;
  void* curl_;        // CURL*
  long scheme_ = -1;  // the scheme requests are sent with (-1: none chosen yet)
  long tried_ = 0;    // the schemes the server refused in this run
};

}  // namespace net
}  // namespace rollbook::tools::sync

// The module's entry point.
extern "C" const rollbook::tools::sync::NetModule* rollbook_net_module();

#endif  // ROLLBOOK_TOOLS_SYNC_NET_MODULE_H_
