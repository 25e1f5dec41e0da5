// Rebuilding a key file from its entries: sort (in memory, or in runs through the ".KTP" work file
// when there are more entries than the sort may hold), then write the tree bottom up with every
// node full but the last of each level.
//
//   work file: sorted runs one after another, each entry 47 bytes (u32 record, key value).
//
// The layout of the new tree follows from the entry count alone: with n entries and m per node,
// level 1 has ceil(n / m) leaves numbered from 1, each level above ceil(below / m) nodes numbered
// on, up to the single root. So the leaves are written as the sorted entries stream past from
// the work file; sorted in memory, each leaf's place is known, and the leaves are encoded side by
// side on the sort's threads before the tree is written.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <queue>
#include <string>
#include <thread>
#include <vector>

#include "platform/large_buffer.h"
#include "store/errors.h"
#include "store/key_file.h"
#include "store/key_node.h"
#include "store/key_sort.h"

namespace rollbook::store {

using key_detail::KeyNode;
using key_detail::NodeBytes;

namespace {

bool EntryLess(const KeyEntry& a, const KeyEntry& b) {
  return key_detail::CompareEntry(a.value, a.record, b.value, b.record) < 0;
}

[[noreturn]] void IoFatal(FatalHandler& fatal, const std::string& full, platform::IoStatus st) {
  fatal.Fatal(st.dos, full + " :" + std::to_string(st.dos));
  std::abort();  // a handler that returns breaks its contract
}

// The sorted entries, one at a time.
class SortedSource {
 public:
  virtual ~SortedSource() = default;
  virtual bool Next(KeyEntry* entry) = 0;
};

constexpr int kRunEntry = kEntryLength;

// Sorted runs in the work file, merged.
class SpillSource final : public SortedSource {
 public:
  SpillSource(platform::FileSystem& files, const std::string& work_path, FatalHandler& fatal,
              std::vector<KeyEntry> entries, size_t sort_memory)
      : files_(files), work_path_(work_path), full_(files.FullPath(work_path)), fatal_(fatal) {
    platform::IoStatus st = files_.Create(work_path_, &file_);
    if (!st.ok()) fatal_.Fatal(st.dos, full_);
    std::vector<uint8_t> bytes;
    uint64_t offset = 0;
    for (size_t start = 0; start < entries.size(); start += sort_memory) {
      size_t end = std::min(entries.size(), start + sort_memory);
      std::sort(entries.begin() + start, entries.begin() + end, EntryLess);
      bytes.assign((end - start) * kRunEntry, 0);
      for (size_t i = start; i < end; ++i) {
        uint8_t* p = bytes.data() + (i - start) * kRunEntry;
        key_detail::PutU32(p, entries[i].record);
        std::memcpy(p + 4, entries[i].value.data(), kKeyLength);
      }
      st = file_->WriteAt(offset, bytes.data(), bytes.size());
      if (!st.ok()) IoFatal(fatal_, full_, st);
      runs_.push_back({offset, end - start, {}, 0});
      offset += bytes.size();
    }
    std::vector<KeyEntry>().swap(entries);  // the memory goes back before the merge
    // Each run reads through a buffer; together they stay within the sort memory.
    buffer_entries_ = std::max<size_t>(1, std::min<size_t>(256, sort_memory / (runs_.size() + 1)));
    for (size_t r = 0; r < runs_.size(); ++r) Push(r);
  }
  ~SpillSource() override {
    file_.reset();
    files_.Remove(work_path_);
  }

  bool Next(KeyEntry* entry) override {
    if (heap_.empty()) return false;
    Head head = heap_.top();
    heap_.pop();
    *entry = head.entry;
    Push(head.run);
    return true;
  }

 private:
  struct Run {
    uint64_t offset;
    size_t left;  // entries not yet buffered
    std::vector<KeyEntry> buffer;
    size_t at;
  };
  struct Head {
    KeyEntry entry;
    size_t run;
  };
  struct HeadGreater {
    bool operator()(const Head& a, const Head& b) const {
      int c =
          key_detail::CompareEntry(a.entry.value, a.entry.record, b.entry.value, b.entry.record);
      return c != 0 ? c > 0 : a.run > b.run;
    }
  };

