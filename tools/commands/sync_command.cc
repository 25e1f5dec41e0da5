// rollbook-tool sync URL [DIR] [--user NAME] [--password-file FILE] [--prefer local|remote]
// [--ca-file FILE] [--allow-http] [--dry-run] [--report FILE]: the file set and a CardDAV address
// book kept in step, both ways (sync_engine.h).
#include <cstdlib>
#include <map>
#include <memory>
#include <ostream>

#include "store/errors.h"
#include "store/file_name.h"
#include "tools/commands/commands.h"
#include "tools/session/cli.h"
#include "tools/session/file_set.h"
#include "tools/session/progress.h"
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
    "  --report FILE         write the whole report to FILE (standard error shows the summary)\n"
    "  --config FILE         the settings file (default $XDG_CONFIG_HOME/rollbook/sync.conf)\n"
    "\n"
    "The settings may also be given in the settings file, one 'name = value' a line: url,\n"
    "user, password-file, prefer, ca-file, allow-http (yes or no).\n"
    "ROLLBOOK must not have the file set open.\n";

// The report's lines shown on standard error without --report; the others are counted.
constexpr int kLinesShown = 100;

// The files of a set, and the sync state beside them.
constexpr const char* kSetExtensions[] = {".DAT", ".MEM", ".K01", ".K02", ".SYN"};

struct SyncRun {
  std::string url;
  std::string dir = ".";
  sync::Prefer prefer = sync::Prefer::kRemote;
  bool dry_run = false;
  std::string report_path;
  sync::HttpSettings http;
};

struct SyncResult {
  Status stopped;      // ok when the run completed
  bool began = false;  // the address book was found: the counts and lines say what was done
  std::string lines;   // the per-card report
  sync::SyncCounts counts;
};

