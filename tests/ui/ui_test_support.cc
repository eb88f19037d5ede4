#include "tests/ui/ui_test_support.h"

#include <cstdlib>
#include <filesystem>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

// Fontconfig, which the toolkit loads for its fonts, keeps a few blocks it
// never frees; the leak checker of the sanitizer build is told to pass over
// them, and only them.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace sylvadex::testing {

void EnsureApplication() {
  static int argc = 1;
  static char name[] = "ui_test";
  static char* argv[] = {name, nullptr};
  static QApplication* application = [] {
    auto* made = new QApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    return made;
  }();
  (void)application;
}

void FakeToolkit::Show(const std::string& text) {
  messages.push_back(text);
  if (on_message) on_message();
}

std::string FakeToolkit::OpenFile(const OpenFileRequest& request) {
  requests.push_back(request);
  return cancel ? request.initial_name : chosen;
}

std::string FakeToolkit::ChooseFolder(const std::string& title, const std::string& start) {
  folder_requests.push_back({title, start});
  return cancel ? start : chosen_folder;
}

Status FakeToolkit::Launch(const std::string& program, const std::string& argument) {
  launches.push_back({program, argument});
  return launch_result;
}

WindowTest::WindowTest() {
  EnsureApplication();
  program_folder = folder.MakeFolder("Prog");
  places = DefaultPlaces{folder.path() + "/Home/Favorites", folder.path() + "/bin/browser"};
  // Thursday, March 20, 1997 at 10:35 AM
  now.tm_year = 97;
  now.tm_mon = 2;
  now.tm_mday = 20;
  now.tm_wday = 4;
  now.tm_hour = 10;
  now.tm_min = 35;
}

WindowTest::~WindowTest() {
  window_.reset();
  // Start-up enters the program folder; leave it before it is removed.
  std::error_code ignored;
  std::filesystem::current_path(std::filesystem::temp_directory_path(), ignored);
}

MainWindow& WindowTest::Window() {
  if (!window_) {
    window_ = std::make_unique<MainWindow>(WindowServices{
        .folders = folders.value_or(ProgramFolders{program_folder, program_folder, program_folder}),
        .default_places = places,
        .file_system = file_system_override ? *file_system_override : file_system,
        .messages = toolkit,
        .unattended_messages = unattended_messages,
        .file_dialogs = toolkit,
        .beeper = toolkit,
        .launcher = toolkit,
        .now = [this] { return now; },
        .make_thumbnailer = make_thumbnailer,
    });
  }
  return *window_;
}

QLineEdit* WindowTest::Field(const char* name) {
  return Window().findChild<QLineEdit*>(QString::fromLatin1(name));
}

QCheckBox* WindowTest::Check(const char* name) {
  return Window().findChild<QCheckBox*>(QString::fromLatin1(name));
}

QPushButton* WindowTest::Button(const char* name) {
  return Window().findChild<QPushButton*>(QString::fromLatin1(name));
}

QPushButton* WindowTest::BrowseButton(int index) {
  for (QPushButton* button : Window().findChildren<QPushButton*>(QStringLiteral("cmdBrowse"))) {
    if (button->property("index").toInt() == index) return button;
  }
  return nullptr;
}

}  // namespace sylvadex::testing
