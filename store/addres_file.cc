// Opening, creating, rebuilding and closing the file set of ADDRES.
#include "store/addres_file.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>
#include <vector>

#include "store/addres_file_impl.h"
#include "store/committed_view.h"
#include "store/data_format.h"
#include "store/errors.h"
#include "store/file_name.h"
#include "store/recovery.h"

namespace rollbook::store {

AddresFileImpl::AddresFileImpl(AddresFile& file, platform::FileSystem& file_system,
                               platform::Clock& time, FatalHandler& program_fatal,
                               std::string data_name)
    : owner(file),
      files(file_system),
      clock(time),
      session_fatal(program_fatal, &writing, [this] { MarkForRepair(*this); }),
      fatal(session_fatal),
      name(std::move(data_name)) {}

std::string AddresFileImpl::ResolvedPath() const {
  std::string resolved;
  if (ResolveDataName(name, &resolved) != kNoError) resolved = name;
  return files.FullPath(resolved);
}

void AddresFileImpl::ResetPosition() {
  Forget();
  seq.reset();
  eof = true;
  bof = true;
}

void AddresFileImpl::CloseFiles() {
  // A clean close leaves the four files durable and the log empty; after a fatal error the log
  // keeps what it holds for the next open.
  if (!writing && log && data && !read_only) CommitBatch();
  batch = false;
  batch_changes = 0;
  batched = false;
  if (!writing) CloseCheckpoint();
  log.reset();
  walking = false;
  spill.reset();
  walk_steps = 0;
  walk_direction = 0;
  for (auto& key : keys) key.reset();
  memo.reset();
  data.reset();
  read_only = false;
  ResetPosition();
}

int AddresFileImpl::OpenFileSet(bool with_keys, platform::OpenMode mode) {
  if (data) return kFileAlreadyOpen;
  std::string resolved;
  if (int e = ResolveDataName(name, &resolved); e != kNoError) return e;
  std::string path = files.FullPath(resolved);

  const bool asked_read_only = mode == platform::OpenMode::kReadOnly;
  std::unique_ptr<platform::File> file;
  if (!files.Open(path, mode, &file).ok()) {
    mode = platform::OpenMode::kReadOnly;
    platform::IoStatus status = files.Open(path, mode, &file);
    if (!status.ok()) return status.dos;
  }

  // Read-only, the log cannot be replayed: the files are read as the replay would leave them.
  std::unique_ptr<CommittedView> view;
  if (mode == platform::OpenMode::kReadOnly) {
    view = std::make_unique<CommittedView>(files, path);
    if (view->empty()) {
      view.reset();
    } else {
      file = view->Wrap(std::move(file), 0);
    }
  }
  platform::FileSystem& opener = view ? static_cast<platform::FileSystem&>(*view) : files;

  DataHeader header;
  DataCheck check = CheckDataFile(*file, &header);
  if (check.error != kNoError) {
    if (!check.fatal) return check.error;
    if (check.io_failed) fatal.Fatal(check.error, path + " :" + std::to_string(check.error));
    fatal.Fatal(check.error, path);
  }
  auto data_file = std::make_unique<DataFile>(std::move(file), header, fatal, clock);
  if ((header.attributes & kAttrCreate) != (kDeclaredAttributes & kAttrCreate) &&
      mode == platform::OpenMode::kReadWriteDenyWrite) {
    data_file->RepairCreateAttribute();
  }

  std::unique_ptr<MemoFile> memo_file;
  int e = MemoFile::Open(opener, WithExtension(path, ".MEM"), mode, fatal, &memo_file);
  // A missing memo file beside an existing data file must not read as "file not found": the
  // program answers that by creating an empty file set over the records.
  if (e == kFileNotFound) e = kInvalidMemoFile;
  if (e != kNoError) return e;

  std::array<std::unique_ptr<KeyFile>, kKeyCount> key_files;
  if (with_keys) {
    for (int k = 0; k < kKeyCount; ++k) {
      e = KeyFile::Open(opener, KeyFileName(path, k + 1), kKeys[k], mode, fatal, &key_files[k]);
      if (e != kNoError) return e;
    }
  }
  data = std::move(data_file);
  memo = std::move(memo_file);
  keys = std::move(key_files);
  read_only = mode == platform::OpenMode::kReadOnly;
  ResetPosition();
  SizeCaches();
  return read_only && !asked_read_only ? kFileOpenedReadOnly : kNoError;
}

void AddresFileImpl::ImplicitOpen(const char* what) {
  if (data) return;
  Replay();
  int e = OpenFileSet(/*with_keys=*/true);
  if (e != kNoError && e != kFileOpenedReadOnly) fatal.Fatal(e, what);
}

// ---- AddresFile ---------------------------------------------------------------------------------

AddresFile::AddresFile(platform::FileSystem& files, platform::Clock& clock, FatalHandler& fatal,
                       std::string data_name)
    : impl_(std::make_unique<AddresFileImpl>(*this, files, clock, fatal, std::move(data_name))) {}

AddresFile::~AddresFile() {
  if (!impl_->writing && impl_->log && impl_->data && !impl_->read_only) impl_->CommitBatch();
  if (!impl_->writing) impl_->CloseCheckpoint();
  EndSession(*impl_);
}

void AddresFile::Open() {
  impl_->error = 0;
  impl_->error = OpenSession(*impl_, &impl_->recovery);
}

void AddresFile::OpenReadOnly() {
  AddresFileImpl& f = *impl_;
  f.error = 0;
  if (f.data) {
    f.error = kFileAlreadyOpen;
    return;
  }
  f.ended_abruptly = LastSessionEndedAbruptly(f);
  // Beside a writer, the files change under the reads: the log tells whether they did.
  f.mark_at_open = ReadLogMark(f.files, f.ResolvedPath());
  // While the key files are rebuilt, or after a rebuild cut short, they are not whole: a reader
  // that walked them could miss records without a word.
  f.keys_rebuilding = f.mark_at_open.rebuilding;
  if (f.keys_rebuilding) {
    f.error = kKeyFileMustBeRebuilt;
    return;
  }
  f.error = f.OpenFileSet(/*with_keys=*/true, platform::OpenMode::kReadOnly);
}

bool AddresFile::keys_being_rebuilt() const { return impl_->keys_rebuilding; }

bool AddresFile::changed_by_another_program() const {
  const AddresFileImpl& f = *impl_;
  // Also when no program held the set at the open: a writer that opened since writes its
  // changes under the log's older ones, which the reader lays over the files.
  return !(ReadLogMark(f.files, f.ResolvedPath()) == f.mark_at_open);
}

bool AddresFile::last_session_ended_abruptly() const { return impl_->ended_abruptly; }
std::string AddresFile::kept_log() const { return impl_->replay.kept_as; }
std::string AddresFile::kept_log_why() const { return impl_->replay.why; }

void AddresFile::Create() {
  AddresFileImpl& f = *impl_;
  f.error = 0;
  if (f.data) f.CloseFiles();
  std::string resolved;
  if (int e = ResolveDataName(f.name, &resolved); e != kNoError) {
    f.error = e;
    return;
  }
  if ((kDeclaredAttributes & kAttrCreate) == 0) {
    f.error = kNoCreateAttribute;
    return;
  }
  std::string path = f.files.FullPath(resolved);
  // The order makes every cut leave either the old state or a set the next OPEN makes anew
  // (recovery.h): the marker first, durable; an old data file removed, durably (the set is gone
  // from then on, as asked); the companions, each flushed; the data file last, flushed; then the
  // directory, which makes all four names durable together.
  if (int e = BeginCreate(f, path); e != kNoError) {
    f.error = e;
    return;
  }
  auto dir_sync = [&] {
    platform::IoStatus st = f.files.SyncDirectoryOf(path);
    if (!st.ok()) f.fatal.Fatal(st.dos, path + " :" + std::to_string(st.dos));
  };
  if (f.files.Exists(path)) {
    platform::IoStatus st = f.files.Remove(path);
    if (!st.ok()) {
      f.error = st.dos;
      return;
    }
    dir_sync();
  }
  // The log's records are the old files' (a session that ended abruptly leaves its last ones).
  ResetChangeLog(f.files, path, f.fatal);
  f.replay.found = false;  // what was replayed is gone with the old files
  f.replay.rebuild_keys = false;
  for (int k = 0; k < kKeyCount; ++k) {
    KeyFile::CreateEmpty(f.files, KeyFileName(path, k + 1), kKeys[k], f.fatal);
  }
  MemoFile::CreateEmpty(f.files, WithExtension(path, ".MEM"), f.fatal);
  {
    std::unique_ptr<platform::File> file;
    platform::IoStatus status = f.files.Create(path, &file);
    if (!status.ok()) {
      f.error = status.dos;
      return;
    }
    DataHeader header;
    TakeStamp(&header, f.clock);
    std::vector<uint8_t> bytes(kHeaderSize);
    EncodeDataHeader(header, bytes.data());
    for (const std::vector<uint8_t>& part :
         {EncodeFieldDescriptors(), EncodeKeyDescriptor(kKeys[0]), EncodeKeyDescriptor(kKeys[1]),
          EncodePictureEntries()}) {
      bytes.insert(bytes.end(), part.begin(), part.end());
    }
    static_assert(kKeyCount == 2);
    // No array entries: the record area starts here.
    if (bytes.size() != header.record_offset) std::abort();
    // A failed flush may drop the pages: a Retry writes them again first.
    platform::IoStatus st =
        f.files.WriteDurably(*file, [&] { return file->WriteAt(0, bytes.data(), bytes.size()); });
    if (!st.ok()) f.fatal.Fatal(st.dos, path + " :" + std::to_string(st.dos));
  }
  dir_sync();
  f.error = f.OpenFileSet(/*with_keys=*/true);  // the marker was made first
}

void AddresFile::Build() {
  AddresFileImpl& f = *impl_;
  f.error = 0;
  if (!f.data) {
    f.Replay();
    int e = f.OpenFileSet(/*with_keys=*/false);
    if (e == kNoError) e = BeginSession(f, false, &f.recovery);
    if (e != kNoError && e != kFileOpenedReadOnly) f.fatal.Fatal(e, "ERROR IN BUILD");
  }
  // Rebuilding replaces key files; a file set that someone else is writing is left alone.
  if (f.read_only) f.fatal.Fatal(kAccessDenied, "ERROR IN BUILD");
  // An open batch is committed first: its key writes belong to the key files being replaced.
  f.CommitBatch();
  f.batch = false;
  f.writing = true;
  f.EndWalk();
  // Until the checkpoint at the end, a cut leaves the log saying the keys are to be made anew.
  f.EnsureLog();
  f.log->BeginKeyRebuild();
  for (auto& key : f.keys) key.reset();
  f.ResetPosition();

  const DataHeader& header = f.data->header();
  // Large reads past the caches: every slot is read once, in parts read side by side where the
  // file system reads so, each part's entries made by the thread that read it (a piece of each
  // key's entries, the sort takes them as they are); then the parts taken in turn, a part that
  // did not come read again in the plain way (which meets its failure).
  platform::File& file = f.data->cache().base();
  constexpr uint32_t kBatch = 8192;
  using Entries = std::array<std::vector<KeyEntry>, kKeyCount>;
  auto take = [](uint64_t first, size_t n, const uint8_t* bytes, Entries* out) {
    for (auto& e : *out) e.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      const uint8_t* slot = bytes + i * kSlotSize;
      if (slot[0] & kStatusDeleted) continue;
      for (int k = 0; k < kKeyCount; ++k) {
        const uint8_t* data = slot + kSlotPrefix;
        if (!(kKeys[k].attributes & kKeyBlanksEntered) && IsBlankKey(kKeys[k], data)) continue;
        (*out)[k].push_back({MakeKeyValue(kKeys[k], data), static_cast<uint32_t>(first + i)});
      }
    }
  };
  std::vector<platform::FilePart> parts;
  for (uint64_t first = 1; first <= header.slots; first += kBatch) {
    const uint64_t n = std::min<uint64_t>(kBatch, header.slots - first + 1);
    parts.push_back(
        {header.record_offset + (first - 1) * kSlotSize, static_cast<size_t>(n * kSlotSize)});
  }
  std::vector<Entries> made(parts.size());
  std::vector<char> came(parts.size(), 0);
  (void)f.files.ReadParts(file, parts, [&](size_t r, const uint8_t* bytes) {
    take(1 + uint64_t{r} * kBatch, parts[r].n / kSlotSize, bytes, &made[r]);
    came[r] = 1;
  });
  std::string path = f.data->path();
  std::vector<KeyFile::RebuildJob> jobs(kKeyCount);
  for (int k = 0; k < kKeyCount; ++k) {
    KeyFile::RebuildJob& job = jobs[k];
    job.path = KeyFileName(path, k + 1);
    job.decl = &kKeys[k];
    job.bld_path = WithExtension(path, ".BLD");
    job.work_path = WithExtension(job.path, ".KTP");
    job.entries.reserve(parts.size());
  }
  std::vector<uint8_t> batch;
  for (size_t r = 0; r < parts.size(); ++r) {
    const uint64_t first = 1 + uint64_t{r} * kBatch;
    const size_t n = parts[r].n / kSlotSize;
    if (!came[r]) {
      batch.resize(parts[r].n);
      size_t got = 0;
      platform::IoStatus status = file.ReadAt(parts[r].offset, batch.data(), parts[r].n, &got);
      if (!status.ok()) f.data->IoFailure(status);
      if (got != parts[r].n) f.data->Corrupt();
      take(first, n, batch.data(), &made[r]);
    }
    for (int k = 0; k < kKeyCount; ++k) jobs[k].entries.push_back(std::move(made[r][k]));
    if (f.slot_progress) f.slot_progress(first + n - 1, header.slots);
  }
  std::vector<Entries>().swap(made);