std::string Plural(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The command line and the settings file; kExitOk, or the exit code after saying why not.
int ReadRun(const ParsedArgs& parsed, ToolEnv& env, SyncRun* run, std::string* password_file) {
  std::string config_path = parsed.Has("config") ? parsed.Get("config") : sync::SyncConfigPath();
  std::map<std::string, std::string> config;
  if (Status read = sync::ReadSyncConfig(config_path, &config); !read.ok()) {
    return UsageError(env, "sync", Describe(read.failure()));
  }
  auto setting = [&](const std::string& name) {
    return parsed.Has(name) ? parsed.Get(name) : config.count(name) ? config[name] : "";
  };
  std::vector<std::string> words = parsed.positional;
  run->url = setting("url");
  if (!words.empty() && words[0].find("://") != std::string::npos) {
    run->url = words[0];
    words.erase(words.begin());
  }
  if (run->url.empty()) return UsageError(env, "sync", "the address book's URL is missing");
  if (words.size() > 1) return UsageError(env, "sync", "too many arguments");
  if (!words.empty()) run->dir = words[0];
  std::string prefer = setting("prefer");
  if (!prefer.empty() && prefer != "remote" && prefer != "local") {
    return UsageError(env, "sync", "--prefer takes remote or local, not '" + prefer + "'");
  }
  run->prefer = prefer == "local" ? sync::Prefer::kLocal : sync::Prefer::kRemote;
  std::string allow_http = config.count("allow-http") ? config["allow-http"] : "no";
  if (allow_http != "yes" && allow_http != "no") {
    return UsageError(env, "sync", "allow-http in the config file takes yes or no");
  }
  run->dry_run = parsed.Has("dry-run");
  run->report_path = parsed.Get("report");
  run->http.user = setting("user");
  run->http.ca_file = setting("ca-file");
  run->http.allow_http = parsed.Has("allow-http") || allow_http == "yes";
  *password_file = setting("password-file");
  if (Status usable = sync::CheckUrl(run->url, run->http); !usable.ok()) {
    // Plain http elsewhere is a choice to make (--allow-http); anything else is no URL to use.
    const std::string why = Describe(usable.failure());
    if (why.find("unencrypted") == std::string::npos) return UsageError(env, "sync", why);
    return Fail(env, usable.failure());
  }
  return kExitOk;
}

// The password for the user, from its file or the environment; kExitOk, or kExitFinding after
// saying why not.
int ReadPassword(ToolEnv& env, const std::string& password_file, sync::HttpSettings* http) {
  if (http->user.empty()) return kExitOk;
  if (!password_file.empty()) {
    if (Status read = sync::ReadPasswordFile(password_file, &http->password); !read.ok()) {
      return Fail(env, read.failure());
    }
    return kExitOk;
  }
  if (const char* p = std::getenv(sync::kPasswordVariable); p != nullptr && p[0] != 0) {
    http->password = p;
    return kExitOk;
  }
  return Fail(env, Failure{"no password for " + VisibleText(http->user) +
                           ": give --password-file FILE or set " + sync::kPasswordVariable});
}

// The engine's run on the opened file set (`book` nullptr: a dry run without one).
SyncResult RunEngine(ToolEnv& env, const SyncRun& run, store::AddresFile* book) {
  SyncResult result;
  const std::string state_path = sync::StatePathFor(env.files.FullPath(DataFileName(run.dir)));
  auto storage = sync::NewFileStateStorage(env.files, state_path);
  sync::SyncState state(*storage);
  if (Status loaded = state.Load(); !loaded.ok()) {
    Failure failure = loaded.failure();
    failure.what = VisibleText(state_path) + ": " + failure.what +
                   "; to pair records and cards afresh, remove it and sync again";
    result.stopped = failure;
    return result;
  }
  sync::CurlHttpClient client(run.http);
  sync::SyncEngine engine(client, book, state, {run.url, run.prefer, run.dry_run}, &env);
  std::unique_ptr<Progress> progress;
  std::string phase;
  engine.progress = [&](const char* now, uint64_t done, uint64_t total) {
    if (phase != now) {
      phase = now;
      progress = std::make_unique<Progress>(env, "sync, " + phase, total);
    }
    progress->Set(done, total);
  };
  result.stopped = engine.Run();
  progress.reset();
  result.began = engine.began();
  result.lines = engine.report();
  result.counts = engine.counts();
  return result;
}

std::string Summary(const sync::SyncCounts& c, bool dry_run) {
  std::string out = std::string(dry_run ? "dry run, nothing was changed: " : "") +
                    "server: " + std::to_string(c.sent_added) + " added, " +
                    std::to_string(c.sent_changed) + " changed, " + std::to_string(c.sent_deleted) +
                    " deleted; here: " + std::to_string(c.got_added) + " added, " +
                    std::to_string(c.got_changed) + " changed, " + std::to_string(c.got_deleted) +
                    " deleted; " + Plural(c.paired, "pairing", "pairings") + ", " +
                    Plural(c.conflicts, "conflict", "conflicts");
  if (c.left > 0) out += ", " + std::to_string(c.left) + " left for the next run";
  if (c.skipped > 0) out += ", " + Plural(c.skipped, "card", "cards") + " left alone";
  return out + "\n";
}

// The first `n` lines of `text`, and how many were left out.
std::string FirstLines(const std::string& text, int n, int* left_out) {
  size_t end = 0;
  for (int i = 0; i < n && end < text.size(); ++i) {
    size_t nl = text.find('\n', end);
    end = nl == std::string::npos ? text.size() : nl + 1;
  }
  *left_out = 0;
  for (size_t i = end; i < text.size(); ++i) *left_out += text[i] == '\n';
  return text.substr(0, end);
}

// The summary first, then the per-card lines: every one in --report's file, the first
// kLinesShown on standard error otherwise. A run that stopped says why, and whether running again
// finishes it.
int WriteReport(ToolEnv& env, const SyncRun& run, const SyncResult& r) {
  std::string stopped;
  if (!r.stopped.ok()) {
    stopped = "sync stopped: " + Describe(r.stopped.failure()) + "\n";
    if (r.began) {
      stopped += "everything reported above was done and is recorded; run sync again to finish\n";
    }
  }
  if (!r.began) {
    env.err << r.lines << stopped;
    return r.stopped.ok() ? kExitOk : kExitFinding;
  }
  const std::string summary = Summary(r.counts, run.dry_run);
  if (!run.report_path.empty()) {
    Status written = WriteOutput(env, run.report_path, summary + r.lines + stopped);
    if (!written.ok()) return Fail(env, written.failure());
    env.err << summary << stopped;
  } else {
    int left_out = 0;
    env.err << summary << FirstLines(r.lines, kLinesShown, &left_out);
    if (left_out > 0) {
      env.err << "... and " << left_out << " more lines: give --report FILE to keep them all\n";
    }
    env.err << stopped;
  }
  return r.stopped.ok() ? kExitOk : kExitFinding;
}

// The files of the set in `dir` that exist now.
std::vector<std::string> SetFilesPresent(ToolEnv& env, const std::string& dir) {
  std::vector<std::string> out;
  for (const char* ext : kSetExtensions) {
    std::string path = store::WithExtension(DataFileName(dir), ext);
    if (env.files.Exists(path)) out.push_back(path);
  }
  return out;
}

int RunSync(const ParsedArgs& parsed, ToolEnv& env) {
  SyncRun run;
  std::string password_file;
  if (int code = ReadRun(parsed, env, &run, &password_file); code != kExitOk) return code;
  if (int code = ReadPassword(env, password_file, &run.http); code != kExitOk) return code;

  SyncResult result;
  const std::vector<std::string> before = SetFilesPresent(env, run.dir);
  bool empty = false;
  bool refused = false;  // the file set could not be opened: said, and no report
  Status ran = Guard([&]() -> Status {
    // A dry run into a directory without a file set works on none: nothing is created.
    OpenedSet set;
    const bool none = run.dry_run && !env.files.Exists(env.files.FullPath(DataFileName(run.dir)));
    if (!none) {
      if (Status opened = OpenForWriting(env, run.dir, "sync", &set); !opened.ok()) {
        refused = true;
        return opened;
      }
    }
    result = RunEngine(env, run, none ? nullptr : set.file.get());
    // A first sync that failed leaves no empty file set behind (removed once it is closed).
    empty = !none && !result.stopped.ok() && before.empty() && ReadAllRecords(*set.file).empty();
    // Closed here, so that a disk that fails on the way is reported like any store failure.
    if (!none) set.file->Close();
    return {};
  });
  if (refused) return Fail(env, ran.failure());
  // A failure of the store stops the sync; the report says so.
  if (!ran.ok()) result.stopped = ran;
  if (empty) {
    for (const std::string& path : SetFilesPresent(env, run.dir)) (void)env.files.Remove(path);
  }
  return WriteReport(env, run, result);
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
