// durnel: converts an SSW firmware file into a RAW image next to it.
#include "ConvConsole.h"
#include "ConvOs.h"
#include "Converter.h"

int main(int argc, char** argv) {
  convos::InitConsole();
  return RunConverter(convos::CommandLineArguments(argc, argv), true);
}
