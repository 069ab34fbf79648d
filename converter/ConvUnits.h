// File names between durnel's 8-bit texts and the 16-bit units of the
// Windows wide functions; platform-neutral, so that its tests run anywhere.
#pragma once

#include <string>
#include <string_view>

namespace convos {

/// A Windows name is any sequence of 16-bit units, not always valid UTF-16.
/// Valid UTF-16 becomes UTF-8; a surrogate with no partner becomes the three
/// bytes UTF-8 would give it were it a character (ED A0 80 to ED BF BF),
/// which no valid UTF-8 holds. UnitsOfText(TextOfUnits(Units)) == Units for
/// every Units.
std::string TextOfUnits(std::u16string_view Units);

/// Text as units: UTF-8 as UTF-16, the three bytes of a surrogate as that
/// surrogate, a byte of no sequence as U+FFFD.
std::u16string UnitsOfText(std::string_view Text);

/// As UnitsOfText, valid UTF-16 for the eye: a surrogate with no partner
/// shows as U+FFFD.
std::u16string DisplayUnitsOfText(std::string_view Text);

}  // namespace convos
