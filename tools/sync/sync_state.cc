/*
 * Keeps what the last sync knew in a log file: a header, then records that each carry a length and
 * a CRC. Load replays them through Apply into entries_ (by href) and slots_ (slot to href), and
 * Put and Drop go through the same Apply before they are logged, so memory matches what a replay
 * would give. Append writes a record at once or gathers it for Flush, and end_ is the offset the
 * next write goes to. Load finds that offset, so it must come before the first change. Compact
 * replaces the log with a snapshot of the present state.
 */
#include "tools/sync/sync_state.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "store/coding.h"

namespace rollbook::tools::sync {
namespace {

using store::coding::GetU32;
using store::coding::PutU32;

void PutU32To(std::string& out, uint32_t v) {
  uint8_t b[4];
  PutU32(b, v);
  out.append(reinterpret_cast<const char*>(b), 4);
}

// The length goes first, so the string may hold any bytes, zeros included; Reader::Str is the
// counterpart.
void PutStr(std::string& out, const std::string& s) {
  PutU32To(out, static_cast<uint32_t>(s.size()));
  out += s;
}

// Reads the payload's fields in turn; any read past the end or past a bound sets `ok` false.
class Reader {
 public:
  // Holds a reference, so the payload must outlive the reader.
  explicit Reader(const std::string& bytes) : bytes_(bytes) {}
  // A failed read gives 0, and `ok` never turns true again. Apply can therefore read all the
  // fields in a row and ask done() once at the end.
  uint32_t U32() {
    if (pos_ + 4 > bytes_.size()) return Fail(), 0;
    uint32_t v = GetU32(reinterpret_cast<const uint8_t*>(bytes_.data() + pos_));
    pos_ += 4;
    return v;
  }
  std::string Str(size_t bound) {
    uint32_t n = U32();
    if (!ok_ || n > bound || pos_ + n > bytes_.size()) return Fail(), "";
    std::string out = bytes_.substr(pos_, n);
    pos_ += n;
    return out;
  }
  // Points into the payload rather than copying, and is null after a failed read: check done()
  // before using it.
  const uint8_t* Bytes(size_t n) {
    if (pos_ + n > bytes_.size()) return Fail(), nullptr;
    const auto* p = reinterpret_cast<const uint8_t*>(bytes_.data() + pos_);
    pos_ += n;
    return p;
  }
  // Bytes left over count as damage too: a payload must be used up exactly.
  bool done() const { return ok_ && pos_ == bytes_.size(); }

 private:
  void Fail() { ok_ = false; }
  const std::string& bytes_;
  size_t pos_ = 0;
  bool ok_ = true;
};

// The order of the fields is the file format: Apply reads them back in the same order. The record
// and the memo have fixed sizes and so carry no length.
std::string EncodeEntry(const SyncEntry& e) {
  std::string out;
  PutU32To(out, static_cast<uint32_t>(e.slot));
  PutStr(out, e.href);
  PutStr(out, e.etag);
  PutStr(out, e.uid);
  uint8_t data[store::kRecordData];
  store::EncodeRecord(e.record, data);
  out.append(reinterpret_cast<const char*>(data), sizeof data);
  out.append(e.memo.data(), e.memo.size());
  PutStr(out, e.card);
  return out;
}

// Eight bytes of magic, the version and a zero word, 16 bytes in all; kStateHeader, where Load
// starts on the records, has to agree.
std::string Header() {
  std::string out(kStateMagic, 8);
  PutU32To(out, kStateVersion);
  PutU32To(out, 0);
  return out;
}

// The length counts the payload alone, while the CRC covers the type byte as well. A payload of 5
// bytes makes a record of 14: length 5, the CRC of 6 bytes, the type, then the payload. Load takes
// these apart by the same offsets.
std::string Frame(StateRecord type, const std::string& payload) {
  std::string typed(1, static_cast<char>(type));
  typed += payload;
  std::string out;
  PutU32To(out, static_cast<uint32_t>(payload.size()));
  PutU32To(out, Crc32(typed.data(), typed.size()));
  return out + typed;
}

Failure FileFailure(const std::string& what, const std::string& path, platform::IoStatus status) {
  return Failure{"cannot " + what + " " + path + ": " + std::strerror(status.sys_errno), 0, "",
                 status.sys_errno};
}

class FileStateStorage final : public StateStorage {
 public:
  FileStateStorage(platform::FileSystem& files, std::string path)
      : files_(files), path_(std::move(path)) {}

