// The module rollbook-net.so, its HTTP half: the URL rules and the client of
// curl_http_client.h over libcurl; and the module's table.
#include <curl/curl.h>

#include <cctype>
#include <memory>

#include "tools/sync/net_module.h"
#include "tools/text/utf8.h"
#include "tools/text/visible_text.h"

namespace rollbook::tools::sync::net {
namespace {

// Lets UrlHandle free its libcurl handle on each way out, so the early returns in the URL
// functions below need no cleanup of their own.
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// libcurl allocates the part's text, so it is copied and then given back with curl_free. A part
// the URL does not have and a failed call both come back empty; CheckUrl relies on this to
// recognise a URL without a user name.
std::string Part(CURLU* u, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(u, part, &text, flags) != CURLUE_OK || text == nullptr) return "";
  std::string out(text);
  curl_free(text);
  return out;
}

// With flags of 0 libcurl refuses a URL that has no scheme instead of guessing one. Null stands
// for a refused URL as well as for a failed allocation.
UrlHandle Parse(const std::string& url) {
  UrlHandle u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return nullptr;
  return u;
}

// Compares the spelling alone and looks nothing up, so another name for the same machine does not
// count. The IPv6 loopback is matched with and without its brackets.
bool IsThisMachine(const std::string& host) {
  std::string h = AsciiLower(host);
  return h == "localhost" || h == "127.0.0.1" || h == "[::1]" || h == "::1";
}

// What the two libcurl callbacks share during one exchange. It lives on the stack of SendOnce,
// which reads too_big and offered once the transfer has ended.
struct Transfer {
  HttpResponse* response;
  size_t max_body;
  bool too_big = false;
  long offered = 0;  // the schemes of the answer's WWW-Authenticate lines (CURLAUTH_ bits)
};

// The schemes a WWW-Authenticate value offers among those the client speaks; one line may hold
// several challenges ("Basic realm=\"x\", Digest realm=...").
long OfferedSchemes(const std::string& value) {
  long out = 0;
  std::string v = value;
  for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& [name, bit] : {std::pair<const char*, long>{"basic", CURLAUTH_BASIC},
                                  std::pair<const char*, long>{"digest", CURLAUTH_DIGEST}}) {
    for (size_t at = v.find(name); at != std::string::npos; at = v.find(name, at + 1)) {
      size_t end = at + std::string(name).size();
      // A name counts only as a whole word, between blanks, commas or the ends of the value. In
      // `Digest realm="basic-users"` the "basic" follows a quote, so only the Digest bit is set.
      bool starts = at == 0 || v[at - 1] == ' ' || v[at - 1] == ',';
      bool ends = end == v.size() || v[end] == ' ' || v[end] == ',';
      if (starts && ends) out |= bit;
    }
  }
  return out;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  // The limit is tested before appending, so the body stays within max_body. Returning 0 for a
  // non-empty piece makes libcurl abort with a write error; too_big lets SendOnce tell this from a
  // real one.
  if (t->response->body.size() + n > t->max_body) {
    t->too_big = true;
    return 0;
  }
  t->response->body.append(data, n);
  return n;
}

// libcurl calls this for each header line, the status line and the closing blank line included.
// Every path returns n, since another value would abort the transfer.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  std::string line(data, n);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  if (line.rfind("HTTP/", 0) == 0) {
    t->response->headers.clear();  // a new answer (after 100 Continue or an auth round)
    t->offered = 0;
    return n;
  }
  size_t colon = line.find(':');
  if (colon == std::string::npos) return n;
  std::string value = line.substr(colon + 1);
  size_t start = value.find_first_not_of(" \t");
  value = start == std::string::npos ? "" : value.substr(start);
  // Gathered here over several lines, because the assignment below keeps one value for a name and
  // a server may send a WWW-Authenticate line for each scheme.
  if (AsciiLower(line.substr(0, colon)) == "www-authenticate") t->offered |= OfferedSchemes(value);
  // Bounds the memory an answer's headers can take. Once 200 names are held, later lines are
  // dropped, even those for a name already present.
  if (t->response->headers.size() < 200)
    t->response->headers[AsciiLower(line.substr(0, colon))] = value;
  return n;
}

struct GlobalInit {
  GlobalInit() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

}  // namespace

