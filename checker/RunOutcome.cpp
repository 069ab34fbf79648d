// The outcome of a run of tervik.
#include "RunOutcome.h"

int TRunOutcome::ExitStatus(bool GrepLike) const {
  if (!GrepLike)
    return 0;
  if (Failed || (!Checked && !Converted))
    return 2;
  if (Converted)
    return 0;
  const TCheckSummary& S = Summary;
  return S.Reported == 0 || S.Faulty + S.Unreadable + S.NotFound + S.Conflicts + S.Unlisted > 0 ? 1
                                                                                                : 0;
}
