#include "store/change_log.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <utility>

#include "store/coding.h"
#include "store/crc32c.h"
#include "store/file_name.h"
#include "store/key_file.h"

namespace rollbook::store {
namespace {

constexpr uint8_t kSignature[8] = {'R', 'B', 'J', 'N', 'L', 0x1a, 0x01, 0x00};
constexpr int kRecordHead = 8;
constexpr int kWriteHead = 13;
constexpr uint8_t kKindChange = 1;
constexpr uint8_t kKindKeyRebuild = 2;
constexpr int kMembers = 4;
constexpr int kDosSharingViolation = 32;
constexpr uint64_t kGrowBytes = uint64_t{256} << 10;
// The log is read this much first, then each time as much again as it has read, as far as its
// records go: an empty log in one small read, a full one in a dozen.
constexpr uint64_t kReadStep = uint64_t{4} << 10;
static_assert(kMaxLogEnd <= std::numeric_limits<uint32_t>::max());

void PutU64(uint8_t* p, uint64_t v) {
  coding::PutU32(p, static_cast<uint32_t>(v));
  coding::PutU32(p + 4, static_cast<uint32_t>(v >> 32));
}
uint64_t GetU64(const uint8_t* p) {
  return uint64_t{coding::GetU32(p)} | uint64_t{coding::GetU32(p + 4)} << 32;
}

uint32_t RecordCrc(uint64_t salt, const uint8_t* body, size_t n) {
  uint8_t s[8];
  PutU64(s, salt);
  return Crc32c(Crc32c(0, s, 8), body, n);
}

std::vector<uint8_t> EncodeLogHeader(uint64_t salt, uint32_t identity) {
  std::vector<uint8_t> h(kLogHeaderSize, 0);
  std::memcpy(h.data(), kSignature, 8);
  PutU64(h.data() + 8, salt);
  coding::PutU32(h.data() + 16, identity);
  coding::PutU32(h.data() + 20, Crc32c(0, h.data(), 20));
  return h;
}

bool DecodeLogHeader(const uint8_t* h, size_t n, uint64_t* salt, uint32_t* identity) {
  if (n < 24 || std::memcmp(h, kSignature, 8) != 0) return false;
  if (coding::GetU32(h + 20) != Crc32c(0, h, 20)) return false;
  *salt = GetU64(h + 8);
  *identity = coding::GetU32(h + 16);
  return true;
}

uint32_t Identity(const uint8_t data_header[kHeaderSize]) {
  return Crc32c(0, data_header, kHeaderSize);
}

struct LoggedWrite {
  uint64_t offset;
  const uint8_t* bytes;
  uint32_t length;
  uint8_t file;
};

// The body's writes; false when it is not a body this program writes: a known kind, a change of
// at least one write, each naming one of the four files, of at least one byte and ending inside
// the range of a file offset.
bool ParseBody(const uint8_t* body, size_t n, uint8_t* kind, std::vector<LoggedWrite>* out) {
  if (n < 1) return false;
  *kind = body[0];
  if (*kind == kKindKeyRebuild) return n == 1;
  if (*kind != kKindChange || n == 1) return false;
  for (size_t at = 1; at < n;) {
    if (n - at < kWriteHead) return false;
    LoggedWrite w{GetU64(body + at + 1), nullptr, coding::GetU32(body + at + 9), body[at]};
    at += kWriteHead;
    if (w.file >= kMembers || w.length == 0 || w.length > n - at) return false;
    if (w.offset > std::numeric_limits<uint64_t>::max() / 2 - w.length) return false;
    w.bytes = body + at;
    at += w.length;
    out->push_back(w);
  }
  return true;
}

// Whether the CRC of a record of `n` bytes at `offset` of `file` holds: read a piece at a time,
// for a record too long to be one this program writes (whole and ours, or torn?).
bool RecordCrcHolds(platform::File& file, uint64_t offset, uint32_t n, uint64_t salt,
                    uint32_t crc) {
  uint8_t s[8];
  PutU64(s, salt);
  uint32_t sum = Crc32c(0, s, 8);
  std::vector<uint8_t> piece(static_cast<size_t>(std::min<uint64_t>(n, uint64_t{1} << 20)));
  for (uint64_t done = 0; done < n;) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(piece.size(), n - done));
    size_t got = 0;
    if (!file.ReadAt(offset + done, piece.data(), want, &got).ok() || got != want) return false;
    sum = Crc32c(sum, piece.data(), want);
    done += want;
  }
  return sum == crc;
}

