// The XML of WebDAV (RFC 4918), CardDAV (RFC 6352) and sync-collection (RFC 6578): the request
// bodies the sync sends, and the multistatus answers read with libxml2 (no network access, no
// external entities).
#ifndef ROLLBOOK_TOOLS_SYNC_DAV_XML_H_
#define ROLLBOOK_TOOLS_SYNC_DAV_XML_H_

#include <string>
#include <vector>

#include "tools/session/failure.h"

namespace rollbook::tools::sync {

// PROPFIND Depth 0 on the address book: its resource type, supported reports and sync token.
std::string CollectionPropfindBody();
// PROPFIND Depth 1: every member's ETag and resource type.
std::string EtagPropfindBody();
// REPORT sync-collection from `token` ("" for everything), asking for each member's ETag.
std::string SyncCollectionBody(const std::string& token);
// REPORT addressbook-multiget of `hrefs` (as the server gave them), asking for ETag and card.
std::string MultigetBody(const std::vector<std::string>& hrefs);

// One <response> of a multistatus.
struct DavResponse {
  std::string href;  // as written, percent-encoding kept
  int status = 0;    // the response's own status, else that of the propstat with the props
  std::string etag;  // quotes kept: it is sent back as it came
  std::string address_data;
  bool has_address_data = false;
  bool is_collection = false;
  bool is_addressbook = false;
  bool offers_sync_collection = false;
  std::string sync_token;  // the collection's DAV:sync-token property
};

struct Multistatus {
  std::vector<DavResponse> responses;
  std::string sync_token;
};

// Reads the multistatus `body` into `out`; a failure says why it is not one that can be read.
Status ParseMultistatus(const std::string& body, Multistatus* out);

}  // namespace rollbook::tools::sync

#endif  // ROLLBOOK_TOOLS_SYNC_DAV_XML_H_
