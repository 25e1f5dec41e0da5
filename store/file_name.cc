#include "store/file_name.h"

#include <cctype>

#include "store/errors.h"

namespace rollbook::store {
namespace {

constexpr size_t kMaxPart = 255;
constexpr size_t kMaxPath = 4095;

// Start of the last part of `path`.
size_t BaseStart(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

// The position of the extension's dot in `path`, or npos.
size_t ExtensionDot(const std::string& path) {
  size_t base = BaseStart(path);
  size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || dot < base) return std::string::npos;
  return dot;
}

bool IsReservedExtension(std::string ext) {
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (ext == "MEM" || ext == "M00" || ext == "LOG" || ext == "T00") return true;
  // This program's own companions: the change log, the session marker, the rebuild's duplicate
  // list and work file. A data file of such a name would be overwritten by its own companion.
  if (ext == "JNL" || ext == "RUN" || ext == "BLD" || ext == "KTP") return true;
  return ext.size() == 3 && (ext[0] == 'K' || ext[0] == 'I') &&
         std::isdigit(static_cast<unsigned char>(ext[1])) && ext[2] >= '1' && ext[2] <= '9';
}

bool IsValidName(const std::string& name) {
  if (name.empty() || name.size() > kMaxPath) return false;
  if (name.find('\0') != std::string::npos) return false;
  std::string base = name.substr(BaseStart(name));
  if (base.empty() || base == "." || base == "..") return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t slash = name.find('/', start);
    size_t end = slash == std::string::npos ? name.size() : slash;
    if (end - start > kMaxPart) return false;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return true;
}

}  // namespace

int ResolveDataName(const std::string& name, std::string* resolved) {
  if (!IsValidName(name)) return kInvalidFilename;
  size_t dot = ExtensionDot(name);
  if (dot == std::string::npos || dot + 1 == name.size()) {
    // "ADDRES" and "ADDRES." both name the file without an extension.
    std::string base = dot == std::string::npos ? name : name.substr(0, dot);
    if (base.size() == BaseStart(base)) return kInvalidFilename;  // nothing before the dot
    *resolved = base + ".DAT";
    return kNoError;
  }
  if (IsReservedExtension(name.substr(dot + 1))) return kInvalidFileExtension;
  *resolved = name;
  return kNoError;
}

std::string WithExtension(const std::string& path, const std::string& extension) {
  size_t dot = ExtensionDot(path);
  return (dot == std::string::npos ? path : path.substr(0, dot)) + extension;
}

}  // namespace rollbook::store