std::array<std::string, kMembers> MemberPaths(const std::string& data_path) {
  return {data_path, WithExtension(data_path, ".MEM"), KeyFileName(data_path, 1),
          KeyFileName(data_path, 2)};
}

[[noreturn]] void Fail(FatalHandler& fatal, const std::string& path,
                       const platform::IoStatus& status) {
  fatal.Fatal(status.dos, path + " :" + std::to_string(status.dos));
  std::abort();
}

}  // namespace

std::string ChangeLogPath(const std::string& data_path) {
  return WithExtension(data_path, kChangeLogExtension);
}

namespace {

// The valid records of the log `file` (of `size` bytes) under `salt`: each whole and of this
// salt, read a piece at a time into `bytes` (from kLogHeaderSize on) as far as they go, never past
// kMaxLogEnd (the file keeps its length after a reset: no more of it is read than holds records).
// `bodies` receives each record's body (offset in `bytes`, length), `end` the file offset after
// the last, `write_count` the writes they hold (added to it). A length cut short is a record torn at a cut, unless it is whole in the file with a
// checksum that holds. Returns null, or why the log is not one this program wrote.
const char* ScanRecords(platform::File& file, uint64_t size, uint64_t salt,
                        std::vector<uint8_t>* out,
                        std::vector<std::pair<uint32_t, uint32_t>>* bodies, uint64_t* end,
                        size_t* write_count) {
  std::vector<uint8_t>& bytes = *out;
  const uint64_t limit = std::min(size, kMaxLogEnd) - std::min<uint64_t>(size, kLogHeaderSize);
  auto have = [&](uint64_t want) {
    if (want <= bytes.size()) return true;
    if (want > limit) return false;
    const size_t old = bytes.size();
    bytes.resize(static_cast<size_t>(
        std::min(limit, std::max(want, old + std::max<uint64_t>(kReadStep, old)))));
    size_t read = 0;
    if (!file.ReadAt(kLogHeaderSize + old, bytes.data() + old, bytes.size() - old, &read).ok()) {
      read = 0;
    }
    bytes.resize(old + read);
    return want <= bytes.size();
  };
  // Whether a whole record of this salt, too long for `bytes`, starts at `at`.
  auto whole_in_file = [&](uint64_t at) {
    uint8_t frame[kRecordHead];
    size_t read = 0;
    if (kLogHeaderSize + at + kRecordHead > size ||
        !file.ReadAt(kLogHeaderSize + at, frame, kRecordHead, &read).ok() || read != kRecordHead) {
      return false;
    }
    const uint32_t n = coding::GetU32(frame);
    const uint64_t start = kLogHeaderSize + at + kRecordHead;
    return n != 0 && start + n <= size &&
           RecordCrcHolds(file, start, n, salt, coding::GetU32(frame + 4));
  };
  constexpr const char* kTooLarge = "a record is larger than any change this program writes";
  uint64_t at = 0;
  std::vector<LoggedWrite> writes;
  while (have(at + kRecordHead)) {
    const uint32_t n = coding::GetU32(bytes.data() + at);
    if (n == 0) break;  // the zeros the log grows by
    if (!have(at + kRecordHead + n)) {
      if (whole_in_file(at)) return kTooLarge;
      break;
    }
    if (coding::GetU32(bytes.data() + at + 4) !=
        RecordCrc(salt, bytes.data() + at + kRecordHead, n)) {
      break;
    }
    if (n > kMaxChangeBytes) return kTooLarge;
    uint8_t kind = 0;
    writes.clear();
    if (!ParseBody(bytes.data() + at + kRecordHead, n, &kind, &writes)) {
      return "a record is not one this program writes";
    }
    bodies->emplace_back(static_cast<uint32_t>(at + kRecordHead), n);
    *write_count += writes.size();
    at += kRecordHead + uint64_t{n};
  }
  *end = kLogHeaderSize + at;
  // A whole record of this salt that goes on at kMaxLogEnd was not written by this program.
  if (!have(at + kRecordHead) && whole_in_file(at)) {
    return "its records go on past any change log this program writes";
  }
  return nullptr;
}

// A log read and checked: its whole records of its salt, and the four files opened.
struct LoadedLog {
  std::unique_ptr<platform::File> file;
  uint64_t salt = 0;
  std::vector<uint8_t> bytes;  // the records, from kLogHeaderSize on; the writes point into it
  std::vector<uint8_t> kinds;  // of each record, in order
  // The writes of every record, in order (one list: a log of many small records takes little
  // more than its bytes).
  std::vector<LoggedWrite> writes;
  std::array<std::string, kMembers> paths;
  std::array<std::unique_ptr<platform::File>, kMembers> member;
};

// Reads the log beside `data_path` and checks it against the four files (the rules in the
// header). `writing`: the log and the files are opened for writing (a replay); otherwise the log
// is read only when no other program has it open for writing (its changes are then in the files
// already, and later ones would be hidden under older after-images). False when there is nothing
// to replay or the log is not to be trusted (report->ignored says which).
bool LoadLog(platform::FileSystem& files, const std::string& data_path, bool writing,
             LoadedLog* log, ReplayReport* report) {
  *report = ReplayReport{};
  const std::string path = ChangeLogPath(data_path);
  auto ignore = [&](const char* why) {
    report->ignored = true;
    report->why = why;
    return false;
  };
  if (!files.Exists(path) && !files.IsLinkOrSpecial(path)) return false;
  // Never read or written through a link (a dangling one included): kept aside as it is.
  if (files.IsLinkOrSpecial(path)) return ignore("it is a link or not a regular file");
  platform::IoStatus opened = files.Open(path, platform::OpenMode::kReadWriteDenyWrite, &log->file);
  if (!opened.ok()) {
    // The system's sharing violation (dos 32): another program holds the log.
    if (writing || opened.dos == kDosSharingViolation) return false;
    if (!files.Open(path, platform::OpenMode::kReadOnly, &log->file).ok()) return false;
  } else if (!writing) {
    // Held only to learn that no other program holds it: read without holding it, so that a
    // writer opening meanwhile is not refused (what it commits moves the log's mark).
    log->file.reset();
    if (!files.Open(path, platform::OpenMode::kReadOnly, &log->file).ok()) return false;
  }
  platform::File& file = *log->file;
  uint64_t size = 0;
  if (!file.Size(&size).ok()) return false;
  std::vector<uint8_t> head(kLogHeaderSize);
  size_t got = 0;
  if (!file.ReadAt(0, head.data(), head.size(), &got).ok()) return false;
  uint32_t identity = 0;
  if (!DecodeLogHeader(head.data(), got, &log->salt, &identity)) {
    // Torn while being reset (the files were flushed before), never written, or not ours.
    return got > 0 ? ignore("its header is damaged or foreign") : false;
  }
  report->salt = log->salt;

  std::vector<std::pair<uint32_t, uint32_t>> bodies;  // (offset in `bytes`, length)
  uint64_t end = 0;
  size_t write_count = 0;
  if (const char* why =
          ScanRecords(file, size, log->salt, &log->bytes, &bodies, &end, &write_count)) {
    return ignore(why);
  }
  log->writes.reserve(write_count);
  if (!bodies.empty()) report->resume_at = end;
  std::vector<uint8_t>& bytes = log->bytes;
  size_t rebuilt_at = 0;  // writes before the last key rebuild's record
  for (const auto& [offset, n] : bodies) {
    uint8_t kind = 0;
    if (!ParseBody(bytes.data() + offset, n, &kind, &log->writes)) {
      return ignore("a record is not one this program writes");
    }
    log->kinds.push_back(kind);
    if (kind == kKindKeyRebuild) rebuilt_at = log->writes.size();
  }
  // The key files are made anew after a rebuild's record: the key writes before it are neither
  // checked nor replayed (the rebuild empties the files under them).
  log->writes.erase(
      std::remove_if(log->writes.begin(), log->writes.begin() + static_cast<ptrdiff_t>(rebuilt_at),
                     [](const LoggedWrite& w) { return w.file >= 2; }),
      log->writes.begin() + static_cast<ptrdiff_t>(rebuilt_at));
  bodies = {};
  if (log->kinds.empty()) return false;

  log->paths = MemberPaths(data_path);
  std::array<uint64_t, kMembers> sizes{};
  const platform::OpenMode mode =
      writing ? platform::OpenMode::kReadWriteDenyWrite : platform::OpenMode::kReadOnly;
  for (int i = 0; i < kMembers; ++i) {
    // A file that is there but cannot be opened so (another program has it, it is read-only)
    // leaves the log as it is, for later; a file that is missing makes it one not to be used.
    if (!files.Exists(log->paths[i])) return ignore("a file of the set is missing");
    if (!files.Open(log->paths[i], mode, &log->member[i]).ok() ||
        !log->member[i]->Size(&sizes[i]).ok()) {
      return false;
    }
  }
  // The identity: the data header on the disk is the one at the reset or one a record wrote.
  std::set<uint32_t> known = {identity};
  for (const LoggedWrite& w : log->writes) {
    if (w.file == 0 && w.offset == 0 && w.length >= kHeaderSize) known.insert(Identity(w.bytes));
  }
  uint8_t header[kHeaderSize];
  if (!log->member[0]->ReadAt(0, header, kHeaderSize, &got).ok() || got != kHeaderSize ||
      !known.count(Identity(header))) {
    return ignore("it belongs to another file set");
  }
  // Bounds: no write starts past the end of its file as the records before left it.
  std::array<uint64_t, kMembers> reach = sizes;
  for (const LoggedWrite& w : log->writes) {
    if (w.offset > reach[w.file]) return ignore("a record names bytes past the end of a file");
    reach[w.file] = std::max(reach[w.file], w.offset + w.length);
  }
  report->found = true;
  for (uint8_t kind : log->kinds) {
    if (kind == kKindKeyRebuild) report->rebuild_keys = true;
  }
  return true;
}

}  // namespace

