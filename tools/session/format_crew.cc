/*
 * Batches travel round a ring: the caller fills one, a worker formats it, and its text goes to the
 * output before the slot is filled again. The counters keep passed_ <= taken_ <= handed_ and pick
 * a slot by remainder. Workers may finish out of turn, but text leaves only from the batch at
 * passed_, which keeps the order.
 */
#include "tools/session/format_crew.h"

#include <algorithm>
#include <utility>

namespace rollbook::tools {

// An unknown processor count is reported as 0 and treated like 1: no workers. Two processors give
// 1 worker, eight give min(3, 7) = 3.
FormatCrew::Shape FormatCrew::DefaultShape() {
  constexpr int kMostWorkers = 3;
  constexpr size_t kBatch = 512;
  const int processors = static_cast<int>(std::thread::hardware_concurrency());
  return {.workers = processors <= 1 ? 0 : std::min(kMostWorkers, processors - 1), .batch = kBatch};
}

FormatCrew::FormatCrew(ResultOutput& output, Format format, Shape shape)
    : output_(output),
      format_(std::move(format)),
      shape_({.workers = std::max(0, shape.workers), .batch = std::max<size_t>(1, shape.batch)}),
      writer_thread_(shape_.workers > 0 && output.to_file()) {
  if (shape_.workers == 0) return;
  ring_.resize(2 * static_cast<size_t>(shape_.workers) + 2);
  for (auto& batch : ring_) {
    batch = std::make_unique<Batch>();
    batch->records.reserve(shape_.batch);
  }
  filling_ = ring_[0].get();
  filling_->state = State::kFilling;
  // A constructor that throws runs no destructor, and destroying an unjoined thread ends the
  // program, so the threads already started are joined here.
  try {
    for (int i = 0; i < shape_.workers; ++i) threads_.emplace_back([this] { WorkerLoop(); });
    if (writer_thread_) threads_.emplace_back([this] { WriterLoop(); });
  } catch (...) {
    Stop();
    throw;
  }
}

FormatCrew::~FormatCrew() { Stop(); }

void FormatCrew::Add(const BookRecord& record) {
  if (shape_.workers == 0) {
    format_(record, added_++, &output_.held());
    output_.Pass();
    return;
  }
  filling_->records.push_back(record);
  ++added_;
  if (filling_->records.size() >= shape_.batch) Handover();
}

void FormatCrew::Handover() {
  std::unique_lock lock(mu_);
  filling_->state = State::kReady;
  ++handed_;
  for_workers_.notify_one();
  // With 3 workers the ring has 8 slots: handing over batch 7 makes handed_ 8, which is slot 0,
  // free again only once batch 0 was passed on.
  Batch& next = At(handed_);
  for (;;) {
    RethrowFailure();
    if (!writer_thread_) PassOnReady(lock);
    if (next.state == State::kFree) break;
    for_walk_.wait(lock);
  }
  next.state = State::kFilling;
  next.first = added_;
  filling_ = &next;
}

void FormatCrew::Finish() {
  if (finished_) return;
  finished_ = true;
  if (shape_.workers == 0) return;
  {
    std::unique_lock lock(mu_);
    // Empty when no record was given or the last one exactly filled its batch; it is then not
    // counted in handed_.
    if (filling_->records.empty()) {
      filling_->state = State::kFree;
    } else {
      filling_->state = State::kReady;
      ++handed_;
      for_workers_.notify_one();
    }
    filling_ = nullptr;
    for (;;) {
      RethrowFailure();
      if (!writer_thread_) PassOnReady(lock);
      if (passed_ == handed_) break;
      for_walk_.wait(lock);
    }
  }
  Stop();
}

void FormatCrew::PassOnReady(std::unique_lock<std::mutex>& lock) {
  while (passed_ < handed_ && At(passed_).state == State::kFormatted) {
    // Only the one thread that passes batches on touches a formatted batch.
    Batch& batch = At(passed_);
    // Workers can go on during a slow write; the state stays kFormatted, which keeps the slot from
    // being refilled.
    lock.unlock();
    output_.Write(batch.text);
    batch.text.clear();
    batch.records.clear();
    lock.lock();
    batch.state = State::kFree;
    ++passed_;
    for_walk_.notify_one();
  }
}

void FormatCrew::WorkerLoop() {
  std::unique_lock lock(mu_);
  for (;;) {
    for_workers_.wait(lock, [this] { return stopping_ || taken_ < handed_; });
    if (stopping_) return;
    Batch& batch = At(taken_++);
    lock.unlock();
    std::exception_ptr failure;
    try {
      for (size_t i = 0; i < batch.records.size(); ++i) {
        format_(batch.records[i], batch.first + i, &batch.text);
      }
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    if (failure) return Failed(failure);
    batch.state = State::kFormatted;
    (writer_thread_ ? for_writer_ : for_walk_).notify_one();
  }
}

void FormatCrew::WriterLoop() {
  std::unique_lock lock(mu_);
  for (;;) {
    for_writer_.wait(lock, [this] {
      return stopping_ || (passed_ < handed_ && At(passed_).state == State::kFormatted);
    });
    if (stopping_) return;
    try {
      PassOnReady(lock);
    } catch (...) {
      // A write that throws leaves PassOnReady with the lock released, and Failed needs it held.
      if (!lock.owns_lock()) lock.lock();
      return Failed(std::current_exception());
    }
  }
}

void FormatCrew::Failed(std::exception_ptr failure) {
  if (!failure_) failure_ = std::move(failure);
  stopping_ = true;
  NotifyAll();
}

void FormatCrew::NotifyAll() {
  for_workers_.notify_all();
  for_writer_.notify_all();
  for_walk_.notify_all();
}

void FormatCrew::RethrowFailure() {
  if (failure_) std::rethrow_exception(failure_);
}

void FormatCrew::Stop() {
  {
    std::lock_guard lock(mu_);
    // Set under the lock, so that a thread between testing its condition and going to sleep cannot
    // miss the wake-up.
    stopping_ = true;
  }
  NotifyAll();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
}

}  // namespace rollbook::tools
