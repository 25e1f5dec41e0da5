// The sync's memory of the last run: the file ADDRES.SYN beside ADDRES.DAT (an extension no
// file of the set uses). It is a header and a log of records; reading replays them in order.
//
//   header (16 bytes):  0  8 bytes "RBSYNC\r\n"    8  u32 version (1)    12  u32 0
//   record:             0  u32 n, payload bytes     4  u32 CRC-32 (IEEE) of the type and payload
//                       8  u8 type                  9  payload, n bytes
//   payloads (str = u32 length, then that many bytes):
//     1 collection  str URL of the address book the file set is synced with
//     2 token       str the server's sync token after the last complete run ("": none)
//     3 entry       u32 slot, str href, str etag, str uid, 144 bytes record data (as stored in
//                   ADDRES.DAT), 210 bytes memo, str card
//     4 drop        str href
//   An entry pairs one record with one card: `slot` is the record's number, `href` the card's
//   path on the server, `etag` the server's ETag of it as last seen ("" while a PUT of it is
//   not confirmed), `uid` the card's UID (made once, when the record was first sent), the record
//   and memo as last synced (the fingerprint that tells a changed record from a slot reused by
//   another person, and the base of the three-way merge), and the card as last synced.
//
// Invariants:
//   1. Replaying the records gives at most one entry per href and per slot; a later entry for
//      the same href replaces the earlier one, a drop removes it.
//   2. A record that is cut short or fails its CRC ends the replay (a write cut off by a crash,
//      or a damaged file); the next append writes over it. What followed it is lost, so the state
//      is then called damaged: its token is dropped and the sync lists every card and pairs
//      again.
//   3. Every step the sync takes with the server is appended and flushed (fdatasync) before the
//      next one starts; steps on the file set alone may be gathered and flushed together
//      (Gather, Flush). The end of a run rewrites the file whole: a temporary file, flushed,
//      renamed over the old one, and the directory flushed.
//   4. A file rewritten whole ends with its token: a file that holds entries and no token was
//      cut short where a record ended, and is damaged too. (Files of earlier versions wrote the
//      token second; they read the same.)
// All integers little-endian. Lengths are bounded: a card kMaxCardBytes, other strings 64 KiB.
#ifndef ROLLBOOK_TOOLS_SYNC_SYNC_STATE_H_
#define ROLLBOOK_TOOLS_SYNC_SYNC_STATE_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/file_system.h"
#include "store/record.h"
#include "tools/session/failure.h"

namespace rollbook::tools::sync {

inline constexpr char kStateMagic[] = "RBSYNC\r\n";
inline constexpr int kStateHeader = 16;
inline constexpr int kRecordHead = 9;
inline constexpr uint32_t kStateVersion = 1;
inline constexpr size_t kMaxCardBytes = size_t{1} << 20;
inline constexpr size_t kMaxStringBytes = size_t{64} << 10;
inline constexpr const char* kStateExtension = ".SYN";

enum class StateRecord : uint8_t { kCollection = 1, kToken = 2, kEntry = 3, kDrop = 4 };

struct SyncEntry {
  int32_t slot = 0;
  std::string href;
  std::string etag;
  std::string uid;
  store::AddressRecord record;  // as last synced
  store::Memo memo{};
  std::string card;  // as last synced

  SyncEntry() { memo.fill(' '); }
};

// Where the state's bytes live. The real one is a file (NewFileStateStorage); tests also use memory.
class StateStorage {
 public:
  virtual ~StateStorage() = default;
  // The whole file; an absent file is "" and success. A failure says why not.
  virtual Status Load(std::string* bytes) = 0;
  // Writes `bytes` at `offset`, cuts the file there after them, and flushes.
  virtual Status Append(uint64_t offset, const std::string& bytes) = 0;
  // Replaces the whole file atomically and durably.
  virtual Status Replace(const std::string& bytes) = 0;
};

// The state file at `path` in `files`: appends flushed in place, a compaction replaced whole
// (FileSystem::ReplaceDurably); created readable and writable by its owner alone.
std::unique_ptr<StateStorage> NewFileStateStorage(platform::FileSystem& files,
                                                  const std::string& path);

// "ADDRES.SYN" beside the data file `data_path`.
std::string StatePathFor(const std::string& data_path);

uint32_t Crc32(const void* data, size_t n);

class SyncState {
 public:
  explicit SyncState(StateStorage& storage) : storage_(storage) {}

  // Reads the file (an absent file is an empty state); a failure says why it cannot be read.
  Status Load();

  const std::string& collection() const { return collection_; }
  const std::string& token() const { return token_; }
  // Not empty when the file ends early or fails its check (invariants 2 and 4): what was lost,
  // "the sync state ends early, at offset 1234". The token is then "".
  const std::string& damage() const { return damage_; }
  const std::map<std::string, SyncEntry>& entries() const { return entries_; }
  const SyncEntry* Find(const std::string& href) const;
  const SyncEntry* FindSlot(int32_t slot) const;

  // Each change is appended and flushed before it returns; a failure says why not (the state in
  // memory then holds the change, the file may not).
  Status SetCollection(const std::string& url);
  Status SetToken(const std::string& token);
  Status Put(const SyncEntry& entry);
  Status Drop(const std::string& href);
  // Rewrites the file whole from the state in memory.
  Status Compact();
  // While gathering, changes are appended in memory and reach the file at the next Flush (or
  // Compact). Stopping gathering flushes.
  void Gather(bool on) { gathering_ = on; }
  Status Flush();
  // Whether records were appended since the file was read or rewritten.
  bool appended() const { return appended_; }

  // When set, changes are kept in memory only (a dry run).
  void set_read_only(bool on) { read_only_ = on; }

 private:
  Status Append(StateRecord type, const std::string& payload);
  std::string Snapshot() const;
  void Apply(StateRecord type, const std::string& payload, bool* ok);

  StateStorage& storage_;
  std::string collection_;
  std::string token_;
  std::string damage_;
  std::map<std::string, SyncEntry> entries_;
  std::map<int32_t, std::string> slots_;  // slot -> href
  uint64_t end_ = 0;                      // where the next record goes
  bool read_only_ = false;
  bool appended_ = false;
  bool gathering_ = false;
  std::string gathered_;  // records not yet in the file
};

}  // namespace rollbook::tools::sync

#endif  // ROLLBOOK_TOOLS_SYNC_SYNC_STATE_H_
