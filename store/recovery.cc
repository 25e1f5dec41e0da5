#include "store/recovery.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "store/addres_file_impl.h"
#include "store/coding.h"
#include "store/data_format.h"
#include "store/file_name.h"
#include "store/memo_file.h"

namespace rollbook::store {
namespace {

// The marker's text names the way the session's changes are made. A marker with any other text
// (left by a build that wrote the four files without the change log, or by anything else) asks
// for the whole-set repair.
constexpr char kMarkerText[] = "ROLLBOOK session in progress; changes through ADDRES.JNL\n";
constexpr char kRepairText[] = "ROLLBOOK session ended by a fatal error; repair\n";

bool MarkerIsLogged(AddresFileImpl& f, const std::string& path) {
  std::unique_ptr<platform::File> file;
  if (f.files.IsLinkOrSpecial(path)) return false;  // not ours: never read through
  if (!f.files.Open(path, platform::OpenMode::kReadOnly, &file).ok()) return false;
  char text[sizeof kMarkerText] = {};
  size_t got = 0;
  return file->ReadAt(0, text, sizeof text, &got).ok() && got == sizeof kMarkerText - 1 &&
         std::memcmp(text, kMarkerText, got) == 0;
}

constexpr int kLockHeldElsewhere = 32;  // the file system's sharing violation

class Repairer {
 public:
  explicit Repairer(AddresFileImpl& f) : f_(f) {}

  int RepairData() {
    platform::File& file = f_.data->file();
    DataHeader h = f_.data->header();
    const DataHeader before = h;
    int writes = 0;
    uint64_t size = Size(file);
    uint64_t whole = size > h.record_offset ? (size - h.record_offset) / kSlotSize : 0;
    // An add writes its slot before the header that counts it.
    if (whole > h.slots && whole <= UINT32_MAX) h.slots = static_cast<uint32_t>(whole);
    // Bytes after the last whole slot are an add's slot cut short: never counted, never
    // acknowledged. Cut them, so that the next add starts on a slot boundary again.
    uint64_t end = uint64_t{h.record_offset} + uint64_t{h.slots} * kSlotSize;
    if (whole >= h.slots && size > end) {
      Truncate(file, end);
      ++writes;
    }

    // Slots the file does not hold in full cannot be judged; they are left as they are.
    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(h.slots, whole));
    std::vector<uint8_t> status(n + size_t{1}, 0);
    std::vector<uint32_t> link(n + size_t{1}, 0);
    for (uint32_t s = 1; s <= n; ++s) {
      uint8_t prefix[kSlotPrefix];
      Read(file, SlotOffset(h, s), prefix, kSlotPrefix);
      status[s] = prefix[0];
      link[s] = coding::GetU32(prefix + 1);
    }
    auto deleted = [&](uint32_t s) { return (status[s] & kStatusDeleted) != 0; };

    // The free chain: its sound beginning, then every other deleted slot in number order.
    std::vector<uint32_t> chain;
    std::vector<bool> on_chain(n + size_t{1}, false);
    for (uint32_t s = h.free_head; s != 0 && s <= n && deleted(s) && !on_chain[s]; s = link[s]) {
      on_chain[s] = true;
      chain.push_back(s);
    }
    for (uint32_t s = 1; s <= n; ++s) {
      if (deleted(s) && !on_chain[s]) chain.push_back(s);
    }
    for (size_t i = 0; i < chain.size(); ++i) {
      uint32_t next = i + 1 < chain.size() ? chain[i + 1] : 0;
      if (link[chain[i]] == next) continue;
      uint8_t raw[4];
      coding::PutU32(raw, next);
      Write(file, SlotOffset(h, chain[i]) + 1, raw, 4);
      ++writes;
    }
    h.free_head = chain.empty() ? 0 : chain[0];
    h.deleted = static_cast<uint32_t>(chain.size());
    h.highest = h.lowest = 0;
    for (uint32_t s = 1; s <= n; ++s) {
      if (deleted(s)) continue;
      if (h.lowest == 0) h.lowest = s;
      h.highest = s;
    }
    if (h.slots != before.slots || h.free_head != before.free_head || h.deleted != before.deleted ||
        h.highest != before.highest || h.lowest != before.lowest) {
      TakeStamp(&h, f_.clock);
      uint8_t raw[kHeaderSize];
      EncodeDataHeader(h, raw);
      Write(file, 0, raw, kHeaderSize);
      ++writes;
    }
    if (writes > 0) Sync(file);
    // The memo repair needs the live records' first blocks.
    for (uint32_t s = 1; s <= n; ++s) {
      if (!deleted(s) && link[s] != 0) memo_firsts_.push_back(link[s]);
    }
    return writes;
  }

