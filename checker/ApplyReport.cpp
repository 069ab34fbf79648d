// The lines of --apply and --undo.
#include "ApplyReport.h"

#include "UShared.h"

namespace {

constexpr int Column = 17;  // as the firmware's report lines

std::string Field(const std::string& Label, const std::string& Value) {
  std::string Line = Label;
  if (Line.size() < Column)
    Line.append(Column - Line.size(), ' ');
  return Line + Value;
}

const std::string& NameOf(const TChangeOutcome& Outcome, int Patch) {
  return Outcome.Names[size_t(Patch)];
}

std::string PatchReason(const TChangeOutcome& Outcome, const TRefusal& Reason) {
  const bool Apply = Outcome.Mode == TApplyMode::Apply;
  const std::string Off = "leave it off the command line";
  switch (Reason.Code) {
  case TRefusalCode::Faulty:
    return Outcome.Unreadable[size_t(Reason.Patch)] ? "the patch file cannot be read; " + Off
                                                     : "faulty patch file; mend it, or " + Off;
  case TRefusalCode::NotFound:
    return "patch data not found in the firmware; " + Off;
  case TRefusalCode::Outside:
    return "reaches outside the firmware's address space; " + Off;
  case TRefusalCode::NoChange:
    return "changes no byte, so it can never be set; " + Off;
  case TRefusalCode::Warning:
    return "the patch has a warning (see it above); mend it, or " + Off;
  case TRefusalCode::SelfConflict:
    return "two of its records write different bytes to " + HexDWord(Reason.Address) +
           "; mend the patch, or " + Off;
  case TRefusalCode::ImageMismatch:
    return std::string("the image does not hold its ") + (Apply ? "old" : "new") +
           " bytes at " + HexDWord(Reason.Address) + " (overlapping firmware blocks); " + Off;
  default:
    return "";
  }
}

}  // namespace

std::string RefusalText(const TChangeOutcome& Outcome, const TRefusal& Reason) {
  switch (Reason.Code) {
  case TRefusalCode::Conflict:
    return NameOf(Outcome, Reason.Patch) + " and " + NameOf(Outcome, Reason.Other) +
           ": both write " + HexDWord(Reason.Address) +
           ", with different bytes; leave one of them off the command line";
  case TRefusalCode::Overlap:
    return NameOf(Outcome, Reason.Patch) + " and " + NameOf(Outcome, Reason.Other) +
           ": both change " + HexDWord(Reason.Address) +
           "; undo them one at a time, leaving the other off the command line";
  case TRefusalCode::EmptySet:
    return Reason.Path.empty()
               ? std::string("no patch to ") + std::string(ModeName(Outcome.Mode)) +
                     "; name at least one patch file or folder"
               : PrintableName(Reason.Path) +
                     ": no patch from this folder; mend it, or leave it off the command line";
  case TRefusalCode::MorePairs: {
    const bool Apply = Outcome.Mode == TApplyMode::Apply;
    return "and " + std::to_string(Reason.Count) + " more pair" + (Reason.Count == 1 ? "" : "s") +
           " of patches that " + (Apply ? "write different bytes to one byte" : "share a byte") +
           ", not listed (only the first " + std::to_string(PairsKept) + " are); " +
           (Apply ? "of each such pair, leave one off the command line"
                  : "undo them one at a time, leaving the others off the command line");
  }
  case TRefusalCode::Warning:
    if (Reason.Patch < 0)
      return "the firmware has a warning (see it above); use a sound firmware file";
    break;
  default:
    break;
  }
  return NameOf(Outcome, Reason.Patch) + ": " + PatchReason(Outcome, Reason);
}

std::vector<std::string> RefusalLines(const TChangeOutcome& Outcome) {
  std::vector<std::string> Lines;
  Lines.push_back("\r\nCannot " + std::string(ModeName(Outcome.Mode)) + ", nothing written:");
  for (const TRefusal& Reason : Outcome.Refusals)
    Lines.push_back("  " + RefusalText(Outcome, Reason));
  return Lines;
}

std::string RefusalNotice(const TChangeOutcome& Outcome) {
  std::string Text = "cannot " + std::string(ModeName(Outcome.Mode)) + ": " +
                     RefusalText(Outcome, Outcome.Refusals.front());
  // A MorePairs reason stands for Count of them.
  uint64_t More = Outcome.Refusals.size() - 1;
  for (const TRefusal& Reason : Outcome.Refusals)
    if (Reason.Code == TRefusalCode::MorePairs)
      More += Reason.Count - 1;
  if (More > 0)
    Text += " (and " + std::to_string(More) + " more reason" + (More > 1 ? "s" : "") +
            " in the report)";
  return Text;
}

std::vector<std::string> WrittenLines(const TChangeOutcome& Outcome) {
  const bool Apply = Outcome.Mode == TApplyMode::Apply;
  return {
      "\r\n" + Field("Image written:", PrintableName(Outcome.Path)),
      Field("Base address:", HexDWord(Outcome.Base)),
      Field("Image size:", std::to_string(Outcome.Size)),
      Field(Apply ? "Patches written:" : "Patches undone:", std::to_string(Outcome.Written.size())),
      Field(Apply ? "Already set:" : "Already not set:", std::to_string(Outcome.InPlace.size())),
      Field("SHA-256:", Outcome.Sha256),
      Field("Checked again:", std::string(Apply ? "every patch set" : "no patch set") +
                                  ", every other byte as in the firmware"),
  };
}
