#include "shortcuts/property_list.h"

#ifdef SYLVADEX_HAS_PLIST
#include <plist/plist.h>
#endif

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace sylvadex {
namespace {

constexpr std::string_view kBinaryMagic = "bplist00";
constexpr std::size_t kTrailerSize = 32;

// Object types whose objects hold references to others.
constexpr unsigned kArrayType = 0xA;
constexpr unsigned kSetType = 0xC;
constexpr unsigned kDictionaryType = 0xD;
// Object types that hold text or data of a length of their own.
constexpr unsigned kDataType = 0x4;
constexpr unsigned kAsciiType = 0x5;
constexpr unsigned kUtf16Type = 0x6;
constexpr unsigned kUtf8Type = 0x7;
constexpr unsigned kIntegerType = 0x1;

unsigned char ByteAt(std::string_view data, std::size_t at) {
  return static_cast<unsigned char>(data[at]);
}

// The unsigned big-endian number of `size` bytes (at most 8) at `at`.
std::uint64_t BigEndian(std::string_view data, std::size_t at, std::size_t size) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < size; ++i) value = (value << 8) | ByteAt(data, at + i);
  return value;
}

// A binary property list's object table: each object's place, and the
// references of its arrays, sets and dictionaries.
class ObjectTable {
 public:
  // False when the trailer does not describe a table that fits `data`.
  bool Load(std::string_view data) {
    data_ = data;
    if (data.size() < kBinaryMagic.size() + kTrailerSize ||
        data.substr(0, kBinaryMagic.size()) != kBinaryMagic) {
      return false;
    }
    const std::size_t trailer = data.size() - kTrailerSize;
    offset_size_ = ByteAt(data, trailer + 6);
    reference_size_ = ByteAt(data, trailer + 7);
    count_ = BigEndian(data, trailer + 8, 8);
    root_ = BigEndian(data, trailer + 16, 8);
    const std::uint64_t table = BigEndian(data, trailer + 24, 8);
    if (offset_size_ < 1 || offset_size_ > 8 || reference_size_ < 1 || reference_size_ > 8) {
      return false;
    }
    if (count_ == 0 || root_ >= count_) return false;
    if (table < kBinaryMagic.size() || table > trailer) return false;
    table_ = static_cast<std::size_t>(table);
    return count_ <= (trailer - table_) / offset_size_;
  }

  std::uint64_t count() const { return count_; }
  std::uint64_t root() const { return root_; }

  // Where the references of object `index` start and how many there are
  // (none for a string, number or other leaf), and the bytes of text or
  // data it holds itself (see kMaxPropertyListBytes); false when they do not
  // fit before the table.
  bool Describe(std::uint64_t index, std::size_t& at, std::uint64_t& count,
                std::uint64_t& bytes) const {
    const std::uint64_t offset =
        BigEndian(data_, table_ + static_cast<std::size_t>(index) * offset_size_, offset_size_);
    if (offset < kBinaryMagic.size() || offset >= table_) return false;
    at = static_cast<std::size_t>(offset);
    const unsigned char marker = ByteAt(data_, at++);
    const unsigned type = marker >> 4;
    count = 0;
    bytes = 0;
    const bool container = type == kArrayType || type == kSetType || type == kDictionaryType;
    const bool text =
        type == kDataType || type == kAsciiType || type == kUtf16Type || type == kUtf8Type;
    if (!container && !text) return true;
    count = marker & 0x0F;
    if (count == 0x0F) {
      // The count follows as an integer object of 1, 2, 4 or 8 bytes.
      if (at >= table_) return false;
      const unsigned char integer = ByteAt(data_, at++);
      if ((integer >> 4) != kIntegerType || (integer & 0x0F) > 3) return false;
      const std::size_t size = std::size_t{1} << (integer & 0x0F);
      if (size > table_ - at) return false;
      count = BigEndian(data_, at, size);
      at += size;
    }
    if (text) {
      // A count of characters or bytes, spelled out before the table.
      const std::uint64_t unit = type == kUtf16Type ? 2 : 1;
      if (count > (table_ - at) / unit) return false;
      bytes = type == kUtf16Type ? 3 * count : count;
      count = 0;
      return true;
    }
    // A dictionary holds a reference for each key and one for each value.
    const std::uint64_t per_entry = type == kDictionaryType ? 2 : 1;
    if (count > (table_ - at) / reference_size_ / per_entry) return false;
    count *= per_entry;
    return true;
  }

  // The `k`th reference of those starting at `at`.
  std::uint64_t Reference(std::size_t at, std::uint64_t k) const {
    return BigEndian(data_, at + static_cast<std::size_t>(k) * reference_size_, reference_size_);
  }

 private:
  std::string_view data_;
  std::size_t offset_size_ = 0;
  std::size_t reference_size_ = 0;
  std::uint64_t count_ = 0;
  std::uint64_t root_ = 0;
  std::size_t table_ = 0;  // where the offset table starts
};

#ifdef SYLVADEX_HAS_PLIST
// Owns a libplist tree.
struct PlistFree {
  void operator()(void* node) const { plist_free(node); }
};
using PlistOwner = std::unique_ptr<void, PlistFree>;
#endif

bool StartsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

