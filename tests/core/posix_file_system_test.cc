/*
 * Runs the POSIX file system class against the real system: a test lays out files, links and pipes
 * in a temporary folder, calls the class, and often checks the outcome with direct system calls so
 * that the class is not its own witness. Locking, listing and reading come first, then the
 * replacing of files, with whole walks and page builds on top of them. Two tests depend on state
 * of the whole process, one on the file size limit and the handling of its signal, the other on
 * the number of open descriptors, so other threads doing file work at the same time would upset
 * them.
 */
#include "os/posix/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <tuple>

#include <gtest/gtest.h>

#include "os/host.h"
#include "pages/page_builder.h"
#include "walk/walker.h"
#include "pages/classic_layout.h"
#include "tests/core/fake_file_system.h"
#include "tests/core/temp_folder.h"

namespace sylvadex {
namespace {

using testing::ReadWholeFile;
using testing::TempFolder;

// Listing order is whatever the system returns, so names are sorted before they are compared.
std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// The lock of a page set: one holder at a time, in this process or another;
// the file goes with the lock, and one a killed holder left is taken over.
TEST(PosixFileSystem, TryLockShutsOutEveryOtherHolderUntilLetGo) {
  TempFolder dir;
  const std::string path = dir.path() + "/.page.html.sylvadex-lock";
  PosixFileSystem fs;
  // Each pointer stands for one holder. Destroying the lock object is what lets the lock go, so
  // the order of the resets below matters.
  std::unique_ptr<FileLock> first, second;
  ASSERT_TRUE(fs.TryLock(path, first).ok());
  const Status refused = fs.TryLock(path, second);
  EXPECT_EQ(refused.kind(), StatusKind::kInTheWay);
  EXPECT_EQ(second, nullptr);

  // Another process is shut out too, and cannot take it until it is let go.
  const auto other_process_locks = [&path] {
    // The child makes its own request with its own file system object. It leaves by _exit, which
    // skips exit handlers and does not flush output buffers copied from the parent, so no test
    // output appears twice. A child that got the lock ends without running the lock's destructor.
    const pid_t pid = ::fork();
    if (pid == 0) {
      PosixFileSystem child_fs;
      std::unique_ptr<FileLock> lock;
      ::_exit(child_fs.TryLock(path, lock).ok() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal does not count as one that got the lock.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };
  EXPECT_FALSE(other_process_locks());
  first.reset();
  EXPECT_FALSE(FileExists(path)) << "the lock file outlives its lock";
  EXPECT_TRUE(other_process_locks());

  // Left behind by a holder that was killed: free, and taken over.
  dir.Write(".page.html.sylvadex-lock");
  // The roles are swapped here: `second` was left null by the refusal above and now holds the
  // lock, while `first` is the one shut out.
  ASSERT_TRUE(fs.TryLock(path, second).ok());
  EXPECT_EQ(fs.TryLock(path, first).kind(), StatusKind::kInTheWay);
  second.reset();
  EXPECT_FALSE(FileExists(path));

  const std::string missing = dir.path() + "/gone/.page.html.sylvadex-lock";
  EXPECT_EQ(fs.TryLock(missing, first).message(),
            "Cannot lock '" + missing + "': No such file or directory.");
}

TEST(PosixFileSystem, ListsFilesAndFoldersFollowingLinks) {
  TempFolder tree;
  tree.Write("a.txt");
  tree.Write(".hidden.txt");
  tree.Write(".hidden-folder/x.txt");
  tree.Write("sub/b.txt");
  ASSERT_EQ(::symlink("sub", (tree.path() + "/link-to-sub").c_str()), 0);
  ASSERT_EQ(::symlink("a.txt", (tree.path() + "/link-to-a").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", (tree.path() + "/dangling").c_str()), 0);
  // The name ends like a shortcut's, yet the pipe must be missing from both lists: the kind of the
  // entry decides, not its name.
  ASSERT_EQ(::mkfifo((tree.path() + "/pipe.url").c_str(), 0644), 0);

  PosixFileSystem fs;
  Listing listing;
  ASSERT_TRUE(fs.List(tree.path(), listing).ok());
  // A link that leads nowhere is listed as a file, so that a later read meets it and can report
  // it. Names starting with a dot are left out, files and folders alike.
  EXPECT_EQ(Sorted(listing.files), (std::vector<std::string>{"a.txt", "dangling", "link-to-a"}));
  EXPECT_EQ(Sorted(listing.subfolders), (std::vector<std::string>{"link-to-sub", "sub"}));

  struct stat st;
  ASSERT_EQ(::stat(tree.path().c_str(), &st), 0);
  // The id belongs to the folder that was listed, not to one of its entries.
  EXPECT_EQ(listing.id.inode, static_cast<std::uint64_t>(st.st_ino));
}

TEST(PosixFileSystem, FailuresNameThePathAndTheReason) {
  TempFolder tree;
  const std::string file = tree.Write("plain.txt", "x");
  PosixFileSystem fs;
  Listing listing;
  EXPECT_EQ(fs.List(tree.path() + "/missing", listing).message(),
            "Cannot read the folder '" + tree.path() + "/missing': No such file or directory.");
  EXPECT_EQ(fs.List(file, listing).message(),
            "Cannot read the folder '" + file + "': Not a directory.");
  // On Linux a folder can be opened for reading and only the read itself fails, so a successful
  // open is not yet proof of a file.
  EXPECT_EQ(fs.ReadFile(
                  tree.path(), [](std::string_view) {}, kWholeFile)
                .message(),
            "Cannot read the file '" + tree.path() + "': Is a directory.");

  // A pipe must give an error at once rather than wait for a writer.
  const std::string pipe = tree.path() + "/pipe.url";
  // Opening a pipe for reading normally blocks until another process opens it for writing. None
  // does here, so a mistake would show as a test that hangs.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  EXPECT_EQ(fs.ReadFile(
                  pipe, [](std::string_view) {}, kWholeFile)
                .message(),
            "Cannot read the file '" + pipe + "': It is not a regular file.");
}

TEST(PosixFileSystem, ExamineTellsFilesFoldersAndSpecialFilesApart) {
  TempFolder tree;
  const std::string file = tree.Write("plain.txt", "abc");
  const std::string pipe = tree.path() + "/pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  ASSERT_EQ(::symlink("plain.txt", (tree.path() + "/link").c_str()), 0);
  // Both flags false means a regular file. The link falls in that group because it is examined as
  // the file it leads to.
  struct Case {
    std::string path;
    bool is_folder;
    bool is_special;
  };
  const Case cases[] = {
      {file, false, false},       {tree.path() + "/link", false, false},
      {tree.path(), true, false}, {pipe, false, true},
      {"/dev/null", false, true},
  };
  PosixFileSystem fs;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    FileDetails details;
    ASSERT_TRUE(fs.Examine(c.path, details).ok());
    EXPECT_EQ(details.is_folder, c.is_folder);
    EXPECT_EQ(details.is_special, c.is_special);
  }
}

// Reading and examining in one go, and examining the folder listed last
// through its open descriptor, tell what a look-up by the path tells, with
// and without the folder listed first.
TEST(PosixFileSystem, ReadAndExamineTellsWhatTheSystemTells) {
  TempFolder tree;
  const std::string file = tree.Write("sub/a.url", "[InternetShortcut]\nURL=https://a.example/\n");
  const std::string pipe = tree.path() + "/sub/pipe.url";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  const std::string missing = tree.path() + "/sub/missing.url";
  // Older than the rest, so that a mix-up of the files shows in the times.
  const struct timespec times[2] = {{1000000000, 5}, {1000000000, 5}};
  // Sets access and modification time to 1000000000 s and 5 ns, which is 1000000000000000005 as a
  // count of nanoseconds. The odd 5 is lost if the time passes through microseconds or a double on
  // its way.
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  // Asks the system directly by path, giving size, modification time in nanoseconds and inode in
  // the same order as `got`, so the two tuples can be compared whole.
  const auto expected = [](const std::string& path) {
    struct stat st;
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return std::tuple(
        static_cast<std::uint64_t>(st.st_size),
        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
        static_cast<std::uint64_t>(st.st_ino));
  };
  const auto got = [](const FileDetails& details) {
    return std::tuple(details.size, details.modified, details.id.inode);
  };
  for (const bool listed_first : {false, true}) {
    SCOPED_TRACE(listed_first ? "folder listed first" : "nothing listed");
    // Each round needs a new object, because one that has listed a folder carries that into later
    // calls and would blur the two cases.
    PosixFileSystem fs;
    if (listed_first) {
      Listing listing;
      ASSERT_TRUE(fs.List(tree.path() + "/sub", listing).ok());
    }
    std::string read;
    FileDetails details;
    // The call gives two results: the returned status is for the read, `examined` for the details.
    // Starting `examined` as a failure catches a call that never sets it.
    Status examined = Status::Failure("not set");
    const Status status = fs.ReadAndExamine(
        file, [&](std::string_view chunk) { read.append(chunk); }, kWholeFile, details, examined);
    ASSERT_TRUE(status.ok()) << status.message();
    ASSERT_TRUE(examined.ok()) << examined.message();
    EXPECT_EQ(read, "[InternetShortcut]\nURL=https://a.example/\n");
    EXPECT_EQ(got(details), expected(file));
    EXPECT_FALSE(details.is_folder || details.is_special);

    // A pipe is not read but is examined; a missing file is neither.
    FileDetails pipe_details;
    EXPECT_FALSE(fs.ReadAndExamine(
                       pipe, [](std::string_view) {}, kWholeFile, pipe_details, examined)
                     .ok());
    ASSERT_TRUE(examined.ok()) << examined.message();
    // These details started out empty, so the flag shows that the pipe was examined although its
    // read failed.
    EXPECT_TRUE(pipe_details.is_special);
    FileDetails missing_details;
    const Status missing_read = fs.ReadAndExamine(
        missing, [](std::string_view) {}, kWholeFile, missing_details, examined);
    // Both results must name the path, since a caller may report either of them alone.
    EXPECT_NE(missing_read.message().find(missing), std::string::npos) << missing_read.message();
    EXPECT_NE(examined.message().find(missing), std::string::npos) << examined.message();

    // The folder itself, and its parent, which is not the one listed.
    for (const std::string& folder : {tree.path() + "/sub", tree.path()}) {
      FileDetails folder_details;
      ASSERT_TRUE(fs.Examine(folder, folder_details).ok()) << folder;
      EXPECT_TRUE(folder_details.is_folder) << folder;
      EXPECT_EQ(got(folder_details), expected(folder));
    }
  }
}

TEST(PosixFileSystem, ReadFileStreamsTheWholeFile) {
  TempFolder tree;
  std::string big(200000, 'x');
  // A distinct tail makes a lost or shortened last piece visible among the equal bytes before it.
  big += "end";
  const std::string path = tree.Write("big.url", big);
  PosixFileSystem fs;
  std::string got;
  std::size_t pieces = 0;
  ASSERT_TRUE(fs.ReadFile(
                    path,
                    [&](std::string_view chunk) {
                      got.append(chunk);
                      ++pieces;
                    },
                    kWholeFile)
                  .ok());
  EXPECT_EQ(got, big);
  // More than one call shows that the contents arrive in pieces instead of being gathered in
  // memory first.
  EXPECT_GT(pieces, 1u);

  // A limit stops the read there, in the middle of a piece too.
  got.clear();
  // 70000 is 16 times 4375, so it falls inside a piece for every power-of-two piece size from 32
  // bytes up. The piece must then be cut, and reaching the limit still counts as success.
  ASSERT_TRUE(fs.ReadFile(
                    path, [&](std::string_view chunk) { got.append(chunk); }, 70000)
                  .ok());
  EXPECT_EQ(got, big.substr(0, 70000));
}

TEST(PosixFileSystem, AHugeSparseShortcutIsReadOnlyAsFarAsTheLimit) {
  // A terabyte that takes no disk: read to its end, it would take hours.
  TempFolder tree;
  const std::string url = tree.Write("Fav/Huge.url", "URL=http://kept.example/\r\n");
  // Growing the file to 1 << 40 bytes leaves a hole that reads as zeros after the one real line.
  ASSERT_EQ(::truncate(url.c_str(), std::int64_t{1} << 40), 0);
  tree.Write("Fav/after.txt");
  PosixFileSystem fs;
  std::string page;
  WalkCounts counts;
  ASSERT_TRUE(WalkDirectory(tree.path() + "/Fav", {}, fs, page, counts).ok());
  EXPECT_NE(page.find("<A HREF = \"http://kept.example/\">Huge</a>"), std::string::npos);
  EXPECT_NE(page.find("after.txt"), std::string::npos);
  // Stopping at the limit is no failure, so the shortcut is not reported as left out.
  EXPECT_TRUE(counts.left_out.empty());
}

TEST(PosixFileSystem, AtomicWriteReplacesTheFileAndKeepsItsMode) {
  TempFolder tree;
  const std::string page = tree.Write("page.html", "old");
  // 0640 is neither the 0644 that a new file gets under the common umask 022 nor the 0600 of
  // mkstemp, so finding it afterwards means it was carried over. chmod sets it exactly, whatever
  // the umask.
  ASSERT_EQ(::chmod(page.c_str(), 0640), 0);
  PosixFileSystem fs;
  ASSERT_TRUE(fs.WriteFileAtomically(page, "new contents").ok());
  EXPECT_EQ(ReadWholeFile(page), "new contents");
  struct stat st;
  ASSERT_EQ(::stat(page.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // Through a link, the file it names is replaced and the link stays.
  const std::string link = tree.path() + "/link.html";
  ASSERT_EQ(::symlink(page.c_str(), link.c_str()), 0);
  ASSERT_TRUE(fs.WriteFileAtomically(link, "via link").ok());
  EXPECT_EQ(ReadWholeFile(page), "via link");
  // lstat looks at the link itself, where stat would follow it. Renaming a new file onto the
  // link's own path would have turned it into a regular file.
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// The files in `folder`, hidden ones included.
std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  // fdopendir takes over the descriptor, so closedir closes it too and a separate close would be
  // one too many.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  DIR* dir = ::fdopendir(fd);
  while (const dirent* entry = ::readdir(dir)) {
    if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") {
      names.emplace_back(entry->d_name);
    }
  }
  ::closedir(dir);
  return Sorted(names);
}

TEST(PosixFileSystem, FailedWriteLeavesTheOldFileAndNoTemporary) {
  TempFolder tree;
  const std::string page = tree.Write("page.html", "previous page");
  PosixFileSystem fs;

  // A file size limit makes the write fail part-way, as a full disk would.
  struct rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Passing the limit raises SIGXFSZ, which by default ends the process. When it is ignored, the
  // write returns the error "File too large" instead.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Only the soft limit is lowered. A process without privileges may raise it again up to the hard
  // limit, but could not restore a lowered hard limit.
  small.rlim_cur = 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // Of 100000 bytes only the first 1000 fit, so the failure comes with data already written. The
  // status is judged after the limit and handler are restored, because test output sent to a file
  // would fall under the same limit.
  const Status status = fs.WriteFileAtomically(page, std::string(100000, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);

  EXPECT_EQ(status.message(), "Cannot write the file '" + page + "': File too large.");
  EXPECT_EQ(ReadWholeFile(page), "previous page");
  // The listing includes hidden names, so a leftover temporary would show here.
  EXPECT_EQ(FolderEntries(tree.path()), std::vector<std::string>{"page.html"});

  const std::string folder = tree.MakeFolder("taken");
  EXPECT_EQ(fs.WriteFileAtomically(folder, "x").message(),
            "Cannot write the file '" + folder + "': Is a directory.");
  EXPECT_EQ(fs.WriteFileAtomically(tree.path() + "/none/p.html", "x").message(),
            "Cannot write the file '" + tree.path() + "/none/p.html': No such file or directory.");
  EXPECT_EQ(FolderEntries(tree.path()), (std::vector<std::string>{"page.html", "taken"}));
}

TEST(PosixFileSystem, PageWrittenAsItIsBuiltIsWholeOrNotAtAll) {
  TempFolder tree;
  // Enough names for a page of several megabytes, written out in pieces.
  const std::string padding(150, 'n');
  for (int i = 0; i < 12000; ++i) tree.Write("big/" + std::to_string(i) + padding + ".txt");
  tree.Write("big/sub/z.url", "URL=http://z/\r\n");
  const std::string page = tree.Write("page.html", "previous page");

  PosixFileSystem fs;
  Fields fields;
  fields.start_path = tree.path() + "/big";
  fields.out_filename = page;
  // A fixed time gives both builds below the same date, without which their bytes could not be
  // compared.
  const std::tm now{};
  WalkCounts counts;
  ASSERT_TRUE(BuildPages(fields, now, fs, counts, BuildControl{}).ok());
  // The same page is written a second time into memory. Equality with the file on disk shows that
  // the pieces were joined without loss, doubling or change of order.
  testing::StringFile memory;
  ASSERT_TRUE(WritePage(fields, now, fs, memory, counts, BuildControl{}).ok());
  ASSERT_TRUE(memory.committed);
  const std::string& whole = memory.text;
  // 3u << 20 is 3145728 bytes, about 262 for each of the 12000 files. A name takes 155 to 159 of
  // them: one to five digits, 150 of padding and 4 for ".txt".
  EXPECT_GT(whole.size(), 3u << 20);
  EXPECT_EQ(ReadWholeFile(page), whole);

  // A shortcut that cannot be read, met after megabytes were written out,
  // in a build that must not leave anything out.
  ASSERT_EQ(::symlink("nowhere", (tree.path() + "/big/sub/zz.url").c_str()), 0);
  // The first build replaced the page, so known contents are put back to tell an untouched page
  // from a rewritten one.
  ASSERT_TRUE(fs.WriteFileAtomically(page, "previous page").ok());
  BuildControl strict;
  // Without this the unreadable shortcut would be left out and the build would succeed.
  strict.strict = true;
  const Status status = BuildPages(fields, now, fs, counts, strict);
  EXPECT_EQ(status.message(), "Cannot read the file '" + tree.path() +
                                  "/big/sub/zz.url': No such file or directory.");
  EXPECT_EQ(ReadWholeFile(page), "previous page");
  EXPECT_EQ(FolderEntries(tree.path()), (std::vector<std::string>{"big", "page.html"}));
}

TEST(PosixFileSystem, BuildLeavesNoFolderOrFileOpen) {
  TempFolder tree;
  tree.Write("Fav/a.url", "URL=http://a/\r\n");
  tree.Write("Fav/Sub/b.txt");
  PosixFileSystem fs;
  Fields fields;
  fields.start_path = tree.path() + "/Fav";
  // The page lies outside the folder being walked, so it never becomes an entry of itself.
  fields.out_filename = tree.path() + "/page.html";
  // FolderEntries has a descriptor of its own open while it reads this folder. It appears in each
  // count, so it cancels out.
  const std::size_t open_before = FolderEntries("/proc/self/fd").size();
  WalkCounts counts;
  ASSERT_TRUE(BuildPages(fields, std::tm{}, fs, counts, BuildControl{}).ok());
  // The file system object is still alive here, so this also covers a descriptor it might keep of
  // the folder listed last, not just those that its destructor would close.
  EXPECT_EQ(FolderEntries("/proc/self/fd").size(), open_before);
  // A build that fails part-way, on a shortcut that leads nowhere.
  ASSERT_EQ(::symlink("nowhere", (tree.path() + "/Fav/Sub/bad.url").c_str()), 0);
  BuildControl strict;
  strict.strict = true;
  // The build has to fail, or the count below would say nothing about the way out after an error.
  ASSERT_FALSE(BuildPages(fields, std::tm{}, fs, counts, strict).ok());
  EXPECT_EQ(FolderEntries("/proc/self/fd").size(), open_before);
}

TEST(PosixFileSystem, AnOutputThatIsNotARegularFileIsRefusedAndLeftAsItIs) {
  TempFolder tree;
  const std::string fifo = tree.path() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // The target is relative and is looked up from the folder that holds the link.
  ASSERT_EQ(::symlink("fifo", (tree.path() + "/link-to-fifo").c_str()), 0);
  const std::string folder = tree.MakeFolder("folder");
  const struct {
    std::string path;
    std::string reason;
  } cases[] = {
      {fifo, "It is not a regular file."},
      {tree.path() + "/link-to-fifo", "It is not a regular file."},
      {folder, "Is a directory."},
  };
  PosixFileSystem fs;
  for (const auto& c : cases) {
    // Replacing by rename would succeed on a pipe and destroy it, so the kind must be checked
    // before anything is put in its place. The link is judged by what it leads to.
    EXPECT_EQ(fs.WriteFileAtomically(c.path, "page").message(),
              "Cannot write the file '" + c.path + "': " + c.reason);
  }
  struct stat st;
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  ASSERT_EQ(::lstat((tree.path() + "/link-to-fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(FolderEntries(tree.path()),
            (std::vector<std::string>{"fifo", "folder", "link-to-fifo"}));
}

TEST(PosixFileSystem, TheNewPageKeepsOnlyThePermissionBits) {
  TempFolder tree;
  const std::string page = tree.Write("page.html", "old");
  // 06755 is set-user-ID 04000 and set-group-ID 02000 on top of 0755; S_ISVTX adds the sticky bit
  // 01000, for 07755 in all.
  ASSERT_EQ(::chmod(page.c_str(), 06755 | S_ISVTX), 0);
  PosixFileSystem fs;
  ASSERT_TRUE(fs.WriteFileAtomically(page, "new").ok());
  struct stat st;
  ASSERT_EQ(::stat(page.c_str(), &st), 0);
  // The wider mask 07777 is needed to see the three special bits, which 0777 would hide.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
}

// Sets the owner of a file, folder or link, as only root may.
void Own(const std::string& path, uid_t owner) {
  // lchown changes a link itself, where chown would change the file it leads to. A group of -1
  // leaves the group as it is. The function returns void because ASSERT_EQ requires that.
  ASSERT_EQ(::lchown(path.c_str(), owner, static_cast<gid_t>(-1)), 0) << path;
}

TEST(PosixFileSystem, ALinkInASharedFolderIsFollowedOnlyWhenItsOwnerMayBeTrusted) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to other users";
  // With root, who runs the test, these make three distinct owners. The numbers need no accounts
  // behind them.
  constexpr uid_t kFolderOwner = 4001, kStranger = 4002;
  TempFolder tree;
  const std::string target = tree.Write("mine.html", "precious");
  const std::string shared = tree.MakeFolder("shared");
  // 01777 is writable by all plus sticky, the mode usual for /tmp: anyone may add a name, but only
  // the owner of the entry or of the folder, or root, may remove it.
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  Own(shared, kFolderOwner);
  const std::string link = shared + "/page.html";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);

  PosixFileSystem fs;
  // Only the link changes hands. The file behind it keeps its owner, so the refusal can come only
  // from who owns the link.
  Own(link, kStranger);
  EXPECT_EQ(fs.WriteFileAtomically(link, "planted").message(),
            "Cannot write the file '" + link + "': It is a link in the shared folder '" + shared +
                "/' owned by another user, which is not followed.");
  EXPECT_EQ(ReadWholeFile(target), "precious");

  // The folder's owner and this user are trusted, as is anyone outside a
  // shared folder.
  for (uid_t owner : {kFolderOwner, ::geteuid()}) {
    // The owner's number goes into the text, so each round expects different contents and a write
    // that did nothing cannot pass on the result of the round before.
    Own(link, owner);
    ASSERT_TRUE(fs.WriteFileAtomically(link, "by " + std::to_string(owner)).ok());
    EXPECT_EQ(ReadWholeFile(target), "by " + std::to_string(owner));
  }
  // Sticky but writable by its owner only, or writable by all but not
  // sticky: no other user could have planted the link.
  for (const auto& [mode, text] : {std::pair{01755, "not shared"}, {0777, "not sticky"}}) {
    // The link belongs to the stranger again, and each mode lacks one half of 01777: 01755 has no
    // write permission for others, 0777 no sticky bit. Both halves are needed before the link's
    // owner matters.
    ASSERT_EQ(::chmod(shared.c_str(), static_cast<mode_t>(mode)), 0);
    Own(link, kStranger);
    ASSERT_TRUE(fs.WriteFileAtomically(link, text).ok()) << text;
    EXPECT_EQ(ReadWholeFile(target), text);
  }
  struct stat st;
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));  // the link stays; its file was replaced
}

TEST(PosixFileSystem, WalkLeavesOutALinkBackIntoTheTree) {
  TempFolder tree;
  tree.Write("top/a/x.txt");
  // Looked up from top/a, ".." is top, where the walk began. Following it would lead round the
  // same folders without end.
  ASSERT_EQ(::symlink("..", (tree.path() + "/top/a/up").c_str()), 0);
  ASSERT_EQ(::symlink("../top", (tree.path() + "/top/a/self").c_str()), 0);
  PosixFileSystem fs;
  std::string out;
  WalkCounts counts;
  ASSERT_TRUE(WalkDirectory(tree.path() + "/top", {}, fs, out, counts).ok());
  // The start folder is counted as well: top and a make two.
  EXPECT_EQ(counts.folders, 2u);
  EXPECT_EQ(out.find("<H3>Up</H3>"), std::string::npos);
  EXPECT_EQ(out.find("<H3>Self</H3>"), std::string::npos);
}

TEST(PosixFileSystem, TreeDeeperThanThePathLimitGivesAClearError) {
  TempFolder tree;
  // Build the chain by relative names: its full path is far past the limit.
  const std::string name(200, 'd');
  int fd = ::open(tree.path().c_str(), O_RDONLY | O_DIRECTORY);
  for (int depth = 0; depth < 30 && fd >= 0; ++depth) {
    ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
    // The child is opened before its parent is closed, since its name is looked up from the
    // parent's descriptor. At most two of the chain are open at once.
    const int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = child;
  }
  ::close(fd);
  PosixFileSystem fs;
  std::string out;
  WalkCounts counts;
  // The folders within reach are listed; the first one past it is left out.
  ASSERT_TRUE(WalkDirectory(tree.path(), {}, fs, out, counts).ok());
  // One entry is enough for the whole unreachable rest: folders below the first one that fails are
  // never seen. The walk itself still succeeds.
  ASSERT_EQ(counts.left_out.size(), 1u);
  EXPECT_NE(counts.left_out[0].find("': File name too long."), std::string::npos);
}

}  // namespace
}  // namespace sylvadex
