#include "window/controls.h"

#include <cctype>
#include <iterator>

namespace sylvadex {
namespace {

constexpr int kLabelGap = 60;  // twips between a label's right edge and its field

// A label right-aligned against the left edge of `field`, reaching left to
// `left_bound`.
constexpr TwipsRect LabelBefore(TwipsRect field, int left_bound = 0) {
  return {left_bound, field.top, field.left - kLabelGap - left_bound, field.height};
}

constexpr TwipsRect kTitlePlace{2340, 36, 3800, 300};
constexpr TwipsRect kBackgroundPicPlace{2340, 345, 3800, 300};
constexpr TwipsRect kBackgroundSoundPlace{2340, 645, 3800, 300};
constexpr TwipsRect kStartPathPlace{2340, 1005, 3800, 300};
constexpr TwipsRect kExcludePlace{2340, 1305, 3800, 300};
constexpr TwipsRect kOutFilenamePlace{2340, 1605, 3800, 300};
constexpr TwipsRect kText1Place{4155, 2160, 408, 288};
constexpr TwipsRect kBrowserPathPlace{1224, 2628, 4884, 300};
constexpr TwipsRect kHostPlace{1740, 3096, 4350, 300};
constexpr TwipsRect kUsernamePlace{1740, 3396, 1725, 300};
constexpr TwipsRect kPasswordPlace{4464, 3396, 1632, 300};
constexpr TwipsRect kRemotePathPlace{1740, 3696, 4350, 300};
constexpr TwipsRect kFtpOutputToPlace{1740, 3984, 4350, 300};
// "images." follows Text1 on the right, up to the column of the buttons.
constexpr int kImagesLeft = 4155 + 408 + kLabelGap;
constexpr TwipsRect kImagesPlace{kImagesLeft, 2160, 6192 - kLabelGap - kImagesLeft, 288};

using enum Control;
using enum ControlKind;
constexpr FieldKind kName = FieldKind::kFileName;
constexpr FieldKind kText = FieldKind::kText;

// In the order of the window's table, which is also the stacking order.
constexpr ControlEntry kControls[] = {
    {kTitle, kTextField, "txtTitle", "", kTitlePlace, kText},
    {kTitleLabel, kLabel, "txtTitleLabel", "Web Page Title:", LabelBefore(kTitlePlace)},
    {kBackgroundPic, kTextField, "txtBackgroundPic", "", kBackgroundPicPlace, kName},
    {kBackgroundPicLabel, kLabel, "txtBackgroundPicLabel",
     "Background Picture:", LabelBefore(kBackgroundPicPlace)},
    {kBrowsePic, kButton, "cmdBrowse", "Browse", {6192, 345, 800, 300}, kText, 0},
    {kBackgroundSound, kTextField, "txtBackgroundSound", "", kBackgroundSoundPlace, kName},
    {kBackgroundSoundLabel, kLabel, "txtBackgroundSoundLabel",
     "Background Sound:", LabelBefore(kBackgroundSoundPlace)},
    {kBrowseSound, kButton, "cmdBrowse", "Browse", {6192, 645, 800, 300}, kText, 1},
    {kStartPath, kTextField, "txtStartPath", "", kStartPathPlace, kName},
    {kStartPathLabel, kLabel, "txtStartPathLabel",
     "Directory tree to convert:", LabelBefore(kStartPathPlace)},
    {kExclude, kTextField, "txtExclude", "", kExcludePlace, kName},
    {kExcludeLabel, kLabel, "txtExcludeLabel", "Exclude Directory:", LabelBefore(kExcludePlace)},
    {kOutFilename, kTextField, "txtOutFilename", "", kOutFilenamePlace, kName},
    {kOutFilenameLabel, kLabel, "txtOutFilenameLabel",
     "Output to:", LabelBefore(kOutFilenamePlace)},
    {kBrowseOutput, kButton, "cmdBrowse", "Browse", {6192, 1608, 800, 300}, kText, 2},
    {kTable, kCheckBox, "chkTable", "Use Tables", {2148, 1980, 2200, 225}},
    {kGo, kButton, "cmdGo", "&Build", {6192, 1980, 800, 435}},
    {kAsOf, kCheckBox, "chkAsOf", "Include \"As of\" line", {75, 2010, 2200, 225}, kText, -1, true},
    {kMultipage, kCheckBox, "chkMultipage", "Break into pages of", {2148, 2196, 2100, 225}},
    {kPicturesPerPage, kTextField, "Text1", "", kText1Place, kText, -1, false, "10"},
    {kPicturesPerPageLabel, kLeftLabel, "Text1Label", "images.", kImagesPlace},
    {kLocal, kCheckBox, "chkLocal", "Local file references", {75, 2205, 2200, 225}},
    {kViewPage, kButton, "cmdViewPage", "&View", {6192, 2556, 800, 435}},
    {kBrowserPath, kTextField, "txtBrowserPath", "", kBrowserPathPlace, kName},
    {kBrowserPathLabel, kLabel, "txtBrowserPathLabel",
     "Browser Path:", LabelBefore(kBrowserPathPlace)},
    {kHost, kTextField, "txtHost", "", kHostPlace, kText},
    {kHostLabel, kLabel, "txtHostLabel", "FTP Host:", LabelBefore(kHostPlace)},
    {kPut, kButton, "cmdPut", "&Put", {6192, 3096, 800, 435}},
    {kUsername, kTextField, "txtUsername", "", kUsernamePlace, kText},
    {kUsernameLabel, kLabel, "txtUsernameLabel", "User name:", LabelBefore(kUsernamePlace)},
    {kPassword, kPasswordField, "txtPassword", "", kPasswordPlace, kText},
    {kPasswordLabel, kLabel, "txtPasswordLabel",
     "Password:", LabelBefore(kPasswordPlace, 1740 + 1725)},
    {kRemotePath, kTextField, "txtRemotePath", "", kRemotePathPlace, kName},
    {kRemotePathLabel, kLabel, "txtRemotePathLabel", "Remote path:", LabelBefore(kRemotePathPlace)},
    {kFtpOutputTo, kTextField, "txtFTPOutputTo", "", kFtpOutputToPlace, kName},
    {kFtpOutputToLabel, kLabel, "txtFTPOutputToLabel",
     "Remote filename:", LabelBefore(kFtpOutputToPlace)},
    {kReset, kButton, "cmdReset", "&Reset", {5292, 4320, 800, 435}},
    {kExit, kButton, "cmdExit", "E&xit", {6156, 4320, 840, 432}},
};

constexpr Control kTabOrder[] = {
    kTitle,        kBackgroundPic, kBackgroundSound, kStartPath,   kExclude,     kOutFilename,
    kGo,           kHost,          kUsername,        kPassword,    kRemotePath,  kLocal,
    kPut,          kExit,          kReset,           kViewPage,    kAsOf,        kTable,
    kMultipage,    kFtpOutputTo,   kPicturesPerPage, kBrowseSound, kBrowserPath, kBrowsePic,
    kBrowseOutput,
};

constexpr Control kBrowseButtons[] = {kBrowsePic, kBrowseSound, kBrowseOutput};
constexpr Control kBrowseFields[] = {kBackgroundPic, kBackgroundSound, kOutFilename};

}  // namespace

std::span<const ControlEntry> MainControls() { return kControls; }

std::span<const Control> MainTabOrder() { return kTabOrder; }

const ControlEntry* FindControl(Control id) {
  for (const ControlEntry& control : kControls) {
    if (control.id == id) return &control;
  }
  return nullptr;
}

Control BrowseButton(int index) {
  if (index < 0 || index >= static_cast<int>(std::size(kBrowseButtons))) return kNone;
  return kBrowseButtons[index];
}

Control BrowseField(int index) {
  if (index < 0 || index >= static_cast<int>(std::size(kBrowseFields))) return kNone;
  return kBrowseFields[index];
}

char AccessKey(std::string_view caption) {
  for (std::size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != '&') continue;
    if (caption[i + 1] == '&') {  // "&&" is a plain "&"
      ++i;
      continue;
    }
    return static_cast<char>(std::toupper(static_cast<unsigned char>(caption[i + 1])));
  }
  return 0;
}

}  // namespace sylvadex
