#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sylvadex {

// One choice of the open-file dialog's file types: "GIFs (*.gif)" and its
// patterns, ";" between them ("*.jpg;*.jpeg").
struct FileType {
  std::string description;
  std::string patterns;
  bool operator==(const FileType&) const = default;
};

// OpenFileRequest::filter ("GIFs (*.gif)|*.gif|All files (*.*)|*.*") as its
// pairs. Blanks around each pattern go; a pair without a description or
// without patterns is left out, as is a description left without its
// pattern at the end.
std::vector<FileType> ParseFileFilter(std::string_view filter);

}  // namespace sylvadex
