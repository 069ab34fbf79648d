// The checker's OS layer on this platform: each call that fails hands back
// its own cause, the text a message on standard error gives, and a call
// that succeeds leaves the cause it was given as it is.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "OsLayer.h"
#include "OutputFile.h"
#include "TestSupport.h"

using testsupport::TempDir;

namespace {

// A folder with a regular file, a folder and a FIFO in it.
struct TNames {
  TempDir Dir;
  std::string File = Dir / "fw.bin", Folder = Dir / "sub", Fifo = Dir / "pipe",
              Missing = Dir / "none" + "/out.raw";
  TNames() {
    testsupport::WriteFile(File, "firmware");
    ::mkdir(Folder.c_str(), 0755);
    ::mkfifo(Fifo.c_str(), 0644);
  }
};

}  // namespace

TEST(OsLayerCause, TheReadingCallsTellWhyTheyFailed) {
  const TNames N;
  struct Case {
    std::string Path, Cause;
  } Cases[] = {
      {N.Dir / "gone.bin", "No such file or directory"},
      {N.Folder, "Is a directory"},
      {N.Fifo, "Not a regular file"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Path);
    std::string Cause = "before";
    EXPECT_EQ(os::NoFile, os::OpenShared(C.Path, &Cause));
    EXPECT_EQ(C.Cause, Cause);
    std::string Bytes;
    Cause = "before";
    EXPECT_FALSE(os::ReadWholeFile(C.Path, Bytes, &Cause));
    EXPECT_EQ(C.Cause, Cause);
  }
  std::string Cause = "before", Bytes;
  ASSERT_TRUE(os::ReadWholeFile(N.File, Bytes, &Cause));
  EXPECT_EQ("firmware", Bytes);
  EXPECT_EQ("before", Cause);
  // A read that meets the end of the file falls short with no cause.
  const os::FileHandle File = os::OpenShared(N.File, &Cause);
  ASSERT_NE(os::NoFile, File);
  char Buffer[16];
  EXPECT_EQ(8u, os::ReadAt(File, 0, Buffer, sizeof Buffer, &Cause));
  EXPECT_EQ("", Cause);
  EXPECT_EQ(8, os::FileSize(File, &Cause));
  os::CloseFile(File);
}

TEST(OsLayerCause, AnOutputRefusedTellsWhyAndTheFileKeptHasNone) {
  const TNames N;
  const os::FileHandle Keep = os::OpenShared(N.File);
  ASSERT_NE(os::NoFile, Keep);
  struct Case {
    std::string Path;
    bool NewFileOnly;
    std::string Cause;
  } Cases[] = {
      {N.Folder, false, "Is a directory"},    {N.Folder, true, "Is a directory"},
      {N.Fifo, false, "Not a regular file"},  {N.Fifo, true, "Not a regular file"},
      {N.Missing, false, "No such file or directory"},
      {N.Missing, true, "No such file or directory"},
      {"/dev/null", true, "Not a regular file"},  // a device, never a new file
      {N.File, false, ""},                        // the file kept
      {N.File, true, ""},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Path + (C.NewFileOnly ? " (new file only)" : ""));
    os::TOutputFile Out;
    std::string Cause = "before";
    EXPECT_FALSE(C.NewFileOnly ? os::CreateNewOutput(C.Path, Keep, Out, &Cause)
                               : os::CreateOutput(C.Path, Keep, Out, &Cause));
    EXPECT_EQ(C.Cause, Cause);
    EXPECT_EQ(os::NoFile, Out.File);
  }
  os::CloseFile(Keep);
  EXPECT_EQ("firmware", testsupport::ReadFile(N.File));
}

TEST(OsLayerCause, AnOutputWrittenAndCommittedLeavesTheCauseAsItWas) {
  const TNames N;
  const std::string Path = N.Dir / "out.raw";
  os::TOutputFile Out;
  std::string Cause = "before";
  ASSERT_TRUE(os::CreateNewOutput(Path, os::NoFile, Out, &Cause));
  EXPECT_TRUE(os::WriteAll(Out.File, "image", 5, &Cause));
  EXPECT_TRUE(os::CommitOutput(Out, os::NoFile, &Cause));
  EXPECT_EQ("before", Cause);
  EXPECT_EQ("image", testsupport::ReadFile(Path));
}
