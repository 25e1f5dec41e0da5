// A session that ends abruptly, for timing the start after it: a child process opens the file
// set, makes a few changes (each committed, not yet checkpointed) and ends with _exit, as a kill
// or a power cut would leave it: the session marker there and the change log holding the changes.
#ifndef ROLLBOOK_BENCH_ABRUPT_END_H_
#define ROLLBOOK_BENCH_ABRUPT_END_H_

#include <cstdint>
#include <string>

namespace rollbook::bench {

// Returns false when the child failed.
bool EndAbruptly(const std::string& data_path, int changes);
// The same with as many ADDs as bring the change log's records to `log_bytes` or a little past
// (within 64 KiB), never to a checkpoint: with kCheckpointBytes less 64 KiB, a full log.
bool EndAbruptlyWithLog(const std::string& data_path, uint64_t log_bytes);

}  // namespace rollbook::bench

#endif  // ROLLBOOK_BENCH_ABRUPT_END_H_
