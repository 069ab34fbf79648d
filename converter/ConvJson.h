// durnel's JSON Lines objects: small, made whole, one a line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace conv {

/// One JSON object of durnel's report, built member by member. Text that is
/// not valid UTF-8 shows each invalid byte as U+FFFD and gets a member of
/// the same name with "_hex" appended holding its exact bytes.
class TJsonObject {
public:
  /// Starts the object with its "type" member.
  explicit TJsonObject(std::string_view Type);
  TJsonObject& Text(std::string_view Key, std::string_view Value);
  TJsonObject& Number(std::string_view Key, uint64_t Value);
  TJsonObject& Bool(std::string_view Key, bool Value);
  TJsonObject& Null(std::string_view Key);
  /// Value, and beside it "Key_hex" as 8 upper-case hex digits.
  TJsonObject& Hex32(std::string_view Key, uint32_t Value);
  /// An array of texts; "Key_hex" with every text's bytes when one of them
  /// is not valid UTF-8.
  TJsonObject& Texts(std::string_view Key, const std::vector<std::string>& Values);
  /// The object closed, with its LF line end.
  std::string Line() const { return Body + "}\n"; }

private:
  void Name(std::string_view Key);
  std::string Body;
};

/// Appends Value to Out as a quoted JSON string; false when some byte of it
/// was not valid UTF-8 (and so shows as U+FFFD).
bool QuoteJson(std::string& Out, std::string_view Value);

/// Upper-case hex, two digits a byte.
std::string HexOfBytes(std::string_view Bytes);

}  // namespace conv
