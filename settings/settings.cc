#include "settings/settings.h"

#include <iterator>
#include <optional>
#include <sstream>

#include "core/text.h"

namespace sylvadex {
namespace {

// The kept fields, in the order the file lists them.
struct Key {
  const char* written;  // as the writer puts it, before " = "
  std::string Fields::*field;
};
constexpr Key kKeys[] = {
    {"InputPath", &Fields::start_path},
    {"OutputFile", &Fields::out_filename},
    {"Title", &Fields::title},
    {"Exclude", &Fields::exclude},
    {"BackgroundPic", &Fields::background_pic},
    {"BackgroundSound", &Fields::background_sound},
    {"BrowserPath", &Fields::browser_path},
};

// Splits "key = value" into the upper-case key and the value, both without
// their outer blanks; false for a line without "=".
bool SplitLine(std::string_view line, std::string& key, std::string_view& value) {
  const auto equals = line.find('=');
  if (equals == std::string_view::npos) return false;
  key = AsciiUpper(TrimSpaces(line.substr(0, equals)));
  value = TrimSpaces(line.substr(equals + 1));
  return true;
}

// Applies one line; returns false when reading must stop (a line without "=").
bool ApplyLine(std::string_view line, Fields& fields) {
  std::string key;
  std::string_view value;
  if (!SplitLine(line, key, value)) return false;
  for (const Key& k : kKeys) {
    if (key == AsciiUpper(k.written)) fields.*k.field = std::string(value);
  }
  return true;
}

// Calls `apply` with each line of `text` until it returns false. Lines end
// with CR LF as written, or with a lone LF or CR.
template <typename Apply>
void ForEachLine(std::string_view text, Apply apply) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    if (!apply(text.substr(start, end - start))) return;
    start = end;
    if (start < text.size() && text[start] == '\r') ++start;
    if (start < text.size() && text[start] == '\n') ++start;
  }
}

// Reads a settings file of either kind into `text`, refusing one larger than
// kMaxSettingsSize. A missing or unreadable file gives no text and no
// failure; a read that failed part-way keeps the complete lines read.
Status ReadSettingsText(FileSystem& fs, const std::string& path, std::string& text) {
  const Status status = fs.ReadFile(
      path, [&](std::string_view chunk) { text.append(chunk); }, kMaxSettingsSize + 1);
  if (text.size() > kMaxSettingsSize) {
    text.clear();
    return Status::Failure("The settings file '" + path +
                           "' is larger than 1 MiB, which no settings file is; it was not read.");
  }
  if (!status.ok()) {
    const auto last_end = text.find_last_of("\r\n");
    text.resize(last_end == std::string::npos ? 0 : last_end + 1);
  }
  return Status::Ok();
}

std::string PathInFolder(std::string_view folder, const char* name) {
  std::string path(folder);
  path += kPathSeparator;
  path += name;
  return path;
}

// The options file's switches and texts, in the order the file lists them.
struct SwitchKey {
  const char* written;
  bool Fields::*field;
};
constexpr SwitchKey kSwitchKeys[] = {
    {"Tables", &Fields::tables}, {"Paginate", &Fields::paginate},      {"AsOf", &Fields::as_of},
    {"Local", &Fields::local},   {"CheckLinks", &Fields::check_links},
};
constexpr const char* kPicturesPerPageKey = "PicturesPerPage";
constexpr const char* kThumbnailSizeKey = "ThumbnailSize";
struct PublishKey {
  const char* written;
  std::string PublishFields::*field;
};
constexpr PublishKey kPublishKeys[] = {
    {"Host", &PublishFields::host},
    {"User", &PublishFields::user},
    {"RemotePath", &PublishFields::remote_path},
    {"RemoteName", &PublishFields::remote_name},
    {"CaFile", &PublishFields::ca_file},
};

// A whole number from kMinThumbnailSize to kMaxThumbnailSize, digits only.
std::optional<int> ParseThumbnailSize(std::string_view text) {
  int value = 0;
  if (text.size() > 4 || !ParseDigits(text, value)) return std::nullopt;
  if (value < kMinThumbnailSize || value > kMaxThumbnailSize) return std::nullopt;
  return value;
}