std::string KeptLogPath(const std::string& data_path, int n) {
  std::string ext = ".J00";
  ext[2] = static_cast<char>('0' + n / 10 % 10);
  ext[3] = static_cast<char>('0' + n % 10);
  return WithExtension(data_path, ext);
}

std::vector<std::string> KeptChangeLogs(platform::FileSystem& files, const std::string& data_path) {
  std::vector<std::string> kept;
  for (int n = 1; n <= kKeptLogNames; ++n) {
    const std::string kept_path = KeptLogPath(data_path, n);
    if (files.Exists(kept_path) || files.IsLinkOrSpecial(kept_path)) kept.push_back(kept_path);
  }
  return kept;
}

namespace {

// Renames the log aside under the first free name. Fatal when it cannot be: the log is never
// written over.
void KeepAside(platform::FileSystem& files, const std::string& data_path, FatalHandler& fatal,
               ReplayReport* report) {
  const std::string path = ChangeLogPath(data_path);
  for (int n = 1; n <= kKeptLogNames; ++n) {
    const std::string to = KeptLogPath(data_path, n);
    if (files.Exists(to) || files.IsLinkOrSpecial(to)) continue;
    platform::IoStatus st = files.RenameNoReplace(path, to);
    if (st.ok()) st = files.SyncDirectoryOf(to);
    if (!st.ok()) Fail(fatal, path, st);
    report->kept_as = to;
    return;
  }
  Fail(fatal, path, {5, 0});  // every name is taken: access denied, and the log stays
}

}  // namespace

