#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/core/temp_folder.h"

namespace sylvadex::testing {

// A child process in a process group of its own. The destructor kills the
// whole group and reaps it, so no server outlives its test.
class ChildProcess {
 public:
  // Starts argv[0] (a full path). With capture_stdout, the child's standard
  // output can be read with ReadLine. A stdin_file or stderr_file that is not
  // empty becomes the child's standard input or error. The child starts with
  // SIGINT, SIGTERM and SIGHUP at their defaults and no signal blocked,
  // whatever the test runner had.
  ChildProcess(const std::vector<std::string>& argv, bool capture_stdout,
               const std::string& stdin_file = "", const std::string& stderr_file = "");
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // One line of the child's output, or "" when none came within the time.
  std::string ReadLine(int timeout_ms);
  void Signal(int signal_number);
  // Kills the group and waits for the child.
  void Kill();

  // What Wait gives besides an exit status.
  static constexpr int kStillRunning = -1;
  static constexpr int kKilledBySignal = 1000;  // plus the signal's number
  // Waits up to timeout_ms for the child to end: its exit status,
  // kKilledBySignal plus the signal that ended it, or kStillRunning.
  int Wait(int timeout_ms);

 private:
  pid_t pid_ = -1;
  int stdout_fd_ = -1;
};

// Runs a command to its end; its exit status, or -1 when it could not start.
int RunCommand(const std::vector<std::string>& argv);

// A loopback port nothing listens on at the moment of the call.
int UnusedPort();

// Waits until something accepts connections on 127.0.0.1:port.
bool WaitForPort(int port, int timeout_ms);

void WriteFile(const std::string& path, const std::string& bytes);
bool PathExists(const std::string& path);
// The names in a folder, sorted.
std::vector<std::string> ListFolder(const std::string& path);

// pyftpdlib serving `root` on a free loopback port, with TLS required when a
// certificate is given. extra_arguments go to ftp_server.py as they are
// ("--read-limit", "1000000" slows uploads down). A second user, "reader", with the same password,
// may only read.
class FtpServer {
 public:
  FtpServer(const std::string& root, const std::string& user, const std::string& password,
            const std::string& cert_file = "", const std::string& key_file = "",
            const std::vector<std::string>& extra_arguments = {});
  int port() const { return port_; }
  ChildProcess& process() { return process_; }

 private:
  ChildProcess process_;
  int port_ = 0;
};

// A throwaway certificate for 127.0.0.1 and localhost, made with openssl.
bool MakeCertificate(const std::string& cert_file, const std::string& key_file);

// OpenSSH's sshd on a free loopback port, with a host key of its own and the
// SFTP login folder set to `root`. It lets the current user in with the key
// made here (client_key_file) and asks for a password otherwise.
// known_hosts_line is the line a known-hosts file needs to trust it.
class SshServer {
 public:
  SshServer(const std::string& work_dir, const std::string& root);
  bool started() const { return port_ > 0; }
  const std::string& error() const { return error_; }
  int port() const { return port_; }
  const std::string& client_key_file() const { return client_key_file_; }
  const std::string& known_hosts_line() const { return known_hosts_line_; }
  std::string user() const;
  ChildProcess& process() { return *process_; }

 private:
  std::unique_ptr<ChildProcess> process_;
  int port_ = 0;
  std::string client_key_file_;
  std::string known_hosts_line_;
  std::string error_;
};

}  // namespace sylvadex::testing
