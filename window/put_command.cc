// The Put command (cmdPut) and the "-AUTOPUT" switch.

#include <string>

#include "window/commands.h"

#if SYLVADEX_HAS_PUBLISH
#include "jobs/password.h"
#include "jobs/publish_site.h"
#include "jobs/trust.h"
#include "os/host.h"
#include "publish/keyring.h"
#include "publish/publisher.h"
#include "publish/site_publisher.h"
#endif

namespace sylvadex {

#if SYLVADEX_HAS_PUBLISH
namespace {

// The window's question for a password; cancelled, it says nothing more.
class WindowPasswordAsker final : public PasswordAsker {
 public:
  explicit WindowPasswordAsker(MessageBoxes& messages) : messages_(messages) {}
  Status AskPassword(const PublishTarget& target, std::string* password) override {
    if (!messages_.AskPassword("Password for '" + target.user + "' on '" + target.host + "':",
                               password)) {
      return Status::Cancelled("No password was given.");
    }
    return Status::Ok();
  }

 private:
  MessageBoxes& messages_;
};

}  // namespace

// Publishes the site of the page named in txtOutFilename (relative names are
// taken from the current directory, the work folder, as Build writes
// them) to the server in txtHost, into txtRemotePath, the page under the name
// in txtFTPOutputTo (see PublishSite). The transfer runs on its own thread
// behind frmPutProgress. The outcome is shown as a message.
//
// The password is found in the order both front ends share (FindPassword):
// the one typed in txtPassword; else the one the keyring holds for this user
// on this server; else ~/.netrc's login for the host; else the user is asked
// for it. Unattended, no one is asked: the message says where the password
// was looked for.
bool WindowCommands::Put() {
  // A password is about to be in memory (the one typed in txtPassword may
  // already be): no core dump may carry it. The copies made here are wiped
  // when Put ends.
  KeepSecretsOutOfCoreDumps();
  PublishTarget target;
  const WipedOnExit wipe_password(target.password);
  target.host = view_.FieldValue(Control::kHost);
  target.user = view_.FieldValue(Control::kUsername);
  target.password = view_.FieldValue(Control::kPassword);
  target.remote_path = view_.FieldValue(Control::kRemotePath);
  target.remote_name = view_.FieldValue(Control::kFtpOutputTo);
  target.local_file = ExpandPath(view_.FieldValue(Control::kOutFilename));

  // A field that cannot work is reported at once, without the progress window.
  if (Status checked = CheckPublishFields(target); !checked.ok()) {
    messages_->Show(checked.message());
    return false;
  }
  // So is a certificate list that cannot be read (CaFile in the options
  // file, else the environment's, as the command line takes them).
  {
    PublishHost host;
    ParsePublishHost(target.host, &host);
    const CaFileChoice ca =
        ChooseCaFile("", ca_file_, host.protocol == PublishProtocol::kFtps, ProcessEnvironment);
    if (Status usable = CheckCaFile(services_.file_system, ca); !usable.ok()) {
      messages_->Show(usable.message());
      return false;
    }
    target.ca_file = ca.path;
  }
  const bool no_one_watching = unattended();

  SystemPasswordStores stores;
  WindowPasswordAsker asker(*messages_);
  PasswordFound found;
  if (Status password = FindPassword("", stores, no_one_watching ? nullptr : &asker, target, found);
      !password.ok()) {
    // A question the user cancelled needs no message.
    if (!password.cancelled()) messages_->Show(password.message());
    return false;
  }
  if (NoPasswordForUser(target, found)) {
    messages_->Show(NoPasswordMessage(target, found, "none was typed"));
    return false;
  }

  SitePublishReport report;
  SitePublishOptions options;
  Status result = Status::Ok();
  for (;;) {
    PutProgressState progress;
    result = view_.RunWithPutProgress(
        target.host, progress,
        [&] { return PutSite(services_.file_system, target, options, progress, report); },
        "Could not publish to '" + target.host + "': ");
    // A file in the way that is not ours is replaced only when the user says so.
    if (result.kind() != StatusKind::kInTheWay || options.overwrite || no_one_watching ||
        !messages_->Ask(result.message() + "\r\rReplace it?")) {
      break;
    }
    options.overwrite = true;
  }
  if (!result.ok()) {
    if (result.kind() != StatusKind::kInTheWay || no_one_watching) {
      messages_->Show(result.message());
    }
    return false;
  }
  messages_->Show(SitePublishedMessage(target, report));
  if (!no_one_watching && ShouldOfferToKeep(stores, target, found) &&
      messages_->Ask("Remember the password of '" + target.user + "' on '" + target.host + "' in " +
                     KeyringShownName() +
                     "? Scheduled publishing (-AUTOPUT) can then log in without it being "
                     "typed.")) {
    if (Status kept = StorePassword(found.server, target.user, target.password); !kept.ok()) {
      messages_->Show(kept.message());
    }
  }
  return true;
}

#else

// This build has no publishing job: Put says so rather than failing later.
bool WindowCommands::Put() {
  messages_->Show(
      "This build of Sylvadex cannot publish pages: it was made without the publishing "
      "part. Publish the page with a build that has it, or copy it to the server yourself.");
  return false;
}

#endif

}  // namespace sylvadex
