#pragma once

#include <libxml/HTMLparser.h>
#include <libxml/globals.h>
#include <libxml/xmlerror.h>

#include <cstddef>
#include <string_view>

namespace sylvadex {

// Keeps libxml2's complaints about malformed HTML off standard error while
// it lives, on this thread (libxml2 keeps its error handlers per thread).
// A SAX handler without error callbacks still has some errors, such as bytes
// that are not of the page's declared encoding, reported without a parser,
// and they go to these.
class QuietParser {
 public:
  QuietParser();
  ~QuietParser();
  QuietParser(const QuietParser&) = delete;
  QuietParser& operator=(const QuietParser&) = delete;

 private:
  xmlGenericErrorFunc generic_;
  void* generic_context_;
  xmlStructuredErrorFunc structured_;
  void* structured_context_;
};

// libxml2's HTML push parser, fed a document in pieces as it is read, with
// the SAX callbacks of `handler` called with `user`. No document is built.
// `encoding` is the one to assume until the document declares its own.
class HtmlPushParser {
 public:
  HtmlPushParser(const htmlSAXHandler& handler, void* user, int options,
                 xmlCharEncoding encoding = XML_CHAR_ENCODING_NONE);
  ~HtmlPushParser();
  HtmlPushParser(const HtmlPushParser&) = delete;
  HtmlPushParser& operator=(const HtmlPushParser&) = delete;

  // False when the parser could not be made, or was stopped.
  bool ok() const { return context_ != nullptr && !stopped_; }

  // Pieces of any size; ignored once stopped.
  void Feed(std::string_view bytes);
  // Ends the document: elements still open end now.
  void Finish();
  // Stops the parse; safe to call from a callback.
  void Stop();
  // Whether the parser has taken in every byte it was fed. In a callback
  // during Finish, an element that ends then was left open by the document
  // and is closed by the parser (unless the document's last bytes closed it).
  bool AtEndOfInput() const;

 private:
  void RestartSearchStuckInValue();

  htmlParserCtxtPtr context_ = nullptr;
  bool stopped_ = false;
  std::size_t rescanned_ = 0;  // text held at the last restart of a search
};

}  // namespace sylvadex
