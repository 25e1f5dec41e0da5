/*
 * Turns the facts about one pair into a single outcome by tests in a fixed order: the book's path
 * first, then which side is gone, then what changed. It reads nothing but those facts, so equal
 * facts give equal outcomes.
 */
#include "tools/sync/pair_outcome.h"

namespace rollbook::tools::sync {

PairOutcome ClassifyPair(const PairFacts& f) {
  if (!f.inside) return PairOutcome::kOutside;
  // An unconfirmed PUT counts as a change of the card: there is no ETag to show that the server's
  // copy is the one last sent.
  const bool card_news = f.card_changed || f.unconfirmed;
  if (!f.card) {
    if (!f.record) return PairOutcome::kGoneBoth;
    return f.unconfirmed || f.record_changed ? PairOutcome::kSendAgain : PairOutcome::kDeleteHere;
  }
  if (!f.record) {
    if (!card_news) return PairOutcome::kDeleteThere;
    return f.fetched ? PairOutcome::kRestoreHere : PairOutcome::kAwaitCard;
  }
  if (!card_news && !f.record_changed) return PairOutcome::kInStep;
  // Merging with a changed card needs its new text. A change made here alone passes this line and
  // merges against the card as last synced.
  if (card_news && !f.fetched) return PairOutcome::kAwaitCard;
  return PairOutcome::kMerge;
}

const char* OutcomeName(PairOutcome outcome) {
  switch (outcome) {
    case PairOutcome::kOutside:
      return "kOutside";
    case PairOutcome::kGoneBoth:
      return "kGoneBoth";
    case PairOutcome::kDeleteHere:
      return "kDeleteHere";
    case PairOutcome::kSendAgain:
      return "kSendAgain";
    case PairOutcome::kDeleteThere:
      return "kDeleteThere";
    case PairOutcome::kRestoreHere:
      return "kRestoreHere";
    case PairOutcome::kInStep:
      return "kInStep";
    case PairOutcome::kMerge:
      return "kMerge";
    case PairOutcome::kAwaitCard:
      return "kAwaitCard";
  }
  return "?";
}

}  // namespace rollbook::tools::sync