  // Puts run r's next entry on the heap, refilling its buffer from the work file.
  void Push(size_t r) {
    Run& run = runs_[r];
    if (run.at == run.buffer.size()) {
      if (run.left == 0) return;
      size_t n = std::min(run.left, buffer_entries_);
      std::vector<uint8_t> bytes(n * kRunEntry);
      size_t got = 0;
      platform::IoStatus st = file_->ReadAt(run.offset, bytes.data(), bytes.size(), &got);
      if (!st.ok()) IoFatal(fatal_, full_, st);
      if (got != bytes.size()) fatal_.Fatal(kInvalidKeyFile, full_);
      run.buffer.resize(n);
      for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = bytes.data() + i * kRunEntry;
        run.buffer[i].record = key_detail::GetU32(p);
        std::memcpy(run.buffer[i].value.data(), p + 4, kKeyLength);
      }
      run.offset += bytes.size();
      run.left -= n;
      run.at = 0;
    }
    heap_.push({run.buffer[run.at++], r});
  }

  platform::FileSystem& files_;
  std::string work_path_;
  std::string full_;
  FatalHandler& fatal_;
  std::unique_ptr<platform::File> file_;
  std::vector<Run> runs_;
  size_t buffer_entries_ = 1;
  std::priority_queue<Head, std::vector<Head>, HeadGreater> heap_;
};

// Lists groups of equal values in the ".BLD" file (appended to, created when missing).
class DuplicateList {
 public:
  DuplicateList(platform::FileSystem& files, const std::string& bld_path,
                const std::string& key_path, FatalHandler& fatal)
      : files_(files), bld_path_(bld_path), key_path_(key_path), fatal_(fatal) {}

  // Called with the entries in order.
  void Add(const KeyEntry& entry) {
    if (have_prev_ && key_detail::CompareValue(prev_.value, entry.value) == 0) {
      if (!in_group_) {
        text_ += "The Following record numbers are duplicates for: " + key_path_ + "\r\n";
        Line(prev_.record);
        in_group_ = true;
      }
      Line(entry.record);
    } else {
      in_group_ = false;
    }
    prev_ = entry;
    have_prev_ = true;
  }
  bool found() const { return !text_.empty(); }

  void Write() {
    std::string full = files_.FullPath(bld_path_);
    std::unique_ptr<platform::File> file;
    uint64_t size = 0;
    platform::IoStatus st;
    if (files_.IsLinkOrSpecial(bld_path_)) IoFatal(fatal_, full, platform::kNotARegularFile);
    if (files_.Exists(bld_path_)) {
      st = files_.Open(bld_path_, platform::OpenMode::kReadWriteDenyWrite, &file);
      if (st.ok()) st = file->Size(&size);
    } else {
      st = files_.Create(bld_path_, &file);
    }
    if (!st.ok()) fatal_.Fatal(st.dos, full);
    st = file->WriteAt(size, text_.data(), text_.size());
    if (st.ok()) st = file->Sync();
    if (!st.ok()) IoFatal(fatal_, full, st);
  }

 private:
  void Line(uint32_t record) { text_ += "RECORD NUMBER: " + std::to_string(record) + "\r\n"; }

  platform::FileSystem& files_;
  std::string bld_path_;
  std::string key_path_;
  FatalHandler& fatal_;
  std::string text_;
  KeyEntry prev_{};
  bool have_prev_ = false;
  bool in_group_ = false;
};

// The shape of a tree of `count` entries: level sizes and first node numbers, bottom up.
class TreeShape {
 public:
  explicit TreeShape(uint64_t count) {
    uint64_t nodes = (count + kMaxEntries - 1) / kMaxEntries;
    uint64_t base = 1;
    for (;;) {
      sizes_.push_back(nodes);
      bases_.push_back(base);
      base += nodes;
      if (nodes <= 1) break;
      nodes = (nodes + kMaxEntries - 1) / kMaxEntries;
    }
    highest_ = base - 1;
  }

  size_t levels() const { return sizes_.size(); }
  uint64_t size(size_t level) const { return sizes_[level]; }
  uint64_t highest() const { return highest_; }
  uint32_t Number(size_t level, uint64_t j) const {
    return static_cast<uint32_t>(bases_[level] + j);
  }
  void Link(size_t level, uint64_t j, KeyNode* node) const {
    node->prev = j > 0 ? Number(level, j - 1) : 0;
    node->next = j + 1 < sizes_[level] ? Number(level, j + 1) : 0;
    node->parent = level + 1 < sizes_.size() ? Number(level + 1, j / kMaxEntries) : 0;
  }

