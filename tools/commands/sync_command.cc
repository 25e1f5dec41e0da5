// rollbook-tool sync URL [DIR] [--user NAME] [--password-file FILE] [--prefer local|remote]
// [--ca-file FILE] [--allow-http] [--dry-run] [--report FILE]: the file set and a CardDAV address
// book kept in step, both ways (sync_engine.h).
#include <cstdlib>
#include <ostream>

#include "store/errors.h"
#include "tools/commands/commands.h"
#include "tools/session/cli.h"
#include "tools/session/file_set.h"
#include "tools/session/tool_env.h"
#include "tools/sync/curl_http_client.h"
#include "tools/sync/sync_config.h"
#include "tools/sync/sync_engine.h"
#include "tools/sync/sync_state.h"
#include "tools/text/visible_text.h"

namespace rollbook::tools {
namespace {

constexpr const char* kHelp =
    "Usage: rollbook-tool sync [URL] [DIR] [--user NAME] [--password-file FILE]\n"
    "                          [--prefer remote|local] [--ca-file FILE] [--allow-http]\n"
    "                          [--dry-run] [--report FILE]\n"
    "Keeps the file set in DIR and the CardDAV address book at URL in step, both ways: records\n"
    "added, changed or deleted here go to the server, cards added, changed or deleted there\n"
    "come here. The first sync pairs the records and cards that are the same person.\n"
    "\n"
    "  --user NAME           the user name on the server\n"
    "  --password-file FILE  the password, from a file only you can read (chmod 600); or set\n"
    "                        ROLLBOOK_SYNC_PASSWORD\n"
    "  --prefer SIDE         who wins when a field changed on both sides: remote (the default)\n"
    "                        or local\n"
    "  --ca-file FILE        the certificate authority of a server with a private certificate\n"
    "  --allow-http          plain http to a server other than this machine (the password\n"
    "                        travels unencrypted)\n"
    "  --dry-run             report what would change, change nothing on either side\n"
    "  --report FILE         write the report to FILE instead of standard error\n"
    "  --config FILE         the settings file (default $XDG_CONFIG_HOME/rollbook/sync.conf)\n"
    "\n"
    "The settings may also be given in the settings file, one 'name = value' a line: url,\n"
    "user, password-file, prefer, ca-file, allow-http (yes or no).\n"
    "ROLLBOOK must not have the file set open.\n";

std::string Plural(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The password of http->user: from `password_file` when one is given, else from the environment.
// False, said on the error stream, when there is none.
bool TakePassword(ToolEnv& env, const std::string& password_file, sync::HttpSettings* http) {
  if (!password_file.empty()) {
    if (std::string why = sync::ReadPasswordFile(password_file, &http->password); !why.empty()) {
      Complain(env, why);
      return false;
    }
  } else if (const char* p = std::getenv(sync::kPasswordVariable); p != nullptr && p[0] != 0) {
    http->password = p;
  } else {
    Complain(env, std::string("no password for ") + VisibleText(http->user) +
                      ": give --password-file FILE or set " + sync::kPasswordVariable);
    return false;
  }
  return true;
}

// The report's last line: what was done on each side.
std::string Totals(const sync::SyncCounts& c, bool dry_run) {
  std::string line =
      std::string(dry_run ? "dry run, nothing was changed: " : "") +
      "server: " + std::to_string(c.sent_added) + " added, " + std::to_string(c.sent_changed) +
      " changed, " + std::to_string(c.sent_deleted) +
      " deleted; here: " + std::to_string(c.got_added) + " added, " +
      std::to_string(c.got_changed) + " changed, " + std::to_string(c.got_deleted) + " deleted; " +
      Plural(c.paired, "pairing", "pairings") + ", " + Plural(c.conflicts, "conflict", "conflicts");
  if (c.left > 0) line += ", " + std::to_string(c.left) + " left for the next run";
  if (c.skipped > 0) line += ", " + Plural(c.skipped, "card", "cards") + " left alone";
  return line + "\n";
}

// The report to standard error, or to the file given with --report; false when that fails.
bool PassOnReport(ToolEnv& env, const std::string& report_path, const std::string& report) {
  if (!report_path.empty()) {
    Status written = WriteOutput(env, report_path, report);
    if (!written.ok()) Fail(env, written.failure());
    return written.ok();
  }
  env.err << report;
  return true;
}

int RunSync(const ParsedArgs& parsed, ToolEnv& env) {
  std::string config_error;
  std::string config_path = parsed.Has("config") ? parsed.Get("config") : sync::SyncConfigPath();
  auto config = sync::ReadSyncConfig(config_path, &config_error);
  if (!config_error.empty()) return UsageError(env, "sync", config_error);
  auto setting = [&](const std::string& name) {
    return parsed.Has(name) ? parsed.Get(name) : config.count(name) ? config[name] : "";
  };

  std::vector<std::string> words = parsed.positional;
  std::string url = setting("url");
  if (!words.empty() && words[0].find("://") != std::string::npos) {
    url = words[0];
    words.erase(words.begin());
  }
  if (url.empty()) return UsageError(env, "sync", "the address book's URL is missing");
  if (words.size() > 1) return UsageError(env, "sync", "too many arguments");
  const std::string dir = words.empty() ? "." : words[0];
  std::string prefer = setting("prefer");
  if (prefer.empty()) prefer = "remote";
  if (prefer != "remote" && prefer != "local") {
    return UsageError(env, "sync", "--prefer takes remote or local, not '" + prefer + "'");
  }
  std::string allow_http = config.count("allow-http") ? config["allow-http"] : "no";
  if (allow_http != "yes" && allow_http != "no") {
    return UsageError(env, "sync", "allow-http in the config file takes yes or no");
  }

  sync::HttpSettings http;
  http.user = setting("user");
  http.ca_file = setting("ca-file");
  http.allow_http = parsed.Has("allow-http") || allow_http == "yes";
  if (std::string why = sync::CheckUrl(url, http); !why.empty()) {
    Complain(env, why);
    return kExitFinding;
  }
  if (!http.user.empty() && !TakePassword(env, setting("password-file"), &http)) {
    return kExitFinding;
  }

  const bool dry_run = parsed.Has("dry-run");
  std::string report;
  std::string stopped;
  sync::SyncCounts counts;
  int refused = -1;  // the exit status of a sync refused before it started
  Status ran = Guard([&]() -> Status {
    // A dry run into a directory without a file set works on none: nothing is created.
    OpenedSet set;
    const bool none = dry_run && !env.files.Exists(env.files.FullPath(DataFileName(dir)));
    if (!none) {
      if (Status opened = OpenForWriting(env, dir, "sync", &set); !opened.ok()) {
        refused = Fail(env, opened.failure());
        return {};
      }
    }
    std::string state_path = sync::StatePathFor(env.files.FullPath(DataFileName(dir)));
    auto storage = sync::NewFileStateStorage(env.files, state_path);
    sync::SyncState state(*storage);
    if (std::string why = state.Load(); !why.empty()) {
      refused = Fail(env, Failure{VisibleText(state_path) + ": " + why});
      return {};
    }
    sync::CurlHttpClient client(http);
    sync::SyncOptions options;
    options.url = url;
    options.prefer = prefer == "local" ? sync::Prefer::kLocal : sync::Prefer::kRemote;
    options.dry_run = dry_run;
    sync::SyncEngine engine(client, none ? nullptr : set.file.get(), state, options);
    stopped = engine.Run();
    report = engine.report();
    counts = engine.counts();
    return {};
  });
  if (refused >= 0) return refused;
  if (!ran.ok()) stopped = Describe(ran.failure());

  report += Totals(counts, dry_run);
  if (!stopped.empty()) {
    report += "sync stopped: " + stopped +
              "\neverything reported above was done and is recorded; run sync again to finish\n";
  }
  if (!PassOnReport(env, parsed.Get("report"), report)) return kExitFinding;
  return stopped.empty() ? kExitOk : kExitFinding;
}

}  // namespace

Command SyncCommand() {
  return {.name = "sync",
          .options = {{"user", 0, true, ""},
                      {"password-file", 0, true},
                      {"prefer", 0, true, "remote local"},
                      {"ca-file", 0, true},
                      {"allow-http", 0, false, ""},
                      {"dry-run", 0, false, ""},
                      {"report", 0, true},
                      {"config", 0, true}},
          .synopsis =
              "sync URL [--user NAME] [--password-file FILE] [--dry-run] [--prefer local|remote]",
          .summary = "keep the file set and a CardDAV address book in step",
          .help = kHelp,
          .run = RunSync};
}

}  // namespace rollbook::tools
