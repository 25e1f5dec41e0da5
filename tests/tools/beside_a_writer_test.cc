// Readers beside a writer: while export, find or check read the set, another program (here a
// second AddresFile on the same files, which holds them for writing) commits a change, at every
// read of the files in turn. The reader must give what it read only when no change came between
// its open and its end, and otherwise say that the set was being changed: never a damage that is
// not there, never output it does not flag.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/forwarding_file_system.h"
#include "platform/testing/fixed_clock.h"
#include "platform/testing/memory_file_system.h"
#include "store/addres_file.h"
#include "store/record.h"
#include "store/testing/throwing_fatal_handler.h"
#include "tools/session/file_set.h"
#include "tools/tool.h"

namespace rollbook::tools {
namespace {

using ::testing::HasSubstr;

// Runs `at` once, at the n-th read of any file opened through it.
class ReadHook final : public platform::ForwardingFileSystem {
 public:
  explicit ReadHook(platform::FileSystem& base) : ForwardingFileSystem(base) {}
  platform::IoStatus Open(const std::string& path, platform::OpenMode mode,
                          std::unique_ptr<platform::File>* file) override {
    platform::IoStatus st = base().Open(path, mode, file);
    if (st.ok()) *file = std::make_unique<Counted>(std::move(*file), this);
    return st;
  }
  uint64_t n = 0;  // 0: never
  uint64_t reads = 0;
  std::function<void()> at;

 private:
  class Counted final : public platform::ForwardingFile {
   public:
    Counted(std::unique_ptr<platform::File> base, ReadHook* hook)
        : ForwardingFile(std::move(base)), hook_(hook) {}
    platform::IoStatus ReadAt(uint64_t offset, void* buf, size_t size, size_t* got) override {
      if (++hook_->reads == hook_->n && hook_->at) hook_->at();
      return ForwardingFile::ReadAt(offset, buf, size, got);
    }

   private:
    ReadHook* hook_;
  };
};

struct Result {
  int code;
  std::string out, err;
};

TEST(BesideAWriter, AReaderNeverReportsAHalfReadChange) {
  const std::vector<std::vector<std::string>> commands = {
      {"export", "--format", "json", "."}, {"find", "NAME", "."}, {"check", "."}};
  // The writer holds the set from before the reader's open; or it closed and opens again only at
  // the n-th read.
  for (const bool opens_later : {false, true})
    for (const auto& args : commands) {
      int changed = 0;
      for (uint64_t n = 1;; ++n) {
        platform::MemoryFileSystem mem;
        platform::FixedClock clock({2026, 3, 5, 12, 0, 0, 0});
        store::ThrowingFatalHandler fatal;
        store::AddresFile writer(mem, clock, fatal);
        writer.Create();
        for (int i = 0; i < 60; ++i) {
          writer.ADD.Blank();
          store::Assign(writer.ADD.LNAME, "NAME" + std::to_string(i * 37 % 60));
          writer.COMMENTS.fill(' ');
          store::Assign(writer.COMMENTS, std::string(150, 'm'));
          writer.Add();
        }
        if (opens_later) writer.Close();
        // At the n-th read, the writer adds records whose keys split nodes, and deletes some.
        ReadHook hook(mem);
        hook.n = n;
        hook.at = [&] {
          if (opens_later) writer.Open();
          for (int i = 0; i < 20; ++i) {
            writer.ADD.Blank();
            store::Assign(writer.ADD.LNAME, "NAME" + std::to_string(i) + "X");
            writer.Add();
          }
          for (int r : {3, 9, 27}) {
            writer.Get(r);
            writer.Delete();
          }
        };
        std::istringstream in;
        std::ostringstream out, err;
        ToolEnv env{hook, clock, in, out, err};
        Result r{RunTool(args, env), out.str(), err.str()};
        std::string where = args[0] + " with the change at read " + std::to_string(n) +
                            (opens_later ? ", the writer opening then" : "");
        const std::string said = r.out + r.err;
        EXPECT_THAT(said, ::testing::Not(HasSubstr("INVALID"))) << where;
        EXPECT_THAT(said, ::testing::Not(HasSubstr("MUST BE REBUILT"))) << where;
        if (r.code == 0) {
          // Read whole, before the change or after it.
          size_t records = 0;
          const std::string mark = args[0] == "export" ? "\"lname\"" : "NAME";
          for (size_t at = r.out.find(mark); at != std::string::npos;
               at = r.out.find(mark, at + 1)) {
            ++records;
          }
          if (args[0] == "check") {
            EXPECT_EQ(r.out, "no problems found\n") << where;
          } else {
            EXPECT_TRUE(records == 60 || records == 77) << where << ": " << records;
          }
        } else {
          EXPECT_EQ(r.code, 1) << where;
          EXPECT_THAT(said, HasSubstr(kChangedMeanwhile)) << where;
          ++changed;
        }
        if (::testing::Test::HasFailure()) return;
        if (hook.reads < n) break;  // the change came after the last read: every read was tried
      }
      EXPECT_GT(changed, 0) << args[0];
    }
}

}  // namespace
}  // namespace rollbook::tools
