#include "ui_win32/win32_toolkit.h"

#include <shellapi.h>
#include <shobjidl.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "os/windows/windows_text.h"
#include "window/controls.h"
#include "window/file_filter.h"

namespace sylvadex {
namespace {

constexpr wchar_t kCaption[] = L"Sylvadex";

// A COM pointer released when it goes.
template <typename T>
class ComPointer {
 public:
  ComPointer() = default;
  ~ComPointer() {
    if (pointer_ != nullptr) pointer_->Release();
  }
  ComPointer(const ComPointer&) = delete;
  ComPointer& operator=(const ComPointer&) = delete;
  T* operator->() const { return pointer_; }
  T* get() const { return pointer_; }
  T** out() { return &pointer_; }

 private:
  T* pointer_ = nullptr;
};

// The password dialog: a template built in memory (no resource needed)
// with the prompt, the field, OK and Cancel, in dialog units.
enum : WORD { kPromptId = 100, kPasswordId = 101 };
enum : WORD { kButtonAtom = 0x0080, kEditAtom = 0x0081, kStaticAtom = 0x0082 };

struct PasswordDialogState {
  std::wstring prompt;
  std::wstring typed;
};

void Align(std::vector<BYTE>& bytes, std::size_t to) {
  while (bytes.size() % to != 0) bytes.push_back(0);
}

template <typename T>
void Append(std::vector<BYTE>& bytes, const T& value) {
  BYTE raw[sizeof(T)];
  std::memcpy(raw, &value, sizeof(T));
  bytes.insert(bytes.end(), raw, raw + sizeof(T));
}

void AppendText(std::vector<BYTE>& bytes, const wchar_t* text) {
  for (const wchar_t* c = text;; ++c) {
    Append(bytes, static_cast<WORD>(*c));
    if (*c == L'\0') break;
  }
}

void AppendItem(std::vector<BYTE>& bytes, DWORD style, short x, short y, short cx, short cy,
                WORD id, WORD class_atom, const wchar_t* text) {
  Align(bytes, sizeof(DWORD));
  DLGITEMTEMPLATE item{};
  item.style = style | WS_CHILD | WS_VISIBLE;
  item.x = x;
  item.y = y;
  item.cx = cx;
  item.cy = cy;
  item.id = id;
  Append(bytes, item);
  Append(bytes, static_cast<WORD>(0xFFFF));
  Append(bytes, class_atom);
  AppendText(bytes, text);
  Append(bytes, static_cast<WORD>(0));  // no creation data
}

std::vector<BYTE> PasswordDialogTemplate() {
  std::vector<BYTE> bytes;
  DLGTEMPLATE dialog{};
  dialog.style = DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU;
  dialog.cdit = 4;
  dialog.cx = 220;
  dialog.cy = 66;
  Append(bytes, dialog);
  Append(bytes, static_cast<WORD>(0));  // no menu
  Append(bytes, static_cast<WORD>(0));  // the dialog class
  AppendText(bytes, kCaption);
  Append(bytes, static_cast<WORD>(8));  // point size, then the face
  AppendText(bytes, L"MS Shell Dlg");
  AppendItem(bytes, SS_LEFT | SS_NOPREFIX, 7, 7, 206, 16, kPromptId, kStaticAtom, L"");
  AppendItem(bytes, ES_PASSWORD | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 7, 25, 206, 12,
             kPasswordId, kEditAtom, L"");
  AppendItem(bytes, BS_DEFPUSHBUTTON | WS_TABSTOP, 109, 45, 50, 14, IDOK, kButtonAtom, L"OK");
  AppendItem(bytes, BS_PUSHBUTTON | WS_TABSTOP, 163, 45, 50, 14, IDCANCEL, kButtonAtom, L"Cancel");
  return bytes;
}

INT_PTR CALLBACK PasswordDialogProc(HWND dialog, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_INITDIALOG: {
      ::SetWindowLongPtrW(dialog, DWLP_USER, l);
      const auto* state = reinterpret_cast<const PasswordDialogState*>(l);
      ::SetDlgItemTextW(dialog, kPromptId, state->prompt.c_str());
      ::SendDlgItemMessageW(dialog, kPasswordId, EM_SETPASSWORDCHAR, L'*', 0);
      ::SetFocus(::GetDlgItem(dialog, kPasswordId));
      return FALSE;  // the focus is set
    }
    case WM_COMMAND:
      if (LOWORD(w) == IDOK) {
        auto* state =
            reinterpret_cast<PasswordDialogState*>(::GetWindowLongPtrW(dialog, DWLP_USER));
        const HWND field = ::GetDlgItem(dialog, kPasswordId);
        state->typed.assign(static_cast<std::size_t>(::GetWindowTextLengthW(field)) + 1, L'\0');
        const int length =
            ::GetWindowTextW(field, state->typed.data(), static_cast<int>(state->typed.size()));
        state->typed.resize(static_cast<std::size_t>(length > 0 ? length : 0));
        // The field's own copy goes before the dialog does.
        ::SetWindowTextW(field, L"");
        ::EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (LOWORD(w) == IDCANCEL) {
        ::EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

std::string PathOf(IShellItem* item) {
  wchar_t* path = nullptr;
  if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) || path == nullptr) return "";
  std::string result = Utf8FromWide(path);
  ::CoTaskMemFree(path);
  return result;
}

// Opens the dialog at `folder` when it names one.
void StartIn(IFileDialog* dialog, const std::string& folder) {
  if (folder.empty()) return;
  const std::wstring wide = WideText(folder);
  ComPointer<IShellItem> item;
  if (SUCCEEDED(::SHCreateItemFromParsingName(wide.c_str(), nullptr, IID_IShellItem,
                                              reinterpret_cast<void**>(item.out())))) {
    dialog->SetFolder(item.get());
  }
}

std::string FolderPart(const std::string& path) {
  const std::size_t last = path.find_last_of("\\/");
  return last == std::string::npos ? "" : path.substr(0, last == 2 && path[1] == ':' ? 3 : last);
}

}  // namespace

std::wstring WideText(std::string_view text) {
  std::wstring wide;
  if (WideFromUtf8(text, wide)) return wide;
  const int length =
      ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  wide.assign(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        length);
  return wide;
}

std::wstring BoxText(std::string_view text) {
  const std::wstring wide = WideText(text);
  std::wstring shown;
  shown.reserve(wide.size() + 8);
  for (std::size_t i = 0; i < wide.size(); ++i) {
    if (wide[i] == L'\r' || wide[i] == L'\n') {
      if (wide[i] == L'\r' && i + 1 < wide.size() && wide[i + 1] == L'\n') ++i;
      shown += L"\r\n";
    } else {
      shown += wide[i];
    }
  }
  return shown;
}

std::wstring QuotedArgument(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      quoted.append(backslashes * 2 + 1, L'\\');
    } else {
      quoted.append(backslashes, L'\\');
    }
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');
  quoted += L'"';
  return quoted;
}

HWND Win32MessageBoxes::Owner() const {
  return owner_ != nullptr && ::IsWindowVisible(owner_) ? owner_ : nullptr;
}

void Win32MessageBoxes::Show(const std::string& text) {
  ::MessageBoxW(Owner(), BoxText(text).c_str(), kCaption, MB_OK);
}

bool Win32MessageBoxes::Ask(const std::string& question) {
  return ::MessageBoxW(Owner(), BoxText(question).c_str(), kCaption,
                       MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

bool Win32MessageBoxes::AskPassword(const std::string& prompt, std::string* password) {
  PasswordDialogState state;
  state.prompt = BoxText(prompt);
  const std::vector<BYTE> dialog = PasswordDialogTemplate();
  // DialogBoxIndirectParamW wants the template DWORD-aligned; a vector's
  // storage comes from operator new, which aligns it further.
  const INT_PTR answer = ::DialogBoxIndirectParamW(
      ::GetModuleHandleW(nullptr), reinterpret_cast<const DLGTEMPLATE*>(dialog.data()), Owner(),
      PasswordDialogProc, reinterpret_cast<LPARAM>(&state));
  const bool given = answer == IDOK;
  if (given) *password = Utf8FromWide(state.typed);
  ::SecureZeroMemory(state.typed.data(), state.typed.size() * sizeof(wchar_t));
  return given;
}

std::string Win32FileDialogs::OpenFile(const OpenFileRequest& request) {
  ComPointer<IFileOpenDialog> dialog;
  if (FAILED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IFileOpenDialog, reinterpret_cast<void**>(dialog.out())))) {
    return request.initial_name;
  }
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  // A name that does not exist yet is allowed: the output page is one.
  dialog->SetOptions((options | FOS_FORCEFILESYSTEM | FOS_NOCHANGEDIR) & ~FOS_FILEMUSTEXIST);
  dialog->SetTitle(WideText(request.title).c_str());

  const std::vector<FileType> types = ParseFileFilter(request.filter);
  std::vector<std::wstring> texts;
  texts.reserve(types.size() * 2);
  std::vector<COMDLG_FILTERSPEC> specs;
  for (const FileType& type : types) {
    texts.push_back(WideText(type.description));
    texts.push_back(WideText(type.patterns));
  }
  for (std::size_t i = 0; i < types.size(); ++i) {
    specs.push_back(COMDLG_FILTERSPEC{texts[i * 2].c_str(), texts[i * 2 + 1].c_str()});
  }
  if (!specs.empty()) {
    dialog->SetFileTypes(static_cast<UINT>(specs.size()), specs.data());
    if (request.filter_index >= 1 && request.filter_index <= static_cast<int>(specs.size())) {
      dialog->SetFileTypeIndex(static_cast<UINT>(request.filter_index));
    }
  }
  std::string_view extension = request.default_extension;
  if (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
  if (!extension.empty()) dialog->SetDefaultExtension(WideText(extension).c_str());
  if (!request.initial_name.empty()) {
    StartIn(dialog.get(), FolderPart(request.initial_name));
    const std::size_t last = request.initial_name.find_last_of("\\/");
    dialog->SetFileName(WideText(last == std::string::npos ? request.initial_name
                                                           : request.initial_name.substr(last + 1))
                            .c_str());
  }
  if (FAILED(dialog->Show(owner_))) return request.initial_name;
  ComPointer<IShellItem> chosen;
  if (FAILED(dialog->GetResult(chosen.out()))) return request.initial_name;
  const std::string path = PathOf(chosen.get());
  return path.empty() ? request.initial_name : path;
}

std::string Win32FileDialogs::ChooseFolder(const std::string& title, const std::string& start) {
  ComPointer<IFileOpenDialog> dialog;
  if (FAILED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IFileOpenDialog, reinterpret_cast<void**>(dialog.out())))) {
    return start;
  }
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_NOCHANGEDIR);
  dialog->SetTitle(WideText(title).c_str());
  StartIn(dialog.get(), start);
  if (FAILED(dialog->Show(owner_))) return start;
  ComPointer<IShellItem> chosen;
  if (FAILED(dialog->GetResult(chosen.out()))) return start;
  const std::string path = PathOf(chosen.get());
  return path.empty() ? start : path;
}

void Win32Beeper::Beep() { ::MessageBeep(MB_OK); }

Status Win32Launcher::Launch(const std::string& program, const std::string& argument) {
  const std::wstring program_wide = WideText(program);
  std::wstring command_line =
      QuotedArgument(program_wide) + L" " + QuotedArgument(WideText(argument));
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(program_wide.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0,
                        nullptr, nullptr, &startup, &process)) {
    return WindowsFailure("Could not start", program, ::GetLastError());
  }
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return Status::Ok();
}

Status Win32Launcher::OpenWithSystemProgram(const std::string& target) {
  const std::wstring wide = WideText(target);
  SHELLEXECUTEINFOW open{};
  open.cbSize = sizeof(open);
  open.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  open.lpVerb = L"open";
  open.lpFile = wide.c_str();
  open.nShow = SW_SHOWNORMAL;
  if (!::ShellExecuteExW(&open)) {
    return WindowsFailure("Could not open", target, ::GetLastError());
  }
  return Status::Ok();
}

}  // namespace sylvadex
