#pragma once

// Property lists for tests, written with libplist as a Mac writes its
// shortcut files.

#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>

namespace sylvadex::testing {

// A dictionary of the given keys and values, which it takes over.
inline plist_t Dictionary(std::initializer_list<std::pair<const char*, plist_t>> entries) {
  plist_t dictionary = plist_new_dict();
  for (const auto& [key, value] : entries) plist_dict_set_item(dictionary, key, value);
  return dictionary;
}

// An array of the given items, which it takes over.
inline plist_t Array(std::initializer_list<plist_t> items) {
  plist_t array = plist_new_array();
  for (plist_t item : items) plist_array_append_item(array, item);
  return array;
}

// The XML text of `root`, which is freed.
inline std::string XmlText(plist_t root) {
  char* text = nullptr;
  std::uint32_t length = 0;
  plist_to_xml(root, &text, &length);
  std::string xml(text, length);
  plist_to_xml_free(text);
  plist_free(root);
  return xml;
}

// The binary form of `root`, which is freed.
inline std::string BinaryText(plist_t root) {
  char* bytes = nullptr;
  std::uint32_t length = 0;
  plist_to_bin(root, &bytes, &length);
  std::string binary(bytes, length);
  plist_to_bin_free(bytes);
  plist_free(root);
  return binary;
}

// A .webloc file's dictionary: the address under "URL".
inline plist_t Webloc(const std::string& url) {
  return Dictionary({{"URL", plist_new_string(url.c_str())}});
}

}  // namespace sylvadex::testing