 private:
  std::vector<uint64_t> sizes_;
  std::vector<uint64_t> bases_;
  uint64_t highest_ = 0;
};

// The leaf level of a tree, encoded: leaf j (node j + 1) at bytes[j * kNodeSize].
struct LeafImage {
  std::unique_ptr<platform::LargeBuffer> bytes;
  uint64_t leaves = 0;
  std::vector<KeyValue> last_values;  // of each leaf
  uint32_t first_record = 0;
  uint32_t last_record = 0;
};

constexpr size_t kLargeImage = size_t{4} << 20;

// The leaves of the tree of `run`, encoded on the threads the sort ran on, each its share of
// the leaves. REQUIRES: run.size() > 0.
LeafImage EncodeLeaves(const SortedRun& run) {
  const uint64_t count = run.size();
  const TreeShape shape(count);
  LeafImage image;
  image.leaves = shape.size(0);
  // Not initialised: every node is encoded whole. A large image in 2 MiB pages where the system
  // gives them.
  const size_t bytes = image.leaves * kNodeSize;
  image.bytes = platform::LargeBuffer::Allocate(bytes, /*large_pages=*/bytes >= kLargeImage);
  if (!image.bytes) throw std::bad_alloc();
  image.last_values.resize(image.leaves);
  const size_t parts = std::max<size_t>(1, std::min<uint64_t>(run.threads(), image.leaves));
  RunSideBySide(parts, [&](size_t p) {
    for (uint64_t j = image.leaves * p / parts; j < image.leaves * (p + 1) / parts; ++j) {
      KeyNode node;
      for (uint64_t i = j * kMaxEntries; i < count && i < (j + 1) * kMaxEntries; ++i) {
        node.entries[node.count++] = run.At(i);
      }
      shape.Link(0, j, &node);
      image.last_values[j] = node.last().value;
      key_detail::EncodeNode(node, image.bytes->data() + j * kNodeSize);
    }
  });
  image.first_record = run.At(0).record;
  image.last_record = run.At(count - 1).record;
  return image;
}

// Writes the tree of `count` sorted entries.
class TreeWriter {
 public:
  TreeWriter(platform::File& file, const std::string& full, FatalHandler& fatal,
             const KeyDecl& decl, uint64_t count)
      : file_(file),
        full_(full),
        fatal_(fatal),
        header_{key_detail::NewKeyHeader(decl)},
        shape_(count) {
    if (shape_.highest() > UINT32_MAX || shape_.levels() > UINT16_MAX) {
      fatal_.Fatal(kInvalidKeyFile, full_);
    }
    header_.entries = static_cast<uint32_t>(count);
    header_.highest = static_cast<uint32_t>(shape_.highest());
    header_.root = header_.highest;
    header_.last_leaf = static_cast<uint32_t>(shape_.size(0));
    header_.height = static_cast<uint16_t>(shape_.levels());
  }

  void AddLeafEntry(const KeyEntry& entry) {
    if (header_.entries_written == 0) header_.first_record = entry.record;
    header_.last_record = entry.record;
    ++header_.entries_written;
    node_.InsertAt(node_.count, entry);
    if (node_.count == kMaxEntries) FlushLeaf();
  }

  // Takes the whole leaf level, encoded elsewhere (EncodeLeaves) for as many entries as this
  // writer was made for. REQUIRES: no leaf entry added.
  void AddLeaves(LeafImage image) {
    header_.first_record = image.first_record;
    header_.last_record = image.last_record;
    header_.entries_written = header_.entries;
    const uint64_t bytes = image.leaves * kNodeSize;
    for (uint64_t at = 0; at < bytes; at += kWriteBuffer) {
      platform::IoStatus st =
          file_.WriteAt(kNodeSize + at, image.bytes->data() + at,
                        static_cast<size_t>(std::min<uint64_t>(kWriteBuffer, bytes - at)));
      if (!st.ok()) IoFatal(fatal_, full_, st);
    }
    last_keys_ = std::move(image.last_values);
  }

