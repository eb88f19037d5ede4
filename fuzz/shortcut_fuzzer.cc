// The text shortcuts of shortcuts/shortcut.cc: desktop entries (.desktop) and
// Internet shortcuts (.url), through ShortcutReader as the walk reads them.
// The first byte picks the kind (even: desktop entry, odd: Internet
// shortcut); the rest is the file. Invariants: what is read does not depend
// on how the text is split into pieces; a read cut short at a limit gives
// what the text's complete lines give, the line it cut being left out;
// addresses and names stay within the parsers' line limits; a desktop
// entry gives at most one address, and one that is not a link gives none;
// an Internet shortcut's address never holds a line end and there is at
// most one per line.

#include <algorithm>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "shortcuts/shortcut.h"

namespace {

using sylvadex::ShortcutContents;
using sylvadex::ShortcutKind;
using sylvadex::ShortcutReader;

// Reads `text` in pieces ending at `cuts` (ascending offsets within it).
ShortcutContents Read(ShortcutKind kind, std::string_view text,
                      const std::vector<std::size_t>& cuts, bool cut_short) {
  ShortcutReader reader(kind);
  std::size_t at = 0;
  for (const std::size_t cut : cuts) {
    reader.Feed(text.substr(at, cut - at));
    at = cut;
  }
  reader.Feed(text.substr(at));
  return reader.Finish(cut_short);
}

bool Same(const ShortcutContents& a, const ShortcutContents& b) {
  return a.is_link == b.is_link && a.title == b.title && a.addresses == b.addresses;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sylvadex;
  if (size == 0) return 0;
  const ShortcutKind kind =
      data[0] % 2 == 0 ? ShortcutKind::kDesktopEntry : ShortcutKind::kInternetShortcut;
  const std::string_view text = fuzz::AsText(data + 1, size - 1);

  const ShortcutContents whole = Read(kind, text, {}, false);
  // Two cuts taken from the text itself, and a read a byte at a time.
  std::vector<std::size_t> cuts;
  if (!text.empty()) {
    cuts = {static_cast<unsigned char>(text.front()) % (text.size() + 1),
            static_cast<unsigned char>(text.back()) * 7 % (text.size() + 1)};
    std::sort(cuts.begin(), cuts.end());
  }
  fuzz::Require(Same(whole, Read(kind, text, cuts, false)),
                "the contents do not depend on where the pieces end");
  std::vector<std::size_t> every_byte;
  for (std::size_t at = 1; at < text.size(); ++at) every_byte.push_back(at);
  fuzz::Require(Same(whole, Read(kind, text, every_byte, false)),
                "the contents read a byte at a time are the same");

  // A read cut short at a limit takes the complete lines only.
  const std::size_t last_end = text.find_last_of(
      kind == ShortcutKind::kDesktopEntry ? std::string_view("\n") : std::string_view("\r\n"));
  const std::string_view complete_lines =
      text.substr(0, last_end == std::string_view::npos ? 0 : last_end + 1);
  fuzz::Require(Same(Read(kind, text, cuts, true), Read(kind, complete_lines, {}, false)),
                "a read cut short takes the complete lines only");

  if (kind == ShortcutKind::kDesktopEntry) {
    fuzz::Require(whole.addresses.size() <= 1, "a desktop entry holds one address at most");
    if (!whole.is_link) {
      fuzz::Require(whole.addresses.empty() && whole.title.empty(),
                    "an entry that is no link gives no address and no title");
    }
    for (const std::string& address : whole.addresses) {
      fuzz::Require(!address.empty() && address.size() <= DesktopEntryParser::kMaxLineLength,
                    "a desktop entry's address is within the line limit");
    }
    fuzz::Require(whole.title.size() <= DesktopEntryParser::kMaxLineLength,
                  "a desktop entry's name is within the line limit");
  } else {
    fuzz::Require(whole.is_link && whole.title.empty(), "an Internet shortcut is a link");
    const std::size_t lines =
        1 + static_cast<std::size_t>(std::count_if(text.begin(), text.end(),
                                                   [](char c) { return c == '\n' || c == '\r'; }));
    fuzz::Require(whole.addresses.size() <= lines, "one address per line at most");
    for (const std::string& address : whole.addresses) {
      fuzz::Require(address.size() <= ShortcutParser::kMaxAddressLength,
                    "an address is within kMaxAddressLength");
      fuzz::Require(address.find_first_of("\r\n") == std::string::npos,
                    "an address holds no line end");
    }
  }
  return 0;
}
