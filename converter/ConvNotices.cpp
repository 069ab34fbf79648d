// durnel's warnings and notes.
#include "ConvNotices.h"

#include "ConvText.h"

namespace conv {

namespace {

constexpr uint32_t SmallImage = 0x2000000;
constexpr uint32_t LargeImage = 0x20000000;
constexpr std::string_view Incomplete =
    ": the firmware is incomplete; do not flash an image made from it";

std::string Mib(uint32_t Size) { return Decimal(Size / 0x100000) + " MiB"; }

// "block 3 at 46150000 (size 00010000)"
std::string BlockAt(const TMisfit& M) {
  return "block " + Decimal(M.Block) + " at " + DWordToHex(M.Address) + " (size " +
         DWordToHex(M.Size) + ")";
}

}  // namespace

TConvWarning CutWarning(std::string_view Path, const TCut& Cut, uint32_t Counted) {
  std::string Text(Path);
  Text += Cut.Before ? ": the file ends before block " : ": the file ends inside block ";
  Text += Decimal(Cut.Block);
  if (Counted >= Cut.Block)
    Text += " of " + Decimal(Counted);
  Text += " (at least " + std::to_string(Cut.Missing) + " bytes missing)";
  Text += Incomplete;
  return {"firmware-cut", Cut.Block, Text};
}

TConvWarning MisfitWarning(std::string_view Path, const TMisfit& M, uint32_t Base,
                           uint32_t ImageSize) {
  std::string Text = std::string(Path) + ": " + BlockAt(M);
  if (M.Kind == TMisfit::TKind::AtZero)
    return {"block-at-zero", M.Block,
            Text + " is skipped, as durnel skips every block at address 00000000: it is not in "
                   "the RAW file"};
  if (M.Kind == TMisfit::TKind::BelowBase)
    return {"block-outside-image", M.Block,
            Text + " lies below " + DWordToHex(Base) +
                ", the first block's address, where the image starts: it is not in the RAW file"};
  const std::string Image = "the " + Mib(ImageSize) + " image (" + DWordToHex(Base) + " to " +
                            DWordToHex(Base + (ImageSize - 1)) + ")";
  if (M.Kind == TMisfit::TKind::PastImage)
    Text += " lies past the end of " + Image + ": it is not in the RAW file";
  else
    Text += " runs past the end of " + Image + ": its last " + Decimal(M.Lost) +
            (M.Lost == 1 ? " byte is" : " bytes are") + " not in the RAW file";
  if (ImageSize == SmallImage && uint64_t{M.Address} - Base + M.Size <= LargeImage)
    Text += "; header type 512 makes a 512 MiB image, which holds it";
  return {"block-outside-image", M.Block, Text};
}

TConvWarning MoreMisfitsWarning(std::string_view Path, uint32_t Count) {
  return {"block-outside-image", 0,
          std::string(Path) + ": " + Decimal(Count) +
              " more blocks are not in the RAW file, or not whole"};
}

std::string HeaderTypeNote(std::string_view HeaderType) {
  for (std::string_view Known : {"512", "2000", "2010", "2020"})
    if (HeaderType == Known)
      return {};
  return "header type \"" + std::string(HeaderType) +
         "\" is none of 512, 2000, 2010 and 2020: it gives the 32 MiB image (512 gives 512 MiB)";
}

std::string NoSswCause(std::string_view Path, const uint8_t* Header, uint64_t FileSize) {
  const std::string File(Path);
  if (FileSize < 4)
    return File + ": the file is " + std::to_string(FileSize) +
           " bytes long: it is no SSW (BABE) file";
  if (Header[0] != 0xBA || Header[1] != 0xBE)
    return File + ": it is no SSW (BABE) file: it begins with " + ByteToHex(Header[0]) + " " +
           ByteToHex(Header[1]) + ", not BA BE";
  return File + ": the SSW version (byte 3) is " + Decimal(Header[3]) +
         ": durnel converts versions 2, 3 and 4";
}

std::string ReplacedNote(std::string_view RawPath) {
  return std::string(RawPath) + ": replaced the file that was there before";
}

}  // namespace conv
