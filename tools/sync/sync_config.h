// The settings of `rollbook-tool sync`: the command line over the config file
// $XDG_CONFIG_HOME/rollbook/sync.conf (~/.config/rollbook/sync.conf without XDG_CONFIG_HOME).
//
// The file has one setting a line, "name = value"; blank lines and lines starting with "#" are
// skipped. Names: url, user, password-file, prefer (local|remote), ca-file, allow-http
// (yes|no). A password itself is never read from it, nor from the command line: it comes from
// the password file (which only its owner may read) or the environment variable
// ROLLBOOK_SYNC_PASSWORD.
#ifndef ROLLBOOK_TOOLS_SYNC_SYNC_CONFIG_H_
#define ROLLBOOK_TOOLS_SYNC_SYNC_CONFIG_H_

#include <map>
#include <string>

#include "tools/session/failure.h"

namespace rollbook::tools::sync {

inline constexpr const char* kPasswordVariable = "ROLLBOOK_SYNC_PASSWORD";
inline constexpr size_t kMaxPasswordBytes = 4096;

// The config file's settings into `settings`: an empty map when there is no file. A failure says
// why a file that exists cannot be used; `settings` is then empty.
Status ReadSyncConfig(const std::string& path, std::map<std::string, std::string>* settings);

// Where the config file is, from the environment.
std::string SyncConfigPath();

// The password from `path`: refused unless a regular file owned by the user and not readable by
// group or others. The first line, without its line break; a failure says why not.
Status ReadPasswordFile(const std::string& path, std::string* password);

}  // namespace rollbook::tools::sync

#endif  // ROLLBOOK_TOOLS_SYNC_SYNC_CONFIG_H_
