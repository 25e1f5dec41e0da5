// rollbook-tool check [--repair] [DIR]: the data store's checker over the file set (opened
// read-only: without --repair nothing is written), in plain words. With --repair a set left by an
// abrupt end is mended as ROLLBOOK's start mends it, and the key files are rebuilt when they alone
// are wrong; live records and memos are never rewritten.
#include <ostream>

#include "store/change_log.h"
#include "store/errors.h"
#include "tools/commands/commands.h"
#include "tools/session/cli.h"
#include "tools/session/file_set.h"
#include "tools/session/progress.h"
#include "tools/session/tool_env.h"
#include "tools/text/visible_text.h"

namespace rollbook::tools {
namespace {

constexpr const char* kHelp =
    "Usage: rollbook-tool check [--repair] [DIR]\n"
    "Checks the file set in DIR (ADDRES.DAT, ADDRES.MEM, ADDRES.K01, ADDRES.K02) against its\n"
    "layout and the files against each other, and prints each finding. Without --repair\n"
    "nothing is written.\n"
    "\n"
    "  --repair   mend a file set left by an abrupt end as ROLLBOOK's start does (the headers,\n"
    "             the chains of free space, a cut tail), then rebuild the key files from the\n"
    "             data file when only they are wrong (a key file missing or damaged); a live\n"
    "             record or memo is never rewritten\n"
    "\n"
    "Exit status: 0 when the file set is sound, or --repair left it sound; 1 when anything\n"
    "was found that is still there; 2 on a usage error.\n";

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct Outcome {
  std::vector<std::string> findings;
  bool keys_only = true;  // every finding is mended by rebuilding the key files
  bool abrupt = false;    // the last session ended abruptly; the set is not mended yet
};

// Whether a fatal error's text names one of the key files.
bool NamesKeyFile(const store::AddresFile& f, const std::string& text) {
  for (store::Key k : {store::Key::BY_LNAME, store::Key::BY_FNAME}) {
    std::string path = f.key_path(k);
    if (text.compare(0, path.size(), path) == 0) return true;
  }
  return false;
}

// The checker over the set opened read-only: writes nothing.
Outcome Examine(ToolEnv& env, const std::string& dir) {
  Outcome out;
  ToolFatalHandler fatal(&env);
  store::AddresFile f(env.files, env.clock, fatal, DataFileName(dir));
  Status examined = Guard([&]() -> Status {
    f.OpenReadOnly();
    int error = f.error();
    // A log not used loses the changes in it: said, and never mended here.
    store::ReplayReport log = store::InspectChangeLog(env.files, f.data_path());
    if (log.ignored) {
      out.findings.push_back(BaseName(store::ChangeLogPath(f.data_path())) +
                             ": a change log that cannot be used (" + log.why +
                             "): the next start keeps it aside unused");
      out.keys_only = false;
    }
    for (const std::string& kept : store::KeptChangeLogs(env.files, f.data_path())) {
      out.findings.push_back(BaseName(kept) +
                             ": a change log that was not used, kept aside: the changes in it "
                             "are not in the file set");
      out.keys_only = false;
    }
    out.abrupt = f.last_session_ended_abruptly();
    if (out.abrupt) {
      out.findings.push_back(kEndedAbruptly);
      out.keys_only = false;
    }
    if (error == store::kKeyFileMustBeRebuilt || error == store::kInvalidKeyFile) {
      size_t before = out.findings.size();
      for (store::Key k : {store::Key::BY_LNAME, store::Key::BY_FNAME}) {
        std::string path = f.key_path(k);
        if (!env.files.Exists(path)) out.findings.push_back(BaseName(path) + ": missing");
      }
      if (out.findings.size() == before || error != store::kKeyFileMustBeRebuilt) {
        out.findings.push_back(Describe(StoreError(env, "a key file cannot be opened", error)));
      }
      return {};
    }
    if (error != store::kNoError) {
      out.findings.push_back(
          Describe(StoreError(env, BaseName(f.data_path()) + ": cannot be opened", error)));
      out.keys_only = false;
      return {};
    }
    Progress progress(env, "check", f.slot_count());
    f.set_slot_progress([&progress](uint64_t done, uint64_t total) { progress.Set(done, total); });
    std::vector<store::Finding> findings = f.Check();
    f.set_slot_progress(nullptr);
    progress.Finish();
    for (const store::Finding& finding : findings) {
      out.findings.push_back(finding.file + ": " + finding.message);
      out.keys_only = out.keys_only && finding.keys_only;
    }
    return {};
  });
  // A fatal error of the store is a finding like the others.
  if (!examined.ok()) {
    out.findings.push_back(Describe(examined.failure()));
    out.keys_only = out.keys_only && NamesKeyFile(f, examined.failure().where);
  }
  // Beside a writer, what was found may be the writer's change half read: said so in place of it.
  if (f.changed_by_another_program()) {
    out.findings = {kChangedMeanwhile};
    out.keys_only = false;
  }
  return out;
}

// Mends a set left by an abrupt end as ROLLBOOK's start does: opened read and write, checked and
// mended (recovery), closed cleanly.
Status Mend(ToolEnv& env, const std::string& dir) {
  ToolFatalHandler fatal(&env);
  store::AddresFile f(env.files, env.clock, fatal, DataFileName(dir));
  return Guard([&]() -> Status {
    f.Open();
    if (f.error() == store::kFileOpenedReadOnly) {
      return Failure{"the file set can only be opened read-only here (is the directory writable?)"};
    }
    if (f.error() != store::kNoError) return StoreError(env, "", f.error());
    f.Close();
    return {};
  });
}

// Rebuilds both key files.
Status Rebuild(ToolEnv& env, const std::string& dir) {
  Progress progress(env, "repair", 0);
  ToolFatalHandler fatal(&env);
  store::AddresFile f(env.files, env.clock, fatal, DataFileName(dir));
  f.set_slot_progress([&progress](uint64_t done, uint64_t total) { progress.Set(done, total); });
  return Guard([&]() -> Status {
    f.Build();
    progress.Finish();
    if (f.error() != store::kNoError) return StoreError(env, "", f.error());
    return {};
  });
}

// `failure`, said after `what`: "not repaired: ...".
Failure After(const std::string& what, Failure failure) {
  failure.what = failure.what.empty() ? what : what + ": " + failure.what;
  return failure;
}

void Print(ToolEnv& env, const std::vector<std::string>& findings) {
  for (const std::string& f : findings) env.out << VisibleText(f) << "\n";
}

int RunCheck(const ParsedArgs& parsed, ToolEnv& env) {
  if (parsed.positional.size() > 1) return UsageError(env, "check", "too many arguments");
  std::string dir = parsed.positional.empty() ? "." : parsed.positional[0];

  std::string data_name = DataFileName(dir);
  if (!env.files.Exists(data_name)) {
    return Fail(env, Failure{"no address book in " + dir + ": " + env.files.FullPath(data_name) +
                             " does not exist"});
  }
  const bool held = HeldByAProgram(env, data_name);
  if (held) Complain(env, "ROLLBOOK has the file set open; it was checked read-only");
  Outcome outcome = Examine(env, dir);
  if (outcome.findings.empty()) {
    env.out << "no problems found\n";
    return kExitOk;
  }
  Print(env, outcome.findings);
  if (!parsed.Has("repair")) return kExitFinding;

  // Repairing writes: not while ROLLBOOK (or anyone) holds the file set.
  if (held || HeldByAProgram(env, data_name)) {
    return Fail(env,
                Failure{"not repaired: ROLLBOOK has the file set open; leave it and try again"});
  }
  if (outcome.abrupt) {
    if (Status mended = Mend(env, dir); !mended.ok()) {
      return Fail(env, After("not repaired", mended.failure()));
    }
    outcome = Examine(env, dir);
    if (outcome.findings.empty()) {
      env.out << "repaired: the file set was checked and mended as ROLLBOOK does after an abrupt "
                 "end\n";
      return kExitOk;
    }
    env.out << "after mending what the abrupt end left, the file set still has problems:\n";
    Print(env, outcome.findings);
  }
  if (!outcome.keys_only) {
    env.out << "not repaired: the data or memo file is damaged, which rebuilding the key files "
               "does not mend; the files were left as they are\n";
    return kExitFinding;
  }
  if (Status rebuilt = Rebuild(env, dir); !rebuilt.ok()) {
    return Fail(env, After("the key files could not be rebuilt", rebuilt.failure()));
  }
  Outcome after = Examine(env, dir);
  if (after.findings.empty()) {
    env.out
        << "repaired: the key files ADDRES.K01 and ADDRES.K02 were rebuilt from the data file\n";
    return kExitOk;
  }
  env.out << "the key files were rebuilt, but the file set still has problems:\n";
  Print(env, after.findings);
  return kExitFinding;
}

}  // namespace

Command CheckCommand() {
  return {.name = "check",
          .options = {{"repair", 0, false, ""}},
          .synopsis = "check [--repair]",
          .summary = "check the file set; rebuild damaged key files",
          .help = kHelp,
          .run = RunCheck};
}

}  // namespace rollbook::tools