  int RepairMemo() {
    platform::File& file = f_.memo->file();
    uint64_t size = Size(file);
    if (size < kMemoHeaderSize) return 0;
    uint64_t blocks64 = (size - kMemoHeaderSize) / kMemoBlockSize;
    if (blocks64 > UINT32_MAX) return 0;
    uint32_t blocks = static_cast<uint32_t>(blocks64);
    std::vector<uint32_t> link(blocks + size_t{1}, 0);
    std::vector<bool> read(blocks + size_t{1}, false);
    auto link_of = [&](uint32_t b) {
      if (!read[b]) {
        uint8_t raw[kMemoBlockLink];
        Read(file, BlockOffset(b), raw, kMemoBlockLink);
        link[b] = coding::GetU32(raw);
        read[b] = true;
      }
      return link[b];
    };
    // Blocks in use: every live record's chain, as far as it is sound.
    std::vector<bool> used(blocks + size_t{1}, false);
    bool tail_used = false;  // a chain reaches the block cut short at the end
    for (uint32_t first : memo_firsts_) {
      uint32_t b = first;
      for (; b != 0 && b <= blocks && !used[b]; b = link_of(b)) used[b] = true;
      tail_used |= b == blocks + 1;
    }
    int writes = 0;
    // A block cut short at the end of the file (a memo write that met a full disk or the size
    // limit) belongs to no memo that was saved: cut it, or the next new block would pad it into a
    // block that is neither in a memo nor free.
    uint64_t end = kMemoHeaderSize + uint64_t{blocks} * kMemoBlockSize;
    if (size > end && !tail_used) {
      Truncate(file, end);
      ++writes;
    }
    // The free chain must be exactly the blocks not in use; keep its sound beginning.
    std::vector<uint32_t> chain;
    std::vector<bool> on_chain(blocks + size_t{1}, false);
    for (uint32_t b = f_.memo->free_head(); b != 0 && b <= blocks && !used[b] && !on_chain[b];
         b = link_of(b)) {
      on_chain[b] = true;
      chain.push_back(b);
    }
    for (uint32_t b = 1; b <= blocks; ++b) {
      if (!used[b] && !on_chain[b]) chain.push_back(b);
    }
    for (size_t i = 0; i < chain.size(); ++i) {
      uint32_t next = i + 1 < chain.size() ? chain[i + 1] : 0;
      if (link_of(chain[i]) == next) continue;
      uint8_t raw[kMemoBlockLink];
      coding::PutU32(raw, next);
      Write(file, BlockOffset(chain[i]), raw, kMemoBlockLink);
      ++writes;
    }
    uint32_t head = chain.empty() ? 0 : chain[0];
    if (head != f_.memo->free_head()) {
      uint8_t header[kMemoHeaderSize] = {'M', '3'};
      coding::PutU32(header + 2, head);
      Write(file, 0, header, kMemoHeaderSize);
      ++writes;
    }
    if (writes > 0) Sync(file);
    return writes;
  }

 private:
  static uint64_t SlotOffset(const DataHeader& h, uint32_t s) {
    return uint64_t{h.record_offset} + uint64_t{s - 1} * kSlotSize;
  }
  static uint64_t BlockOffset(uint32_t b) {
    return kMemoHeaderSize + uint64_t{b - 1} * kMemoBlockSize;
  }

