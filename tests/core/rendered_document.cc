/*
 * Runs a page through headless Chromium by way of the shell and hands back the DOM it prints, so
 * that tests can look at a page as its scripts left it. Both ways of rendering end in one helper
 * that builds the command and collects its output; the sized one first writes a wrapper page
 * beside the file and removes it again. Pieces of the serialized text can then have their entities
 * turned back into characters.
 */
#include "tests/core/rendered_document.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <utility>

namespace sylvadex::testing {

namespace {

// `flags` is joined to the next option as it stands, so a value that is not empty must end with a
// space.
std::string DumpDom(const std::string& file, const std::string& flags) {
  const std::string command = "timeout 120 chromium --headless --no-sandbox --disable-gpu " +
                              flags + "--dump-dom 'file://" + file + "' 2>/dev/null";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "";
  std::string document;
  char buffer[4096];
  while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) document.append(buffer, got);
  ::pclose(pipe);
  return document;
}

}  // namespace

std::string RenderedDocument(const std::string& file) { return DumpDom(file, ""); }

std::string RenderedDocumentIn(const std::string& file, int width, int height) {
  // Beside the page, so that the frame's relative address is its name. Once
  // everything is loaded the frame's document takes the place of the
  // frame: file pages may read each other only with the flag below.
  const std::string frame = file + ".frame.html";
  const auto slash = file.rfind('/');
  const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
  std::ofstream(frame, std::ios::binary)
      << "<!DOCTYPE html>\n<html><body style=\"margin:0\"><iframe src=\"" << name << "\" width=\""
      << width << "\" height=\"" << height
      << "\" style=\"border:0;display:block\"></iframe>\n<script>\n"
         "window.addEventListener(\"load\", function () {\n"
         "  var framed = document.importNode(frames[0].document.documentElement, true);\n"
         "  document.body.replaceChildren(framed);\n"
         "});\n</script></body></html>\n";
  std::string document = DumpDom(frame, "--allow-file-access-from-files ");
  // The wrapper can go only now: DumpDom returns after pclose has waited for the command to end.
  std::remove(frame.c_str());
  return document;
}

bool HaveChromium() { return std::system("command -v chromium >/dev/null 2>&1") == 0; }

std::string Unescaped(std::string text) {
  const std::pair<const char*, const char*> entities[] = {{"&quot;", "\""},       {"&lt;", "<"},
                                                          {"&gt;", ">"},          {"&#39;", "'"},
                                                          {"&nbsp;", "\xC2\xA0"}, {"&amp;", "&"}};
  // "&amp;" comes last in the table: "&amp;lt;" thus ends as the text "&lt;", where an earlier
  // turn would make it "<".
  for (const auto& [entity, character] : entities) {
    for (auto at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1)) {
      text.replace(at, std::string(entity).size(), character);
    }
  }
  return text;
}

}  // namespace sylvadex::testing
