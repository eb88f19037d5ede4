#include "window/file_filter.h"

#include <utility>

#include "core/text.h"

namespace sylvadex {

std::vector<FileType> ParseFileFilter(std::string_view filter) {
  std::vector<FileType> types;
  const int count = FieldCount(filter, '|');
  for (int i = 1; i + 1 <= count; i += 2) {
    FileType type;
    type.description = GetField(filter, i, '|');
    const std::string list = GetField(filter, i + 1, '|');
    const int patterns = FieldCount(list, ';');
    for (int p = 1; p <= patterns; ++p) {
      const std::string field = GetField(list, p, ';');
      const std::string_view pattern = TrimSpaces(field);
      if (pattern.empty()) continue;
      if (!type.patterns.empty()) type.patterns += ';';
      type.patterns += pattern;
    }
    if (type.description.empty() || type.patterns.empty()) continue;
    types.push_back(std::move(type));
  }
  return types;
}

}  // namespace sylvadex
