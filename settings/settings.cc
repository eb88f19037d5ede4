#include "settings/settings.h"

#include <iterator>
#include <sstream>

#include "pagegen/markup.h"

namespace sylvadex {
namespace {

// The kept fields, in the order the file lists them.
struct Key {
  const char* written;  // as the writer puts it, before " = "
  std::string Fields::*field;
};
constexpr Key kKeys[] = {
    {"InputPath", &Fields::start_path},       {"OutputFile", &Fields::out_filename},
    {"Title", &Fields::title},                {"Exclude", &Fields::exclude},
    {"BackgroundPic", &Fields::background_pic}, {"BackgroundSound", &Fields::background_sound},
    {"BrowserPath", &Fields::browser_path},
};

// Applies one line; returns false when reading must stop (a line without "=").
bool ApplyLine(std::string_view line, Fields& fields) {
  const auto equals = line.find('=');
  if (equals == std::string_view::npos) return false;
  const std::string key = AsciiUpper(TrimSpaces(line.substr(0, equals)));
  const std::string_view value = TrimSpaces(line.substr(equals + 1));
  for (const Key& k : kKeys) {
    if (key == AsciiUpper(k.written)) fields.*k.field = std::string(value);
  }
  return true;
}

}  // namespace

std::string SettingsPath(std::string_view program_folder) {
  std::string path(program_folder);
  path += kPathSeparator;
  path += kSettingsFileName;
  return path;
}

void ReadSettings(std::istream& in, Fields& fields) {
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Lines end with CR LF as written, or with a lone LF or CR.
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    if (!ApplyLine(std::string_view(text).substr(start, end - start), fields)) return;
    start = end;
    if (start < text.size() && text[start] == '\r') ++start;
    if (start < text.size() && text[start] == '\n') ++start;
  }
}

void WriteSettings(std::ostream& out, const Fields& fields) {
  for (const Key& k : kKeys) out << k.written << " = " << fields.*k.field << CrLf;
}

Status LoadSettings(FileSystem& fs, const std::string& path, Fields& fields) {
  std::string text;
  const Status status = fs.ReadFile(
      path, [&](std::string_view chunk) { text.append(chunk); }, kMaxSettingsSize + 1);
  if (text.size() > kMaxSettingsSize) {
    return Status::Failure("The settings file '" + path +
                           "' is larger than 1 MiB, which no settings file is; it was not read.");
  }
  if (!status.ok()) {
    // A read that failed part-way keeps the fields of the complete lines read.
    const auto last_end = text.find_last_of("\r\n");
    text.resize(last_end == std::string::npos ? 0 : last_end + 1);
  }
  std::istringstream in(text);
  ReadSettings(in, fields);
  return Status::Ok();
}

Status SaveSettings(FileSystem& fs, const std::string& path, const Fields& fields) {
  std::ostringstream out;
  WriteSettings(out, fields);
  return fs.WriteFileAtomically(path, out.str());
}

void ApplyDefaults(Fields& fields, const DefaultPlaces& places) {
  fields.title = "My Favorites";
  fields.background_pic = "aged-paper.jpg";
  fields.background_sound = "Cursum3.mid";
  fields.start_path = places.start_path;
  fields.exclude.clear();
  fields.out_filename = "favorites.html";
  fields.browser_path = places.browser_path;
  fields.as_of = true;
}

bool NeedsDefaults(const Fields& fields) {
  return fields.title.empty() && fields.out_filename.empty() && fields.start_path.empty();
}

}  // namespace sylvadex
