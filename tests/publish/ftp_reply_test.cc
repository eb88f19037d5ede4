// What a failed FTP transfer is called, read from the server's reply code,
// with no server: the words and the kind of failure for each refusal, the
// server's own words always after them.
#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "publish/curl_connection.h"

namespace sylvadex {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace curl_connection;

struct Outcome {
  std::string message;
  StatusKind kind;
};

// What Reason and KindOf make of `code` after the server's last reply was `reply`.
Outcome Failed(CURLcode code, const std::string& reply,
               PublishProtocol protocol = PublishProtocol::kFtp) {
  PublishTarget target;
  target.host = "ftp.example.org";
  target.user = "ann";
  target.remote_path = "web";
  target.remote_name = "index.html";
  target.local_file = "/home/ann/index.html";
  PublishHost host;
  host.protocol = protocol;
  host.name = "ftp.example.org";
  Transfer transfer;
  transfer.last_reply = reply;
  const Connection connection(target, host, PublishLimits(), &transfer);
  return Outcome{Reason(code, connection, transfer, target, host), KindOf(code, transfer, host)};
}

TEST(FtpReply, TheReplyCodeNamesTheCondition) {
  struct Case {
    std::string reply;
    std::string condition;  // what the message starts with
    StatusKind kind;
  };
  const std::vector<Case> cases = {
      {"552 Quota exceeded", "out of space", StatusKind::kNoSpace},
      {"452 Insufficient storage space.", "out of space", StatusKind::kNoSpace},
      {"550 Not enough privileges.", "permission denied", StatusKind::kDenied},
      {"550 Permission denied", "permission denied", StatusKind::kDenied},
      {"550 No such file or directory.", "no such file or folder", StatusKind::kNotFound},
      {"550 Can't do that", "permission denied or no such file or folder", StatusKind::kDenied},
      {"553 File name not allowed", "the file name is not allowed", StatusKind::kDenied},
      {"421 Service not available, closing control connection.",
       "the server is closing the connection", StatusKind::kNetwork},
      {"425 Can't open data connection.", "the server could not open a data connection",
       StatusKind::kNetwork},
      {"426 Connection closed; transfer aborted.",
       "the server closed the data connection and abandoned the transfer", StatusKind::kNetwork},
      {"530 Not logged in.", "not logged in", StatusKind::kDenied},
      {"532 Need account for storing files.", "the server needs an account for storing files",
       StatusKind::kDenied},
      {"450 File busy", "the file is busy on the server", StatusKind::kFailed},
      {"451 Local error in processing", "the server failed with an error of its own",
       StatusKind::kFailed},
      {"502 Command not implemented", "the server does not accept the command",
       StatusKind::kFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    const Outcome stored = Failed(CURLE_UPLOAD_FAILED, c.reply);
    EXPECT_THAT(stored.message, StartsWith(c.condition + ": the server refused to store the file"));
    EXPECT_THAT(stored.message, HasSubstr("in the folder 'web'"));
    EXPECT_THAT(stored.message, HasSubstr("(the server said: " + c.reply + ")"));
    EXPECT_EQ(stored.kind, c.kind);
    // A refused rename is named the same way.
    const Outcome renamed = Failed(CURLE_QUOTE_ERROR, c.reply);
    EXPECT_THAT(renamed.message, StartsWith(c.condition + ": the server refused to rename"));
    EXPECT_THAT(renamed.message, HasSubstr("(the server said: " + c.reply + ")"));
    EXPECT_EQ(renamed.kind, c.kind);
  }
}

// A refusal that comes at the end of the data (the quota reached part-way)
// is named too, where before it looked like a connection lost.
TEST(FtpReply, ARefusalAtTheEndOfTheUploadIsNamed) {
  const Outcome full = Failed(CURLE_PARTIAL_FILE, "552 Quota exceeded");
  EXPECT_THAT(full.message, StartsWith("out of space: the server did not keep the whole file"));
  EXPECT_THAT(full.message, HasSubstr("(the server said: 552 Quota exceeded)"));
  EXPECT_EQ(full.kind, StatusKind::kNoSpace);
  // Without a refusal in the reply it is still a connection lost.
  const Outcome lost = Failed(CURLE_PARTIAL_FILE, "150 Opening data connection");
  EXPECT_THAT(lost.message, StartsWith("the connection was lost during the transfer"));
  EXPECT_EQ(lost.kind, StatusKind::kNetwork);
}

// A reply that names no refusal, and SFTP (which has no reply codes), keep
// the words of the failure itself.
TEST(FtpReply, NoRefusalCodeKeepsTheFailuresOwnWords) {
  for (const std::string& reply : {std::string(""), std::string("226 Transfer complete."),
                                   std::string("Quota exceeded"), std::string("55x odd")}) {
    SCOPED_TRACE(reply);
    const Outcome stored = Failed(CURLE_UPLOAD_FAILED, reply);
    EXPECT_THAT(stored.message,
                StartsWith("the server refused to store the file in the folder 'web'"));
    EXPECT_EQ(stored.kind, StatusKind::kFailed);
  }
  const Outcome sftp = Failed(CURLE_UPLOAD_FAILED, "552 Quota exceeded", PublishProtocol::kSftp);
  EXPECT_THAT(sftp.message, StartsWith("the server refused to store the file"));
  EXPECT_EQ(Failed(CURLE_REMOTE_DISK_FULL, "", PublishProtocol::kSftp).kind, StatusKind::kNoSpace);
  // The login's own words already name it.
  EXPECT_THAT(Failed(CURLE_LOGIN_DENIED, "530 Login incorrect.").message,
              StartsWith("the login was refused for user 'ann' (the server said: 530"));
}

// A folder the server would not change to: a refusal for want of permission
// when its words say so (always over SFTP), else a folder that is not there;
// the message and the kind agree.
TEST(FtpReply, AFolderRefusedIsDeniedOrMissingByTheServersWords) {
  struct Case {
    std::string reply;
    PublishProtocol protocol;
    std::string message;  // what the message starts with
    StatusKind kind;
  };
  const std::vector<Case> cases = {
      {"Can't change directory: Permission denied", PublishProtocol::kFtp, "permission denied in",
       StatusKind::kDenied},
      {"Not enough PRIVILEGES", PublishProtocol::kFtp, "permission denied in", StatusKind::kDenied},
      {"Can't change directory to web", PublishProtocol::kFtp,
       "the remote folder 'web' does not exist", StatusKind::kNotFound},
      {"", PublishProtocol::kSftp, "permission denied in", StatusKind::kDenied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    const Outcome refused = Failed(CURLE_REMOTE_ACCESS_DENIED, c.reply, c.protocol);
    EXPECT_THAT(refused.message, StartsWith(c.message));
    EXPECT_EQ(refused.kind, c.kind);
  }
}

// A failed listing means the folder is not there only when the failure
// and the server's words say so; a refusal or a lost connection leaves what
// the folder holds unknown. The same words decide what a 550 is called.
TEST(FtpReply, AFailedListingIsAMissingFolderOnlyWhenNothingElseIsSaid) {
  struct Case {
    CURLcode code;
    std::string reply;
    PublishProtocol protocol;
    bool missing;
  };
  const std::vector<Case> cases = {
      {CURLE_REMOTE_FILE_NOT_FOUND, "", PublishProtocol::kSftp, true},
      {CURLE_REMOTE_ACCESS_DENIED, "550 Can't change directory to web", PublishProtocol::kFtp,
       true},
      {CURLE_REMOTE_ACCESS_DENIED, "550 Permission denied", PublishProtocol::kFtp, false},
      {CURLE_REMOTE_ACCESS_DENIED, "", PublishProtocol::kSftp, false},
      {CURLE_FTP_COULDNT_RETR_FILE, "550 No such file or directory.", PublishProtocol::kFtp, true},
      {CURLE_FTP_COULDNT_RETR_FILE, "550 Listing not allowed here", PublishProtocol::kFtp, false},
      {CURLE_FTP_COULDNT_RETR_FILE, "550 Folder is read-only", PublishProtocol::kFtp, false},
      {CURLE_FTP_COULDNT_RETR_FILE, "501 No such directory.", PublishProtocol::kFtp, true},
      {CURLE_FTP_COULDNT_RETR_FILE, "451 Local error", PublishProtocol::kFtp, false},
      {CURLE_FTP_COULDNT_RETR_FILE, "425 Can't open data connection", PublishProtocol::kFtp, false},
      {CURLE_RECV_ERROR, "", PublishProtocol::kFtp, false},
      {CURLE_OPERATION_TIMEDOUT, "", PublishProtocol::kSftp, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply + " / " + std::to_string(static_cast<int>(c.code)));
    PublishHost host;
    host.protocol = c.protocol;
    Transfer transfer;
    transfer.last_reply = c.reply;
    EXPECT_EQ(ListingFolderMissing(c.code, transfer, host), c.missing);
    // A 550 whose words say it is not allowed is a refusal either way.
    if (c.reply.compare(0, 3, "550") == 0 && !c.missing) {
      EXPECT_EQ(MeaningOfFtpReply(c.reply).kind, StatusKind::kDenied);
    }
  }
  EXPECT_TRUE(ListingCommandUnknown("502 Command not implemented"));
  EXPECT_TRUE(ListingCommandUnknown("500 Unknown command MLSD"));
  EXPECT_FALSE(ListingCommandUnknown("550 No such file or directory."));
  EXPECT_FALSE(ListingCommandUnknown("530 Not logged in"));
}

}  // namespace
}  // namespace sylvadex
