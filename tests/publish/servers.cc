#include "tests/publish/servers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace sylvadex::testing {
namespace {

std::vector<char*> ArgvPointers(const std::vector<std::string>& argv) {
  std::vector<char*> pointers;
  for (const std::string& arg : argv) pointers.push_back(const_cast<char*>(arg.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// The processes below `root`, found through /proc. Daemons such as sshd
// start each session in a session of its own, out of the group's reach.
std::vector<pid_t> Descendants(pid_t root) {
  std::vector<std::pair<pid_t, pid_t>> parents;  // (pid, parent)
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = ReadWholeFile(entry.path().string() + "/stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    long parent = 0;
    rest >> state >> parent;
    parents.emplace_back(static_cast<pid_t>(std::stol(name)), static_cast<pid_t>(parent));
  }
  std::vector<pid_t> found = {root};
  for (std::size_t i = 0; i < found.size(); ++i) {
    for (const auto& [pid, parent] : parents) {
      if (parent == found[i]) found.push_back(pid);
    }
  }
  found.erase(found.begin());
  return found;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, bool capture_stdout,
                           const std::string& stdin_file, const std::string& stderr_file) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!stdin_file.empty()) {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, stdin_file.c_str(), O_RDONLY, 0);
  }
  if (!stderr_file.empty()) {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderr_file.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  int pipe_fds[2] = {-1, -1};
  if (capture_stdout && ::pipe(pipe_fds) == 0) {
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, number);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  std::vector<char*> pointers = ArgvPointers(argv);
  pid_t pid = -1;
  if (posix_spawn(&pid, pointers[0], &actions, &attributes, pointers.data(), environ) == 0) {
    pid_ = pid;
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (pipe_fds[1] >= 0) ::close(pipe_fds[1]);
  stdout_fd_ = pipe_fds[0];
}

ChildProcess::~ChildProcess() {
  Kill();
  if (stdout_fd_ >= 0) ::close(stdout_fd_);
}

std::string ChildProcess::ReadLine(int timeout_ms) {
  if (stdout_fd_ < 0) return "";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  std::string line;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return "";
    pollfd poll_fd{stdout_fd_, POLLIN, 0};
    if (::poll(&poll_fd, 1, static_cast<int>(left.count())) <= 0) return "";
    char c = 0;
    if (::read(stdout_fd_, &c, 1) != 1) return "";
    if (c == '\n') return line;
    line += c;
  }
}

void ChildProcess::Signal(int signal_number) {
  if (pid_ <= 0) return;
  const std::vector<pid_t> descendants = Descendants(pid_);
  ::kill(-pid_, signal_number);
  for (pid_t pid : descendants) ::kill(pid, signal_number);
}

void ChildProcess::Kill() {
  if (pid_ <= 0) return;
  Signal(SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

int ChildProcess::Wait(int timeout_ms) {
  if (pid_ <= 0) return kStillRunning;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (true) {
    int status = 0;
    const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
    if (ended == pid_) {
      pid_ = -1;
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      return kKilledBySignal + WTERMSIG(status);
    }
    if (ended < 0 || std::chrono::steady_clock::now() >= deadline) return kStillRunning;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

int RunCommand(const std::vector<std::string>& argv) {
  std::vector<char*> pointers = ArgvPointers(argv);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

int UnusedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof(address);
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

bool WaitForPort(int port, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool connected =
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    if (connected) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool PathExists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

std::vector<std::string> ListFolder(const std::string& path) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(path, error)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

FtpServer::FtpServer(const std::string& root, const std::string& user, const std::string& password,
                     const std::string& cert_file, const std::string& key_file,
                     const std::vector<std::string>& extra_arguments)
    : process_(
          [&] {
            std::vector<std::string> argv = {
                "/usr/bin/python3", SYLVADEX_SOURCE_DIR "/tests/publish/ftp_server.py",
                "--root",           root,
                "--user",           user,
                "--password",       password,
                "--reader",         "reader"};
            if (!cert_file.empty()) {
              argv.insert(argv.end(), {"--cert", cert_file, "--key", key_file});
            }
            argv.insert(argv.end(), extra_arguments.begin(), extra_arguments.end());
            return argv;
          }(),
          true) {
  const std::string line = process_.ReadLine(10000);
  port_ = std::atoi(line.c_str());
}

bool MakeCertificate(const std::string& cert_file, const std::string& key_file) {
  return RunCommand({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                     key_file, "-out", cert_file, "-days", "2", "-subj", "/CN=localhost", "-addext",
                     "subjectAltName=DNS:localhost,IP:127.0.0.1"}) == 0;
}

std::string SshServer::user() const {
  const passwd* entry = ::getpwuid(::geteuid());
  return entry != nullptr ? entry->pw_name : "";
}

SshServer::SshServer(const std::string& work_dir, const std::string& root) {
  const std::string host_key = work_dir + "/host_key";
  client_key_file_ = work_dir + "/client_key";
  for (const std::string& key : {host_key, client_key_file_}) {
    if (RunCommand({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", key}) != 0) {
      error_ = "ssh-keygen could not make " + key;
      return;
    }
  }
  WriteFile(work_dir + "/authorized_keys", ReadWholeFile(client_key_file_ + ".pub"));
  // sshd running as root wants its privilege separation folder.
  if (::geteuid() == 0) ::mkdir("/run/sshd", 0755);

  const int port = UnusedPort();
  std::ostringstream config;
  config << "Port " << port << "\n"
         << "ListenAddress 127.0.0.1\n"
         << "HostKey " << host_key << "\n"
         << "PidFile none\n"
         << "AuthorizedKeysFile " << work_dir << "/authorized_keys\n"
         << "PermitRootLogin yes\n"
         << "StrictModes no\n"
         << "UsePAM no\n"
         << "PasswordAuthentication yes\n"
         << "KbdInteractiveAuthentication no\n"
         << "PubkeyAuthentication yes\n"
         << "MaxAuthTries 10\n"
         << "LogLevel ERROR\n"
         << "Subsystem sftp internal-sftp -d " << root << "\n";
  const std::string config_file = work_dir + "/sshd_config";
  WriteFile(config_file, config.str());
  if (RunCommand({"/usr/sbin/sshd", "-t", "-f", config_file}) != 0) {
    error_ = "sshd rejects the test configuration " + config_file;
    return;
  }
  process_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"/usr/sbin/sshd", "-D", "-E", work_dir + "/sshd.log", "-f",
                               config_file},
      false);
  if (!process_->started() || !WaitForPort(port, 10000)) {
    error_ = "sshd did not start listening on port " + std::to_string(port);
    return;
  }
  std::string public_key = ReadWholeFile(host_key + ".pub");
  // "type base64 comment": the known-hosts line drops the comment.
  const std::size_t second_space = public_key.find(' ', public_key.find(' ') + 1);
  public_key = public_key.substr(0, second_space);
  while (!public_key.empty() && (public_key.back() == '\n' || public_key.back() == '\r')) {
    public_key.pop_back();
  }
  known_hosts_line_ = "[127.0.0.1]:" + std::to_string(port) + " " + public_key + "\n";
  port_ = port;
}

}  // namespace sylvadex::testing
