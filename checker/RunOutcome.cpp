// The outcome of a run of tervik.
#include "RunOutcome.h"

#include "ApplyReport.h"

void TRunOutcome::ChangeEnd(const TChangeOutcome& Outcome) {
  ChangeEnded = true;
  ChangeRefused = !Outcome.Refusals.empty();
}

int TRunOutcome::ExitStatus(bool GrepLike) const {
  if (Change)
    return Failed || !ChangeEnded ? 2 : ChangeRefused ? 1 : 0;
  if (!GrepLike)
    return 0;
  if (Failed || (!Checked && !Converted))
    return 2;
  if (Converted)
    return Warned ? 1 : 0;
  const TCheckSummary& S = Summary;
  const bool Bad = S.Reported == 0 || S.Faulty + S.Unreadable + S.NotFound + S.Conflicts + S.Unlisted > 0;
  return Bad || Warned ? 1 : 0;
}