void ReplayChangeLog(platform::FileSystem& files, const std::string& data_path, FatalHandler& fatal,
                     ReplayReport* report) {
  LoadedLog log;
  if (!LoadLog(files, data_path, /*writing=*/true, &log, report)) {
    if (report->ignored) {
      log = LoadedLog{};  // closes the files
      KeepAside(files, data_path, fatal, report);
    }
    return;
  }
  // The after-images made one where they touch or overlap, per file: a log of many changes
  // rewrites the same headers and nodes over and over, and writes slots and memos side by side.
  std::array<StagedRuns, kMembers> runs;
  for (const LoggedWrite& w : log.writes) AddRun(&runs[w.file], w.offset, w.bytes, w.length);
  log.writes = {};
  log.bytes = {};  // the runs hold what the writes pointed to
  auto write_all = [&](int i) {
    for (const auto& [offset, bytes] : runs[i]) {
      platform::IoStatus st = log.member[i]->WriteAt(offset, bytes.data(), bytes.size());
      if (!st.ok()) return st;
    }
    return platform::IoStatus{};
  };
  for (int i = 0; i < kMembers; ++i) {
    platform::IoStatus st = write_all(i);
    if (!st.ok()) Fail(fatal, log.paths[i], st);
  }
  report->records = static_cast<int>(log.kinds.size());
  // The log stays as it is: the writes are not flushed here but at the next checkpoint, and
  // belong to its durable records until then (a cut before it replays them again).
  uint8_t header[kHeaderSize] = {};
  size_t got = 0;
  if (!log.member[0]->ReadAt(0, header, kHeaderSize, &got).ok() || got != kHeaderSize) {
    std::memset(header, 0, sizeof header);
  }
  report->identity = Identity(header);
}

