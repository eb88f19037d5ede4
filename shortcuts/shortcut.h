#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/names.h"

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

// A desktop entry value with its escapes decoded, as DesktopEntryParser
// reads it: "\s", "\n", "\t", "\r" and "\\"; any other backslash is kept.
std::string DecodeDesktopValue(std::string_view raw);

// Finds the link in a desktop entry's text, fed in pieces of any size. Only
// the keys of the [Desktop Entry] group count: Type, URL and Name (the
// unlocalised one; "Name[de]" is another key). Lines end with LF (a CR
// before it is dropped); blank lines and lines starting with "#" are
// comments; blanks around the key and before the value are ignored. In
// values "\s", "\n", "\t", "\r" and "\\" stand for a space, line feed, tab,
// carriage return and backslash; any other backslash is kept as it is. A
// key met twice keeps its last value. Memory stays bounded whatever the
// input: a line longer than kMaxLineLength is dropped whole.
class DesktopEntryParser {
 public:
  static constexpr std::size_t kMaxLineLength = ShortcutParser::kMaxAddressLength + 256;

  void Feed(std::string_view chunk);
  // Ends the last line, which may lack a line end.
  void Finish();

  // Whether the entry is a link (Type=Link); other types are applications,
  // folders and the like, which are ordinary files to a page.
  bool is_link() const { return type_ == "Link"; }
  const std::string& url() const { return url_; }    // empty when none is given
  const std::string& name() const { return name_; }  // empty when none is given

 private:
  void EndLine();

  std::string line_;  // the current line, while it is within kMaxLineLength
  bool too_long_ = false;
  bool in_entry_ = false;  // inside a [Desktop Entry] group
  std::string type_;
  std::string url_;
  std::string name_;
};

// What a shortcut file of any kind holds.
struct ShortcutContents {
  // False for a desktop entry that is not a link: it is an ordinary file.
  bool is_link = true;
  std::string title;                   // its own link text, when it names one
  std::vector<std::string> addresses;  // in file order
};

// Reads a shortcut of the given kind from its text, fed in pieces of any
// size. An Internet shortcut gives an address per URL line (ShortcutParser);
// a desktop entry of type Link its URL, with its Name as the title; a
// property list (XML or binary) the string under its top-level "URL" key.
// Memory stays bounded whatever the input: at most kMaxPropertyListSize
// bytes are kept, and a larger property list gives no address.
class ShortcutReader {
 public:
  static constexpr std::size_t kMaxPropertyListSize = 1 << 20;

  explicit ShortcutReader(ShortcutKind kind);
  ShortcutReader(const ShortcutReader&) = delete;
  ShortcutReader& operator=(const ShortcutReader&) = delete;

  void Feed(std::string_view chunk);
  // What the text held. `cut_short` says the text stopped at a read limit
  // before the file's end: a line it cuts is not taken, and a property
  // list it cuts gives no address.
  ShortcutContents Finish(bool cut_short);

 private:
  ShortcutKind kind_;
  ShortcutContents contents_;
  ShortcutParser internet_shortcut_;
  DesktopEntryParser desktop_entry_;
  std::string property_list_;
  bool property_list_too_large_ = false;
};

// The display text of a shortcut: for an Internet shortcut its file name up
// to the first ".url", found without regard to ASCII case; for the other
// kinds its file name up to the last ".".
std::string ShortcutDisplayName(std::string_view file_name);

// A shortcut's link text: its own title when it has one, else its display name.
std::string ShortcutLinkText(std::string_view title, std::string_view file_name);

}  // namespace sylvadex
