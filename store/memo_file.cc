#include "store/memo_file.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>

#include "store/coding.h"
#include "store/errors.h"

namespace rollbook::store {
namespace {

uint64_t BlockOffset(uint32_t block) {
  return kMemoHeaderSize + uint64_t{block - 1} * kMemoBlockSize;
}

size_t BlocksFor(size_t len) { return (len + kMemoBlockText - 1) / kMemoBlockText; }

// The eight bytes at p as one number, the byte at p + 7 in its top bits.
uint64_t Word(const uint8_t* p) {
  uint64_t word = 0;
  std::memcpy(&word, p, 8);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

// One past the top byte of `word` that is not zero. REQUIRES: word != 0.
size_t EndOfWord(uint64_t word) { return static_cast<size_t>(63 - __builtin_clzll(word)) / 8 + 1; }

// The length of a block's text: one past its last byte that is not zero (0 when all are). Sixteen
// bytes at a time from the end, then the word that holds the last one.
size_t EndOfText(const uint8_t* text) {
  size_t n = kMemoBlockText;
  for (; n >= 16; n -= 16) {
    if (uint64_t high = Word(text + n - 8)) return n - 8 + EndOfWord(high);
    if (uint64_t low = Word(text + n - 16)) return n - 16 + EndOfWord(low);
  }
  if (n >= 8) {
    if (uint64_t word = Word(text + n - 8)) return n - 8 + EndOfWord(word);
    n -= 8;
  }
  while (n > 0 && text[n - 1] == 0) --n;
  return n;
}

}  // namespace

size_t StoredLength(const Memo& memo) {
  size_t n = memo.size();
  while (n > 0 && memo[n - 1] == ' ') --n;
  return n;
}

MemoFile::MemoFile(std::unique_ptr<platform::File> file, uint32_t free_head, FatalHandler& fatal)
    : file_(std::make_unique<CachedFile>(std::move(file), kMemoHeaderSize, kMemoBlockSize)),
      free_head_(free_head),
      fatal_(fatal) {}

int MemoFile::Open(platform::FileSystem& files, const std::string& path, platform::OpenMode mode,
                   FatalHandler& fatal, std::unique_ptr<MemoFile>* out) {
  std::unique_ptr<platform::File> file;
  platform::IoStatus status = files.Open(path, mode, &file);
  if (!status.ok()) return status.dos;
  uint8_t header[kMemoHeaderSize];
  size_t got = 0;
  status = file->ReadAt(0, header, kMemoHeaderSize, &got);
  if (!status.ok()) return status.dos;
  if (got != kMemoHeaderSize || header[0] != 'M' || header[1] != '3') return kInvalidMemoFile;
  out->reset(new MemoFile(std::move(file), coding::GetU32(header + 2), fatal));
  return kNoError;
}

void MemoFile::CreateEmpty(platform::FileSystem& files, const std::string& path,
                           FatalHandler& fatal) {
  std::unique_ptr<platform::File> file;
  platform::IoStatus status = files.Create(path, &file);
  if (!status.ok()) fatal.Fatal(kInvalidFilename, files.FullPath(path));
  const uint8_t header[kMemoHeaderSize] = {'M', '3', 0, 0, 0, 0};
  // A failed flush may drop the pages: a Retry writes them again first.
  status = files.WriteDurably(*file, [&] { return file->WriteAt(0, header, kMemoHeaderSize); });
  if (!status.ok()) fatal.Fatal(status.dos, file->path() + " :" + std::to_string(status.dos));
}

void MemoFile::Corrupt() {
  fatal_.Fatal(kInvalidMemoFile, path());
  std::abort();  // a handler that returns breaks its contract
}

void MemoFile::IoFailure(const platform::IoStatus& status) {
  fatal_.Fatal(status.dos, path() + " :" + std::to_string(status.dos));
  std::abort();
}

uint64_t MemoFile::FileSize() {
  uint64_t size = 0;
  platform::IoStatus status = file_->Size(&size);
  if (!status.ok()) IoFailure(status);
  return size;
}

uint32_t MemoFile::block_count() {
  uint64_t size = FileSize();
  if (size < kMemoHeaderSize) return 0;
  uint64_t n = (size - kMemoHeaderSize) / kMemoBlockSize;
  return n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n);
}

uint32_t MemoFile::ReadLink(uint32_t block) {
  if (block == 0 || block > block_count()) Corrupt();
  uint8_t link[kMemoBlockLink];
  size_t got = 0;
  platform::IoStatus status = file_->ReadAt(BlockOffset(block), link, kMemoBlockLink, &got);
  if (!status.ok()) IoFailure(status);
  if (got != kMemoBlockLink) Corrupt();
  return coding::GetU32(link);
}

void MemoFile::FetchAhead(std::vector<CachedFile::WindowBlock> blocks) {
  // By block; a block named twice (a damaged file) is fetched for the first place only.
  CachedFile::SortByBlock(&blocks);
  (void)file_->Fetch(blocks);
}

void MemoFile::Read(uint32_t first, Memo* memo) {
  // A memo fits in the text of one block: the first block of its chain holds all of it.
  static_assert(kMemoBlockText >= kMemoSize);
  if (first == 0) {
    memo->fill(' ');
    return;
  }
  if (first > seen_blocks_) seen_blocks_ = block_count();
  if (first > seen_blocks_) Corrupt();
  // The block in the cache where it is held there, else read. Block b is the cache's block b.
  platform::IoStatus status;
  const uint8_t* raw = file_->PeekBlock(first, &status);
  uint8_t bytes[kMemoBlockSize];
  if (raw == nullptr) {
    size_t got = 0;
    if (status.ok()) status = file_->ReadAt(BlockOffset(first), bytes, kMemoBlockSize, &got);
    if (!status.ok()) IoFailure(status);
    if (got != kMemoBlockSize) Corrupt();
    raw = bytes;
  }
  // The text up to its last byte that is not zero, spaces after it: copied whole, then spaces
  // written over the rest sixteen at a time (no copy or fill of a length known only now, which
  // costs more to start than the few bytes it moves).
  const uint8_t* text = raw + kMemoBlockLink;
  const size_t copy = std::min<size_t>(EndOfText(text), kMemoSize);
  char* out = memo->data();
  std::memcpy(out, text, kMemoSize);
  static constexpr char kSpaces[16] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                       ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  size_t at = copy;
  for (; at + 16 <= kMemoSize; at += 16) std::memcpy(out + at, kSpaces, 16);
  if (copy + 16 <= kMemoSize) {
    std::memcpy(out + kMemoSize - 16, kSpaces, 16);  // the last sixteen: spaces already, or due
  } else {
    for (; at < kMemoSize; ++at) out[at] = ' ';
  }
}

std::vector<uint32_t> MemoFile::Chain(uint32_t first) {
  std::vector<uint32_t> chain;
  std::set<uint32_t> seen;
  uint32_t limit = block_count();
  for (uint32_t block = first; block != 0;) {
    if (block > limit || !seen.insert(block).second) Corrupt();
    chain.push_back(block);
    block = ReadLink(block);
  }
  return chain;
}

std::vector<uint32_t> MemoFile::Append(size_t n) {
  uint64_t size = FileSize();
  if (size < kMemoHeaderSize) Corrupt();
  uint64_t partial = (size - kMemoHeaderSize) % kMemoBlockSize;
  if (partial != 0) {
    std::vector<uint8_t> zeros(static_cast<size_t>(kMemoBlockSize - partial), 0);
    platform::IoStatus status = file_->WriteAt(size, zeros.data(), zeros.size());
    if (!status.ok()) IoFailure(status);
    size += zeros.size();
  }
  uint64_t next = (size - kMemoHeaderSize) / kMemoBlockSize + 1;
  if (next + n > UINT32_MAX) Corrupt();
  std::vector<uint32_t> blocks;
  for (size_t i = 0; i < n; ++i) blocks.push_back(static_cast<uint32_t>(next + i));
  return blocks;
}

void MemoFile::WriteBlock(uint32_t block, uint32_t link, const char* text, size_t len) {
  uint8_t raw[kMemoBlockSize] = {};
  coding::PutU32(raw, link);
  std::memcpy(raw + kMemoBlockLink, text, len);
  platform::IoStatus status = file_->WriteAt(BlockOffset(block), raw, kMemoBlockSize);
  if (!status.ok()) IoFailure(status);
}

void MemoFile::WriteLink(uint32_t block, uint32_t link) {
  uint8_t raw[kMemoBlockLink];
  coding::PutU32(raw, link);
  platform::IoStatus status = file_->WriteAt(BlockOffset(block), raw, kMemoBlockLink);
  if (!status.ok()) IoFailure(status);
}

void MemoFile::WriteHeader() {
  uint8_t header[kMemoHeaderSize] = {'M', '3'};
  coding::PutU32(header + 2, free_head_);
  platform::IoStatus status = file_->WriteAt(0, header, kMemoHeaderSize);
  if (!status.ok()) IoFailure(status);
}

uint32_t MemoFile::Write(const Memo& memo) {
  size_t len = StoredLength(memo);
  if (len == 0) return 0;
  size_t need = BlocksFor(len);
  std::vector<uint32_t> blocks;
  bool took_free = false;
  while (blocks.size() < need && free_head_ != 0) {
    uint32_t block = free_head_;
    if (std::find(blocks.begin(), blocks.end(), block) != blocks.end()) Corrupt();
    free_head_ = ReadLink(block);
    blocks.push_back(block);
    took_free = true;
  }
  if (blocks.size() < need) {
    std::vector<uint32_t> more = Append(need - blocks.size());
    blocks.insert(blocks.end(), more.begin(), more.end());
  }
  for (size_t i = 0; i < need; ++i) {
    size_t at = i * kMemoBlockText;
    WriteBlock(blocks[i], i + 1 < need ? blocks[i + 1] : 0, memo.data() + at,
               std::min<size_t>(kMemoBlockText, len - at));
  }
  if (took_free) WriteHeader();
  return blocks[0];
}

uint32_t MemoFile::Rewrite(uint32_t first, const Memo& memo) {
  size_t len = StoredLength(memo);
  if (len == 0) {
    Free(first);
    return 0;
  }
  std::vector<uint32_t> old = Chain(first);
  size_t need = BlocksFor(len);
  std::vector<uint32_t> blocks(old.begin(), old.begin() + std::min(need, old.size()));
  if (blocks.size() < need) {
    std::vector<uint32_t> more = Append(need - blocks.size());
    blocks.insert(blocks.end(), more.begin(), more.end());
  }
  // Last block first: every link written points to a block already written, so a cut leaves a
  // chain that reads to its end.
  for (size_t i = need; i-- > 0;) {
    size_t at = i * kMemoBlockText;
    WriteBlock(blocks[i], i + 1 < need ? blocks[i + 1] : 0, memo.data() + at,
               std::min<size_t>(kMemoBlockText, len - at));
  }
  if (old.size() > need) {
    for (size_t i = need; i < old.size(); ++i) {
      WriteLink(old[i], free_head_);
      free_head_ = old[i];
    }
    WriteHeader();
  }
  return blocks[0];
}

void MemoFile::Free(uint32_t first) {
  std::vector<uint32_t> chain = Chain(first);
  for (uint32_t block : chain) {
    WriteLink(block, free_head_);
    free_head_ = block;
  }
  WriteHeader();
}

void MemoFile::Sync() {
  platform::IoStatus status = file_->Sync();
  if (!status.ok()) IoFailure(status);
}

}  // namespace rollbook::store
