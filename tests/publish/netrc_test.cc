// Reading logins from a netrc file, the same on every host.

#include "publish/netrc.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace sylvadex {
namespace {

TEST(CliNetrc, DefaultEntryOnlyWhereAnEntryMayStart) {
  struct Case {
    std::string netrc;
    bool knows;  // whether 127.0.0.1 has an entry
  };
  const std::vector<Case> cases = {
      {"machine 127.0.0.1 login ann password x\n", true},
      {"MACHINE 127.0.0.1\n  login ann\n  password x\n", true},
      {"machine other login ann password x\n", false},
      {"machine other login ann password x\ndefault login ann password y\n", true},
      {"default", true},
      {"machine other login default password x\n", false},
      {"machine other login ann password default\n", false},
      {"machine other login ann account default\n", false},
      {"machine default login ann password x\n", false},
      {"machine other login ann password \"x default y\"\n", false},
      {"machine other macdef default\ncd web\n\nmachine 127.0.0.1 login ann\n", true},
      {"macdef init\ndefault\nmachine 127.0.0.1\n\n", false},
      {"# default entries below\nmachine other login ann\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.netrc);
    EXPECT_EQ(NetrcKnowsHost(c.netrc, "127.0.0.1"), c.knows);
  }
}

// The login for a host, as libcurl picks it: quoted tokens, comments and
// macro bodies read as libcurl reads them; the first entry for the host
// whose login fits the user name, else the default entry.
TEST(NetrcLogin, TheFirstEntryForTheHostAndUserElseTheDefault) {
  struct Case {
    std::string name;
    std::string netrc;
    std::string user;
    std::optional<std::string> login;  // nothing: no login found
    std::string password;
  };
  const std::vector<Case> cases = {
      {"one line", "machine ftp.example.org login ann password secret\n", "", "ann", "secret"},
      {"host case", "Machine FTP.Example.ORG Login ann Password secret", "", "ann", "secret"},
      {"across lines", "machine ftp.example.org\n\tlogin ann\r\n  password secret\r\n", "", "ann",
       "secret"},
      {"quoted, with escapes",
       "machine ftp.example.org login \"ann b\" password \"a \\\"q\\\" \\\\ z\"", "", "ann b",
       "a \"q\" \\ z"},
      {"non-ASCII kept as bytes", "machine ftp.example.org login j\xC3\xB6rg password p\xC3\xA4ss",
       "", "j\xC3\xB6rg", "p\xC3\xA4ss"},
      {"no password", "machine ftp.example.org login ann", "", "ann", ""},
      {"first of two",
       "machine ftp.example.org login ann password one\n"
       "machine ftp.example.org login bob password two\n",
       "", "ann", "one"},
      {"the named user's",
       "machine ftp.example.org login ann password one\n"
       "machine ftp.example.org login bob password two\n",
       "bob", "bob", "two"},
      {"another host's entry is not taken", "machine other.example.org login ann password x\n", "",
       std::nullopt, ""},
      {"default after a miss",
       "machine other.example.org login ann password x\n"
       "default login anonymous password guest\n",
       "", "anonymous", "guest"},
      {"host before an earlier default",
       "default login anonymous password guest\n"
       "machine ftp.example.org login ann password secret\n",
       "", "ann", "secret"},
      {"default for another user", "default login anonymous password guest\n", "ann", std::nullopt,
       ""},
      {"account skipped", "machine ftp.example.org account acct login ann password secret", "",
       "ann", "secret"},
      {"comment line",
       "# machine ftp.example.org login eve password no\n"
       "machine ftp.example.org login ann password secret\n",
       "", "ann", "secret"},
      {"macro body skipped",
       "macdef init\nmachine ftp.example.org login eve password no\n\n"
       "machine ftp.example.org login ann password secret\n",
       "", "ann", "secret"},
      {"macro body with CRLF ends at an empty line",
       "macdef init\r\ncd web\r\n\r\nmachine ftp.example.org login ann password secret\r\n", "",
       "ann", "secret"},
      {"a login before any entry belongs to none", "login eve password no\n", "", std::nullopt, ""},
      {"empty file", "", "", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<NetrcLogin> found = NetrcLoginFor(c.netrc, "ftp.example.org", c.user);
    ASSERT_EQ(found.has_value(), c.login.has_value());
    if (!found) continue;
    EXPECT_EQ(found->login, *c.login);
    EXPECT_EQ(found->password, c.password);
  }
}

// Where the netrc file is looked for: ~/.netrc on POSIX hosts; on Windows
// HOME, else USERPROFILE, with .netrc before _netrc, as libcurl does.
TEST(NetrcLogin, TheFilesLookedAtFollowLibcurl) {
  struct Case {
    std::string home;
    std::string profile;
    bool windows;
    std::vector<std::string> files;
  };
  const std::vector<Case> cases = {
      {"/home/ann", "", false, {"/home/ann/.netrc"}},
      {"C:\\Users\\ann", "", true, {"C:\\Users\\ann\\.netrc", "C:\\Users\\ann\\_netrc"}},
      {"", "C:\\Users\\ann", true, {"C:\\Users\\ann\\.netrc", "C:\\Users\\ann\\_netrc"}},
      {"D:\\home\\", "C:\\Users\\ann", true, {"D:\\home\\.netrc", "D:\\home\\_netrc"}},
      {"", "", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.home + " | " + c.profile);
    EXPECT_EQ(NetrcCandidates(c.home, c.profile, c.windows), c.files);
  }
}

}  // namespace
}  // namespace sylvadex
