// Transitional: the conflict search's entry with the store and the work
// buffers as parameters, over its former entry, which reads the program-wide
// PatchStore and work buffers. The check task passes exactly those.
#include "Tervik.h"
#include "UPReader.h"
#include "WorkBuffers.h"

void FindConflicts(const TPReader& Store, TWorkBuffers& Work, bool FullReport);

void FindConflicts(const TPReader& Store, TWorkBuffers& Work, bool FullReport) {
  TPReader* Saved = PatchStore;
  PatchStore = const_cast<TPReader*>(&Store);
  Work.Old.swap(OldBuffer);
  Work.New.swap(NewBuffer);
  FindConflicts(FullReport);
  Work.Old.swap(OldBuffer);
  Work.New.swap(NewBuffer);
  PatchStore = Saved;
}
