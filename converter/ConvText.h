// durnel's fixed texts, number texts and the little-endian field reader.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace conv {

inline constexpr std::string_view BannerLine1 = "(#)durnel v2.1 by the vkptools developers 25.10.2006";
inline constexpr std::string_view BannerLine2 = "(#)Converts ssw image to raw image for SonyEricsson phones";
inline constexpr std::string_view BannerLine3 = "(#)db2000, db2010, db2020 ssw format detection";
inline constexpr std::string_view UsageText = "   Usage : durnel.exe <ssw_image.bin>";
inline constexpr std::string_view UnknownTypeText = "Unknown SSW type";
inline constexpr std::string_view BlockReadFailedText =
    "Fatal error while BlockRead! Check filename and disk space";
inline constexpr std::string_view WriteFailedText =
    "Fatal error while writing RAW! Check filename and disk space";
/// Fewer than 8 bytes follow the hash section: there is no first record.
inline constexpr std::string_view NoBlockRecordText = "No block record in file";
inline constexpr std::string_view FinalPromptText = "Task finished! Press ENTER to quit...";
/// The help text of --help: every form of the command line; lines end in
/// "\n", written as the platform's line end.
inline constexpr std::string_view HelpText =
    "Usage: durnel <ssw file> [<header type>]\n"
    "       durnel --help | --version\n"
    "\n"
    "Converts an SSW (BABE) firmware file into one RAW image beside it, named\n"
    "by the path up to the first \".\" of the file name, then \"raw\" (fw.ssw gives\n"
    "fw.raw); the gaps between the blocks are filled with FF. The SSW file is\n"
    "only read.\n"
    "\n"
    "  <header type>   shown in the first progress line; 512 makes a 512 MiB\n"
    "                  image in place of 32 MiB (default: 2010)\n"
    "\n"
    "Long options (two dashes):\n"
    "  --help          show this text and exit\n"
    "  --version       show the version and exit\n"
    "  --json          the report as JSON Lines on standard output, in place\n"
    "                  of the progress lines (no wait for ENTER)\n"
    "  --json=-        the same as --json (./- names a file \"-\")\n"
    "  --json=FILE     the progress lines as usual, and the JSON Lines into FILE\n"
    "  --              end of the options: every later argument is positional,\n"
    "                  also one that begins with \"-\"\n"
    "\n"
    "A line \"durnel: warning: ...\" on standard error is about the data (a file\n"
    "that ends inside a block, a block that is not in the RAW file): look at the\n"
    "firmware before you flash an image made from it. Other lines \"durnel: ...\"\n"
    "tell a cause, or what was done (a RAW file replaced).\n"
    "\n"
    "Exit status: 0 when the run ended (a refused SSW type or write included),\n"
    "1 after any other failure, 2 when the command line is refused. With --json:\n"
    "0 when the RAW file was written, 1 when it was written with a warning, 2\n"
    "when it was not.\n";
/// The line of --version.
inline constexpr std::string_view VersionText = "durnel (vkptools) " VKPTOOLS_VERSION "\n";
/// The hint under a refused command line.
inline constexpr std::string_view HelpHintText = "try 'durnel --help' for the command line";
/// The JSON report's error when no SSW file is named.
inline constexpr std::string_view NoInputText = "No SSW file given";
/// Beside WriteFailedText where the RAW name leads to the SSW file.
inline constexpr std::string_view InputItselfText =
    "it is the SSW file itself, which is never written over; convert a copy of it under another name";
/// The JSON report's file could not be written: the text before its name.
inline constexpr std::string_view JsonWriteFailedText = "cannot write the JSON report file ";
/// The note before the name of a report's FIFO that has no reader yet: the
/// run waits for one before anything is made.
inline constexpr std::string_view JsonWaitingText = "waiting for a reader of the JSON report file ";
/// The header type used when the command line gives none.
inline constexpr std::string_view DefaultHeaderType = "2010";

/// Two upper-case hex digits, high nibble first.
std::string ByteToHex(uint8_t Value);
/// Four hex digits: the high byte, then the low byte.
std::string WordToHex(uint16_t Value);
/// Eight hex digits: the high half, then the low half.
std::string DWordToHex(uint32_t Value);
/// Plain decimal digits, no sign, no leading zeros.
std::string Decimal(uint32_t Value);

/// The unsigned little-endian 32-bit value of Data[Offset..Offset+3]; bytes
/// at or past Length read as 0.
uint32_t ReadDWord(const uint8_t* Data, uint64_t Length, uint64_t Offset);

/// Name of the RAW file for an SSW input path: the folder part as typed,
/// then the file name up to and including its first ".", then "raw"
/// (fw.new.ssw -> fw.raw, dir.v2/fw.ssw -> dir.v2/fw.raw, sub/fw -> sub/raw).
std::string RawName(std::string_view InputPath);

}  // namespace conv
