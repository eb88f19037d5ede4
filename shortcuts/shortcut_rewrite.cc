/*
 * Copies a shortcut's text while replacing each address that has an entry in `moves`, and records
 * each replacement as an old and new pair. Each format has its own scanner, which follows the line
 * ends, keys and escapes of the readers in shortcuts/shortcut.cc, so that an address is looked up
 * in the form the reader reports. Everything else is copied byte for byte. When a rewrite is
 * refused, out.text is the input unchanged and out.refused says why; an address that simply has
 * not moved gives no reason.
 */
#include "shortcuts/shortcut_rewrite.h"

#include <cstdint>

#include "core/text.h"
#include "core/utf8.h"
#include "shortcuts/property_list.h"
#include "shortcuts/shortcut.h"

namespace sylvadex {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsUrlHead(std::string_view line) {
  return line.size() >= 3 && (line[0] == 'U' || line[0] == 'u') &&
         (line[1] == 'R' || line[1] == 'r') && (line[2] == 'L' || line[2] == 'l');
}

bool HasControlCharacter(std::string_view text) {
  for (const char c : text) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and pass for control
    // characters without this cast.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

// The new address of `address`, or null when it has not moved.
const std::string* NewAddress(const std::map<std::string, std::string>& moves,
                              std::string_view address) {
  // Addresses match byte for byte. The pointer returned leads into `moves`, so it holds only as
  // long as the map's entry does.
  const auto found = moves.find(std::string(address));
  return found == moves.end() ? nullptr : &found->second;
}

// An Internet shortcut: a line ends at CR LF, LF or CR, and a URL line's
// address runs from its fifth byte to the line's end (ShortcutParser).
void RewriteInternetShortcut(std::string_view text, const std::map<std::string, std::string>& moves,
                             ShortcutRewrite& out) {
  std::size_t at = 0;
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    out.text.append(kByteOrderMark);
    at = kByteOrderMark.size();
  }
  while (at < text.size()) {
    std::size_t end = text.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    const std::string* moved =
        line.size() >= 4 && IsUrlHead(line) ? NewAddress(moves, line.substr(4)) : nullptr;
    // The first four bytes are kept as written, so "url=" stays in its own case.
    if (moved != nullptr) {
      out.text.append(line.substr(0, 4)).append(*moved);
      out.replaced.emplace_back(line.substr(4), *moved);
    } else {
      out.text.append(line);
    }
    // The line end as it was.
    std::size_t next = end;
    if (next < text.size() && text[next] == '\r') ++next;
    // For CR LF `next` ends two past `end`, for a lone CR or LF one past it. In "\n\n" the second
    // LF is left to the next pass as the end of an empty line.
    if (next < text.size() && text[next] == '\n' && (next == end || text[end] == '\r')) ++next;
    out.text.append(text.substr(end, next - end));
    at = next;
  }
}

// `value` written so that DecodeDesktopValue gives it back: backslashes
// doubled, and a leading blank, which the reader would skip, as "\s".
std::string EncodeDesktopValue(std::string_view value) {
  std::string raw;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // Without the doubling, the "\n" in "C:\new" would be read back as a line feed.
    if (value[i] == '\\') {
      raw += "\\\\";
    } else if (i == 0 && value[i] == ' ') {
      raw += "\\s";
    } else {
      raw += value[i];
    }
  }
  return raw;
}

