// Formats records on worker threads beside the walk that reads them, and passes their text on to
// a ResultOutput in the order the records were given:
//
//   FormatCrew crew(output, [&](const BookRecord& r, uint64_t index, std::string* out) {...});
//   ForEachRecord(file, [&](const BookRecord& r) { crew.Add(r); });
//   crew.Finish();
//
// The records are handed over in batches of Shape::batch. A ring of 2 * workers + 2 batches is
// all that is held at once: the walk waits for a free batch when the ring is full, so that the
// memory does not grow with the book. A batch is formatted by whichever worker is free, into
// the batch's own buffer; the buffers are passed on in turn, by a thread of their own when the
// output is a file, by the walk's thread between its batches when it is a stream (standard
// output, a special file), which the walk's thread also writes its messages beside.
//
// With no workers, each record is formatted as it is given, on the caller's thread, into what the
// output holds: the same bytes as the crew's.
//
// `format` runs on the workers, for different batches at once: it must only read what it shares
// with them. It is given the record's place among all records given (from 0).
// Destroyed before Finish (the walk failed mid-way), the crew stops its threads and drops what
// was not yet passed on; the caller then abandons the output.
#ifndef ROLLBOOK_TOOLS_SESSION_FORMAT_CREW_H_
#define ROLLBOOK_TOOLS_SESSION_FORMAT_CREW_H_

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/contacts/book_record.h"
#include "tools/session/output.h"

namespace rollbook::tools {

class FormatCrew {
 public:
  using Format = std::function<void(const BookRecord&, uint64_t index, std::string* out)>;

  struct Shape {
    int workers = 0;   // 0: formatted on the caller's thread
    size_t batch = 1;  // records a batch
  };
  // Up to three workers, one fewer than the processors (none on one), batches of 512 records.
  static Shape DefaultShape();

  FormatCrew(ResultOutput& output, Format format, Shape shape = DefaultShape());
  ~FormatCrew();
  FormatCrew(const FormatCrew&) = delete;
  FormatCrew& operator=(const FormatCrew&) = delete;

  // Copies the record into the batch being filled; hands the batch over when it is full.
  // REQUIRES: Finish() not called. A failure of `format` (out of memory) is thrown here or by
  // Finish, on the caller's thread.
  void Add(const BookRecord& record);
  // Hands over the last batch, waits until every batch is passed on to the output, and stops the
  // threads.
  void Finish();
  // How many records were given.
  uint64_t added() const { return added_; }

 private:
  enum class State { kFree, kFilling, kReady, kFormatted };
  struct Batch {
    std::vector<BookRecord> records;
    uint64_t first = 0;  // the place of records[0]
    std::string text;
    State state = State::kFree;
  };

  Batch& At(uint64_t sequence) { return *ring_[sequence % ring_.size()]; }
  void Handover();
  // With the lock held: passes on (unlocking while writing) every formatted batch at the head.
  void PassOnReady(std::unique_lock<std::mutex>& lock);
  void WorkerLoop();
  void WriterLoop();
  void Stop();
  void NotifyAll();  // every thread that waits: the crew stops
  void RethrowFailure();
  // With the lock held: keeps the first failure met on a thread and ends the threads.
  void Failed(std::exception_ptr failure);

  ResultOutput& output_;
  const Format format_;
  const Shape shape_;
  const bool writer_thread_;
  uint64_t added_ = 0;
  Batch* filling_ = nullptr;  // the caller's, outside the lock

  std::mutex mu_;                        // guards the fields below and the batches' states
  std::condition_variable for_workers_;  // a batch handed over
  std::condition_variable for_writer_;   // a batch formatted, with a writer thread
  std::condition_variable for_walk_;     // a batch passed on (or formatted, without a writer)
  std::vector<std::unique_ptr<Batch>> ring_;
  uint64_t handed_ = 0;    // batches handed over
  uint64_t taken_ = 0;     // batches a worker took to format
  uint64_t passed_ = 0;    // batches passed on to the output
  bool stopping_ = false;  // the threads end
  std::exception_ptr failure_;
  std::vector<std::thread> threads_;
  bool finished_ = false;
};

}  // namespace rollbook::tools

#endif  // ROLLBOOK_TOOLS_SESSION_FORMAT_CREW_H_
