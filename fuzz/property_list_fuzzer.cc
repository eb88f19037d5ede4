// Property lists (shortcuts/property_list.cc): the limits checked before
// libplist sees a list, and the address read from it. Invariants: a list
// the limit checks refuse gives no address; an address is one string of
// the list, so at most twice the input's size (UTF-16 made UTF-8) and never
// a copy multiplied by references; a .webloc read through ShortcutReader, in
// pieces, gives the same address as PropertyListUrl. Time and memory are
// bounded by libFuzzer's -timeout and -rss_limit_mb: a small list that
// expands in libplist shows up as a timeout or an out-of-memory report.

#include "fuzz/fuzz_support.h"
#include "shortcuts/property_list.h"
#include "shortcuts/shortcut.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sylvadex;
  const std::string text(fuzz::AsText(data, size));
  const std::string url = PropertyListUrl(text);
  if (text.rfind("bplist00", 0) == 0) {
    if (!BinaryPropertyListWithinLimits(text)) {
      fuzz::Require(url.empty(), "a binary list beyond the limits gives no address");
    }
  } else if (!XmlPropertyListWithinLimits(text)) {
    fuzz::Require(url.empty(), "an XML list beyond the limits gives no address");
  }
  fuzz::Require(url.size() <= 2 * size, "an address is one string of the list");

  if (size <= ShortcutReader::kMaxPropertyListSize) {
    ShortcutReader reader(ShortcutKind::kPropertyList);
    const std::size_t piece = size == 0 ? 1 : 1 + data[size - 1] % 97;
    for (std::size_t at = 0; at < size; at += piece) {
      reader.Feed(std::string_view(text).substr(at, piece));
    }
    const ShortcutContents contents = reader.Finish(false);
    const std::size_t expected = url.empty() ? 0 : 1;
    fuzz::Require(
        contents.addresses.size() == expected && (expected == 0 || contents.addresses[0] == url),
        "a shortcut read in pieces gives the list's address");
  }
  return 0;
}
