// Deterministic people for the benchmarks: the same seed gives the same records on every machine.
//
// The mix follows a real address book: a few common surnames make up a large share (skewed, so
// long runs of equal last names sit in the keys), the rest are put together from syllables; names
// come in mixed case ("Smith", "SMITH", "smith", "McDonald"), a few carry code page 437 letters;
// some people are entered twice; a quarter of the memos are empty and the rest hold 1 to 210
// characters; a few records have last name, first name and phone all blank (no key entry).
#ifndef ROLLBOOK_BENCH_PEOPLE_H_
#define ROLLBOOK_BENCH_PEOPLE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "store/record.h"

namespace rollbook::bench {

// splitmix64: small, fast and the same everywhere (the standard distributions are not).
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [0, n). REQUIRES: n > 0.
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>((Next() >> 32) * n >> 32); }
  // True with probability percent / 100.
  bool Percent(double percent) { return Below(1000000) < percent * 10000; }

 private:
  uint64_t state_;
};

struct Person {
  store::AddressRecord record;
  store::Memo memo;
};

class PeopleGenerator {
 public:
  explicit PeopleGenerator(uint64_t seed);

  Person Next();
  // A last name as the generator makes them (for updates that change a last name).
  std::string LastName();
  // A prefix of 1 to 4 characters such as a user types in the locate line, in mixed case, drawn
  // like the last names are.
  std::string LocatePrefix();

 private:
  std::string FirstName();
  std::string Street();
  std::string Phone();
  std::string Words(size_t length);

  Random random_;
  std::vector<Person> recent_;  // people that may be entered a second time
};

}  // namespace rollbook::bench

#endif  // ROLLBOOK_BENCH_PEOPLE_H_
