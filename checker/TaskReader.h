// The firmware reader of a task: made, published, opened, released.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "UFwReader.h"

/// Opens Arguments[0] in Reader, with Arguments[1] as its base address when
/// it reads as one; returns whether Arguments[1] was so taken.
bool OpenFirmware(TFwReader& Reader, const std::vector<std::string>& Arguments);

/// The firmware reader of one task. Made with the task's FullReport before
/// anything is opened, published in Published (the program-wide reader),
/// then opened by OpenFirmware. Going, it releases the reader and resets
/// Published.
class TTaskReader {
public:
  TTaskReader(TFwReader*& Published, const std::vector<std::string>& Arguments, bool FullReport);
  ~TTaskReader();
  TTaskReader(const TTaskReader&) = delete;
  TTaskReader& operator=(const TTaskReader&) = delete;

  TFwReader& operator*() const { return *Reader; }
  TFwReader* operator->() const { return Reader.get(); }
  /// True when Arguments[1] was taken as the base address.
  bool BaseTaken() const { return Taken; }

private:
  TFwReader*& Published;
  std::unique_ptr<TFwReader> Reader;
  bool Taken = false;
};