  Status Load(std::string* bytes) override {
    platform::IoStatus status = files_.ReadWhole(path_, bytes);
    // No file yet is the state before a first sync, not an error.
    if (status.sys_errno == ENOENT) {
      bytes->clear();
      return {};
    }
    if (!status.ok()) return FileFailure("read", path_, status);
    return {};
  }

  // Returns ok only after the bytes are flushed to disk.
  Status Append(uint64_t offset, const std::string& bytes) override {
    std::unique_ptr<platform::File> file;
    platform::IoStatus status = files_.OpenPrivate(path_, &file);
    uint64_t size = 0;
    if (status.ok()) status = file->WriteAt(offset, bytes.data(), bytes.size());
    if (status.ok()) status = file->Size(&size);
    // Cuts off what an older, longer file had after the new end, which a later Load would
    // otherwise try to read as records. With 1000 bytes on disk, 40 bytes written at 900 leave a
    // file of 940.
    if (status.ok() && size > offset + bytes.size()) status = file->Truncate(offset + bytes.size());
    if (status.ok()) status = file->Sync();
    if (!status.ok()) return FileFailure("write", path_, status);
    file.reset();
    // A write at offset 0 may have created the file, and its name survives a power cut only once
    // the directory is flushed too.
    if (offset == 0) return SyncDirectory();
    return {};
  }

  Status Replace(const std::string& bytes) override {
    using Step = platform::FileSystem::ReplaceStep;
    // Filled in by ReplaceDurably, so that the message names the file or directory that really
    // failed.
    Step failed = Step::kWrite;
    platform::IoStatus status = files_.ReplaceDurably(path_, bytes, &failed);
    if (status.ok()) return {};
    if (failed == Step::kWrite) return FileFailure("write", path_ + ".tmp", status);
    if (failed == Step::kRename) return FileFailure("replace", path_, status);
    return FileFailure("flush the directory", Directory(), status);
  }

 private:
  std::string Directory() const {
    size_t slash = path_.rfind('/');
    // "book" gives ".", "/book" gives "/" and "/a/book" gives "/a".
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path_.substr(0, slash);
  }
  Status SyncDirectory() {
    platform::IoStatus status = files_.SyncDirectoryOf(path_);
    if (!status.ok()) return FileFailure("flush the directory", Directory(), status);
    return {};
  }

  platform::FileSystem& files_;
  std::string path_;
};

}  // namespace

// The common CRC-32 of zlib and PNG, with its table built on the first call; "123456789" gives
// 0xCBF43926. Existing state files depend on it: with any other polynomial or start value their
// records would fail the check in Load.
uint32_t Crc32(const void* data, size_t n) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < n; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

std::unique_ptr<StateStorage> NewFileStateStorage(platform::FileSystem& files,
                                                  const std::string& path) {
  return std::make_unique<FileStateStorage>(files, path);
}

std::string StatePathFor(const std::string& data_path) {
  size_t dot = data_path.rfind('.');
  size_t slash = data_path.rfind('/');
  // A dot before the last slash belongs to a directory: "/a.b/book" gets the extension appended,
  // while "/a/book.x" has ".x" replaced by it.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    return data_path + kStateExtension;
  }
  return data_path.substr(0, dot) + kStateExtension;
}

// The pointer leads into entries_, so a later Put, Drop or Load may change or free what it shows.
const SyncEntry* SyncState::Find(const std::string& href) const {
  auto it = entries_.find(href);
  return it == entries_.end() ? nullptr : &it->second;
}

// Slot 0 is never entered in slots_, so it finds nothing.
const SyncEntry* SyncState::FindSlot(int32_t slot) const {
  auto it = slots_.find(slot);
  return it == slots_.end() ? nullptr : Find(it->second);
}