// Send runs this for the first URL and again for each redirect target. Credentials in the URL are
// refused whatever the scheme is; plain http passes for this machine, or when the settings allow
// it.
Status CheckUrl(const std::string& url, const HttpSettings& settings) {
  UrlHandle u = Parse(url);
  if (!u) return Failure{"'" + VisibleText(url) + "' is not a URL"};
  std::string scheme = AsciiLower(Part(u.get(), CURLUPART_SCHEME));
  std::string host = Part(u.get(), CURLUPART_HOST);
  if (!Part(u.get(), CURLUPART_USER).empty() || !Part(u.get(), CURLUPART_PASSWORD).empty()) {
    return Failure{"a URL must not hold a user name or password; give --user and --password-file"};
  }
  if (scheme == "https") return {};
  if (scheme == "http") {
    if (IsThisMachine(host) || settings.allow_http) return {};
    return Failure{"plain http to " + VisibleText(host) +
                   " would send the password unencrypted; use https, or --allow-http"};
  }
  return Failure{"'" + VisibleText(url) + "': only https and http URLs are served"};
}

std::string ResolveUrl(const std::string& base, const std::string& relative) {
  UrlHandle u = Parse(base);
  if (!u) return "";
  // Setting a second URL on a handle that already holds one makes libcurl resolve it against the
  // first. With a base path of /dav/book/, "a.vcf" gives /dav/book/a.vcf, while "/x/" replaces the
  // path.
  if (curl_url_set(u.get(), CURLUPART_URL, relative.c_str(), 0) != CURLUE_OK) return "";
  return Part(u.get(), CURLUPART_URL);
}

std::string Origin(const std::string& url) {
  UrlHandle u = Parse(url);
  if (!u) return "";
  // Filling in the default port makes an https URL that spells out port 443 equal to one that does
  // not; Send compares origins as plain strings.
  std::string port = Part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  return AsciiLower(Part(u.get(), CURLUPART_SCHEME)) + "://" +
         AsciiLower(Part(u.get(), CURLUPART_HOST)) + ":" + port;
}

// The path stays percent-encoded, as Part gets no decoding flag, and has no query in it.
std::string PathOf(const std::string& url) {
  UrlHandle u = Parse(url);
  return u ? Part(u.get(), CURLUPART_PATH) : "";
}

CurlHttpClient::CurlHttpClient(HttpSettings settings) : settings_(std::move(settings)) {
  // The function-local static runs libcurl's global setup once, with the first client and before
  // any curl_easy_init made here.
  static GlobalInit init;
  curl_ = curl_easy_init();
}

CurlHttpClient::~CurlHttpClient() {
  if (curl_ != nullptr) curl_easy_cleanup(static_cast<CURL*>(curl_));
}

// Redirects are followed here and not by libcurl, so that each target passes CheckUrl and has the
// origin of the first URL before the credentials go out again.
Status CurlHttpClient::Send(const HttpRequest& request, HttpResponse* response) {
  HttpRequest current = request;
  const std::string origin = Origin(request.url);
  for (int hop = 0;; ++hop) {
    // The qualifier picks the module's own function; sync::CheckUrl has the same parameters and
    // would come back here through Net().
    if (Status url = net::CheckUrl(current.url, settings_); !url.ok()) return url;
    if (Status sent = SendAuthenticated(current, response); !sent.ok()) return sent;
    response->url = current.url;
    int s = response->status;
    if (s != 301 && s != 302 && s != 303 && s != 307 && s != 308) return {};
    std::string location = response->Header("location");
    // A redirect status without a Location goes to the caller as an ordinary answer.
    if (location.empty()) return {};
    // hop starts at 0, so kMaxRedirects redirects are followed and the next one fails.
    if (hop >= kMaxRedirects) {
      return Failure{"the server redirects more than " + std::to_string(kMaxRedirects) + " times"};
    }
    std::string next = ResolveUrl(current.url, location);
    if (next.empty() || Origin(next) != origin) {
      return Failure{"the server redirects to another host (" + VisibleText(location) +
                     "); refused"};
    }
    current.url = next;
    // A 303 asks for the result to be fetched with GET. The other codes repeat the method and
    // body, without which a PROPFIND or REPORT would lose its meaning.
    if (s == 303) {
      current.method = "GET";
      current.body.clear();
    }
  }
}

