// Runs of a built Linux program held at one chosen file-system call (the
// preloaded pause shim, PauseShim.cpp), so that a change another program
// could make at that moment is made there, the same way every time.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace testsupport {

/// What became of a paused run.
struct PausedResult {
  bool Paused = false;  // the chosen call was reached (and Change made)
  std::string Call;     // the name of the call held ("open", "rename", ...)
  RunResult Run;
};

/// Runs the Linux build of Program as Run does, held just before its Call-th
/// (from 1) file-system call on a path whose last part is Name; Change is
/// made while it is held, then the run goes on. When the program makes
/// fewer such calls, Paused is false and Change is not made.
PausedResult RunPaused(const std::string& Program, const std::vector<std::string>& Args,
                       RunOptions Options, const std::string& Name, int Call,
                       const std::function<void()>& Change);

/// The process id of the run RunPaused holds now (this process's one
/// child), or -1 when none is found. For Change to act on the run itself.
int HeldRun();

/// Calls Change for each file-system call that Program makes on Name, in a
/// run of its own each time (RunPaused with Call 1, 2, ...), and Check with
/// the result of each, until a run no longer reaches its call. Gives the
/// number of calls held.
int ForEachCall(const std::string& Program, const std::vector<std::string>& Args,
                const std::function<RunOptions()>& Prepare, const std::string& Name,
                const std::function<void()>& Change,
                const std::function<void(const PausedResult&)>& Check);

}  // namespace testsupport
