// The two browses of the address book: SHO_LNAME in last-name order, SHO_FNAME in first-name order.
#ifndef ROLLBOOK_BROWSE_BROWSE_H_
#define ROLLBOOK_BROWSE_BROWSE_H_

namespace rollbook {

class Program;

void SHO_LNAME(Program& p);
void SHO_FNAME(Program& p);

}  // namespace rollbook

#endif  // ROLLBOOK_BROWSE_BROWSE_H_