void ApplyOptionLine(std::string_view line, Fields& fields, PublishFields& publish) {
  std::string key;
  std::string_view value;
  if (!SplitLine(line, key, value)) return;
  for (const SwitchKey& k : kSwitchKeys) {
    if (key == AsciiUpper(k.written) && (value == "0" || value == "1")) {
      fields.*k.field = value == "1";
    }
  }
  if (key == AsciiUpper(kPicturesPerPageKey)) fields.pictures_per_page = std::string(value);
  if (key == AsciiUpper(kThumbnailSizeKey)) {
    if (const std::optional<int> size = ParseThumbnailSize(value)) fields.thumbnail_size = *size;
  }
  for (const PublishKey& k : kPublishKeys) {
    if (key == AsciiUpper(k.written)) publish.*k.field = std::string(value);
  }
}

// `value` with each CR and LF turned into a blank.
std::string OneLine(std::string value) {
  for (char& c : value) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return value;
}

}  // namespace

std::string SettingsPath(std::string_view program_folder) {
  return PathInFolder(program_folder, kSettingsFileName);
}

void ReadSettings(std::istream& in, Fields& fields) {
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ForEachLine(text, [&](std::string_view line) { return ApplyLine(line, fields); });
}

void WriteSettings(std::ostream& out, const Fields& fields) {
  for (const Key& k : kKeys) out << k.written << " = " << fields.*k.field << CrLf;
}

Status LoadSettings(FileSystem& fs, const std::string& path, Fields& fields) {
  std::string text;
  if (Status read = ReadSettingsText(fs, path, text); !read.ok()) return read;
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

std::string OptionsPath(std::string_view program_folder) {
  return PathInFolder(program_folder, kOptionsFileName);
}

std::string OptionsPathBeside(std::string_view settings_path) {
  return DirectoryPart(settings_path) + kOptionsFileName;
}

void ReadOptions(std::istream& in, Fields& fields, PublishFields& publish) {
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ForEachLine(text, [&](std::string_view line) {
    ApplyOptionLine(line, fields, publish);
    return true;
  });
}

void WriteOptions(std::ostream& out, const Fields& fields, const PublishFields& publish) {
  for (const SwitchKey& k : kSwitchKeys) {
    out << k.written << " = " << (fields.*k.field ? "1" : "0") << CrLf;
  }
  out << kPicturesPerPageKey << " = " << OneLine(fields.pictures_per_page) << CrLf;
  out << kThumbnailSizeKey << " = " << fields.thumbnail_size << CrLf;
  for (const PublishKey& k : kPublishKeys) {
    // Few need a certificate list: the file of those who do not stays as it was.
    if (k.field == &PublishFields::ca_file && publish.ca_file.empty()) continue;
    out << k.written << " = " << OneLine(publish.*k.field) << CrLf;
  }
}

Status LoadOptions(FileSystem& fs, const std::string& path, Fields& fields,
                   PublishFields& publish) {
  std::string text;
  if (Status read = ReadSettingsText(fs, path, text); !read.ok()) return read;
  std::istringstream in(text);
  ReadOptions(in, fields, publish);
  return Status::Ok();
}

Status SaveOptions(FileSystem& fs, const std::string& path, const Fields& fields,
                   const PublishFields& publish) {
  std::ostringstream out;
  WriteOptions(out, fields, publish);
  return fs.WriteFileAtomically(path, out.str());
}

void ApplyOptionDefaults(Fields& fields) {
  const Fields defaults;
  fields.tables = defaults.tables;
  fields.paginate = defaults.paginate;
  fields.pictures_per_page = defaults.pictures_per_page;
  fields.thumbnail_size = defaults.thumbnail_size;
  fields.as_of = defaults.as_of;
  fields.local = defaults.local;
  fields.check_links = defaults.check_links;
}

}  // namespace sylvadex
