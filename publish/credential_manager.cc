// Publishing passwords in the Windows Credential Manager: the same calls as
// the desktop keyring of keyring.cc, kept as generic credentials of the
// user's logon session. None of them shows a prompt (the Cred* calls used
// never do), so they suit unattended runs as keyring.cc's do.
//
// A login is one credential: its target name names the program, the server
// and the user as the keyring's attributes do ("org.sylvadex.PublishLogin
// server=ftp://example.org user=ann", the user name percent-encoded so that
// no user name can make another login's name), UserName holds the user name
// as it is, and the credential blob the password's bytes: UTF-8, as the
// program holds it and sends it to the server. UTF-16 would make a password
// that is not valid UTF-8 impossible to keep, and its bytes would differ
// from the keyring's copy of the same password on Linux.

#include <windows.h>
#include <wincred.h>

#include <string>
#include <vector>

#include "core/percent.h"
#include "core/text.h"
#include "os/windows/windows_text.h"
#include "publish/keyring.h"
#include "publish/publish_text.h"

namespace sylvadex {
namespace {

// The largest credential blob: CRED_MAX_CREDENTIAL_BLOB_SIZE, five times 512
// bytes since Windows Vista (MinGW's wincred.h still gives the old 512).
constexpr std::size_t kMaxBlobSize = 5 * 512;

// The target name of a login (see the top of the file).
std::string TargetName(const std::string& server, const std::string& user) {
  // Every byte but a letter, digit or "-._~" escaped: a blank or "=" in a
  // user name cannot make it look like another login's.
  std::string name = std::string(kKeyringSchemaName) + " server=" + server + " user=";
  AppendPercentEscaped(name, user, [](unsigned char byte) {
    return !(curl_connection::IsAsciiAlnum(static_cast<char>(byte)) || byte == '-' || byte == '.' ||
             byte == '_' || byte == '~');
  });
  return name;
}

std::string LoginName(const std::string& server, const std::string& user) {
  return user.empty() ? "'" + server + "'" : "'" + user + "' on '" + server + "'";
}

// Why the Credential Manager failed, fit to follow "the Credential Manager: ".
std::string Reason(DWORD error) {
  if (error == ERROR_NO_SUCH_LOGON_SESSION) {
    return "this logon session keeps no credentials (a service or a batch job without the "
           "user's profile)";
  }
  return SystemReason(error);
}

// The target name and user name as the API takes them; false with *why set
// when they cannot be.
bool WideLogin(const std::string& server, const std::string& user, std::wstring* target,
               std::wstring* wide_user, std::string* why) {
  if (!WideFromUtf8(TargetName(server, user), *target) || !WideFromUtf8(user, *wide_user)) {
    *why = "it keeps only Unicode text, and the server or user name is not";
    return false;
  }
  if (target->size() > CRED_MAX_GENERIC_TARGET_NAME_LENGTH ||
      wide_user->size() > CRED_MAX_USERNAME_LENGTH) {
    *why = "the server or user name is longer than it keeps";
    return false;
  }
  return true;
}

// Frees a credential the API made when it goes out of scope.
class ReadCredential {
 public:
  ReadCredential() = default;
  ~ReadCredential() {
    if (credential_ == nullptr) return;
    ::SecureZeroMemory(credential_->CredentialBlob, credential_->CredentialBlobSize);
    ::CredFree(credential_);
  }
  ReadCredential(const ReadCredential&) = delete;
  ReadCredential& operator=(const ReadCredential&) = delete;

  PCREDENTIALW* out() { return &credential_; }
  const CREDENTIALW* get() const { return credential_; }

 private:
  PCREDENTIALW credential_ = nullptr;
};

}  // namespace

KeyringLookup LookupPassword(const std::string& server, const std::string& user,
                             std::string* password, std::string* why) {
  std::wstring target;
  std::wstring wide_user;
  std::string reason;
  if (!WideLogin(server, user, &target, &wide_user, &reason)) {
    if (why != nullptr) *why = reason;
    return KeyringLookup::kUnavailable;
  }
  ReadCredential credential;
  if (!::CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, credential.out())) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_NOT_FOUND) return KeyringLookup::kNotFound;
    if (why != nullptr) *why = Reason(error);
    return KeyringLookup::kUnavailable;
  }
  if (password != nullptr) {
    password->assign(reinterpret_cast<const char*>(credential.get()->CredentialBlob),
                     credential.get()->CredentialBlobSize);
  }
  return KeyringLookup::kFound;
}

Status StorePassword(const std::string& server, const std::string& user,
                     const std::string& password) {
  const auto failure = [&](const std::string& why) {
    return Status::Failure("Cannot store the password for " + LoginName(server, user) + " in " +
                           KeyringShownName() + ": " + why + ".");
  };
  std::wstring target;
  std::wstring wide_user;
  std::string why;
  if (!WideLogin(server, user, &target, &wide_user, &why)) return failure(why);
  if (password.size() > kMaxBlobSize) {
    return failure("the password is longer than the " + std::to_string(kMaxBlobSize) +
                   " bytes it keeps");
  }
  std::wstring comment;
  WideFromUtf8("Sylvadex: " + (user.empty() ? server : user + " on " + server), comment);
  CREDENTIALW credential{};
  credential.Type = CRED_TYPE_GENERIC;
  credential.TargetName = target.data();
  credential.Comment = comment.data();
  credential.CredentialBlobSize = static_cast<DWORD>(password.size());
  // The API only reads the blob.
  credential.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char*>(password.data()));
  // Kept for this user on this computer, across logons; not roamed.
  credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
  credential.UserName = wide_user.data();
  // CredWriteW replaces a credential of the same target name and type.
  if (!::CredWriteW(&credential, 0)) return failure(Reason(::GetLastError()));
  return Status::Ok();
}

Status ForgetPassword(const std::string& server, const std::string& user) {
  std::wstring target;
  std::wstring wide_user;
  std::string why;
  // A login the Credential Manager cannot hold is not there to remove.
  if (!WideLogin(server, user, &target, &wide_user, &why)) return Status::Ok();
  if (!::CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0)) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_NOT_FOUND) return Status::Ok();
    return Status::Failure("Cannot remove the password for " + LoginName(server, user) + " from " +
                           KeyringShownName() + ": " + Reason(error) + ".");
  }
  return Status::Ok();
}

std::string KeyringShownName() { return "the Credential Manager"; }

std::string KeptWhere(const std::string& server, const std::string& user) {
  return "the Windows Credential Manager (a generic credential, target name \"" +
         TargetName(server, user) + "\", user name \"" + user + "\")";
}

void KeepSecretsOutOfCoreDumps() {
  // Windows writes no core files; what may carry memory off is an error
  // report. Reports of this process leave its heap out, where passwords are
  // (WerSetFlags with WER_FAULT_REPORTING_FLAG_NOHEAP, 1, which MinGW's
  // werapi.h lacks). Looked up rather than linked: a system without it (Wine
  // has none) still runs the program, and sends no reports anyway.
  using WerSetFlagsFunction = HRESULT(WINAPI*)(DWORD);
  constexpr DWORD kReportsWithoutHeap = 1;
  static const bool done = [] {
    const HMODULE wer = ::LoadLibraryExW(L"wer.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    const FARPROC found = wer != nullptr ? ::GetProcAddress(wer, "WerSetFlags") : nullptr;
    if (found == nullptr) return false;
    const auto set_flags =
        reinterpret_cast<WerSetFlagsFunction>(reinterpret_cast<void (*)()>(found));
    return SUCCEEDED(set_flags(kReportsWithoutHeap));
  }();
  static_cast<void>(done);
}

}  // namespace sylvadex