  [[noreturn]] void IoFailure(platform::File& file, const platform::IoStatus& status) {
    f_.fatal.Fatal(status.dos, file.path() + " :" + std::to_string(status.dos));
    std::abort();
  }
  uint64_t Size(platform::File& file) {
    uint64_t size = 0;
    platform::IoStatus status = file.Size(&size);
    if (!status.ok()) IoFailure(file, status);
    return size;
  }
  void Read(platform::File& file, uint64_t offset, uint8_t* out, size_t n) {
    size_t got = 0;
    platform::IoStatus status = file.ReadAt(offset, out, n, &got);
    if (!status.ok()) IoFailure(file, status);
    if (got != n) {
      f_.fatal.Fatal(&file == &f_.data->file() ? kInvalidDataFile : kInvalidMemoFile, file.path());
      std::abort();
    }
  }
  void Write(platform::File& file, uint64_t offset, const uint8_t* bytes, size_t n) {
    platform::IoStatus status = file.WriteAt(offset, bytes, n);
    if (!status.ok()) IoFailure(file, status);
  }
  void Truncate(platform::File& file, uint64_t size) {
    platform::IoStatus status = file.Truncate(size);
    if (!status.ok()) IoFailure(file, status);
  }
  void Sync(platform::File& file) {
    platform::IoStatus status = file.Sync();
    if (!status.ok()) IoFailure(file, status);
  }

  AddresFileImpl& f_;
  std::vector<uint32_t> memo_firsts_;
};

// `durable`: flushed, with its directory entry. The marker of a session need not be: a cut
// that loses it loses nothing (the log's replay does not depend on it); only CREATE's must
// survive a cut, and MarkForRepair makes its own write durable.
platform::IoStatus WriteMarker(AddresFileImpl& f, const std::string& path, bool durable) {
  std::unique_ptr<platform::File> file;
  platform::IoStatus status = f.files.Create(path, &file);
  auto write = [&] { return file->WriteAt(0, kMarkerText, sizeof kMarkerText - 1); };
  // A failed flush may drop the pages: a Retry writes them again first.
  if (status.ok()) status = durable ? f.files.WriteDurably(*file, write) : write();
  if (durable && status.ok()) status = f.files.SyncDirectoryOf(path);
  return status;
}

// Makes the session's marker. Returns false, having made nothing, when the directory refuses a
// new file (access denied); fatal for any other failure.
bool CreateMarker(AddresFileImpl& f, const std::string& path) {
  platform::IoStatus status = WriteMarker(f, path, /*durable=*/false);
  if (status.dos == kAccessDenied) return false;
  if (!status.ok()) {
    f.fatal.Fatal(status.dos, path + " :" + std::to_string(status.dos));
    std::abort();
  }
  return true;
}

}  // namespace

void MarkForRepair(AddresFileImpl& f) {
  if (!f.data || f.read_only) return;
  std::string path = SessionMarkerPath(f.data->path());
  std::unique_ptr<platform::File> file;
  if (f.files.IsLinkOrSpecial(path)) return;  // never written through a link
  if (!f.files.Open(path, platform::OpenMode::kReadWriteDenyWrite, &file).ok()) return;
  if (file->WriteAt(0, kRepairText, sizeof kRepairText - 1).ok() && file->Sync().ok()) {
    f.files.SyncDirectoryOf(path);
  }
}

std::string SessionMarkerPath(const std::string& data_path) {
  return WithExtension(data_path, kSessionMarkerExtension);
}

int BeginSession(AddresFileImpl& f, bool with_keys, RecoveryReport* report) {
  *report = RecoveryReport{};
  if (!f.data || f.read_only) return kNoError;
  std::string marker = SessionMarkerPath(f.data->path());
  if (f.files.Exists(marker)) {
    report->marker_found = true;
    // Every change of a logged session was whole once the log was replayed: nothing to repair.
    if (MarkerIsLogged(f, marker)) return kNoError;
    Repairer repair(f);
    report->data_repairs = repair.RepairData();
    report->memo_repairs = repair.RepairMemo();
    // A cut before the log's next checkpoint would replay its older writes over the repair.
    if (report->data_repairs + report->memo_repairs > 0) f.checkpoint_due = true;
    if (report->data_repairs + report->memo_repairs > 0) {
      // The open files hold the headers as they were; read them again.
      f.CloseFiles();
      int e = f.OpenFileSet(with_keys);
      if (e != kNoError) {
        f.CloseFiles();
        return e;
      }
      if (f.read_only) return kFileOpenedReadOnly;
    }
    if (with_keys) {
      bool keys_wrong = false;
      for (const Finding& finding : f.owner.Check()) keys_wrong |= finding.keys_only;
      if (keys_wrong) {
        f.owner.Build();
        report->keys_rebuilt = true;
        if (f.error != kNoError) return f.error;
      }
    }
    return kNoError;  // the marker stays for this session
  }
  if (!CreateMarker(f, marker)) {
    // Files the user may write in a directory the user may not: without the marker a cut change
    // would go unnoticed, so the set is read and not changed.
    f.CloseFiles();
    int e = f.OpenFileSet(with_keys, platform::OpenMode::kReadOnly);
    if (e != kNoError) {
      f.CloseFiles();
      return e;
    }
    return kFileOpenedReadOnly;
  }
  return kNoError;
}