// A desktop entry: lines end at LF (a CR before it is not part of the
// value), and only the URL key of the [Desktop Entry] group is an address
// (DesktopEntryParser).
void RewriteDesktopEntry(std::string_view text, const std::map<std::string, std::string>& moves,
                         ShortcutRewrite& out) {
  bool in_entry = false;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    std::string_view ending = text.substr(end, end < text.size() ? 1 : 0);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
      // Moves the CR from the line to its ending, so it is neither part of the address nor lost.
      // At the end of the text, with no LF, the ending is the CR alone.
      ending = text.substr(end - 1, ending.size() + 1);
    }
    std::size_t start = 0;
    while (start < line.size() && IsSpaceOrTab(line[start])) ++start;
    const std::size_t equals = line.find('=', start);
    bool rewritten = false;
    // Tested before the key, so a group header holding "=" still switches groups.
    if (start < line.size() && line[start] == '[') {
      std::string_view group = line.substr(start);
      while (!group.empty() && IsSpaceOrTab(group.back())) group.remove_suffix(1);
      in_entry = group == "[Desktop Entry]";
    } else if (in_entry && start < line.size() && line[start] != '#' &&
               equals != std::string_view::npos) {
      std::string_view key = line.substr(start, equals - start);
      while (!key.empty() && IsSpaceOrTab(key.back())) key.remove_suffix(1);
      std::size_t value_start = equals + 1;
      while (value_start < line.size() && IsSpaceOrTab(line[value_start])) ++value_start;
      const std::string_view raw = line.substr(value_start);
      const std::string old_address = DecodeDesktopValue(raw);
      // Looked up in decoded form. If the key occurs twice, each line is rewritten on its own,
      // although the reader keeps only the last.
      const std::string* moved = key == "URL" ? NewAddress(moves, old_address) : nullptr;
      if (moved != nullptr) {
        out.text.append(line.substr(0, value_start)).append(EncodeDesktopValue(*moved));
        out.replaced.emplace_back(old_address, *moved);
        rewritten = true;
      }
    }
    if (!rewritten) out.text.append(line);
    out.text.append(ending);
    at = end + (end < text.size() ? 1 : 0);
  }
}

// XML character data with its references read: the five named entities and
// numeric ones. An unknown reference is kept as written.
std::string XmlText(std::string_view raw) {
  std::string text;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const std::size_t semicolon = raw[i] == '&' ? raw.find(';', i) : std::string_view::npos;
    if (semicolon == std::string_view::npos) {
      text += raw[i];
      continue;
    }
    const std::string_view name = raw.substr(i + 1, semicolon - i - 1);
    std::uint32_t code = 0;
    bool known = true;
    if (name == "amp") {
      code = '&';
    } else if (name == "lt") {
      code = '<';
    } else if (name == "gt") {
      code = '>';
    } else if (name == "quot") {
      code = '"';
    } else if (name == "apos") {
      code = '\'';
    } else if (name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x';
      const std::string digits(name.substr(hex ? 2 : 1));
      // At most eight digits, so std::stoul cannot overflow: the largest values, FFFFFFFF and
      // 99999999, both fit 32 bits.
      known = !digits.empty() && digits.size() <= 8 &&
              digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") ==
                  std::string::npos;
      if (known) code = static_cast<std::uint32_t>(std::stoul(digits, nullptr, hex ? 16 : 10));
      known = known && code <= 0x10FFFF;
    } else {
      known = false;
    }
    if (!known) {
      // Only the "&" is copied and the scan goes on right behind it, so a reference further on is
      // still read: "&a&amp;" gives "&a&".
      text += raw[i];
      continue;
    }
    AppendUtf8(text, static_cast<char32_t>(code));
    // Resumes after the semicolon, so decoded text is not decoded again: "&amp;lt;" gives "&lt;",
    // not "<".
    i = semicolon;
  }
  return text;
}

// Quotes can stay as they are because the result is placed between tags, not in an attribute.
std::string XmlEscaped(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      default:
        escaped += c;
        break;
    }
  }
  return escaped;
}

