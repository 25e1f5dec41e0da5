/*
 * Passes the sync's URL checks and HTTP requests on to the function table of rollbook-net.so.
 * Net() finds the table once and keeps it for the rest of the program. The client class here holds
 * a client made by the table and forwards Send to it, so its callers do not touch libcurl
 * themselves.
 */
#include "tools/sync/net_module.h"

#include "platform/shared_module.h"

// Defined when the module's code is linked in (the tests); else found in the module.
extern "C" const rollbook::tools::sync::NetModule* rollbook_net_module() __attribute__((weak));

namespace rollbook::tools::sync {

const NetModule& Net() {
  // The static limits the lookup to the first call, even when several threads make it at once.
  static const NetModule* const module =
      platform::LinkedOrLoaded(&rollbook_net_module, "rollbook-net.so", "rollbook_net_module");
  return *module;
}

Status CheckUrl(const std::string& url, const HttpSettings& settings) {
  return Net().check_url(url, settings);
}

std::string ResolveUrl(const std::string& base, const std::string& relative) {
  return Net().resolve_url(base, relative);
}

std::string Origin(const std::string& url) { return Net().origin(url); }

std::string PathOf(const std::string& url) { return Net().path_of(url); }

CurlHttpClient::CurlHttpClient(HttpSettings settings)
    : client_(Net().new_client(std::move(settings))) {}

CurlHttpClient::~CurlHttpClient() = default;

Status CurlHttpClient::Send(const HttpRequest& request, HttpResponse* response) {
  return client_->Send(request, response);
}

}  // namespace rollbook::tools::sync