bool LastSessionEndedAbruptly(AddresFileImpl& f) {
  std::string path = f.ResolvedPath();
  if (!f.files.Exists(SessionMarkerPath(path))) return false;
  std::unique_ptr<platform::File> probe;
  platform::IoStatus status = f.files.Open(path, platform::OpenMode::kReadWriteDenyWrite, &probe);
  return status.dos != kLockHeldElsewhere;
}

// A CREATE cut short: the data file lacks its descriptors, or holds no record and is no longer
// than its descriptors (its companions may be missing or torn), or holds no record and has no
// whole memo file header. Making the file set anew loses nothing.
bool CreateWasCut(AddresFileImpl& f) {
  std::string path = f.ResolvedPath();
  std::unique_ptr<platform::File> file;
  // Only a data file that no other program has open for writing.
  if (!f.files.Open(path, platform::OpenMode::kReadWriteDenyWrite, &file).ok()) return false;
  uint64_t size = 0;
  if (!file->Size(&size).ok()) return false;
  if (size < kRecordAreaOffset) return true;
  uint8_t slots[4];
  size_t got = 0;
  if (!file->ReadAt(5, slots, 4, &got).ok() || got != 4) return false;
  if (coding::GetU32(slots) != 0) return false;
  if (size <= kRecordAreaOffset) return true;
  std::unique_ptr<platform::File> memo;
  uint64_t memo_size = 0;
  return !f.files.Open(WithExtension(path, ".MEM"), platform::OpenMode::kReadOnly, &memo).ok() ||
         !memo->Size(&memo_size).ok() || memo_size < kMemoHeaderSize;
}

int BeginCreate(AddresFileImpl& f, const std::string& data_path) {
  return WriteMarker(f, SessionMarkerPath(data_path), /*durable=*/true).dos;
}

int OpenSession(AddresFileImpl& f, RecoveryReport* report) {
  f.Replay();
  if (f.files.Exists(SessionMarkerPath(f.ResolvedPath())) && CreateWasCut(f)) {
    f.owner.Create();
    *report = RecoveryReport{};
    report->marker_found = true;
    return f.error;
  }
  // A key rebuild cut short (the log says so): the key files may hold anything.
  bool rebuild = f.replay.rebuild_keys;
  int e = rebuild ? kInvalidKeyFile : f.OpenFileSet(/*with_keys=*/true);
  bool cut_key = e == kInvalidKeyFile || e == kDataFileDoesNotMatch;
  if (cut_key && (rebuild || f.files.Exists(SessionMarkerPath(f.ResolvedPath())))) {
    // A rebuild writes a key file's header last. When the data and memo files open on their own
    // (read and write), the error came from a key file: repair and rebuild. Otherwise the error
    // stands.
    if (f.OpenFileSet(/*with_keys=*/false) != kNoError || f.read_only) {
      f.CloseFiles();
      return e;
    }
    int b = BeginSession(f, /*with_keys=*/false, report);
    if (b != kNoError) return b;
    f.owner.Build();
    report->keys_rebuilt = true;
    return f.error;
  }
  if (e != kNoError) return e;
  return BeginSession(f, /*with_keys=*/true, report);
}

void EndSession(AddresFileImpl& f) {
  if (!f.data || f.read_only || f.writing) return;
  f.files.Remove(SessionMarkerPath(f.data->path()));
}

}  // namespace rollbook::store
