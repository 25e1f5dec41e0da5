// A session that ends abruptly, for timing the start after it: a child process opens the file
// set, makes a few changes (each committed, not yet checkpointed) and ends with _exit, as a kill
// or a power cut would leave it: the session marker there and the change log holding the changes.
#ifndef ROLLBOOK_BENCH_ABRUPT_END_H_
#define ROLLBOOK_BENCH_ABRUPT_END_H_

#include <string>

namespace rollbook::bench {

// Returns false when the child failed.
bool EndAbruptly(const std::string& data_path, int changes);

}  // namespace rollbook::bench

#endif  // ROLLBOOK_BENCH_ABRUPT_END_H_
