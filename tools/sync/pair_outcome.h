// What one pair of the sync state needs this run, decided from what is known of its two sides
// alone; the engine (sync_engine.h) has one small step for each outcome.
//
//   on the server   here                      outcome
//   outside the book                          kOutside     left alone, with a report line
//   gone            gone                      kGoneBoth    the pair dropped
//   gone            unchanged, confirmed      kDeleteHere  the record deleted
//   gone            changed or unconfirmed    kSendAgain   the card sent anew (the change wins)
//   unchanged       gone                      kDeleteThere the card deleted
//   changed         gone                      kRestoreHere the record added again (the change
//                                                          wins)
//   unchanged       unchanged                 kInStep      nothing
//   either changed  present                   kMerge       merged three ways (sync_merge.h)
// A card that is needed (changed, or its PUT not confirmed) and did not come is kAwaitCard: left
// for the next run. A card "gone" is one the server said was removed, or one missing from a full
// listing, or one whose PUT was never confirmed and is not listed.
#ifndef ROLLBOOK_TOOLS_SYNC_PAIR_OUTCOME_H_
#define ROLLBOOK_TOOLS_SYNC_PAIR_OUTCOME_H_

namespace rollbook::tools::sync {

struct PairFacts {
  bool inside = true;           // the card's href is under the address book's path
  bool record = false;          // the slot holds the person synced from it
  bool record_changed = false;  // the record differs from the pair as last synced
  bool card = false;            // the server holds the card
  bool card_changed = false;    // the card's ETag differs from the pair's
  bool unconfirmed = false;     // the card's PUT was never confirmed
  bool fetched = false;         // the card's text came in this run
};

enum class PairOutcome {
  kOutside,
  kGoneBoth,
  kDeleteHere,
  kSendAgain,
  kDeleteThere,
  kRestoreHere,
  kInStep,
  kMerge,
  kAwaitCard,
};

PairOutcome ClassifyPair(const PairFacts& f);

// "kMerge" and so on, for tests' messages.
const char* OutcomeName(PairOutcome outcome);

}  // namespace rollbook::tools::sync

#endif  // ROLLBOOK_TOOLS_SYNC_PAIR_OUTCOME_H_
