/*
 * Builds small pieces of HTML by plain joining, reserving room for the whole result first so that
 * appending does not reallocate.
 */
#include "pages/markup.h"

namespace sylvadex {

std::string WrapTag(std::string_view tag, std::string_view text) {
  std::string out;
  // The 5 counts the brackets and the slash: tag B around a one-character text takes 2 + 1 + 5 = 8
  // characters.
  out.reserve(2 * tag.size() + text.size() + 5);
  out.append("<").append(tag).append(">").append(text);
  out.append("</").append(tag).append(">");
  return out;
}

std::string MakeLink(std::string_view text, std::string_view target) {
  std::string out;
  out.reserve(text.size() + target.size() + 18);
  out.append("<A HREF = \"").append(target).append("\">").append(text).append("</a>");
  return out;
}

std::string MakeImage(std::string_view caption, std::string_view source) {
  std::string out;
  out.reserve(caption.size() + source.size() + 16);
  out.append("<IMG SRC=\"").append(source).append("\">");
  if (!caption.empty()) out.append("<BR>").append(caption);
  return out;
}

}  // namespace sylvadex
