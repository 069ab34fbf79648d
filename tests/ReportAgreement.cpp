// The console report of a check held against its JSON Lines objects.
#include "ReportAgreement.h"

#include <sstream>
#include <vector>

namespace testsupport {

namespace {

// Text that ends with End gives no empty last piece, and empty text gives no pieces: "a\r\nb\r\n"
// becomes {"a", "b"}. End must not be empty, or At would never move on.
std::vector<std::string> SplitAt(const std::string& Text, const std::string& End) {
  std::vector<std::string> Out;
  for (size_t At = 0; At < Text.size();) {
    size_t Stop = Text.find(End, At);
    if (Stop == std::string::npos)
      Stop = Text.size();
    Out.push_back(Text.substr(At, Stop - At));
    At = Stop + End.size();
  }
  return Out;
}

// The search resumes one character after each hit, so overlapping matches would count too.
size_t Occurrences(const std::string& Text, const std::string& What) {
  size_t Count = 0;
  for (size_t At = Text.find(What); At != std::string::npos; At = Text.find(What, At + 1))
    ++Count;
  return Count;
}

// Mark is the four characters of the console's mark, such as "[<X]". A zero in Messages or Records
// means the console showed none, and then the objects' number is not compared.
struct TPatchSeen {
  std::string Mark, Name;
  size_t Messages = 0, Records = 0;
};

struct TPairSeen {
  std::string First, Second;
  size_t Details = 0;
};

// What a report tells: its patches, its pairs, its count, or the task's
// error when it did not run.
struct TSeen {
  std::vector<TPatchSeen> Patches;
  std::vector<TPairSeen> Pairs;
  // The text after "Patches: ", kept as a string and compared as one.
  std::string Count;
  std::string Error;
  bool Done = false;
};

// Accepts "[ +] name" or "[<X] name": the second character tells whether the patch is outside, the
// third its state. The size test comes first so that the indexing stays within the line.
bool IsPatchLine(const std::string& L) {
  return L.size() >= 5 && L[0] == '[' && (L[1] == ' ' || L[1] == '<') &&
         std::string("-+?X").find(L[2]) != std::string::npos && L[3] == ']' && L[4] == ' ';
}

std::string Unprefixed(const std::string& Line) {
  return Line.starts_with("[1] ") || Line.starts_with("[2] ") ? Line.substr(4) : Line;
}

// Reads the report line by line. InConflicts decides how a line is taken: patch lines count only
// outside the conflicts part, pairs and their details only inside it. Message and record lines
// belong to the patch line last seen.
TSeen FromConsole(const std::string& Console) {
  TSeen Seen;
  std::vector<std::string> L = SplitAt(Console, "\r\n");
  bool InConflicts = false;
  for (size_t I = 0; I < L.size(); ++I) {
    const std::string& Line = L[I];
    if (Line == "TASK DONE.")
      Seen.Done = true;
    if (Line == "Patch conflicts:") {
      InConflicts = true;
    } else if (Line.starts_with("Patches: ")) {
      InConflicts = false;
      Seen.Count = Line.substr(9);
    } else if (InConflicts && Line == "-----" && I + 2 < L.size()) {
      Seen.Pairs.push_back({Unprefixed(L[I + 1]), Unprefixed(L[I + 2]), 0});
      // Together with the loop's own step this passes both name lines, so that a name is never
      // read as a report line itself.
      I += 2;
    } else if (InConflicts && Line.starts_with("    ") && Line.find(": [1] ") != std::string::npos) {
      ++Seen.Pairs.back().Details;
    } else if (!InConflicts && IsPatchLine(Line)) {
      Seen.Patches.push_back({Line.substr(0, 4), Line.substr(5), 0, 0});
    } else if (!Seen.Patches.empty() && Line.starts_with("     - ")) {
      ++Seen.Patches.back().Messages;
    } else if (!Seen.Patches.empty() && Line.starts_with("     [")) {
      ++Seen.Patches.back().Records;
    }
  }
  // A task that did not run ends with its error, just before the prompt.
  if (!Seen.Done && L.size() >= 2)
    Seen.Error = L[L.size() - 2];
  return Seen;
}

// Every status without a mark of its own becomes X, so faulty and unreadable patches look alike
// here. "set" and outside gives "[<+]".
std::string MarkOf(const std::string& Status, bool Outside) {
  char C = Status == "set" ? '+' : Status == "not-set" ? '-' : Status == "not-found" ? '?' : 'X';
  return std::string("[") + (Outside ? '<' : ' ') + C + "]";
}

}  // namespace

// A text search, not a parser: each part of a dotted key is looked for after the previous one, so
// "first.name" is the first "name" that follows "first". There must be no space between key and
// colon. A missing key gives an empty string.
std::string JsonValue(const std::string& Line, const std::string& Key) {
  size_t At = 0;
  for (const std::string& Part : SplitAt(Key, ".")) {
    At = Line.find("\"" + Part + "\":", At);
    if (At == std::string::npos)
      return "";
    // The 3 is for the two quotes and the colon.
    At += Part.size() + 3;
  }
  if (At >= Line.size() || Line[At] != '"') {
    size_t End = Line.find_first_of(",}]", At);
    return Line.substr(At, End - At);
  }
  std::string Value;
  // A backslash is dropped and the character after it kept, so an escaped quote does not end the
  // value.
  for (++At; At < Line.size() && Line[At] != '"'; ++At) {
    if (Line[At] == '\\')
      ++At;
    Value += Line[At];
  }
  return Value;
}

int JsonExitStatus(const std::string& Console, const std::string& Err) {
  TSeen Seen = FromConsole(Console);
  if (!Seen.Done)
    return 2;
  bool Bad = Seen.Patches.empty() || !Seen.Pairs.empty() ||
             Err.find("tervik: warning: ") != std::string::npos;
  for (const TPatchSeen& P : Seen.Patches)
    Bad = Bad || P.Mark[2] == 'X' || P.Mark[2] == '?';
  return Bad ? 1 : 0;
}

// Returns an empty string on agreement, else a description of the mismatch. Patch and conflict
// objects are matched with the console's by position, so their order matters too.
std::string ReportDisagreement(const std::string& Console, const std::string& Json) {
  TSeen Want = FromConsole(Console);
  std::vector<std::string> Objects = SplitAt(Json, "\n");
  if (Objects.empty() || JsonValue(Objects.front(), "type") != "run")
    return "the objects do not begin with run";
  const std::string Last = Objects.back();
  if (!Want.Done) {
    if (JsonValue(Last, "type") != "error" || JsonValue(Last, "message") != Want.Error)
      return "the last object is not the error \"" + Want.Error + "\": " + Last;
    return "";
  }
  std::ostringstream Why;
  size_t P = 0, C = 0;
  size_t Counts[5] = {};  // set, not set, not found, faulty or unreadable, outside
  for (const std::string& O : Objects) {
    std::string Type = JsonValue(O, "type");
    if (Type == "patch") {
      std::string Mark = MarkOf(JsonValue(O, "status"), JsonValue(O, "outside") == "true");
      std::string Name = JsonValue(O, "name");
      if (P >= Want.Patches.size())
        return "an extra patch object: " + O;
      const TPatchSeen& W = Want.Patches[P++];
      if (Mark != W.Mark || Name != W.Name)
        return "patch " + std::to_string(P - 1) + ": " + Mark + " " + Name + " in place of " + W.Mark + " " + W.Name;
      if (W.Messages && Occurrences(O, "\"message\":") != W.Messages)
        return "patch " + W.Name + ": not as many messages as the console shows";
      if (W.Records && Occurrences(O, "\"firmware\":") != W.Records)
        return "patch " + W.Name + ": not as many records as the console shows";
      ++Counts[Mark[2] == '+' ? 0 : Mark[2] == '-' ? 1 : Mark[2] == '?' ? 2 : 3];
      // Counted on top of the state: "[<+]" adds to both set and outside.
      Counts[4] += Mark[1] == '<';
    } else if (Type == "conflict") {
      if (C >= Want.Pairs.size())
        return "an extra conflict object: " + O;
      const TPairSeen& W = Want.Pairs[C++];
      if (JsonValue(O, "first.name") != W.First || JsonValue(O, "second.name") != W.Second)
        return "conflict " + std::to_string(C - 1) + " is not " + W.First + " / " + W.Second;
      if (W.Details && Occurrences(O, "\"same\":") != W.Details)
        return "conflict " + W.First + " / " + W.Second + ": not as many details";
    }
  }
  // Surplus objects have already returned above, so a difference here means too few.
  if (P != Want.Patches.size() || C != Want.Pairs.size())
    return "patch or conflict objects missing";
  if (JsonValue(Last, "type") != "summary")
    return "the last object is not summary: " + Last;
  // "0" first, so that an absent value reads as 0. Appended rather than
  // prefixed: GCC 12 sees a false overlap in the prefixing at -O3.
  auto Number = [&](const char* Key) {
    std::string Digits = "0";
    Digits += JsonValue(Last, Key);
    return std::stoul(Digits);
  };
  if (JsonValue(Last, "patches") != Want.Count)
    Why << "summary patches " << JsonValue(Last, "patches") << ", console " << Want.Count << "; ";
  if (Number("set") != Counts[0] || Number("not_set") != Counts[1] || Number("not_found") != Counts[2] ||
      Number("faulty") + Number("unreadable") != Counts[3] || Number("outside") != Counts[4] ||
      Number("conflicts") != Want.Pairs.size())
    Why << "the summary's counts are not those of the objects: " << Last;
  return Why.str();
}

}  // namespace testsupport