// Takes one record into memory, for Load as for Put and Drop. A payload that doesn't decode, or an
// unknown type, sets `ok` false and changes nothing.
void SyncState::Apply(StateRecord type, const std::string& payload, bool* ok) {
  Reader r(payload);
  switch (type) {
    case StateRecord::kCollection: {
      std::string url = r.Str(kMaxStringBytes);
      if ((*ok = r.done())) collection_ = url;
      return;
    }
    case StateRecord::kToken: {
      std::string token = r.Str(kMaxStringBytes);
      if ((*ok = r.done())) token_ = token;
      return;
    }
    case StateRecord::kEntry: {
      SyncEntry e;
      e.slot = static_cast<int32_t>(r.U32());
      e.href = r.Str(kMaxStringBytes);
      e.etag = r.Str(kMaxStringBytes);
      e.uid = r.Str(kMaxStringBytes);
      const uint8_t* data = r.Bytes(store::kRecordData);
      const uint8_t* memo = r.Bytes(store::kMemoSize);
      e.card = r.Str(kMaxCardBytes);
      // Must come before `data` and `memo` are used, as both may be null after a failed read. A
      // stored slot with its top bit set turns negative in the cast and is refused here.
      if (!(*ok = r.done() && !e.href.empty() && e.slot >= 0)) return;
      e.record = store::DecodeRecord(data);
      std::memcpy(e.memo.data(), memo, store::kMemoSize);
      // Frees the slot this card had before: when it moves from slot 3 to slot 5, slot 3 must no
      // longer lead to it.
      if (const SyncEntry* old = Find(e.href)) slots_.erase(old->slot);
      // A slot pairs with one card at most, so the former holder loses its whole entry. Slot 0 is
      // exempt, and many entries may share it.
      if (auto it = slots_.find(e.slot); it != slots_.end() && e.slot != 0) {
        entries_.erase(it->second);  // the slot now pairs with another card
      }
      // Has to run while e.href is whole, before the entry is moved into the map below.
      if (e.slot != 0) slots_[e.slot] = e.href;
      entries_[e.href] = std::move(e);
      return;
    }
    case StateRecord::kDrop: {
      std::string href = r.Str(kMaxStringBytes);
      if (!(*ok = r.done())) return;
      // Dropping an href that has no entry is no error.
      if (const SyncEntry* old = Find(href)) {
        if (auto it = slots_.find(old->slot); it != slots_.end() && it->second == href) {
          slots_.erase(it);
        }
        entries_.erase(href);
      }
      return;
    }
  }
  *ok = false;
}

// Replays the file from its start. A wrong header, or a record that passes its CRC but doesn't
// decode, is a failure; a record cut short or failing its CRC only ends the replay, keeping the
// records before it and setting damage_.
Status SyncState::Load() {
  std::string bytes;
  if (Status loaded = storage_.Load(&bytes); !loaded.ok()) return loaded;
  collection_.clear();
  token_.clear();
  damage_.clear();
  entries_.clear();
  slots_.clear();
  // Where 0 remains, Flush writes a new header ahead of its first records.
  end_ = 0;
  if (bytes.empty()) return {};
  // The file's first write, cut by a power cut before its flush, may leave its length without
  // its bytes: nothing of it was acknowledged, so it reads as no state at all.
  if (std::all_of(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), kStateHeader),
                  [](char c) { return c == 0; })) {
    return {};
  }
  if (bytes.size() < kStateHeader || bytes.compare(0, 8, kStateMagic, 8) != 0) {
    return Failure{"not a sync state file"};
  }
  if (GetU32(reinterpret_cast<const uint8_t*>(bytes.data() + 8)) != kStateVersion) {
    return Failure{"a sync state file of another version"};
  }
  size_t pos = kStateHeader;
  bool token_seen = false;
  while (pos + kRecordHead <= bytes.size()) {
    const auto* head = reinterpret_cast<const uint8_t*>(bytes.data() + pos);
    uint32_t n = GetU32(head);
    // Leaves `pos` short of the file's end, by which the test after the loop knows the file was
    // cut. Checking the length first also keeps the CRC from reading past the buffer.
    if (n > kMaxCardBytes + 4 * kMaxStringBytes || pos + kRecordHead + n > bytes.size()) break;
    // n + 1 because the type byte is covered along with the payload, as in Frame.
    if (Crc32(bytes.data() + pos + 8, n + 1) != GetU32(head + 4)) {
      damage_ = "the sync state fails its check at offset " + std::to_string(pos);
      break;
    }
    bool ok = false;
    Apply(static_cast<StateRecord>(head[8]), bytes.substr(pos + kRecordHead, n), &ok);
    if (!ok) return Failure{"the sync state file is damaged at offset " + std::to_string(pos)};
    token_seen = token_seen || static_cast<StateRecord>(head[8]) == StateRecord::kToken;
    pos += kRecordHead + n;
  }
  // A snapshot ends with its token (invariant 4): a file cut where a record ends lost it.
  if (damage_.empty() && (pos != bytes.size() || (!token_seen && !entries_.empty()))) {
    damage_ = "the sync state ends early, at offset " + std::to_string(pos);
  }
  // Entries may have been lost, and a list of changes since the old token would not name their
  // cards; without a token the next listing is a full one.
  if (!damage_.empty()) token_.clear();
  end_ = pos;  // what follows is written over
  return {};
}

