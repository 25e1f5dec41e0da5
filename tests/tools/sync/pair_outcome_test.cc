// The outcome of each pair, from what is known of its two sides.
#include "tools/sync/pair_outcome.h"

#include <gtest/gtest.h>

namespace rollbook::tools::sync {
namespace {

// A row gives the known facts of one pair and the step expected from them; `what` names the row in
// a failure message.
struct OutcomeCase {
  const char* what;
  // The values are positional and all of type bool, so a member moved in PairFacts would still
  // compile and silently change what the rows mean.
  PairFacts facts;  // inside, record, record_changed, card, card_changed, unconfirmed, fetched
  PairOutcome outcome;
};
// Neighbouring rows often differ by one flag, which shows what decides. A confirmed pair whose
// card is gone is kDeleteHere, but with `unconfirmed` set the same facts give kSendAgain, because
// the card may never have arrived. With `fetched` false, a changed card is kAwaitCard, since there
// is no text to merge yet.
constexpr OutcomeCase kOutcomes[] = {
    {"both unchanged", {true, true, false, true, false, false, false}, PairOutcome::kInStep},
    {"changed here", {true, true, true, true, false, false, false}, PairOutcome::kMerge},
    {"changed there", {true, true, false, true, true, false, true}, PairOutcome::kMerge},
    {"changed on both", {true, true, true, true, true, false, true}, PairOutcome::kMerge},
    {"changed there, not fetched",
     {true, true, true, true, true, false, false},
     PairOutcome::kAwaitCard},
    {"unconfirmed, listed", {true, true, false, true, true, true, true}, PairOutcome::kMerge},
    {"deleted there", {true, true, false, false, false, false, false}, PairOutcome::kDeleteHere},
    {"deleted there, changed here",
     {true, true, true, false, false, false, false},
     PairOutcome::kSendAgain},
    {"never confirmed, not listed",
     {true, true, false, false, false, true, false},
     PairOutcome::kSendAgain},
    {"deleted here", {true, false, false, true, false, false, false}, PairOutcome::kDeleteThere},
    {"deleted here, changed there",
     {true, false, false, true, true, false, true},
     PairOutcome::kRestoreHere},
    {"deleted here, changed there, not fetched",
     {true, false, false, true, true, false, false},
     PairOutcome::kAwaitCard},
    {"deleted here, unconfirmed but listed",
     {true, false, false, true, true, true, true},
     PairOutcome::kRestoreHere},
    {"deleted on both", {true, false, false, false, false, false, false}, PairOutcome::kGoneBoth},
    {"outside the book", {false, true, true, true, true, false, true}, PairOutcome::kOutside},
};

TEST(PairOutcome, EachCombinationHasItsStep) {
  for (const OutcomeCase& c : kOutcomes) {
    // Comparing names makes a failure print words, and the std::string makes it a comparison of
    // text, not of pointers.
    EXPECT_EQ(OutcomeName(ClassifyPair(c.facts)), std::string(OutcomeName(c.outcome))) << c.what;
  }
}

}  // namespace
}  // namespace rollbook::tools::sync
