// The module rollbook-net.so, its half of the DAV XML: the multistatus answers read with
// libxml2 (no network access, no external entities).
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdlib>
#include <cstring>

#include "tools/sync/net_module.h"

namespace rollbook::tools::sync::net {
namespace {

constexpr const char* kDav = "DAV:";
constexpr const char* kCardDav = "urn:ietf:params:xml:ns:carddav";

// Compares the namespace URI and not the prefix, which each server chooses for itself. A null node
// is simply no match.
bool Is(const xmlNode* n, const char* ns, const char* name) {
  return n != nullptr && n->type == XML_ELEMENT_NODE && n->ns != nullptr &&
         n->ns->href != nullptr &&
         std::strcmp(reinterpret_cast<const char*>(n->ns->href), ns) == 0 &&
         std::strcmp(reinterpret_cast<const char*>(n->name), name) == 0;
}

// Looks at direct children alone and returns the first match, so an element of the same name
// deeper down is not mistaken for it.
const xmlNode* Child(const xmlNode* n, const char* ns, const char* name) {
  for (const xmlNode* c = n->children; c != nullptr; c = c->next) {
    if (Is(c, ns, name)) return c;
  }
  return nullptr;
}

// Accepts null, so that the result of Child can be passed on unchecked: a missing element reads as
// empty text. libxml2 allocates the content, hence the copy and xmlFree.
std::string Text(const xmlNode* n) {
  if (n == nullptr) return "";
  xmlChar* content = xmlNodeGetContent(n);
  if (content == nullptr) return "";
  std::string out(reinterpret_cast<const char*>(content));
  xmlFree(content);
  return out;
}

std::string Trimmed(std::string s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

// "HTTP/1.1 404 Not Found" -> 404; 0 when unreadable.
int StatusCode(const std::string& line) {
  size_t sp = line.find(' ');
  // Three characters must follow the blank. In the example above sp is 8, the digits are at 9 to
  // 11, and the line needs at least 12 characters.
  if (sp == std::string::npos || sp + 4 > line.size()) return 0;
  int code = 0;
  for (size_t i = sp + 1; i < sp + 4; ++i) {
    if (line[i] < '0' || line[i] > '9') return 0;
    code = code * 10 + (line[i] - '0');
  }
  return code;
}

// Copies the known properties of one prop element into r. A response may have several propstat
// parts, so a field not named in this one keeps its value.
void TakeProps(const xmlNode* prop, DavResponse* r) {
  for (const xmlNode* p = prop->children; p != nullptr; p = p->next) {
    if (Is(p, kDav, "getetag")) {
      r->etag = Trimmed(Text(p));
    } else if (Is(p, kCardDav, "address-data")) {
      // The card's text is kept as sent, without trimming, unlike the ETag and the token.
      r->address_data = Text(p);
      r->has_address_data = true;
    } else if (Is(p, kDav, "sync-token")) {
      r->sync_token = Trimmed(Text(p));
    } else if (Is(p, kDav, "resourcetype")) {
      // The type is given by which empty elements are present, not by any text.
      r->is_collection = Child(p, kDav, "collection") != nullptr;
      r->is_addressbook = Child(p, kCardDav, "addressbook") != nullptr;
    } else if (Is(p, kDav, "supported-report-set")) {
      for (const xmlNode* s = p->children; s != nullptr; s = s->next) {
        if (!Is(s, kDav, "supported-report")) continue;
        const xmlNode* report = Child(s, kDav, "report");
        // The report's name sits three levels down: supported-report, report, then the element
        // named after the report itself.
        if (report != nullptr && Child(report, kDav, "sync-collection") != nullptr) {
          r->offers_sync_collection = true;
        }
      }
    }
  }
}

}  // namespace

Status ParseMultistatus(const std::string& body, Multistatus* out) {
  *out = Multistatus();
  // xmlReadMemory takes the length as an int, so a longer body must be turned away before the
  // cast.
  if (body.size() > static_cast<size_t>(INT32_MAX)) return Failure{"the answer is too large"};
  xmlDoc* doc = xmlReadMemory(body.data(), static_cast<int>(body.size()), "answer.xml", nullptr,
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (doc == nullptr) {
    const xmlError* e = xmlGetLastError();
    std::string error = "the answer is not well-formed XML";
    if (e != nullptr) error += " (line " + std::to_string(e->line) + ")";
    return Failure{error};
  }
  const xmlNode* root = xmlDocGetRootElement(doc);
  if (!Is(root, kDav, "multistatus")) {
    // From here on each way out has to free the tree. What goes into out is copied text, so it
    // outlives the tree.
    xmlFreeDoc(doc);
    return Failure{"the answer is XML but not a WebDAV multistatus"};
  }
  for (const xmlNode* n = root->children; n != nullptr; n = n->next) {
    if (Is(n, kDav, "sync-token")) out->sync_token = Trimmed(Text(n));
    if (!Is(n, kDav, "response")) continue;
    DavResponse r;
    r.href = Trimmed(Text(Child(n, kDav, "href")));
    // A status directly under the response speaks for the whole resource, for instance 404 for a
    // card that was removed.
    if (const xmlNode* s = Child(n, kDav, "status")) r.status = StatusCode(Trimmed(Text(s)));
    for (const xmlNode* ps = n->children; ps != nullptr; ps = ps->next) {
      if (!Is(ps, kDav, "propstat")) continue;
      int code = StatusCode(Trimmed(Text(Child(ps, kDav, "status"))));
      const xmlNode* prop = Child(ps, kDav, "prop");
      // Properties listed under a failing status, such as a 404 for one the server does not have,
      // are passed over and leave their fields at the defaults.
      if (prop == nullptr || code < 200 || code > 299) continue;
      TakeProps(prop, &r);
      // The first good propstat supplies the status when the response gave none of its own or an
      // unreadable one.
      if (r.status == 0) r.status = code;
    }
    if (r.href.empty()) continue;
    out->responses.push_back(std::move(r));
  }
  xmlFreeDoc(doc);
  return {};
}

}  // namespace rollbook::tools::sync::net
