#!/usr/bin/env python3
"""Writes UpperCaseTable.cpp, the checker's one upper-case table for the
listing order of file names, from the Unicode character database
(Debian: apt-get install unicode-data).

    checker/gen_upper_case.py [/usr/share/unicode/UnicodeData.txt] > checker/UpperCaseTable.cpp

A UTF-16 code unit maps to the simple upper-case mapping of its character
when that mapping is a unit too and the simple lower-case mapping of the
capital is the unit itself; every other unit is its own capital. So the
table is one to one: letters such as dotless i, long s, micro sign, final
sigma and the title-case digraphs keep their own place, as a Windows folder
listing keeps them.
"""
import sys


def read_database(path):
    upper, lower = {}, {}
    with open(path, encoding="ascii") as data:
        for line in data:
            fields = line.split(";")
            point = int(fields[0], 16)
            if fields[12]:
                upper[point] = int(fields[12], 16)
            if fields[13]:
                lower[point] = int(fields[13], 16)
    return upper, lower


def pairs(upper, lower):
    for unit in range(0x10000):
        if 0xD800 <= unit <= 0xDFFF or unit not in upper:
            continue
        capital = upper[unit]
        if capital <= 0xFFFF and lower.get(capital) == unit:
            yield unit, capital


def version(path):
    # Debian's package keeps the version in ReadMe.txt beside the data.
    try:
        with open(path.rsplit("/", 1)[0] + "/ReadMe.txt", encoding="utf-8") as readme:
            for line in readme:
                if "for Version" in line:
                    words = [w for w in line.replace(",", " ").split() if w[0].isdigit()]
                    if words:
                        return words[0].rstrip(".")
    except OSError:
        pass
    return "unknown"


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/unicode/UnicodeData.txt"
    upper, lower = read_database(path)
    table = list(pairs(upper, lower))
    out = sys.stdout
    out.write("// The checker's upper-case table for the listing order of file names.\n")
    out.write("// Made by gen_upper_case.py from UnicodeData.txt of Unicode %s; do not\n" % version(path))
    out.write("// edit, run the script again.\n")
    out.write('#include "OsCommon.h"\n\n')
    out.write("#include <algorithm>\n#include <iterator>\n\n")
    out.write("namespace os::common {\n\nnamespace {\n\n")
    out.write("// Pairs of a unit and its capital, in the order of the units.\n")
    out.write("constexpr char16_t UpperCasePairs[][2] = {\n")
    for start in range(0, len(table), 6):
        row = ", ".join("{0x%04X, 0x%04X}" % p for p in table[start:start + 6])
        out.write("    %s,\n" % row)
    out.write("};\n\n}  // namespace\n\n")
    out.write("char16_t UpperCaseUnit(char16_t Unit) {\n")
    out.write("  const auto* Found = std::lower_bound(std::begin(UpperCasePairs), std::end(UpperCasePairs), Unit,\n")
    out.write("                                       [](const char16_t (&Pair)[2], char16_t U) { return Pair[0] < U; });\n")
    out.write("  return Found != std::end(UpperCasePairs) && (*Found)[0] == Unit ? (*Found)[1] : Unit;\n")
    out.write("}\n\n}  // namespace os::common\n")


if __name__ == "__main__":
    main()