void ResetChangeLog(platform::FileSystem& files, const std::string& data_path,
                    FatalHandler& fatal) {
  const std::string path = ChangeLogPath(data_path);
  if (files.IsLinkOrSpecial(path) || !files.Exists(path)) return;
  std::unique_ptr<platform::File> file;
  platform::IoStatus st = files.Open(path, platform::OpenMode::kReadWriteDenyWrite, &file);
  if (!st.ok()) Fail(fatal, path, st);
  uint8_t h[24];
  size_t got = 0;
  uint64_t salt = 0;
  uint32_t identity = 0;
  if (!file->ReadAt(0, h, sizeof h, &got).ok() || !DecodeLogHeader(h, got, &salt, &identity)) {
    return;  // no records of ours to replay: the first change makes it anew
  }
  // A new salt: none of the records is the log's any more. Identity 0: no data header's.
  std::vector<uint8_t> fresh = EncodeLogHeader(salt + 1, 0);
  st = files.WriteDurably(*file, [&] { return file->WriteAt(0, fresh.data(), fresh.size()); });
  if (!st.ok()) Fail(fatal, path, st);
}

void CommittedChanges(platform::FileSystem& files, const std::string& data_path,
                      std::array<std::vector<CachedFile::StagedWrite>, 4>* writes) {
  for (auto& w : *writes) w.clear();
  LoadedLog log;
  ReplayReport report;
  if (!LoadLog(files, data_path, /*writing=*/false, &log, &report)) return;
  // Runs in place of the writes that touch or overlap, as the files would end; made as the
  // writes are copied, so that a log of many small records takes little memory here.
  std::array<size_t, kMembers> coalesced{};
  for (const LoggedWrite& w : log.writes) {
    std::vector<CachedFile::StagedWrite>& to = (*writes)[w.file];
    to.push_back({w.offset, std::vector<uint8_t>(w.bytes, w.bytes + w.length)});
    if (to.size() > 2 * coalesced[w.file] + 1024) {
      CoalesceWrites(&to);
      coalesced[w.file] = to.size();
    }
  }
  for (auto& w : *writes) CoalesceWrites(&w);
}