// With read_only_ set, changes stay in memory and nothing is queued for the file.
Status SyncState::Append(StateRecord type, const std::string& payload) {
  if (read_only_) return {};
  gathered_ += Frame(type, payload);
  appended_ = true;
  if (gathering_) return {};
  return Flush();
}

Status SyncState::Flush() {
  if (gathered_.empty()) return {};
  std::string bytes = std::move(gathered_);
  // A string that was moved from has no specified content, so it is emptied explicitly.
  gathered_.clear();
  uint64_t at = end_;
  if (at == 0) {
    bytes = Header() + bytes;
  }
  if (Status written = storage_.Append(at, bytes); !written.ok()) return written;
  // Moves only after a successful write, so the next write goes over whatever a failed one left
  // behind.
  end_ = at + bytes.size();
  appended_ = true;
  return {};
}

Status SyncState::SetCollection(const std::string& url) {
  collection_ = url;
  token_.clear();
  std::string p;
  PutStr(p, url);
  // Queued directly instead of through Append, which might write it at once: this way it leaves in
  // the same write as the token's record.
  if (!read_only_) gathered_ += Frame(StateRecord::kCollection, p);
  // With the token's record at once, a file cut short before a snapshot's end is told from the
  // log of a first sync (invariant 4).
  return SetToken("");
}

Status SyncState::SetToken(const std::string& token) {
  token_ = token;
  std::string p;
  PutStr(p, token);
  return Append(StateRecord::kToken, p);
}

// The entry is stored as decoded from its own payload, so memory holds just what the file gives
// back after a restart.
Status SyncState::Put(const SyncEntry& entry) {
  std::string payload = EncodeEntry(entry);
  bool ok = false;
  Apply(StateRecord::kEntry, payload, &ok);
  return Append(StateRecord::kEntry, payload);
}

Status SyncState::Drop(const std::string& href) {
  std::string p;
  PutStr(p, href);
  bool ok = false;
  Apply(StateRecord::kDrop, p, &ok);
  return Append(StateRecord::kDrop, p);
}

// The token goes last because Load relies on it: entries without a token record mean that the end
// of the file is lost.
std::string SyncState::Snapshot() const {
  std::string out = Header();
  std::string p;
  PutStr(p, collection_);
  out += Frame(StateRecord::kCollection, p);
  for (const auto& [href, e] : entries_) out += Frame(StateRecord::kEntry, EncodeEntry(e));
  p.clear();
  PutStr(p, token_);
  out += Frame(StateRecord::kToken, p);
  return out;
}

Status SyncState::Compact() {
  if (read_only_) return {};
  gathered_.clear();  // the snapshot holds them
  std::string bytes = Snapshot();
  if (Status written = storage_.Replace(bytes); !written.ok()) return written;
  // The next record follows the snapshot, and the damage noted by Load went with the file it was
  // found in.
  end_ = bytes.size();
  appended_ = false;
  damage_.clear();
  return {};
}

}  // namespace rollbook::tools::sync
