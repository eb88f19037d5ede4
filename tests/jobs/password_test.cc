// The one order in which both front ends look for a publishing password.

#include "jobs/password.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/core/temp_folder.h"

namespace sylvadex {
namespace {

// Runs the password lookup, the storing of a password, the offer to keep one and the no-password
// message against stores and an asker held in memory. Most checks are tables: an iteration builds
// fresh fakes and a fresh target, makes the call, then compares the result with the row. The fakes
// log the user names they are asked about, so a test can tell which places were consulted as well
// as what came back. FindPassword fills the target and a PasswordFound together, and
// NoPasswordForUser and NoPasswordMessage read that pair, so they have to run after it.
constexpr char kHost[] = "ftp.example.org";
// The first half of the keyring key. The lookup makes it from the bare kHost by putting the scheme
// in front, so the two constants must change together.
constexpr char kServer[] = "ftp://ftp.example.org";

// A keyring and a netrc held in memory, telling which were asked.
class FakeStores final : public PasswordStores {
 public:
  // Answers in a fixed order: unavailable, then not found, then found. The password is written
  // only on a hit and the reason only when unavailable, and either pointer may be null.
  KeyringLookup Keyring(const std::string& server, const std::string& user, std::string* password,
                        std::string* why) override {
    // Logged before any outcome is decided, so a lookup that ends as unavailable or not found
    // still counts as asked.
    asked_keyring.push_back(user);
    if (unavailable) {
      if (why != nullptr) *why = "no session bus";
      return KeyringLookup::kUnavailable;
    }
    // The pair must match exactly: "bob" does not find what "ann" keeps on the same server, and an
    // empty user name is a key like another.
    const auto kept = keyring.find({server, user});
    if (kept == keyring.end()) return KeyringLookup::kNotFound;
    if (password != nullptr) *password = kept->second;
    return KeyringLookup::kFound;
  }
  // Gives the path of the netrc file that has the host, not a login from it; an empty string means
  // there is none. That is why the netrc rows below expect an empty password.
  std::string NetrcFor(const std::string& host_name) override {
    return netrc_hosts.count(host_name) != 0 ? "/home/ann/.netrc" : "";
  }
  Status KeepInKeyring(const std::string& server, const std::string& user,
                       const std::string& password) override {
    // Refused before the map is touched, so a test can count the entries to show that nothing was
    // kept.
    if (unavailable) return Status::Failure("Cannot store the password: no session bus.");
    keyring[{server, user}] = password;
    return Status::Ok();
  }

