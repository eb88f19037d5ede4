#include "tests/core/rendered_document.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace sylvadex::testing {

std::string RenderedDocument(const std::string& file) {
  const std::string command =
      "timeout 120 chromium --headless --no-sandbox --disable-gpu "
      "--dump-dom 'file://" +
      file + "' 2>/dev/null";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "";
  std::string document;
  char buffer[4096];
  while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) document.append(buffer, got);
  ::pclose(pipe);
  return document;
}

bool HaveChromium() { return std::system("command -v chromium >/dev/null 2>&1") == 0; }

std::string Unescaped(std::string text) {
  const std::pair<const char*, const char*> entities[] = {{"&quot;", "\""},       {"&lt;", "<"},
                                                          {"&gt;", ">"},          {"&#39;", "'"},
                                                          {"&nbsp;", "\xC2\xA0"}, {"&amp;", "&"}};
  for (const auto& [entity, character] : entities) {
    for (auto at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1)) {
      text.replace(at, std::string(entity).size(), character);
    }
  }
  return text;
}

}  // namespace sylvadex::testing
