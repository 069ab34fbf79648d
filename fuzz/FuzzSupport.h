// Shared pieces of the fuzz targets: files in one temporary folder per run,
// and a check that stops the fuzzer on a broken property.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace fuzzsupport {

/// Aborts (a finding for the fuzzer) when Condition is false.
inline void Check(bool Condition) {
  if (!Condition)
    std::abort();
}

namespace detail {
inline std::string& Folder() {
  static std::string F;
  return F;
}
inline std::vector<std::string>& Files() {
  static std::vector<std::string> N;
  return N;
}
inline void Remove() {
  for (const std::string& Name : Files())
    ::unlink(Name.c_str());
  ::rmdir(Folder().c_str());
}
}  // namespace detail

/// Path of the file Name in this run's temporary folder, which is made on
/// first use and removed, with the files named here, when the process ends.
inline std::string TempPath(const std::string& Name) {
  // Both lists exist before the exit handler is registered, so they are
  // destroyed after it runs.
  std::vector<std::string>& Files = detail::Files();
  std::string& Folder = detail::Folder();
  if (Folder.empty()) {
    const char* Base = std::getenv("TMPDIR");
    std::string Pattern = std::string(Base && *Base ? Base : "/tmp") + "/vkpfuzz-XXXXXX";
    Check(::mkdtemp(Pattern.data()) != nullptr);
    Folder = Pattern;
    std::atexit(detail::Remove);
  }
  Files.push_back(Folder + "/" + Name);
  return Files.back();
}

/// Replaces the file Path with Size bytes of Data.
inline void WriteBytes(const std::string& Path, const void* Data, size_t Size) {
  std::FILE* Out = std::fopen(Path.c_str(), "wb");
  Check(Out != nullptr);
  Check(Size == 0 || std::fwrite(Data, 1, Size, Out) == Size);
  Check(std::fclose(Out) == 0);
}

/// The bytes of the file Path ("" when it cannot be read).
inline std::string ReadBytes(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

}  // namespace fuzzsupport