LogMark ReadLogMark(platform::FileSystem& files, const std::string& data_path) {
  const std::string path = ChangeLogPath(data_path);
  std::unique_ptr<platform::File> file;
  if (files.IsLinkOrSpecial(path) || !files.Exists(path) ||
      !files.Open(path, platform::OpenMode::kReadOnly, &file).ok()) {
    return {};
  }
  uint64_t size = 0;
  uint8_t head[24];
  size_t got = 0;
  uint32_t identity = 0;
  LogMark mark;
  if (!file->Size(&size).ok() || !file->ReadAt(0, head, sizeof head, &got).ok() ||
      !DecodeLogHeader(head, got, &mark.salt, &identity)) {
    return {};
  }
  std::vector<uint8_t> bytes;
  std::vector<std::pair<uint32_t, uint32_t>> bodies;
  size_t write_count = 0;
  if (ScanRecords(*file, size, mark.salt, &bytes, &bodies, &mark.end, &write_count) != nullptr) {
    return {};
  }
  for (const auto& [offset, n] : bodies) {
    if (bytes[offset] == kKindKeyRebuild) mark.rebuilding = true;
  }
  return mark;
}

ReplayReport InspectChangeLog(platform::FileSystem& files, const std::string& data_path) {
  LoadedLog log;
  ReplayReport report;
  LoadLog(files, data_path, /*writing=*/false, &log, &report);
  return report;
}

// ---- ChangeLog --------------------------------------------------------------------------------

ChangeLog::ChangeLog(platform::FileSystem& files, std::unique_ptr<platform::File> file,
                     FatalHandler& fatal, uint64_t salt, uint32_t identity)
    : files_(files), file_(std::move(file)), fatal_(fatal), salt_(salt), identity_(identity) {}

ChangeLog::~ChangeLog() = default;

void ChangeLog::Failure(const std::string& path, const platform::IoStatus& status) {
  Fail(fatal_, path, status);
}

std::unique_ptr<ChangeLog> ChangeLog::Open(platform::FileSystem& files,
                                           const std::string& data_path, FatalHandler& fatal) {
  const std::string path = ChangeLogPath(data_path);
  std::unique_ptr<platform::File> file;
  platform::IoStatus st;
  uint64_t salt = 0;
  uint32_t identity = 0;
  bool known = false;
  if (files.IsLinkOrSpecial(path)) Fail(fatal, path, platform::kNotARegularFile);
  if (files.Exists(path)) {
    st = files.Open(path, platform::OpenMode::kReadWriteDenyWrite, &file);
    if (!st.ok()) Fail(fatal, path, st);
    uint8_t h[24];
    size_t got = 0;
    known = file->ReadAt(0, h, sizeof h, &got).ok() && DecodeLogHeader(h, got, &salt, &identity);
  } else {
    st = files.Create(path, &file);
    if (st.ok()) st = files.SyncDirectoryOf(path);
    if (!st.ok()) Fail(fatal, path, st);
  }
  bool fits = false;
  if (known) {
    std::vector<uint8_t> bytes;
    std::vector<std::pair<uint32_t, uint32_t>> bodies;
    uint64_t end = 0;
    size_t write_count = 0;
    uint64_t length = 0;
    fits = file->Size(&length).ok() &&
           ScanRecords(*file, length, salt, &bytes, &bodies, &end, &write_count) == nullptr &&
           bodies.empty();
  }
  if (!known) {
    std::random_device random;
    salt = (uint64_t{random()} << 32) | random();
    identity = 0;
  }
  uint64_t size = 0;
  st = file->Size(&size);
  if (!st.ok()) Fail(fatal, path, st);
  auto log = std::unique_ptr<ChangeLog>(
      new ChangeLog(files, std::move(file), fatal, salt, known ? identity : ~uint32_t{0}));
  log->size_ = size;
  log->fits_ = fits;
  return log;
}