  // Writes the last leaf, the levels above and the header.
  void Finish() {
    if (node_.count > 0) FlushLeaf();
    for (size_t level = 1; level < shape_.levels(); ++level) {
      std::vector<KeyValue> keys;
      const std::vector<KeyValue>& below = last_keys_;
      for (uint64_t j = 0; j < shape_.size(level); ++j) {
        KeyNode node;
        for (uint64_t c = j * kMaxEntries; c < below.size() && c < (j + 1) * kMaxEntries; ++c) {
          node.InsertAt(node.count, KeyEntry{below[c], shape_.Number(level - 1, c)});
        }
        shape_.Link(level, j, &node);
        keys.push_back(node.last().value);
        WriteNode(shape_.Number(level, j), node);
      }
      last_keys_ = std::move(keys);
    }
    uint8_t bytes[kKeyHeaderBytes];
    key_detail::KeyHeader h = header_;
    key_detail::EncodeKeyHeader(h, bytes);
    Write(0, bytes, kKeyHeaderBytes);
    SendBuffer();
  }

 private:
  struct Header : key_detail::KeyHeader {
    uint64_t entries_written = 0;
  };

  void FlushLeaf() {
    uint64_t j = last_keys_.size();
    shape_.Link(0, j, &node_);
    last_keys_.push_back(node_.last().value);
    WriteNode(shape_.Number(0, j), node_);
    node_ = KeyNode{};
  }
  void WriteNode(uint32_t n, const KeyNode& node) {
    NodeBytes bytes;
    key_detail::EncodeNode(node, bytes.data());
    Write(uint64_t{n} * kNodeSize, bytes.data(), kNodeSize);
  }
  // Nodes are written in ascending order, level after level: they gather in one buffer and go to
  // the file in large writes. A write elsewhere (the header) sends what has gathered first.
  void Write(uint64_t offset, const void* data, size_t n) {
    if (!buffer_.empty() &&
        (offset != buffer_at_ + buffer_.size() || buffer_.size() + n > kWriteBuffer)) {
      SendBuffer();
    }
    if (buffer_.empty()) buffer_at_ = offset;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    buffer_.insert(buffer_.end(), bytes, bytes + n);
  }
  void SendBuffer() {
    if (buffer_.empty()) return;
    platform::IoStatus st = file_.WriteAt(buffer_at_, buffer_.data(), buffer_.size());
    if (!st.ok()) IoFatal(fatal_, full_, st);
    buffer_.clear();
  }

  static constexpr size_t kWriteBuffer = size_t{4} << 20;
  std::vector<uint8_t> buffer_;
  uint64_t buffer_at_ = 0;

  platform::File& file_;
  const std::string& full_;
  FatalHandler& fatal_;
  Header header_;
  TreeShape shape_;
  KeyNode node_;
  std::vector<KeyValue> last_keys_;  // of the level written last
};

}  // namespace

int KeyFile::Rebuild(platform::FileSystem& files, const std::string& path, const KeyDecl& decl,
                     std::vector<KeyEntry> entries, FatalHandler& fatal,
                     const std::string& bld_path, const std::string& work_path) {
  return Rebuild(files, path, decl, std::move(entries), fatal, bld_path, work_path,
                 kRebuildSortMemory);
}

int KeyFile::Rebuild(platform::FileSystem& files, const std::string& path, const KeyDecl& decl,
                     std::vector<KeyEntry> entries, FatalHandler& fatal,
                     const std::string& bld_path, const std::string& work_path,
                     size_t sort_memory) {
  std::vector<RebuildJob> jobs(1);
  jobs[0].path = path;
  jobs[0].decl = &decl;
  jobs[0].entries.push_back(std::move(entries));
  jobs[0].bld_path = bld_path;
  jobs[0].work_path = work_path;
  return RebuildAll(files, std::move(jobs), fatal, sort_memory)[0];
}

