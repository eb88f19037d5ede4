// libxml2's HTML push parser as htmlparse/html_push_parser.cc drives it, with
// the options the page and bookmark readers use. Invariants: the events (an
// element's start with its attributes, its end, and the text between, runs
// of text joined and blanks collapsed) do not depend on how the document is split into pieces,
// whether two pieces at offsets taken from the input or many small ones,
// for a document clear of the malformed forms libxml2 reads differently in
// pieces (html_pieces.h); every end matches an element started and still
// open; and the text handed over is no larger than the input allows. The
// byte in front picks the encoding to assume (none or UTF-8), as the two
// readers differ there.

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/html_pieces.h"
#include "htmlparse/html_push_parser.h"

namespace {

// The parse as a list of events, text runs joined.
struct Events {
  std::vector<std::string> list;
  std::vector<std::string> open;  // names of the elements started and not yet ended
  bool balanced = true;           // every end matched an open start
  std::size_t text_bytes = 0;

  void AddText(const xmlChar* text, int length) {
    if (length <= 0) return;
    text_bytes += static_cast<std::size_t>(length);
    if (list.empty() || list.back().front() != 'T') list.emplace_back("T");
    list.back().append(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
  }
};

// The events with each text's blanks collapsed and blank texts left out.
// Whether libxml2 hands over blank text, or gives it as ignorable, depends on
// what follows it, which may not have arrived yet; the readers collapse
// blanks themselves.
std::vector<std::string> Collapsed(const std::vector<std::string>& list) {
  std::vector<std::string> out;
  for (const std::string& event : list) {
    if (event.front() != 'T') {
      out.push_back(event);
      continue;
    }
    std::string text;
    bool blank = false;
    for (const char c : std::string_view(event).substr(1)) {
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
        blank = true;
        continue;
      }
      if (blank && !text.empty()) text += ' ';
      blank = false;
      text += c;
    }
    if (text.empty()) continue;
    if (!out.empty() && out.back().front() == 'T') {
      out.back() += ' ';
      out.back() += text;
    } else {
      out.push_back("T" + text);
    }
  }
  return out;
}

Events& Of(void* user) { return *static_cast<Events*>(user); }

void Start(void* user, const xmlChar* name, const xmlChar** attributes) {
  Events& events = Of(user);
  std::string event = "S";
  event += reinterpret_cast<const char*>(name);
  for (const xmlChar** at = attributes; at != nullptr && at[0] != nullptr; at += 2) {
    event += ' ';
    event += reinterpret_cast<const char*>(at[0]);
    event += '=';
    if (at[1] != nullptr) event += reinterpret_cast<const char*>(at[1]);
  }
  events.list.push_back(std::move(event));
  events.open.emplace_back(reinterpret_cast<const char*>(name));
}

void End(void* user, const xmlChar* name) {
  Events& events = Of(user);
  const std::string ended(reinterpret_cast<const char*>(name));
  events.list.push_back("E" + ended);
  // An end closes the innermost open element of its name, and those inside it.
  const auto open = std::find(events.open.rbegin(), events.open.rend(), ended);
  if (open == events.open.rend()) {
    events.balanced = false;
  } else {
    events.open.erase(std::prev(open.base()), events.open.end());
  }
}

void Text(void* user, const xmlChar* text, int length) { Of(user).AddText(text, length); }

Events Parse(std::string_view document, const std::vector<std::size_t>& cuts,
             xmlCharEncoding encoding) {
  htmlSAXHandler handler;
  std::memset(&handler, 0, sizeof handler);
  handler.startElement = Start;
  handler.endElement = End;
  handler.characters = Text;
  handler.ignorableWhitespace = Text;
  handler.cdataBlock = Text;
  Events events;
  sylvadex::QuietParser quiet;
  sylvadex::HtmlPushParser parser(handler, &events, HTML_PARSE_NOIMPLIED | HTML_PARSE_NONET,
                                  encoding);
  // As the bookmark reader does, the document goes inside an element that
  // never closes: libxml2 reads nothing after the outermost element's end
  // the same way twice (a single byte there is dropped when it comes alone).
  parser.Feed("<sylvadex-fuzz>");
  std::size_t at = 0;
  for (const std::size_t cut : cuts) {
    parser.Feed(document.substr(at, cut - at));
    at = cut;
  }
  parser.Feed(document.substr(at));
  parser.Finish();
  return events;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sylvadex;
  if (size < 3) return 0;
  const xmlCharEncoding encoding =
      data[0] % 2 == 0 ? XML_CHAR_ENCODING_NONE : XML_CHAR_ENCODING_UTF8;
  const std::string_view document = fuzz::AsText(data + 1, size - 1);

  const Events whole = Parse(document, {}, encoding);
  // libxml2 2.9.14 can leave an element without its end, even after Finish
  // (seen with a NUL inside an attribute value: <meta a="x\0..."> gave two
  // starts and one end), so what is checked is that no end comes without
  // its start.
  fuzz::Require(whole.balanced, "every end matches an element started and still open");
  // Entities and a declared single-byte encoding may grow text, at most
  // fourfold (one byte made a UTF-8 character); attribute values are
  // counted in the events.
  fuzz::Require(whole.text_bytes <= 4 * document.size(), "the text is bounded by the input");

  if (!fuzz::ReadAlikeInPieces(document, false)) return 0;
  std::vector<std::size_t> two = {data[1] % (document.size() + 1),
                                  data[2] * 13u % (document.size() + 1)};
  if (two[0] > two[1]) std::swap(two[0], two[1]);
  const std::vector<std::string> expected = Collapsed(whole.list);
  fuzz::Require(Collapsed(Parse(document, two, encoding).list) == expected,
                "the events do not depend on where two pieces end");
  std::vector<std::size_t> small;
  const std::size_t step = 1 + data[1] % 7;
  for (std::size_t at = step; at < document.size(); at += step) small.push_back(at);
  fuzz::Require(Collapsed(Parse(document, small, encoding).list) == expected,
                "the events do not depend on the size of the pieces");
  return 0;
}
