// The removal of the new files of the outputs at a signal that ends the
// program (Ctrl-C, a kill, a closed terminal), for the POSIX output files:
// a handler that removes each file noted, while its name still leads to
// it, and the signals held back while a new file is made and noted.
// Included by OutputFilePosix.cpp only.
#pragma once

#include <signal.h>
#include <string>
#include <sys/stat.h>

namespace os::posix {

/// Holds back the signals whose handler removes the new files, from before
/// a new file is made until the handler knows it: one that comes meanwhile
/// waits, and ends the run only once the file can go with it.
class TSignalsHeld {
public:
  TSignalsHeld();
  ~TSignalsHeld() { Release(); }
  TSignalsHeld(const TSignalsHeld&) = delete;
  TSignalsHeld& operator=(const TSignalsHeld&) = delete;

  /// Lets them come again; one that waits is handled now. errno stays.
  void Release();

private:
  sigset_t Before;
  bool Held = false;
};

/// Notes the new file Fd, named Name, for removal at a signal: by its last
/// part within Folder, the folder held open, or (Folder -1) by its path.
void NoteForSignal(int Fd, int Folder, const std::string& Name);

/// Takes back the note of the file Made: it has its name, or is gone.
void TakeBackNote(const struct stat& Made);

}  // namespace os::posix
