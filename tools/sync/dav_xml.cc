/*
 * Builds the request bodies by joining fixed XML with the caller's values, and hands the parsing
 * of answers to the network module. The sync token and the hrefs pass through Escape on their way
 * in; the rest of each body is constant.
 */
#include "tools/sync/dav_xml.h"

#include "tools/sync/net_module.h"

namespace rollbook::tools::sync {
namespace {

// Goes over the input once, so the '&' of an added entity is not escaped again: "a&b<c" becomes
// "a&amp;b&lt;c".
std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

constexpr const char* kHead = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

}  // namespace

std::string CollectionPropfindBody() {
  return std::string(kHead) +
         "<D:propfind xmlns:D=\"DAV:\"><D:prop><D:resourcetype/><D:supported-report-set/>"
         "<D:sync-token/></D:prop></D:propfind>\n";
}

std::string EtagPropfindBody() {
  return std::string(kHead) +
         "<D:propfind xmlns:D=\"DAV:\"><D:prop><D:resourcetype/><D:getetag/></D:prop>"
         "</D:propfind>\n";
}

// An empty token leaves the sync-token element in place but empty, which asks for the full set of
// members.
std::string SyncCollectionBody(const std::string& token) {
  return std::string(kHead) + "<D:sync-collection xmlns:D=\"DAV:\"><D:sync-token>" + Escape(token) +
         "</D:sync-token><D:sync-level>1</D:sync-level><D:prop><D:getetag/></D:prop>"
         "</D:sync-collection>\n";
}

std::string MultigetBody(const std::vector<std::string>& hrefs) {
  std::string out = std::string(kHead) +
                    "<C:addressbook-multiget xmlns:D=\"DAV:\" "
                    "xmlns:C=\"urn:ietf:params:xml:ns:carddav\"><D:prop><D:getetag/>"
                    "<C:address-data/></D:prop>";
  // Only XML characters are escaped; percent-encoding stays as it is, so the server gets back the
  // href it gave.
  for (const std::string& h : hrefs) out += "<D:href>" + Escape(h) + "</D:href>";
  return out + "</C:addressbook-multiget>\n";
}

Status ParseMultistatus(const std::string& body, Multistatus* out) {
  return Net().parse_multistatus(body, out);
}

}  // namespace rollbook::tools::sync
