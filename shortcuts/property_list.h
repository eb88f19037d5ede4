#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sylvadex {

// Property lists, read with libplist, which keeps a list in memory as a tree
// and frees it by recursion. Its binary reader also copies an object once per
// reference to it, so a binary list of a few hundred bytes whose objects
// refer to one another in layers expands to gigabytes. A list beyond these
// limits is not handed to libplist at all; a real shortcut holds a handful
// of objects.
inline constexpr std::size_t kMaxPropertyListNesting = 256;  // levels of arrays and dictionaries
inline constexpr std::size_t kMaxPropertyListObjects = 1 << 16;  // once expanded into a tree
// The bytes of the strings, keys and data in that tree, each counted once
// per reference to it (as libplist copies it), UTF-16 text at the three bytes
// a unit may take as UTF-8. A shortcut's text is a few hundred bytes; the
// bound is that of the whole file a reader keeps, so that no list holds more
// once expanded than it could have spelled out in full.
inline constexpr std::size_t kMaxPropertyListBytes = 1 << 20;
// An XML list may hold at most this many arrays and dictionaries, however
// they nest.
inline constexpr std::size_t kMaxXmlPropertyListContainers = kMaxPropertyListNesting;

// Whether `data`, a binary property list ("bplist00"), is well formed as far
// as its object table goes and within the limits above: no reference leads
// outside the table or back to an object that contains it, arrays and
// dictionaries nest at most kMaxPropertyListNesting deep, and the tree the
// objects expand to holds at most kMaxPropertyListObjects objects and
// kMaxPropertyListBytes bytes of text and data.
bool BinaryPropertyListWithinLimits(std::string_view data);

// Whether `data`, read as an XML property list, holds at most
// kMaxXmlPropertyListContainers array and dictionary tags. Every "<array"
// and "<dict" counts, in any case and wherever it stands, so that no
// container libplist reads is missed.
bool XmlPropertyListWithinLimits(std::string_view data);

// The string under the "URL" key of the dictionary at the top of a property
// list, XML or binary. Empty when `data` is no property list libplist can
// read, is beyond the limits above, its top object is not a dictionary, or
// it has no "URL" key whose value is a string. Always empty in a build without
// libplist (SYLVADEX_HAS_PLIST not defined).
std::string PropertyListUrl(const std::string& data);

}  // namespace sylvadex