  std::map<std::pair<std::string, std::string>, std::string> keyring;
  std::set<std::string> netrc_hosts;
  bool unavailable = false;
  // Repeated lookups are kept, so the size is the number of times the keyring was asked.
  std::vector<std::string> asked_keyring;  // the user names looked up
};

class FakeAsker final : public PasswordAsker {
 public:
  // Logs the question even when it goes unanswered, and leaves the password untouched in that
  // case.
  Status AskPassword(const PublishTarget& target, std::string* password) override {
    asked.push_back(target.user);
    if (!answer) return Status::Cancelled("No password was given.");
    *password = *answer;
    return Status::Ok();
  }
  // Text is an answer, an empty string is an answer with nothing typed, and an unset value is a
  // question given up, which returns a cancelled status.
  std::optional<std::string> answer = "asked pw";
  std::vector<std::string> asked;
};

// The early rows leave the later places filled and empty only the ones before the expected winner,
// so a wrong order gives another source or password. "typed first" has all five places ready and
// must still end with "typed pw".
TEST(FindPassword, TheFirstPlaceThatHasOneWinsInOneOrder) {
  testing::TempFolder folder;
  // Only the first line is the password: the file rows expect "file pw", without the line end or
  // the second line.
  const std::string file = folder.Write("pw", "file pw\nsecond line\n");
  struct Case {
    const char* label;
    std::string user;
    std::string typed;
    std::string password_file;
    std::map<std::pair<std::string, std::string>, std::string> keyring;
    bool keyring_unavailable;
    bool netrc;
    bool can_ask;
    PasswordSource source;
    // Expected in the target afterwards. It is empty for kNetrc as well as for kNone, so the
    // source is what tells those two apart.
    std::string password;
    // False just for the typed and file rows, which are settled before the keyring's turn comes.
    bool keyring_asked;
  };
  const Case cases[] = {
      {"typed first",
       "ann",
       "typed pw",
       file,
       {{{kServer, "ann"}, "kept"}},
       false,
       true,
       true,
       PasswordSource::kGiven,
       "typed pw",
       false},
      {"then the file",
       "ann",
       "",
       file,
       {{{kServer, "ann"}, "kept"}},
       false,
       true,
       true,
       PasswordSource::kFile,
       "file pw",
       false},
      {"then the keyring",
       "ann",
       "",
       "",
       {{{kServer, "ann"}, "kept"}},
       false,
       true,
       true,
       PasswordSource::kKeyring,
       "kept",
       true},
      {"another user's is not ours",
       "bob",
       "",
       "",
       {{{kServer, "ann"}, "kept"}},
       false,
       false,
       true,
       PasswordSource::kAsked,
       "asked pw",
       true},
      // An empty user name is a login of its own, in the keyring as any other.
      {"empty user, keyring",
       "",
       "",
       "",
       {{{kServer, ""}, "anon kept"}},
       false,
       true,
       true,
       PasswordSource::kKeyring,
       "anon kept",
       true},
      {"then netrc", "ann", "", "", {}, false, true, true, PasswordSource::kNetrc, "", true},
      // With no user name, netrc gives the login: it is looked for all the same.
      {"empty user, netrc", "", "", "", {}, false, true, true, PasswordSource::kNetrc, "", true},
      {"keyring unavailable, netrc",
       "ann",
       "",
       "",
       {},
       true,
       true,
       true,
       PasswordSource::kNetrc,
       "",
       true},
      {"then asked",
       "ann",
       "",
       "",
       {},
       false,
       false,
       true,
       PasswordSource::kAsked,
       "asked pw",
       true},
      // No one asks for the password of no user, and no one can answer unattended.
      {"empty user, nothing asked",
       "",
       "",
       "",
       {},
       false,
       false,
       true,
       PasswordSource::kNone,
       "",
       true},
      {"no one to ask", "ann", "", "", {}, false, false, false, PasswordSource::kNone, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FakeStores stores;
    stores.keyring = c.keyring;
    stores.unavailable = c.keyring_unavailable;
    if (c.netrc) stores.netrc_hosts.insert(kHost);
    FakeAsker asker;
    PublishTarget target;
    target.host = kHost;
    target.user = c.user;
    target.password = c.typed;
    PasswordFound found;
    // A null asker stands for an unattended run, where the lookup ends with kNone instead of a
    // question.
    const Status status =
        FindPassword(c.password_file, stores, c.can_ask ? &asker : nullptr, target, found);
    // Finding nothing is a success too: the kNone rows pass here, and the caller has to look at
    // the source.
    ASSERT_TRUE(status.ok()) << status.message();
    EXPECT_EQ(found.source, c.source);
    EXPECT_EQ(target.password, c.password);
    // The netrc is handed on by a flag and a path in the target, and both must stay unset when
    // another place wins, or a publish could be given two logins.
    EXPECT_EQ(target.use_netrc, c.source == PasswordSource::kNetrc);
    EXPECT_EQ(target.netrc_file, c.source == PasswordSource::kNetrc ? "/home/ann/.netrc" : "");
    EXPECT_EQ(found.keyring_asked, c.keyring_asked);
    // Compares the fake's own log with the flag that FindPassword reports, so a flag set without a
    // lookup, or a second lookup, shows up.
    EXPECT_EQ(stores.asked_keyring.size(), c.keyring_asked ? 1u : 0u);
    EXPECT_EQ(asker.asked.size(), c.source == PasswordSource::kAsked ? 1u : 0u);
    // The server key is filled in even when a typed or file password ends the lookup early;
    // ShouldOfferToKeep needs it later.
    EXPECT_EQ(found.server, kServer);
    // An unreachable keyring does not stop the lookup, here it goes on to the netrc, but its state
    // and reason are kept for the message to the user.
    if (c.keyring_unavailable) {
      EXPECT_EQ(found.keyring, KeyringLookup::kUnavailable);
      EXPECT_EQ(found.keyring_why, "no session bus");
    }
  }
}

// Unlike finding nothing, these two outcomes return a status that is not ok. Both calls share one
// target and one PasswordFound, so the second starts from what the first left there.
TEST(FindPassword, AFileThatCannotBeReadOrAnUnansweredQuestionStopsTheLookup) {
  FakeStores stores;
  // A password the lookup could fall back on, so that passing over the unreadable file would be
  // noticed.
  stores.keyring[{kServer, "ann"}] = "kept";
  FakeAsker asker;
  PublishTarget target;
  target.host = kHost;
  target.user = "ann";
  PasswordFound found;
  const Status missing = FindPassword("/nonexistent/pw", stores, &asker, target, found);
  EXPECT_FALSE(missing.ok());
  EXPECT_NE(missing.message().find("/nonexistent/pw"), std::string::npos) << missing.message();
  EXPECT_TRUE(stores.asked_keyring.empty()) << "a named file is the password, or none is";

  // With the keyring emptied and no netrc host set, the second lookup gets as far as the question,
  // which the reset answer then leaves open.
  stores.keyring.clear();
  asker.answer.reset();
  const Status unanswered = FindPassword("", stores, &asker, target, found);
  EXPECT_TRUE(unanswered.cancelled()) << unanswered.message();
  EXPECT_EQ(target.password, "");
  EXPECT_FALSE(target.use_netrc);
}

// --store-password reads the password as a publish reads one given for the
// run (the file, else the question) and keeps it under the key the lookup
// uses; it never takes one from the keyring or ~/.netrc, and keeps nothing
// when there is nothing to keep.
TEST(StoreLoginPassword, KeepsTheFileOrTypedPasswordUnderTheLookupsKey) {
  testing::TempFolder folder;
  const std::string file = folder.Write("pw", "file pw\nsecond line\n");
  // The empty first line is followed by a full one, to show that the reading does not move on to
  // the next line.
  const std::string empty = folder.Write("empty", "\nsecond line\n");
  struct Case {
    const char* label;
    std::string host;
    std::string user;
    std::string password_file;
    bool can_ask;
    bool keyring_unavailable;
    // The outcome: the key and password kept, or the failure's kind and a
    // piece of its message.
    std::string server;
    std::string kept;
    // Compared only in the rows that fail. The rows that name a server succeed, and the kFailed
    // they carry is never read.
    StatusKind kind;
    std::string message;
  };
  const Case cases[] = {
      {"from the file, not asked", kHost, "ann", file, true, false, kServer, "file pw",
       StatusKind::kFailed, ""},
      {"typed", "FTP.Example.org", "ann", "", true, false, kServer, "asked pw", StatusKind::kFailed,
       ""},
      {"sftp with a port", "sftp://ftp.example.org:2222", "bo", file, false, false,
       "sftp://ftp.example.org:2222", "file pw", StatusKind::kFailed, ""},
      {"an empty user is a login of its own", kHost, "", file, false, false, kServer, "file pw",
       StatusKind::kFailed, ""},
      {"no file and no one to ask", kHost, "ann", "", false, false, "", "", StatusKind::kUsage,
       "No password to store for 'ann' on 'ftp.example.org': no --password-file was given"},
      {"an empty first line", kHost, "ann", empty, true, false, "", "", StatusKind::kUsage,
       "The first line of '" + empty + "' is empty: nothing was stored."},
      {"a file that cannot be read", kHost, "ann", "/nonexistent/pw", true, false, "", "",
       StatusKind::kNotFound, "/nonexistent/pw"},
      {"a keyring that cannot be reached", kHost, "ann", file, true, true, "", "",
       StatusKind::kFailed, "no session bus"},
      {"a host that cannot be parsed", "gopher://h", "ann", file, true, false, "", "",
       StatusKind::kUsage, "gopher"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FakeStores stores;
    stores.unavailable = c.keyring_unavailable;
    // The same user on another server. It makes the count 1 before the call, so a password stored
    // gives 2 and a failure must leave 1.
    stores.keyring[{"ftp://other.example", "ann"}] = "another login's";
    stores.netrc_hosts = {"ftp.example.org"};
    FakeAsker asker;
    PublishTarget target;
    target.host = c.host;
    target.user = c.user;
    std::string server;
    const Status stored =
        StoreLoginPassword(c.password_file, stores, c.can_ask ? &asker : nullptr, target, &server);
    EXPECT_TRUE(stores.asked_keyring.empty()) << "the password kept is never the one kept";
    // The password goes to the keyring alone and is not left in the target, even after a success.
    EXPECT_EQ(target.password, "");
    // An empty expected server marks a row that must fail; the others are done at the continue.
    if (!c.server.empty()) {
      ASSERT_TRUE(stored.ok()) << stored.message();
      EXPECT_EQ(server, c.server);
      // Counted before the next line, whose operator[] would itself add a missing entry.
      EXPECT_EQ(stores.keyring.size(), 2u);
      EXPECT_EQ((stores.keyring[{c.server, c.user}]), c.kept);
      EXPECT_EQ(asker.asked.size(), c.password_file.empty() ? 1u : 0u);
      continue;
    }
    EXPECT_FALSE(stored.ok());
    EXPECT_EQ(stored.kind(), c.kind) << stored.message();
    EXPECT_NE(stored.message().find(c.message), std::string::npos) << stored.message();
    EXPECT_EQ(stores.keyring.size(), 1u) << "nothing is kept";
  }
  // Nothing typed, or the question given up: nothing is kept either.
  const struct {
    std::optional<std::string> answer;
    StatusKind kind;
    std::string message;
  } typed[] = {{"", StatusKind::kUsage, "The password typed is empty: nothing was stored."},
               {std::nullopt, StatusKind::kCancelled, "No password was given."}};
  // An empty answer is bad usage and an unset one is a cancellation. The second message is the
  // asker's own text, passed on unchanged.
  for (const auto& t : typed) {
    SCOPED_TRACE(t.message);
    FakeStores stores;
    FakeAsker asker;
    asker.answer = t.answer;
    PublishTarget target;
    target.host = kHost;
    target.user = "ann";
    std::string server;
    const Status stored = StoreLoginPassword("", stores, &asker, target, &server);
    EXPECT_EQ(stored.kind(), t.kind) << stored.message();
    EXPECT_EQ(stored.message(), t.message);
    EXPECT_TRUE(stores.keyring.empty());
  }
}

TEST(StoreLoginPassword, TheMessageNamesTheKeyNeverThePassword) {
  EXPECT_EQ(StoredPasswordMessage("sftp://h.example:2222", "ann"),
            "Stored the password for 'ann' on 'sftp://h.example:2222' in the default keyring "
            "collection (schema org.sylvadex.PublishLogin, server=\"sftp://h.example:2222\", "
            "user=\"ann\").");
}

// An offer needs a password that was typed or asked for, a keyring that can be reached, and no
// equal password kept there: with "pw" typed, "old" kept is offered a change and "pw" kept is not.
TEST(ShouldOfferToKeep, OnlyATypedPasswordTheKeyringCanTakeAndDoesNotHold) {
  struct Case {
    const char* label;
    PasswordSource source;
    // For a typed password the lookup never got to the keyring, so kNotFound says nothing about
    // what is kept. The row with the same password kept can only pass if the stores are asked
    // again.
    KeyringLookup keyring_when_found;  // what FindPassword's lookup said
    std::optional<std::string> kept;   // in the keyring now; unset: none
    bool unavailable;
    bool offered;
  };
  const Case cases[] = {
      {"typed, none kept", PasswordSource::kGiven, KeyringLookup::kNotFound, {}, false, true},
      {"typed, another kept", PasswordSource::kGiven, KeyringLookup::kNotFound, "old", false, true},
      {"typed, the same kept", PasswordSource::kGiven, KeyringLookup::kNotFound, "pw", false,
       false},
      {"typed, no keyring", PasswordSource::kGiven, KeyringLookup::kNotFound, {}, true, false},
      {"asked", PasswordSource::kAsked, KeyringLookup::kNotFound, {}, false, true},
      {"asked, no keyring", PasswordSource::kAsked, KeyringLookup::kUnavailable, {}, true, false},
      {"from the keyring", PasswordSource::kKeyring, KeyringLookup::kFound, "pw", false, false},
      {"from a file", PasswordSource::kFile, KeyringLookup::kNotFound, {}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FakeStores stores;
    stores.unavailable = c.unavailable;
    if (c.kept) stores.keyring[{kServer, "ann"}] = *c.kept;
    PublishTarget target;
    target.user = "ann";
    target.password = "pw";
    PasswordFound found;
    found.source = c.source;
    // The target has no host here, so the server half of the key has to come from this field.
    found.server = kServer;
    found.keyring = c.keyring_when_found;
    EXPECT_EQ(ShouldOfferToKeep(stores, target, found), c.offered);
  }
}

}  // namespace
}  // namespace sylvadex

namespace sylvadex {
namespace {

// With no one to ask, a named user without a password found is not logged
// in, and the message names every place looked in; a login without a user
// name (anonymous, or the netrc's) goes on.
TEST(NoPassword, ANamedUserWithNoneFoundIsToldWhereItWasLookedFor) {
  // The message names the netrc path even though the fake finds no netrc, so the home folder is
  // fixed to make that text predictable.
  const testing::ScopedEnvironment home("HOME", "/home/ann");
  for (const bool unavailable : {false, true}) {
    SCOPED_TRACE(unavailable ? "keyring unavailable" : "keyring holds none");
    FakeStores stores;
    stores.unavailable = unavailable;
    PublishTarget target;
    // The scheme and port belong to the keyring key and are shown with it, while the netrc part of
    // the message names the bare host.
    target.host = "ftp://ftp.example.org:2121";
    target.user = "ann";
    PasswordFound found;
    ASSERT_TRUE(FindPassword("", stores, nullptr, target, found).ok());
    EXPECT_TRUE(NoPasswordForUser(target, found));
    const std::string message = NoPasswordMessage(target, found, "none was given");
    EXPECT_EQ(message,
              "No password to publish to 'ftp://ftp.example.org:2121' as 'ann': none was given, " +
                  std::string(unavailable ? "the keyring could not be asked (no session bus)"
                                          : "the keyring holds none for 'ann' on "
                                            "'ftp://ftp.example.org:2121'") +
                  ", and '/home/ann/.netrc' has no login for 'ftp.example.org'.");

    // The next lookup refills the shared PasswordFound, so the message for "ann" has to be built
    // before this point.
    PublishTarget anonymous = target;
    anonymous.user.clear();
    ASSERT_TRUE(FindPassword("", stores, nullptr, anonymous, found).ok());
    EXPECT_FALSE(NoPasswordForUser(anonymous, found));
  }
  // A login from the netrc also leaves the target's password empty, so an empty password alone
  // must not count as none found.
  FakeStores stores;
  stores.netrc_hosts.insert("ftp.example.org");
  PublishTarget target;
  target.host = "ftp.example.org";
  target.user = "ann";
  PasswordFound found;
  ASSERT_TRUE(FindPassword("", stores, nullptr, target, found).ok());
  EXPECT_FALSE(NoPasswordForUser(target, found)) << "the netrc has one";
}

}  // namespace
}  // namespace sylvadex
