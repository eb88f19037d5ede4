#pragma once

#include <span>
#include <string_view>

#include "window/geometry.h"

namespace sylvadex {

// frmMain's controls, one table for every toolkit: each control's name, its
// kind, caption, place in twips and its stable control ID. A caption's "&"
// marks the access key (Alt and the letter).

// The client area, in twips.
inline constexpr int kMainClientWidth = 7050;
inline constexpr int kMainClientHeight = 4770;
inline constexpr const char* kMainCaption = "Quorvane's Sylvadex Junior";

// The two grey rules across the window: bands between two tops, at least
// kRuleWidthPixels high.
struct Rule {
  int top;     // twips
  int bottom;  // twips
};
inline constexpr Rule kRules[] = {{2445, 2460}, {3024, 3024}};
inline constexpr int kRuleWidthPixels = 2;

// Stable control IDs (a Windows test finds the controls by them). The values
// never change once given out.
enum class Control : int {
  kNone = 0,
  kTitle = 1001,
  kBackgroundPic = 1002,
  kBackgroundSound = 1003,
  kStartPath = 1004,
  kExclude = 1005,
  kOutFilename = 1006,
  kBrowserPath = 1007,
  kPicturesPerPage = 1008,  // Text1
  kHost = 1009,
  kUsername = 1010,
  kPassword = 1011,
  kRemotePath = 1012,
  kFtpOutputTo = 1013,
  kAsOf = 1101,
  kLocal = 1102,
  kTable = 1103,
  kMultipage = 1104,
  kGo = 1201,
  kViewPage = 1202,
  kPut = 1203,
  kReset = 1204,
  kExit = 1205,
  kBrowsePic = 1206,     // cmdBrowse, index 0
  kBrowseSound = 1207,   // cmdBrowse, index 1
  kBrowseOutput = 1208,  // cmdBrowse, index 2
  // Labels: IDs for finding them, never for their value.
  kTitleLabel = 1301,
  kBackgroundPicLabel,
  kBackgroundSoundLabel,
  kStartPathLabel,
  kExcludeLabel,
  kOutFilenameLabel,
  kPicturesPerPageLabel,
  kBrowserPathLabel,
  kHostLabel,
  kUsernameLabel,
  kPasswordLabel,
  kRemotePathLabel,
  kFtpOutputToLabel,
};

enum class ControlKind {
  kTextField,
  kPasswordField,
  kCheckBox,
  kButton,
  kLabel,      // right-aligned against its field
  kLeftLabel,  // left-aligned ("images." after Text1)
};

// What a text field holds, which decides how text a person typed becomes
// bytes: UTF-8, or the file-name encoding of the host.
enum class FieldKind {
  kText,
  kFileName,
};

struct ControlEntry {
  Control id;
  ControlKind kind;
  const char* name;     // "txtTitle"; all three Browse buttons are "cmdBrowse"
  const char* caption;  // label and button text, with "&" before an access key
  TwipsRect place;
  FieldKind field = FieldKind::kText;  // text fields only
  int browse_index = -1;               // the Browse buttons: 0, 1 or 2
  bool checked = false;                // check boxes: checked when the window opens
  const char* initial_text = "";       // text fields: the text the window opens with
};

// Every control, in the window's stacking order.
std::span<const ControlEntry> MainControls();

// The controls in the order Tab visits them.
std::span<const Control> MainTabOrder();

// The row of `id` in MainControls(); null for one not in it.
const ControlEntry* FindControl(Control id);

// The Browse button of `index` (0 picture, 1 sound, 2 output), and the
// field it fills.
Control BrowseButton(int index);
Control BrowseField(int index);

// The access key of `caption` ('B' for "&Build"), upper case; 0 for none.
char AccessKey(std::string_view caption);

// frmStatus, the progress window of Build: its place on the screen and its
// parts' places inside it, in twips.
inline constexpr TwipsRect kStatusPlace{4095, 3720, 3915, 1035};
inline constexpr TwipsRect kStatusMessagePlace{0, 0, 3915, 615};
inline constexpr TwipsRect kStatusCountPlace{90, 600, 2745, 390};
inline constexpr TwipsRect kStatusCancelPlace{2895, 622, 900, 345};
inline constexpr const char* kStatusMessage = "Building Web Page...";
// The caption of every message box and of the progress windows.
inline constexpr const char* kMessageCaption = "Sylvadex";

}  // namespace sylvadex
