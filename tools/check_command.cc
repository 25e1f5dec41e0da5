// rollbook-tool check [--repair] [DIR]: the data store's checker over the file set, in plain
// words; with --repair the key files are rebuilt when they alone are wrong. The data and memo
// files are never written.
#include <ostream>

#include "store/errors.h"
#include "tools/cli.h"
#include "tools/file_set.h"
#include "tools/progress.h"
#include "tools/tool.h"
#include "tools/visible_text.h"

namespace rollbook::tools {
namespace {

constexpr const char* kHelp =
    "Usage: rollbook-tool check [--repair] [DIR]\n"
    "Checks the file set in DIR (ADDRES.DAT, ADDRES.MEM, ADDRES.K01, ADDRES.K02) against its\n"
    "layout and the files against each other, and prints each finding.\n"
    "\n"
    "  --repair   rebuild the key files from the data file when only they are wrong (a key\n"
    "             file missing or damaged); the data and memo files are never rewritten\n"
    "\n"
    "Exit status: 0 when the file set is sound, 1 when anything was found (repaired or not),\n"
    "2 on a usage error.\n";

// Without a slash the whole path comes back; "book/ADDRES.K01" gives "ADDRES.K01".
std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct Outcome {
  std::vector<std::string> findings;
  // Starts true and is cleared by a finding outside the key files. RunCheck rebuilds only while it
  // still holds.
  bool keys_only = true;   // every finding is mended by rebuilding the key files
  bool read_only = false;  // ROLLBOOK holds the file set
};

// Whether a fatal error's text names one of the key files.
bool NamesKeyFile(const store::AddresFile& f, const std::string& text) {
  // The path has to stand at the very start of the text; a key file named further on does not
  // count.
  for (store::Key k : {store::Key::BY_LNAME, store::Key::BY_FNAME}) {
    std::string path = f.key_path(k);
    if (text.compare(0, path.size(), path) == 0) return true;
  }
  return false;
}

// Opens the set and sorts the result: a key file error returns early as repairable, another open
// error returns early as not repairable, and otherwise the checker runs. A StoreFailure thrown on
// the way becomes a finding too. `f` is declared outside the try block because the handler still
// needs its key paths.
Outcome Examine(ToolEnv& env, const std::string& dir) {
  Outcome out;
  ToolFatalHandler fatal;
  store::AddresFile f(env.files, env.clock, fatal, DataFileName(dir));
  try {
    f.Open();
    int error = f.error();
    // This return leaves keys_only true and comes before Check, so the files have not been
    // compared yet. RunCheck's second Examine, after the rebuild, is the first to do that.
    if (error == store::kKeyFileMustBeRebuilt || error == store::kInvalidKeyFile) {
      for (store::Key k : {store::Key::BY_LNAME, store::Key::BY_FNAME}) {
        std::string path = f.key_path(k);
        if (!env.files.Exists(path)) out.findings.push_back(BaseName(path) + ": missing");
      }
      // With kKeyFileMustBeRebuilt and only K02 gone, "ADDRES.K02: missing" says enough. The
      // general line is added when both files exist or the error is kInvalidKeyFile.
      if (out.findings.empty() || error != store::kKeyFileMustBeRebuilt) {
        out.findings.push_back("a key file cannot be opened: " + DescribeStoreError(error, ""));
      }
      return out;
    }
    // Read-only is no obstacle to checking, so the work goes on; RunCheck later uses the flag to
    // refuse a repair.
    if (error == store::kFileOpenedReadOnly) {
      out.read_only = true;
    } else if (error != store::kNoError) {
      out.findings.push_back(BaseName(f.data_path()) +
                             ": cannot be opened: " + DescribeStoreError(error, ""));
      out.keys_only = false;
      return out;
    }
    Progress progress(env, "check", f.slot_count());
    f.set_slot_progress([&progress](uint64_t done, uint64_t total) { progress.Set(done, total); });
    std::vector<store::Finding> findings = f.Check();
    // The callback refers to `progress`, which is destroyed before `f`, so it is taken off once
    // Check returns.
    f.set_slot_progress(nullptr);
    progress.Finish();
    for (const store::Finding& finding : findings) {
      out.findings.push_back(finding.file + ": " + finding.message);
      // One finding that a rebuild cannot mend settles the matter; later key file findings do not
      // set it back to true.
      out.keys_only = out.keys_only && finding.keys_only;
    }
  } catch (const StoreFailure& e) {
    out.findings.push_back(DescribeStoreError(e.error, e.text));
    out.keys_only = NamesKeyFile(f, e.text);
  }
  return out;
}

// Rebuilds both key files. Returns "" or what went wrong.
std::string Rebuild(ToolEnv& env, const std::string& dir) {
  // The total is not known before the build, so it starts at 0 and the callback passes the real
  // one along.
  Progress progress(env, "repair", 0);
  ToolFatalHandler fatal;
  // Declared after `progress`, so `f` is destroyed first and its callback does not outlive what it
  // refers to.
  store::AddresFile f(env.files, env.clock, fatal, DataFileName(dir));
  f.set_slot_progress([&progress](uint64_t done, uint64_t total) { progress.Set(done, total); });
  try {
    f.Build();
    progress.Finish();
    // Build can fail by leaving an error code in `f` or by throwing StoreFailure; both end as text
    // for the caller.
    if (f.error() != store::kNoError) return DescribeStoreError(f.error(), "");
  } catch (const StoreFailure& e) {
    return DescribeStoreError(e.error, e.text);
  }
  return "";
}

}  // namespace

// Examines, prints, then repairs if asked, with each refusal leaving before Rebuild. Even a
// successful repair returns kExitFinding, as the help text promises; apart from --help, kExitOk
// means that the first examination found nothing.
int RunCheck(const std::vector<std::string>& args, ToolEnv& env) {
  ParsedArgs parsed = ParseArgs(args, {{"repair", 0, false}});
  if (parsed.help) {
    env.out << kHelp;
    return kExitOk;
  }
  if (!parsed.error.empty()) return UsageError(env, "check", parsed.error);
  if (parsed.positional.size() > 1) return UsageError(env, "check", "too many arguments");
  std::string dir = parsed.positional.empty() ? "." : parsed.positional[0];

  std::string data_name = DataFileName(dir);
  if (!env.files.Exists(data_name)) {
    Complain(env, "no address book in " + dir + ": " + env.files.FullPath(data_name) +
                      " does not exist");
    return kExitFinding;
  }
  Outcome outcome = Examine(env, dir);
  if (outcome.read_only) {
    Complain(env, "ROLLBOOK has the file set open; it was checked read-only");
  }
  if (outcome.findings.empty()) {
    env.out << "no problems found\n";
    return kExitOk;
  }
  for (const std::string& f : outcome.findings) env.out << VisibleText(f) << "\n";
  if (!parsed.Has("repair")) return kExitFinding;

  // Rebuild takes the keys from the data file, so it is tried only when the findings leave that
  // file out.
  if (!outcome.keys_only) {
    env.out << "not repaired: the data or memo file is damaged, which rebuilding the key files "
               "does not mend; the files were left as they are\n";
    return kExitFinding;
  }
  // Rebuilding writes the key files: not while ROLLBOOK (or anyone) holds the file set.
  {
    // The inner block closes the probe before Rebuild opens the same data file; a handle still
    // denying writes could get in its way.
    std::unique_ptr<platform::File> probe;
    platform::IoStatus status =
        env.files.Open(data_name, platform::OpenMode::kReadWriteDenyWrite, &probe);
    // Either sign is enough: the set was read-only during Examine, or the probe is refused with
    // code 32 now. Other probe errors do not stop here; Rebuild meets the files itself.
    if (outcome.read_only || (!status.ok() && status.dos == 32)) {
      Complain(env, "not repaired: ROLLBOOK has the file set open; leave it and try again");
      return kExitFinding;
    }
  }
  if (std::string failure = Rebuild(env, dir); !failure.empty()) {
    Complain(env, "the key files could not be rebuilt: " + failure);
    return kExitFinding;
  }
  // Opens the set afresh, so the verdict rests on the rebuilt files and not on the earlier
  // findings.
  Outcome after = Examine(env, dir);
  if (after.findings.empty()) {
    env.out
        << "repaired: the key files ADDRES.K01 and ADDRES.K02 were rebuilt from the data file\n";
  } else {
    env.out << "the key files were rebuilt, but the file set still has problems:\n";
    for (const std::string& f : after.findings) env.out << VisibleText(f) << "\n";
  }
  return kExitFinding;
}

}  // namespace rollbook::tools
