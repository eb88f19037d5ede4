/*
 * Turns shortcut files, fed in pieces of any size, into a list of addresses and an optional title.
 * ShortcutReader passes each piece to the line parser for its kind, or gathers a property list
 * whole, as that can only be read complete. The parsers carry a half-read line from one Feed to
 * the next and act on it when its end arrives. Finish must follow the last Feed, since it handles
 * a last line without a line end, reads the property list and hands over the contents.
 */
#include "shortcuts/shortcut.h"

#include "core/text.h"
#include "shortcuts/property_list.h"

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
    // at_start_ is already false here, so the nested call goes straight to the line loop. The byte
    // that broke the match has not been consumed and follows the partial mark there.
    Feed(partial);
  }

  for (; i < chunk.size(); ++i) {
    const char c = chunk[i];
    // The flag outlives the call, so a CR LF split between two pieces still ends one line and not
    // two.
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
  // head_ is not cleared between lines, so the length check keeps a short line from matching on
  // letters left by the one before. A bare "URL" or "URL=" reports an empty address.
  if (line_length_ >= 3 && IsUrlHead(head_) && !too_long_) on_address_(address_);
  line_length_ = 0;
  too_long_ = false;
  address_.clear();
}

std::string DecodeDesktopValue(std::string_view raw) {
  std::string value;
  value.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // A backslash that ends the value has nothing to pair with and is kept.
    if (raw[i] != '\\' || i + 1 == raw.size()) {
      value += raw[i];
      continue;
    }
    switch (raw[i + 1]) {
      case 's':
        value += ' ';
        break;
      case 'n':
        value += '\n';
        break;
      case 't':
        value += '\t';
        break;
      case 'r':
        value += '\r';
        break;
      case '\\':
        value += '\\';
        break;
      default:
        // Not an escape of a single string: kept as written.
        value += raw[i];
        value += raw[i + 1];
        break;
    }
    // Both characters of the pair are used up, so a doubled backslash followed by "s" gives a
    // backslash and an "s", not a space.
    ++i;
  }
  return value;
}

void DesktopEntryParser::Feed(std::string_view chunk) {
  while (!chunk.empty()) {
    const std::size_t end = chunk.find('\n');
    const std::string_view piece = chunk.substr(0, end);
    if (!too_long_) {
      if (line_.size() + piece.size() <= kMaxLineLength) {
        line_ += piece;
      } else {
        too_long_ = true;
        line_.clear();
        line_.shrink_to_fit();
      }
    }
    if (end == std::string_view::npos) return;
    EndLine();
    chunk.remove_prefix(end + 1);
  }
}

void DesktopEntryParser::Finish() {
  // A dropped line leaves line_ empty, so too_long_ is tested as well to have EndLine reset it.
  if (!line_.empty() || too_long_) EndLine();
}

void DesktopEntryParser::EndLine() {
  if (too_long_) {
    too_long_ = false;
    return;
  }
  // A view into line_, so line_ may be cleared only once the key and value have been copied out.
  std::string_view line = line_;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  while (!line.empty() && IsSpaceOrTab(line.front())) line.remove_prefix(1);
  if (line.empty() || line.front() == '#') {
    line_.clear();
    return;
  }
  if (line.front() == '[') {
    while (!line.empty() && IsSpaceOrTab(line.back())) line.remove_suffix(1);
    in_entry_ = line == "[Desktop Entry]";
    line_.clear();
    return;
  }
  const std::size_t equals = line.find('=');
  if (in_entry_ && equals != std::string_view::npos) {
    std::string_view key = line.substr(0, equals);
    while (!key.empty() && IsSpaceOrTab(key.back())) key.remove_suffix(1);
    std::string_view value = line.substr(equals + 1);
    while (!value.empty() && IsSpaceOrTab(value.front())) value.remove_prefix(1);
    if (key == "Type") {
      type_ = DecodeDesktopValue(value);
    } else if (key == "URL") {
      url_ = DecodeDesktopValue(value);
    } else if (key == "Name") {
      name_ = DecodeDesktopValue(value);
    }
  }
  line_.clear();
}

// The sink holds `this`, so the reader must stay where it was built; the deleted copy operations
// see to that.
ShortcutReader::ShortcutReader(ShortcutKind kind)
    : kind_(kind), internet_shortcut_([this](std::string_view address) {
        contents_.addresses.emplace_back(address);
      }) {}

void ShortcutReader::Feed(std::string_view chunk) {
  switch (kind_) {
    case ShortcutKind::kInternetShortcut:
      internet_shortcut_.Feed(chunk);
      break;
    case ShortcutKind::kDesktopEntry:
      desktop_entry_.Feed(chunk);
      break;
    case ShortcutKind::kPropertyList:
      if (property_list_too_large_) break;
      // Exactly kMaxPropertyListSize bytes still fit. One more drops everything kept, and the flag
      // makes later pieces be ignored.
      if (property_list_.size() + chunk.size() > kMaxPropertyListSize) {
        property_list_too_large_ = true;
        property_list_.clear();
        property_list_.shrink_to_fit();
        break;
      }
      property_list_.append(chunk);
      break;
    case ShortcutKind::kNone:
      break;
  }
}

ShortcutContents ShortcutReader::Finish(bool cut_short) {
  switch (kind_) {
    case ShortcutKind::kInternetShortcut:
      // Without this call a cut last line goes unreported, while addresses from complete lines are
      // already in contents_.
      if (!cut_short) internet_shortcut_.Finish();
      break;
    case ShortcutKind::kDesktopEntry:
      if (!cut_short) desktop_entry_.Finish();
      contents_.is_link = desktop_entry_.is_link();
      if (contents_.is_link) {
        contents_.title = desktop_entry_.name();
        if (!desktop_entry_.url().empty()) contents_.addresses.push_back(desktop_entry_.url());
      }
      break;
    case ShortcutKind::kPropertyList:
      if (!cut_short && !property_list_too_large_) {
        std::string url = PropertyListUrl(property_list_);
        if (!url.empty()) contents_.addresses.push_back(std::move(url));
      }
      property_list_.clear();
      property_list_.shrink_to_fit();
      break;
    case ShortcutKind::kNone:
      contents_.is_link = false;
      break;
  }
  // Moves the member out, so Finish gives its result once per reader.
  return std::move(contents_);
}

std::string ShortcutDisplayName(std::string_view file_name) {
  if (ShortcutKindOf(file_name) == ShortcutKind::kInternetShortcut) {
    const std::string lower = AsciiLower(file_name);
    // The position found in the lowered copy is applied to the original name, which relies on both
    // having the same byte positions.
    const auto at = lower.find(".url");
    return std::string(file_name.substr(0, at == std::string::npos ? file_name.size() : at));
  }
  const auto dot = file_name.rfind('.');
  return std::string(file_name.substr(0, dot == std::string_view::npos ? file_name.size() : dot));
}

std::string ShortcutLinkText(std::string_view title, std::string_view file_name) {
  return title.empty() ? ShortcutDisplayName(file_name) : std::string(title);
}

}  // namespace sylvadex