  std::vector<int> results = KeyFile::RebuildAll(f.files, std::move(jobs), f.fatal);
  for (int k = 0; k < kKeyCount; ++k) {
    if (results[k] == kCreatesDuplicateKey) {
      f.CloseFiles();
      f.error = results[k];
      return;
    }
    if (results[k] != kNoError) f.fatal.Fatal(results[k], KeyFileName(path, k + 1));
  }
  for (int k = 0; k < kKeyCount; ++k) {
    std::string key_path = KeyFileName(path, k + 1);
    int e = KeyFile::Open(f.files, key_path, kKeys[k], platform::OpenMode::kReadWriteDenyWrite,
                          f.fatal, &f.keys[k]);
    if (e != kNoError) f.fatal.Fatal(e, key_path);
  }
  // The rebuilt key files are new files: their names are durable once the directory is.
  platform::IoStatus dir = f.files.SyncDirectoryOf(path);
  if (!dir.ok()) f.fatal.Fatal(dir.dos, path + " :" + std::to_string(dir.dos));
  f.Checkpoint();
  f.ResetPosition();
  f.writing = false;
}

void AddresFile::Close() {
  impl_->error = 0;
  EndSession(*impl_);
  impl_->CloseFiles();
}

void AddresFile::set_slot_progress(std::function<void(uint64_t, uint64_t)> observer) {
  impl_->slot_progress = std::move(observer);
}

bool AddresFile::is_open() const { return impl_->data != nullptr; }
bool AddresFile::read_only() const { return impl_->data && impl_->read_only; }
int AddresFile::error() const { return impl_->error; }

uint32_t AddresFile::slot_count() const { return impl_->data ? impl_->data->header().slots : 0; }
uint32_t AddresFile::live_count() const { return impl_->data ? impl_->data->live_count() : 0; }
uint64_t AddresFile::key_entries(Key key) const {
  return impl_->data ? impl_->KeyOf(key).entries() : 0;
}

std::string AddresFile::data_path() const {
  return impl_->data ? impl_->data->path() : impl_->ResolvedPath();
}
std::string AddresFile::memo_path() const { return WithExtension(data_path(), ".MEM"); }
std::string AddresFile::key_path(Key key) const {
  return KeyFileName(data_path(), static_cast<int>(key));
}

}  // namespace rollbook::store
