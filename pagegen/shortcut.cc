/*
 * Scans shortcut text byte by byte, reports the addresses in it, and derives the display name from
 * the file name. The parser keeps its state between calls of Feed, so a byte-order mark, a line
 * end or an address may be split between chunks. Finish must follow the last chunk, or an address
 * on an unended line is not reported.
 */
#include "pagegen/shortcut.h"

#include "pagegen/markup.h"

namespace sylvadex {
namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

bool IsUrlHead(const char* head) {
  return (head[0] == 'U' || head[0] == 'u') && (head[1] == 'R' || head[1] == 'r') &&
         (head[2] == 'L' || head[2] == 'l');
}

}  // namespace

void ShortcutParser::Feed(std::string_view chunk) {
  std::size_t i = 0;
  // Skip a byte-order mark, which may arrive split over several pieces.
  while (at_start_ && i < chunk.size()) {
    if (chunk[i] == kByteOrderMark[bom_matched_]) {
      ++i;
      if (++bom_matched_ == 3) at_start_ = false;
      continue;
    }
    at_start_ = false;
    // A partial mark was ordinary text after all: feed the bytes matched so far.
    const std::string partial(kByteOrderMark, bom_matched_);
    bom_matched_ = 0;
    // at_start_ is already false, so this call goes straight to the line loop and cannot recurse
    // again.
    Feed(partial);
  }

  for (; i < chunk.size(); ++i) {
    const char c = chunk[i];
    if (c == '\n' && after_cr_) {
      after_cr_ = false;
      continue;
    }
    after_cr_ = false;
    if (c == '\r' || c == '\n') {
      after_cr_ = (c == '\r');
      EndLine();
      continue;
    }
    if (line_length_ < 3) {
      head_[line_length_] = c;
    } else if (line_length_ >= 4 && IsUrlHead(head_) && !too_long_) {
      if (address_.size() < kMaxAddressLength) {
        address_ += c;
      } else {
        too_long_ = true;
        address_.clear();
        address_.shrink_to_fit();
      }
    }
    ++line_length_;
  }
}

void ShortcutParser::Finish() {
  if (at_start_ && bom_matched_ > 0) {
    // The text ended inside what looked like a byte-order mark.
    at_start_ = false;
    const std::string partial(kByteOrderMark, bom_matched_);
    bom_matched_ = 0;
    Feed(partial);
  }
  at_start_ = false;
  if (line_length_ > 0) EndLine();
}

void ShortcutParser::EndLine() {
  // head_ keeps bytes of earlier lines, so the length check stops a short line from matching an
  // old "URL".
  if (line_length_ >= 3 && IsUrlHead(head_) && !too_long_) on_address_(address_);
  line_length_ = 0;
  too_long_ = false;
  address_.clear();
}

std::string ShortcutDisplayName(std::string_view file_name) {
  const std::string lower = AsciiLower(file_name);
  const auto at = lower.find(".url");
  return std::string(file_name.substr(0, at == std::string::npos ? file_name.size() : at));
}

}  // namespace sylvadex
