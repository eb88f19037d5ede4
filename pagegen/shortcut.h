#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace sylvadex {

// Finds the addresses in an Internet shortcut's text, fed in pieces of any
// size. A line whose first three characters are "URL" in any case holds an
// address from its fifth character on (the fourth, normally "=", is not
// examined). Lines end with CR LF, LF or CR; a UTF-8 byte-order mark at the
// very start is skipped. Memory stays bounded whatever the input: an address
// longer than kMaxAddressLength is dropped whole rather than cut short.
class ShortcutParser {
 public:
  static constexpr std::size_t kMaxAddressLength = 64 * 1024;

  using AddressSink = std::function<void(std::string_view address)>;
  explicit ShortcutParser(AddressSink on_address) : on_address_(std::move(on_address)) {}

  void Feed(std::string_view chunk);
  // Ends the last line, which may lack a line end.
  void Finish();

 private:
  void EndLine();

  AddressSink on_address_;
  std::size_t line_length_ = 0;  // bytes of the current line seen so far
  char head_[3] = {};
  bool after_cr_ = false;        // a LF right after a CR ends no further line
  std::size_t bom_matched_ = 0;  // bytes of a byte-order mark matched at the start
  bool at_start_ = true;
  bool too_long_ = false;
  std::string address_;
};

// The display text of a shortcut: its file name up to the first ".url",
// found without regard to ASCII case.
std::string ShortcutDisplayName(std::string_view file_name);

}  // namespace sylvadex
