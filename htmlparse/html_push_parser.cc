#include "htmlparse/html_push_parser.h"

#include <libxml/parser.h>
#include <libxml/xmlversion.h>

#include <algorithm>
#include <mutex>

namespace sylvadex {
namespace {

// The largest piece handed to the parser at once (its lengths are ints).
constexpr std::size_t kMaxParseChunk = 1 << 20;

void IgnoreMessage(void*, const char*, ...) {}

#if LIBXML_VERSION >= 21200
void IgnoreError(void*, const xmlError*) {}
#else
void IgnoreError(void*, xmlErrorPtr) {}
#endif

}  // namespace

QuietParser::QuietParser()
    : generic_(xmlGenericError),
      generic_context_(xmlGenericErrorContext),
      structured_(xmlStructuredError),
      structured_context_(xmlStructuredErrorContext) {
  xmlSetGenericErrorFunc(nullptr, IgnoreMessage);
  xmlSetStructuredErrorFunc(nullptr, IgnoreError);
}

QuietParser::~QuietParser() {
  xmlSetGenericErrorFunc(generic_context_, generic_);
  xmlSetStructuredErrorFunc(structured_context_, structured_);
}

HtmlPushParser::HtmlPushParser(const htmlSAXHandler& handler, void* user, int options,
                               xmlCharEncoding encoding) {
  static std::once_flag initialized;
  std::call_once(initialized, [] { xmlInitParser(); });
  htmlSAXHandler copy = handler;
  context_ = htmlCreatePushParserCtxt(&copy, user, nullptr, 0, nullptr, encoding);
  if (context_ != nullptr) htmlCtxtUseOptions(context_, options);
}

HtmlPushParser::~HtmlPushParser() {
  if (context_ != nullptr) htmlFreeParserCtxt(context_);
}

void HtmlPushParser::Feed(std::string_view bytes) {
  while (!bytes.empty() && ok()) {
    const std::size_t size = std::min(bytes.size(), kMaxParseChunk);
    RestartSearchStuckInValue();
    htmlParseChunk(context_, bytes.data(), static_cast<int>(size), 0);
    bytes.remove_prefix(size);
  }
}

void HtmlPushParser::Finish() {
  if (ok()) htmlParseChunk(context_, nullptr, 0, 1);
}

bool HtmlPushParser::AtEndOfInput() const {
  return context_ != nullptr && context_->input != nullptr &&
         context_->input->cur >= context_->input->end;
}

void HtmlPushParser::Stop() {
  if (context_ == nullptr || stopped_) return;
  stopped_ = true;
  xmlStopParser(context_);
}

// libxml2's push parser (2.9 as Debian 12 ships it) loses track when a
// piece ends inside a quoted attribute value: it remembers that it was
// inside a value but not which quote opened it, so it never finds the end
// of the tag and holds every later byte of the page until the end. Before
// each piece, a search that stopped inside a value is started again from
// the tag's "<". Restarts are spaced out as the tag grows (each once the
// text held has doubled), so an unterminated value costs linear time, not
// quadratic. Starting a search again is always safe, only slower. Seen
// with 2.9.14; 2.14 brought a new HTML tokenizer, so this stops there.
void HtmlPushParser::RestartSearchStuckInValue() {
#if LIBXML_VERSION < 21400
  const xmlParserInputPtr input = context_->input;
  if ((context_->hasPErefs & 1) == 0 || context_->checkIndex == 0 || input == nullptr ||
      input->buf == nullptr) {
    rescanned_ = 0;
    return;
  }
  const auto held = static_cast<std::size_t>(xmlBufUse(input->buf->buffer)) -
                    static_cast<std::size_t>(input->cur - input->base);
  if (held >= 2 * rescanned_) {
    context_->checkIndex = 0;
    context_->hasPErefs &= ~1;
    rescanned_ = held;
  }
#endif
}

}  // namespace sylvadex