std::vector<int> KeyFile::RebuildAll(platform::FileSystem& files, std::vector<RebuildJob> jobs,
                                     FatalHandler& fatal, size_t sort_memory) {
  const size_t n = jobs.size();
  std::vector<uint64_t> counts(n, 0);
  for (size_t k = 0; k < n; ++k) {
    for (const std::vector<KeyEntry>& piece : jobs[k].entries) counts[k] += piece.size();
  }
  auto in_memory = [&](size_t k) { return sort_memory == 0 || counts[k] <= sort_memory; };

  // The sorts in memory all start at once, each on a thread of its own that then encodes its
  // tree's leaves, and the trees are written in turn as their threads end: a key's tree is
  // written beside the sorts of the keys after it. Those threads touch nothing but their entries:
  // every read, write and failure stays on this thread. They are joined on every way out
  // (std::jthread), a fatal error's too; one that fails (no memory) hands its exception here.
  struct Sorted {
    SortedRun run;  // kept for the duplicates check of a unique key
    LeafImage leaves;
    std::exception_ptr failure;
  };
  std::vector<Sorted> sorted(n);
  std::vector<std::jthread> sorts(n);
  for (size_t k = 0; k < n; ++k) {
    if (counts[k] == 0 || !in_memory(k)) continue;
    const bool keep_run = !(jobs[k].decl->attributes & kKeyDuplicates);
    sorts[k] =
        std::jthread([&out = sorted[k], keep_run, pieces = std::move(jobs[k].entries)]() mutable {
          try {
            SortedRun run = SortedRunOf(std::move(pieces));
            out.leaves = EncodeLeaves(run);
            if (keep_run) out.run = std::move(run);
          } catch (...) {
            out.failure = std::current_exception();
          }
        });
  }

  struct Written {
    std::string full;
    std::unique_ptr<platform::File> file;
    std::unique_ptr<DuplicateList> duplicates;
  };
  std::vector<Written> written(n);
  for (size_t k = 0; k < n; ++k) {
    RebuildJob& job = jobs[k];
    if (counts[k] == 0) {
      CreateEmpty(files, job.path, *job.decl, fatal);
      continue;
    }
    Written& w = written[k];
    w.full = files.FullPath(job.path);
    platform::IoStatus st = files.Create(job.path, &w.file);
    if (!st.ok()) fatal.Fatal(st.dos, w.full);

    std::unique_ptr<SortedSource> spilled;
    if (in_memory(k)) {
      sorts[k].join();
      if (sorted[k].failure) std::rethrow_exception(sorted[k].failure);
    } else {
      std::vector<KeyEntry> entries;
      entries.reserve(counts[k]);
      for (std::vector<KeyEntry>& piece : job.entries) {
        entries.insert(entries.end(), piece.begin(), piece.end());
        std::vector<KeyEntry>().swap(piece);
      }
      spilled = std::make_unique<SpillSource>(files, job.work_path, fatal, std::move(entries),
                                              sort_memory);
    }

    // Node 0 first, all zero; its 35 header bytes last.
    NodeBytes zero{};
    st = w.file->WriteAt(0, zero.data(), kNodeSize);
    if (!st.ok()) IoFatal(fatal, w.full, st);

    const bool check_duplicates = !(job.decl->attributes & kKeyDuplicates);
    w.duplicates = std::make_unique<DuplicateList>(files, job.bld_path, job.path, fatal);
    TreeWriter writer(*w.file, w.full, fatal, *job.decl, counts[k]);
    if (spilled) {
      KeyEntry entry;
      while (spilled->Next(&entry)) {
        if (check_duplicates) w.duplicates->Add(entry);
        writer.AddLeafEntry(entry);
      }
      spilled.reset();  // removes the work file
    } else {
      const SortedRun& run = sorted[k].run;
      if (check_duplicates) {
        for (size_t i = 0; i < run.size(); ++i) w.duplicates->Add(run.At(i));
      }
      writer.AddLeaves(std::move(sorted[k].leaves));
      sorted[k] = Sorted{};
    }
    writer.Finish();
  }

  // The new trees flushed together.
  std::vector<platform::File*> to_flush;
  std::vector<size_t> flushed;
  for (size_t k = 0; k < n; ++k) {
    if (written[k].file) {
      to_flush.push_back(written[k].file.get());
      flushed.push_back(k);
    }
  }
  std::vector<platform::IoStatus> statuses = files.SyncAll(to_flush);
  for (size_t i = 0; i < flushed.size(); ++i) {
    if (!statuses[i].ok()) IoFatal(fatal, written[flushed[i]].full, statuses[i]);
  }

  std::vector<int> results(n, kNoError);
  for (size_t k = 0; k < n; ++k) {
    Written& w = written[k];
    w.file.reset();
    if (w.duplicates && w.duplicates->found()) {
      w.duplicates->Write();
      CreateEmpty(files, jobs[k].path, *jobs[k].decl, fatal);
      results[k] = kCreatesDuplicateKey;
    }
  }
  return results;
}

}  // namespace rollbook::store
