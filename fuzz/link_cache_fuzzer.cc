// The link cache reader (links/link_cache.cc), which reads a file from the
// previous run, whatever its dates (they come from the file, the clock
// does not). Invariants: the cache holds no more entries than its text has
// lines; what is stored reads back to a cache that stores the same lines,
// every stored line as one entry; no date arithmetic overflows (UBSan).

#include <algorithm>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "links/link_cache.h"

namespace {

std::vector<std::string_view> SortedLines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n')) {
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  lines.push_back(text);
  std::sort(lines.begin(), lines.end());
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sylvadex;
  constexpr std::int64_t kNow = 1'800'000'000;
  constexpr std::int64_t kKeep = 30 * 86'400;
  const std::string_view text = fuzz::AsText(data, size);

  const LinkCache cache = LinkCache::Parse(text);
  std::size_t lines = 0;
  for (const char c : text) lines += c == '\n' ? 1 : 0;
  fuzz::Require(cache.size() <= lines, "no more entries than lines after the first");

  // The lines come in no promised order, so they are compared sorted.
  const std::string stored = cache.Serialize(kNow, kKeep);
  const LinkCache again = LinkCache::Parse(stored);
  fuzz::Require(SortedLines(again.Serialize(kNow, kKeep)) == SortedLines(stored),
                "a stored cache reads back the same");

  std::size_t line_start = stored.find('\n') + 1;
  std::size_t entries = 0;
  while (line_start < stored.size()) {
    const std::size_t line_end = stored.find('\n', line_start);
    fuzz::Require(line_end != std::string::npos, "every stored line ends");
    ++entries;
    line_start = line_end + 1;
  }
  fuzz::Require(entries == again.size(), "every stored line is read back as one entry");
  return 0;
}