bool BinaryPropertyListWithinLimits(std::string_view data) {
  ObjectTable objects;
  if (!objects.Load(data)) return false;
  // A table of more objects than a tree may hold is a tree beyond the
  // limit, or holds objects libplist never reads; neither is a shortcut.
  if (objects.count() > kMaxPropertyListObjects) return false;

  // Depth first from the root without recursion, counting for each object
  // the objects and bytes of the tree below it and its levels, once per
  // object however often it is referred to.
  enum : unsigned char { kUnseen, kOpen, kDone };
  const auto count = static_cast<std::size_t>(objects.count());
  std::vector<unsigned char> state(count, kUnseen);
  std::vector<std::uint32_t> tree_size(count, 0);   // for objects done
  std::vector<std::uint16_t> levels(count, 0);      // for objects done
  std::vector<std::uint32_t> tree_bytes(count, 0);  // for objects done
  struct Open {
    std::uint64_t index;
    std::size_t references;  // where its references start
    std::uint64_t reference_count;
    std::uint64_t next = 0;       // the next reference to follow
    std::uint64_t tree_size = 1;  // itself and its children's trees so far
    std::size_t levels = 1;       // itself and its deepest child's levels so far
    std::uint64_t bytes = 0;      // its own text and its children's trees' so far
  };
  std::vector<Open> path;

  const auto open = [&](std::uint64_t index) {
    if (path.size() >= kMaxPropertyListNesting) return false;
    Open entry{index, 0, 0};
    if (!objects.Describe(index, entry.references, entry.reference_count, entry.bytes) ||
        entry.bytes > kMaxPropertyListBytes) {
      return false;
    }
    state[static_cast<std::size_t>(index)] = kOpen;
    path.push_back(entry);
    return true;
  };
  // Adds a finished child's tree to the innermost open object.
  const auto add_child = [&](std::uint64_t child_size, std::size_t child_levels,
                             std::uint64_t child_bytes) {
    Open& parent = path.back();
    parent.tree_size += child_size;
    parent.levels = std::max(parent.levels, child_levels + 1);
    parent.bytes += child_bytes;
    return parent.tree_size <= kMaxPropertyListObjects &&
           path.size() - 1 + parent.levels <= kMaxPropertyListNesting &&
           parent.bytes <= kMaxPropertyListBytes;
  };

  if (!open(objects.root())) return false;
  while (!path.empty()) {
    Open& top = path.back();
    if (top.next < top.reference_count) {
      const std::uint64_t child = objects.Reference(top.references, top.next++);
      if (child >= objects.count()) return false;
      const auto slot = static_cast<std::size_t>(child);
      if (state[slot] == kOpen) return false;  // it contains itself
      if (state[slot] == kDone) {
        if (!add_child(tree_size[slot], levels[slot], tree_bytes[slot])) return false;
      } else if (!open(child)) {
        return false;
      }
      continue;
    }
    const Open done = top;
    path.pop_back();
    const auto slot = static_cast<std::size_t>(done.index);
    state[slot] = kDone;
    tree_size[slot] = static_cast<std::uint32_t>(done.tree_size);
    levels[slot] = static_cast<std::uint16_t>(done.levels);
    tree_bytes[slot] = static_cast<std::uint32_t>(done.bytes);
    if (!path.empty() && !add_child(done.tree_size, done.levels, done.bytes)) return false;
  }
  return true;
}

bool XmlPropertyListWithinLimits(std::string_view data) {
  std::size_t containers = 0;
  for (std::size_t at = data.find('<'); at != std::string_view::npos; at = data.find('<', at + 1)) {
    const std::string_view rest = data.substr(at + 1);
    if (StartsWithIgnoringAsciiCase(rest, "array") || StartsWithIgnoringAsciiCase(rest, "dict")) {
      if (++containers > kMaxXmlPropertyListContainers) return false;
    }
  }
  return true;
}

std::string PropertyListUrl(const std::string& data) {
#ifndef SYLVADEX_HAS_PLIST
  // Built without libplist (as for Windows): no list is read, so a
  // property-list shortcut holds no address.
  static_cast<void>(data);
  return {};
#else
  if (data.empty() || data.size() > std::numeric_limits<std::uint32_t>::max()) return {};
  const auto length = static_cast<std::uint32_t>(data.size());
  plist_t root = nullptr;
  if (std::string_view(data).substr(0, kBinaryMagic.size()) == kBinaryMagic) {
    if (!BinaryPropertyListWithinLimits(data)) return {};
    plist_from_bin(data.c_str(), length, &root);
  } else {
    if (!XmlPropertyListWithinLimits(data)) return {};
    plist_from_xml(data.c_str(), length, &root);
  }
  const PlistOwner owner(root);
  if (root == nullptr || plist_get_node_type(root) != PLIST_DICT) return {};
  const plist_t url = plist_dict_get_item(root, "URL");
  if (url == nullptr || plist_get_node_type(url) != PLIST_STRING) return {};
  std::uint64_t url_length = 0;
  const char* text = plist_get_string_ptr(url, &url_length);
  if (text == nullptr) return {};
  // libplist keeps strings as C strings: a NUL read from the list ends
  // the text, whatever length it reports.
  const std::string_view value(text, static_cast<std::size_t>(url_length));
  return std::string(value.substr(0, value.find('\0')));
#endif
}

}  // namespace sylvadex