// Where the string under the top dictionary's URL key lies in an XML
// property list: [begin, end) of its character data. False when there is
// none that a plain reading of the tags finds.
bool FindXmlUrlString(std::string_view text, std::size_t& begin, std::size_t& end) {
  int depth = 0;             // arrays and dictionaries open
  bool top_is_dict = false;  // the outermost one is a dictionary
  bool after_url_key = false;
  std::size_t at = 0;
  while ((at = text.find('<', at)) != std::string_view::npos) {
    // Comments are skipped whole, so tags inside them change neither the depth nor the key state.
    if (text.substr(at, 4) == "<!--") {
      const std::size_t close = text.find("-->", at + 4);
      if (close == std::string_view::npos) return false;
      at = close + 3;
      continue;
    }
    const std::size_t close = text.find('>', at);
    if (close == std::string_view::npos) return false;
    std::string_view tag = text.substr(at + 1, close - at - 1);
    const bool closing = !tag.empty() && tag.front() == '/';
    const bool empty = !tag.empty() && tag.back() == '/';
    if (closing) tag.remove_prefix(1);
    if (empty) tag.remove_suffix(1);
    // The name stops at the first blank, leaving out attributes such as the version in a plist
    // tag.
    const std::string_view name = tag.substr(0, tag.find_first_of(" \t\r\n"));
    const std::size_t content = close + 1;
    if (tag.empty() || tag.front() == '?' || tag.front() == '!') {
      at = content;
      continue;
    }
    if (name == "dict" || name == "array") {
      if (!closing && !empty) {
        if (depth == 0) top_is_dict = name == "dict";
        ++depth;
      } else if (closing) {
        --depth;
      }
      // An array or dictionary under the URL key is no address, so the key is forgotten and the
      // search goes on.
      after_url_key = false;
    } else if (!closing && depth == 1 && top_is_dict && name == "key" && !empty) {
      const std::size_t key_end = text.find("</key>", content);
      if (key_end == std::string_view::npos) return false;
      // Set anew for each key of the top dictionary, so another key clears it. Keys deeper down
      // fail the depth test and are not considered.
      after_url_key = XmlText(text.substr(content, key_end - content)) == "URL";
      at = key_end + 6;
      continue;
    } else if (!closing && after_url_key) {
      // The first tag opened after the URL key must be its string; a number or an empty
      // "<string/>" ends the search.
      if (name != "string" || empty) return false;
      const std::size_t string_end = text.find("</string>", content);
      if (string_end == std::string_view::npos) return false;
      // In "<plist><dict><key>URL</key><string>a</string>" begin is 35 and end 36.
      begin = content;
      end = string_end;
      return true;
    }
    at = content;
  }
  return false;
}

void RewritePropertyList(std::string_view text, const std::map<std::string, std::string>& moves,
                         ShortcutRewrite& out) {
  // Shorter than the "bplist00" the reader looks for, so a binary list with other version digits
  // is refused too.
  if (text.substr(0, 6) == "bplist") {
    out.refused = "it is a binary property list, which is not rewritten";
    out.text.assign(text);
    return;
  }
  std::size_t begin = 0;
  std::size_t end = 0;
  if (!FindXmlUrlString(text, begin, end)) {
    out.text.assign(text);
    return;
  }
  const std::string raw(text.substr(begin, end - begin));
  const std::string old_address = XmlText(raw);
  const std::string* moved = NewAddress(moves, old_address);
  // XmlText reads references but not CDATA markup, so a string holding such a section is left as
  // it is.
  if (moved == nullptr || raw.find("<![CDATA[") != std::string::npos) {
    out.text.assign(text);
    return;
  }
  out.text.assign(text.substr(0, begin)).append(XmlEscaped(*moved)).append(text.substr(end));
  out.replaced.emplace_back(old_address, *moved);
#ifdef SYLVADEX_HAS_PLIST
  // The reader must find the new address where it found the old one.
  if (PropertyListUrl(out.text) != *moved || PropertyListUrl(std::string(text)) != old_address) {
    // Takes back both changes made above, so a refused rewrite reports no replacement.
    out.text.assign(text);
    out.replaced.clear();
    out.refused = "its URL string could not be told apart from the rest of the property list";
  }
#endif
}

}  // namespace

ShortcutRewrite RewriteShortcutAddresses(ShortcutKind kind, std::string_view text,
                                         const std::map<std::string, std::string>& moves) {
  ShortcutRewrite out;
  // Checked for all moves before anything is written, including those whose old address is not in
  // this text. A line feed in a new address would otherwise end its line early and turn the rest
  // into a line of its own.
  for (const auto& [old_address, new_address] : moves) {
    if (HasControlCharacter(new_address)) {
      out.text.assign(text);
      out.refused = "the new address of " + old_address + " holds a control character";
      return out;
    }
  }
  out.text.reserve(text.size());
  switch (kind) {
    case ShortcutKind::kInternetShortcut:
      RewriteInternetShortcut(text, moves, out);
      break;
    case ShortcutKind::kDesktopEntry:
      RewriteDesktopEntry(text, moves, out);
      break;
    case ShortcutKind::kPropertyList:
      RewritePropertyList(text, moves, out);
      break;
    case ShortcutKind::kNone:
      out.text.assign(text);
      break;
  }
  return out;
}

}  // namespace sylvadex
