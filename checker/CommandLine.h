// tervik's command line: switch letters, long options and positional
// arguments.
//
// An argument that begins with "--" is a long option, "--name" or
// "--name=value", the name exact and case-sensitive; "--" alone ends the
// options, so every later argument is positional whatever it begins with.
// Any other argument that begins with "-" adds its letters to Switches,
// lower-cased ("-check" adds "check"); the rest are positional arguments.
//
// To add a long option: give TLongOptions a TOptionArg field for it, add a
// row to LongOptionTable in CommandLine.cpp naming it and whether it takes
// a value, and read the field where the run needs it (the entry, Tervik.cpp,
// before the banner when it changes what is printed), and give HelpText
// below a line for it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// One long option as the command line gave it.
struct TOptionArg {
  bool Given = false;
  /// The text after the first "=" of "--name=value"; nullopt for "--name".
  /// When an option is given more than once, the last one counts.
  std::optional<std::string> Value;
};

/// The long options of a run, one field each.
struct TLongOptions {
  TOptionArg Help;     // --help
  TOptionArg Version;  // --version
  TOptionArg Json;     // --json or --json=- (on standard output), or --json=FILE
  TOptionArg Lint;     // --lint: the patch files alone
  TOptionArg Apply;    // --apply=FILE
  TOptionArg Undo;     // --undo=FILE
  TOptionArg MakePatch;    // --make-patch=FILE
  TOptionArg Description;  // --description=TEXT, for --make-patch
};

/// Whether a long option takes a value after "=".
enum class TOptionValue { None, Optional, Required };

/// One row of the table of long options.
struct TLongOption {
  std::string_view Name;  // without the dashes
  TOptionValue Value;
  TOptionArg TLongOptions::*Field;
};

/// What a command line holds.
struct TCommandLine {
  std::string Switches;                // letters of the switches, lower-cased
  std::vector<std::string> Arguments;  // positional, in order, unchanged
  TLongOptions Options;
  /// Why the command line is refused ("unknown option --check", ...), empty
  /// when it is not. The first such argument counts.
  std::string Error;
};

/// The text of --help: every form of the command line. Lines end in "\n",
/// written as the platform's line end.
inline constexpr std::string_view HelpText =
    "Usage: tervik [-f] <firmware> [<patch> | <folder>]...\n"
    "       tervik [-f] <firmware.raw> <base address> [<patch> | <folder>]...\n"
    "       tervik [-f] -c <firmware> [<base address>]\n"
    "       tervik [-f] --lint <patch | folder>...\n"
    "       tervik [-f] --apply=OUT | --undo=OUT <firmware> [<base address>]\n"
    "              (<patch> | <folder>)...\n"
    "       tervik [--description=TEXT] [--json[=FILE]] --make-patch=OUT.vkp\n"
    "              <original> [<base>] <modified> [<base>]\n"
    "       tervik --help | --version\n"
    "\n"
    "Checks VKP patches against a phone firmware, or converts the firmware to a\n"
    "RAW image.\n"
    "\n"
    "  <firmware>      an SSW (BABE) file, or a RAW file followed by its base\n"
    "                  address in hex (up to 8 digits)\n"
    "  <patch>         check this patch file\n"
    "  <folder>        check every *.vkp file of this folder\n"
    "                  (without either: every *.vkp file of tervik's own folder)\n"
    "Several patches and folders (patches/*.vkp) are checked as one set, in the\n"
    "order given, with the conflicts between them; each is then shown by its\n"
    "path as typed.\n"
    "\n"
    "A second argument that reads as a hex address is the base address of a RAW\n"
    "firmware: write ./cafe or ./12345678.vkp to check a folder or patch of such\n"
    "a name. Beside an SSW firmware, which takes none, one that names a file or\n"
    "folder is checked as a patch.\n"
    "\n"
    "A line \"tervik: warning: ...\" on standard error is about the data (a\n"
    "firmware cut short, a patch file with no patch data or saved as UTF-16, a\n"
    "patch outside the firmware, no patch checked): look before you flash.\n"
    "Other lines \"tervik: ...\" tell a cause, or what was done.\n"
    "\n"
    "Switches (one dash; letters may be combined, as in -cf):\n"
    "  -c              convert the firmware into a RAW file next to it\n"
    "  -f              full report\n"
    "\n"
    "Long options (two dashes):\n"
    "  --help          show this text and exit\n"
    "  --version       show the version and exit\n"
    "  --json          the report as JSON Lines on standard output, in place\n"
    "                  of the console report\n"
    "  --json=-        the same as --json (./- names a file \"-\")\n"
    "  --json=FILE     the console report as usual, and the JSON Lines into FILE\n"
    "  --lint          no firmware: parse each patch as the check does and list\n"
    "                  its errors with their reasons and its warnings, one a\n"
    "                  line, as path:line: error: ... (-f: also its records)\n"
    "  --apply=OUT     after the check, write the firmware's RAW image with every\n"
    "                  patch that is not set applied to the new file OUT, and\n"
    "                  check it again; refused, with every reason, when a patch\n"
    "                  is faulty, not found, outside, changes nothing or\n"
    "                  conflicts (tervik --apply=new.raw fw.ssw patches/)\n"
    "  --undo=OUT      the same with every set patch taken back out\n"
    "  --make-patch=OUT.vkp\n"
    "                  write the patch file OUT.vkp of the bytes in which the\n"
    "                  modified firmware differs from the original; written\n"
    "                  only once it checks as not set on the original and set\n"
    "                  on the modified (a RAW modified firmware of the size of\n"
    "                  the original's -c image needs no base address; with\n"
    "                  --json, the report of the patch made as JSON Lines)\n"
    "  --description=TEXT\n"
    "                  the description at the top of the made patch (else the\n"
    "                  name of OUT without .vkp)\n"
    "  --              end of the options: every later argument is a file or\n"
    "                  folder, also one that begins with \"-\"\n"
    "\n"
    "Exit status: 0 when the run ended (task errors included), 1 after a fatal\n"
    "error, 2 when the command line is refused. With --json: 0 when every patch\n"
    "checked is set or not set and none conflicts (or the RAW file was written),\n"
    "1 when a patch is faulty, unreadable or not found, a pair conflicts, no\n"
    "patch was checked or a warning came, 2 when the task could not run or was\n"
    "cut short.\n"
    "With --lint: 0 when no file has an error or a warning, 1 when one has, 2\n"
    "when the command line is refused or after a fatal error.\n"
    "With --apply or --undo, with or without --json: 0 when OUT was written and\n"
    "checked again, 1 when the change was refused after the check, 2 when the\n"
    "command line is refused, the task could not run, the image did not check\n"
    "again, or after a fatal error.\n"
    "With --make-patch, with or without --json: 0 when OUT was written and\n"
    "checked, 1 when it was written with bytes left out or a warning, or refused\n"
    "for no difference or one too large, 2 when the command line is refused,\n"
    "the task could not run, the check of the new patch failed, or after a fatal\n"
    "error.\n";

/// The note beside the usage text, which shows three forms only.
inline constexpr std::string_view UsageNoteText = "see tervik --help for every form";

/// The line of --version: the package's version.
inline constexpr std::string_view VersionText = "tervik (vkptools) " VKPTOOLS_VERSION "\n";

/// Splits the command-line arguments (the program's own name excluded).
/// Empty arguments are skipped, as they are before "--".
TCommandLine SplitCommandLine(const std::vector<std::string>& Words);
