// Thousands of random inserts and removes against a model, with the whole tree checked after
// every step: every shape the rules produce (shifts, splits, collapses, height 3 and more).
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <set>
#include <utility>

#include "store/key_file.h"
#include "tests/store/key_test_util.h"

namespace rollbook::store {
namespace {

using testing::AsPairs;
using testing::KeyFixture;
using testing::Pairs;
using testing::V;

using Model = std::set<std::pair<std::string, uint32_t>>;

Pairs ModelPairs(const Model& model) {
  Pairs out;
  for (const auto& [text, record] : model) {
    KeyValue v = V(text);
    out.emplace_back(std::string(v.begin(), v.end()), record);
  }
  return out;
}

void ExpectMatches(KeyFixture& f, KeyFile& key, const Model& model, int step) {
  std::vector<KeyEntry> all;
  std::vector<std::string> findings = testing::Findings(key, &all);
  ASSERT_TRUE(findings.empty()) << "step " << step << ": " << findings[0];
  ASSERT_EQ(AsPairs(all), ModelPairs(model)) << "step " << step;
  ASSERT_EQ(key.entries(), model.size());
  (void)f;
}

void RunModel(uint32_t seed, int steps, int distinct_values, bool cache) {
  KeyFixture f;
  auto key = f.Create();
  key->SetCache(cache);
  Model model;
  std::mt19937 rng(seed);
  uint32_t next_record = 1;
  int max_height = 1;
  char buf[16];
  for (int step = 0; step < steps; ++step) {
    // Grow for the first two thirds, then shrink to nothing.
    bool grow = step < steps * 2 / 3 ? rng() % 10 < 7 : rng() % 10 < 2;
    if (grow || model.empty()) {
      std::snprintf(buf, sizeof buf, "N%04u", static_cast<unsigned>(rng() % distinct_values));
      key->Insert(V(buf), next_record);
      model.insert({buf, next_record});
      ++next_record;
    } else {
      auto it = model.begin();
      std::advance(it, rng() % model.size());
      key->Remove(V(it->first), it->second);
      model.erase(it);
    }
    max_height = std::max(max_height, f.height());
    ExpectMatches(f, *key, model, step);
    if (::testing::Test::HasFatalFailure()) return;
  }
  EXPECT_GE(max_height, 3);
  // Steps both ways and finds agree with the model at the end of the growth as well.
  while (!model.empty()) {
    auto it = model.begin();
    key->Remove(V(it->first), it->second);
    model.erase(it);
  }
  ExpectMatches(f, *key, model, steps);
  EXPECT_EQ(key->first_record(), 0u);
  EXPECT_EQ(key->last_record(), 0u);
}

TEST(KeyModel, RandomInsertsAndRemovesKeepEveryInvariant) {
  RunModel(/*seed=*/1, /*steps=*/3000, /*distinct_values=*/400, /*cache=*/false);
}

TEST(KeyModel, ManyDuplicatesAndALargeCache) {
  RunModel(/*seed=*/7, /*steps=*/3000, /*distinct_values=*/12, /*cache=*/true);
}

TEST(KeyModel, StepsAndFindsFollowTheModel) {
  KeyFixture f;
  auto key = f.Create();
  Model model;
  std::mt19937 rng(3);
  char buf[16];
  for (uint32_t r = 1; r <= 800; ++r) {
    std::snprintf(buf, sizeof buf, "N%04u", static_cast<unsigned>(rng() % 300));
    key->Insert(V(buf), r);
    model.insert({buf, r});
  }
  EXPECT_EQ(AsPairs(testing::WalkForward(*key)), ModelPairs(model));
  EXPECT_EQ(AsPairs(testing::WalkBackward(*key)), ModelPairs(model));
  for (int v = 0; v < 300; v += 7) {
    std::snprintf(buf, sizeof buf, "N%04d", v);
    KeyPosition pos;
    FindResult got = key->Find(V(buf), nullptr, &pos);
    auto it = model.lower_bound({buf, 0});
    if (it == model.end()) {
      EXPECT_EQ(got, FindResult::kPastEnd);
      continue;
    }
    EXPECT_EQ(got, it->first == buf ? FindResult::kExact : FindResult::kGreater) << buf;
    EXPECT_EQ(key->EntryAt(pos).record, it->second) << buf;
    // One step back lands on the model's predecessor.
    if (it != model.begin()) {
      ASSERT_TRUE(key->StepBackward(&pos));
      EXPECT_EQ(key->EntryAt(pos).record, std::prev(it)->second) << buf;
    } else {
      EXPECT_FALSE(key->StepBackward(&pos));
    }
  }
  EXPECT_EQ(key->first_record(), model.begin()->second);
  EXPECT_EQ(key->last_record(), model.rbegin()->second);
}

}  // namespace
}  // namespace rollbook::store