void ChangeLog::Resume(uint64_t salt, uint64_t end) {
  salt_ = salt;
  end_ = end;
}

void ChangeLog::Continue(uint64_t salt, uint64_t end, uint32_t identity, const Members& members,
                         const uint8_t data_header[kHeaderSize]) {
  Resume(salt, end);
  // A data header written outside the log since the replay is not one its records know: a cut
  // would leave a log that reads as another file set's.
  if (Identity(data_header) != identity || end_ > kCheckpointBytes) {
    Checkpoint(members, data_header);
  }
}

void ChangeLog::Attach(const Members& members, const uint8_t data_header[kHeaderSize]) {
  // Records of the current salt may follow the header (a replay left unused): a new record
  // written over the first of them could leave later ones looking valid. A new salt first,
  // unless the log was reset for these very files and holds no record of its salt.
  if (fits_ && identity_ == Identity(data_header)) {
    end_ = kLogHeaderSize;
    return;
  }
  Checkpoint(members, data_header);
}

void ChangeLog::Begin(const Members& members) {
  for (CachedFile* m : members) {
    if (!m) continue;
    m->Discard();  // what a change ended by a fatal error left staged never reaches the files
    m->Stage();
  }
}

void ChangeLog::Append(std::vector<uint8_t>* framed) {
  // `framed`: kRecordHead bytes of room, then the body.
  std::vector<uint8_t>& record = *framed;
  const size_t body_size = record.size() - kRecordHead;
  // No caller makes a change larger (a batch is ended before it could be), and the log is reset
  // before its records pass kCheckpointBytes: a record past these would not be read back.
  if (body_size > kMaxChangeBytes || end_ + record.size() > kMaxLogEnd) std::abort();
  coding::PutU32(record.data(), static_cast<uint32_t>(body_size));
  coding::PutU32(record.data() + 4, RecordCrc(salt_, record.data() + kRecordHead, body_size));
  // The log grows 256 KiB at a time, zeros first, so that most flushes write into room the
  // file has already (no change of its size to make durable with them). A zero length ends the
  // records.
  uint64_t grow_to = size_;
  if (end_ + record.size() > size_) grow_to = std::max(end_ + record.size(), size_ + kGrowBytes);
  platform::IoStatus st = files_.WriteDurably(*file_, [&] {
    for (uint64_t at = size_; at < grow_to;) {
      // Made at the first growth only: a process that never grows the log touches none of it.
      static const std::vector<uint8_t> zeros(kGrowBytes, 0);
      size_t n = static_cast<size_t>(std::min<uint64_t>(zeros.size(), grow_to - at));
      platform::IoStatus z = file_->WriteAt(at, zeros.data(), n);
      if (!z.ok()) return z;
      at += n;
    }
    return file_->WriteAt(end_, record.data(), record.size());
  });
  if (!st.ok()) Failure(file_->path(), st);
  size_ = grow_to;
  end_ += record.size();
}

size_t ChangeLog::StagedSize(const Members& members) {
  size_t n = 1;
  for (CachedFile* m : members) {
    if (m) n += kWriteHead * m->Staged().size() + m->staged_bytes();
  }
  return n;
}