Status CurlHttpClient::SendAuthenticated(const HttpRequest& request, HttpResponse* response) {
  if (settings_.user.empty()) return SendOnce(request, response, 0, nullptr);
  if (scheme_ < 0) {
    // The first request of the run: Basic at once where nobody can read it on the way.
    UrlHandle u = Parse(request.url);
    bool private_line = u && (AsciiLower(Part(u.get(), CURLUPART_SCHEME)) == "https" ||
                              IsThisMachine(Part(u.get(), CURLUPART_HOST)));
    // With 0 the first request goes out without credentials, and the 401 it brings names the
    // schemes to choose from.
    scheme_ = private_line ? CURLAUTH_BASIC : 0;
  }
  for (;;) {
    long offered = 0;
    if (Status sent = SendOnce(request, response, scheme_, &offered); !sent.ok()) return sent;
    if (response->status != 401) return {};
    // Each refused scheme is marked and not taken again, which ends the loop. From 0, with both
    // offered, the order is none, Digest, Basic: three exchanges at most.
    tried_ |= scheme_;
    // Refused: the next scheme the server offers, the stronger first. Once one is taken, the
    // run keeps it for every request.
    long next = 0;
    for (long s : {CURLAUTH_DIGEST, CURLAUTH_BASIC}) {
      if ((offered & s) != 0 && (tried_ & s) == 0) {
        next = s;
        break;
      }
    }
    // Nothing is left to try: the 401 itself is the answer, and the caller judges it.
    if (next == 0) return {};
    scheme_ = next;
  }
}

Status CurlHttpClient::SendOnce(const HttpRequest& request, HttpResponse* response, long scheme,
                                long* offered) {
  CURL* c = static_cast<CURL*>(curl_);
  if (c == nullptr) return Failure{"the HTTP library could not start"};
  *response = HttpResponse();
  Transfer transfer{response, settings_.max_body};
  // Clears the options of the request before, such as its body and credentials, but keeps the open
  // connections, so one handle serves the whole run without reconnecting each time.
  curl_easy_reset(c);
  char error[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // Must stay off: libcurl following a redirect would pass by the checks in Send.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!settings_.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, settings_.ca_file.c_str());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 15L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, settings_.timeout_seconds);
  // Stops an answer whose announced length is too big before its body is read. OnBody catches
  // those that announce none.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(settings_.max_body));
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  if (scheme != 0) {
    curl_easy_setopt(c, CURLOPT_USERNAME, settings_.user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, settings_.password.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPAUTH, scheme);
  }
  // Replaces just the method word of the request line; how the body is sent is decided by the
  // options below.
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  if (request.method == "GET") {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else if (!request.body.empty() || request.method == "PUT") {
    // libcurl keeps this pointer without copying, so request.body must stay unchanged until
    // curl_easy_perform returns. A PUT comes here even with an empty body.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }
  curl_slist* headers = nullptr;
  for (const auto& [name, value] : request.headers) {
    headers = curl_slist_append(headers, (name + ": " + value).c_str());
  }
  // A header name with nothing after the colon removes libcurl's own header, so a large body is
  // sent without waiting for a 100 Continue.
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
  CURLcode rc = curl_easy_perform(c);
  // The handle uses the list during the transfer, so it can be freed only after curl_easy_perform.
  curl_slist_free_all(headers);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  response->status = static_cast<int>(status);
  if (offered != nullptr) *offered = transfer.offered;
  // Tested before rc, because OnBody's abort arrives as a mere write error. The shift turns bytes
  // into MiB: 8388608 >> 20 is 8.
  if (transfer.too_big || rc == CURLE_FILESIZE_EXCEEDED) {
    response->too_large = true;
    return Failure{"the server's answer passes " + std::to_string(settings_.max_body >> 20) +
                   " MiB; refused"};
  }
  if (rc != CURLE_OK) {
    // The buffer holds the details of this failure when libcurl wrote any; otherwise the general
    // text for the code is used.
    std::string what = error[0] != 0 ? error : curl_easy_strerror(rc);
    return Failure{request.method + " " + VisibleText(request.url) + ": " + VisibleText(what)};
  }
  return {};
}

namespace {

std::unique_ptr<HttpClient> NewClient(HttpSettings settings) {
  return std::make_unique<CurlHttpClient>(std::move(settings));
}

}  // namespace

// The entries are matched by position, so they must keep the order of the fields in NetModule.
constexpr NetModule kModule = {CheckUrl, ResolveUrl, Origin, PathOf, NewClient, ParseMultistatus};

}  // namespace rollbook::tools::sync::net

// C linkage keeps the name unmangled and the attribute exports it; net_module.cc looks it up by
// that very string.
extern "C" __attribute__((visibility("default"))) const rollbook::tools::sync::NetModule*
rollbook_net_module() {
  return &rollbook::tools::sync::net::kModule;
}
