// The url(...) scanner of style sheets (publish/css_urls.cc). Invariants: the
// addresses found do not depend on where the pieces the HTML parser hands
// over end; after Finish the scanner reads a new style sheet as a fresh one
// does; every url( takes at least five bytes of the input ("url(" and a
// quote or a character), so there are at most size/5 addresses; an address
// is at most 64 KiB as written, so at most 96 KiB once escapes are undone;
// and in a sheet without backslashes each address is a piece of the input,
// found there in order.

#include <vector>

#include "fuzz/fuzz_support.h"
#include "publish/css_urls.h"

namespace {

std::vector<std::string> Scan(sylvadex::CssUrlScanner& scanner, std::vector<std::string>& found,
                              std::string_view css, std::size_t piece) {
  found.clear();
  for (std::size_t at = 0; at < css.size(); at += piece) scanner.Feed(css.substr(at, piece));
  scanner.Finish();
  return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sylvadex;
  const std::string_view css = fuzz::AsText(data, size);
  std::vector<std::string> found;
  CssUrlScanner scanner([&](std::string_view address) { found.emplace_back(address); });

  const std::vector<std::string> whole = Scan(scanner, found, css, css.size() + 1);
  const std::size_t piece = size == 0 ? 1 : 1 + data[0] % 13;
  fuzz::Require(Scan(scanner, found, css, piece) == whole,
                "the addresses do not depend on where the pieces end");
  fuzz::Require(Scan(scanner, found, css, 1) == whole,
                "the addresses read a byte at a time are the same");

  fuzz::Require(whole.size() * 5 <= size, "each address takes five bytes of the input or more");
  std::size_t from = 0;
  const bool plain = css.find('\\') == std::string_view::npos;
  for (const std::string& address : whole) {
    fuzz::Require(address.size() <= 96 * 1024, "an address is bounded");
    if (!plain) continue;
    const std::size_t at = css.find(address, from);
    fuzz::Require(at != std::string_view::npos, "an address is a piece of the input, in order");
    from = at + address.size();
  }
  return 0;
}