void ChangeLog::Commit(const Members& members, const uint8_t data_header[kHeaderSize]) {
  // The record in one buffer, made once: its head, the kind, then each member's runs.
  std::vector<uint8_t> record(kRecordHead + StagedSize(members));
  record[kRecordHead] = kKindChange;
  size_t at = kRecordHead + 1;
  for (int i = 0; i < kMembers; ++i) {
    if (!members[i]) continue;
    for (const auto& [offset, bytes] : members[i]->Staged()) {
      record[at] = static_cast<uint8_t>(i);
      PutU64(record.data() + at + 1, offset);
      coding::PutU32(record.data() + at + 9, static_cast<uint32_t>(bytes.size()));
      if (!bytes.empty()) std::memcpy(record.data() + at + kWriteHead, bytes.data(), bytes.size());
      at += kWriteHead + bytes.size();
    }
  }
  if (record.size() > kRecordHead + 1) Append(&record);
  for (CachedFile* m : members) {
    if (!m) continue;
    platform::IoStatus st = m->Apply();
    if (!st.ok()) Failure(m->path(), st);
  }
  if (end_ > kCheckpointBytes) Checkpoint(members, data_header);
}

void ChangeLog::Checkpoint(const Members& members, const uint8_t data_header[kHeaderSize]) {
  std::vector<platform::File*> all;
  std::vector<int> member;
  for (int i = 0; i < kMembers; ++i) {
    if (!members[i]) continue;
    all.push_back(&members[i]->base());
    member.push_back(i);
  }
  // A failed flush may have dropped the pages it was to write, and the next one would report
  // them durable: the log's after-images are written again first (every write not yet durable
  // belongs to a record of the log, invariant 1).
  std::vector<platform::IoStatus> flushed =
      files_.SyncAllRewriting(all, [&](size_t i) { return Rewrite(member[i], *all[i]); });
  for (size_t i = 0; i < flushed.size(); ++i) {
    if (!flushed[i].ok()) Failure(all[i]->path(), flushed[i]);
  }
  Reset(data_header);
}

platform::IoStatus ChangeLog::Rewrite(int i, platform::File& file) {
  std::vector<uint8_t> bytes(static_cast<size_t>(end_ - kLogHeaderSize));
  size_t got = 0;
  platform::IoStatus st = file_->ReadAt(kLogHeaderSize, bytes.data(), bytes.size(), &got);
  if (!st.ok()) return st;
  if (got != bytes.size()) return {31, EIO};
  // The records as Append wrote them: each whole, of this salt (a check all the same).
  std::vector<std::vector<LoggedWrite>> changes;
  for (size_t at = 0; at + kRecordHead <= bytes.size();) {
    const uint32_t n = coding::GetU32(bytes.data() + at);
    if (n > bytes.size() - at - kRecordHead ||
        coding::GetU32(bytes.data() + at + 4) !=
            RecordCrc(salt_, bytes.data() + at + kRecordHead, n)) {
      return {31, EIO};
    }
    uint8_t kind = 0;
    std::vector<LoggedWrite> writes;
    if (!ParseBody(bytes.data() + at + kRecordHead, n, &kind, &writes)) return {31, EIO};
    if (kind == kKindKeyRebuild && i >= 2) changes.clear();
    changes.push_back(std::move(writes));
    at += kRecordHead + size_t{n};
  }
  for (const std::vector<LoggedWrite>& writes : changes) {
    for (const LoggedWrite& w : writes) {
      if (w.file != i) continue;
      st = file.WriteAt(w.offset, w.bytes, w.length);
      if (!st.ok()) return st;
    }
  }
  return {};
}

void ChangeLog::Reset(const uint8_t data_header[kHeaderSize]) {
  ++salt_;
  identity_ = Identity(data_header);
  std::vector<uint8_t> h = EncodeLogHeader(salt_, identity_);
  platform::IoStatus st =
      files_.WriteDurably(*file_, [&] { return file_->WriteAt(0, h.data(), h.size()); });
  if (!st.ok()) Failure(file_->path(), st);
  size_ = std::max<uint64_t>(size_, kLogHeaderSize);
  end_ = kLogHeaderSize;
}

void ChangeLog::BeginKeyRebuild() {
  std::vector<uint8_t> record(kRecordHead + 1, 0);
  record[kRecordHead] = kKindKeyRebuild;
  Append(&record);
}

}  // namespace rollbook::store
