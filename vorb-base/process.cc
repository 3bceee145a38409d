#include "vorb-base/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <system_error>
#include <thread>

#include "vorb-base/descendants.h"
#include "vorb-base/interrupt.h"

extern char** environ;

namespace vorb::base {

namespace {

constexpr size_t kChunk = 8192;

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read;
  Fd write;
};

Pipe make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0)
    throw SpawnError(SpawnError::Kind::kOther, errno, std::strerror(errno));
  return Pipe{Fd(fds[0]), Fd(fds[1])};
}

// Writing to a pipe whose reader has gone raises SIGPIPE, which would end this whole process. While
// a guard lives, SIGPIPE is blocked on the current thread; a SIGPIPE raised meanwhile is consumed
// when the guard ends, unless one was already pending before.
class SigpipeGuard {
 public:
  SigpipeGuard() {
    sigset_t pending;
    sigemptyset(&pending);
    ::sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &block, &old_);
  }
  ~SigpipeGuard() {
    if (!was_pending_) {
      sigset_t pipe_only;
      sigemptyset(&pipe_only);
      sigaddset(&pipe_only, SIGPIPE);
      const timespec zero{0, 0};
      while (::sigtimedwait(&pipe_only, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
    ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;

 private:
  sigset_t old_;
  bool was_pending_ = false;
};

std::vector<std::string>& withheld_variables() {
  static std::vector<std::string> names;
  return names;
}

// "NAME=value" texts of the child's environment; a non-empty `mark` is set as the descendant mark
// whatever the command says.
std::vector<std::string> child_environment(const ProcessCommand& command, const std::string& mark) {
  std::map<std::string, std::string> vars;
  if (command.env_base() == EnvBase::kInherit && environ != nullptr) {
    for (char** e = environ; *e != nullptr; ++e) {
      std::string_view entry(*e);
      size_t eq = entry.find('=');
      if (eq == std::string_view::npos) continue;
      vars.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
    }
    for (const std::string& name : withheld_variables()) vars.erase(name);
  }
  for (const auto& [name, value] : command.env_changes()) {
    if (value) {
      vars[name] = *value;
    } else {
      vars.erase(name);
    }
  }
  if (!mark.empty()) vars[std::string(kDescendantMarkVariable)] = mark;
  std::vector<std::string> out;
  out.reserve(vars.size());
  for (const auto& [name, value] : vars) out.push_back(name + "=" + value);
  return out;
}

std::optional<std::string> child_path_variable(const ProcessCommand& command) {
  std::optional<std::string> path;
  if (command.env_base() == EnvBase::kInherit) {
    if (const char* p = std::getenv("PATH")) path = p;
  }
  for (const auto& [name, value] : command.env_changes()) {
    if (name == "PATH") path = value;
  }
  return path;
}

// The program to execute: a name without "/" is looked up in the child's PATH (an empty entry
// meaning the current directory), as a shell would.
std::string resolve_program(const ProcessCommand& command) {
  const std::string& program = command.program();
  if (program.empty()) {
    throw SpawnError(SpawnError::Kind::kNotFound, ENOENT, std::strerror(ENOENT));
  }
  if (program.find('/') != std::string::npos) return program;
  const std::string path = child_path_variable(command).value_or("/usr/local/bin:/usr/bin:/bin");
  int found_errno = ENOENT;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
    struct stat st;
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
      found_errno = EACCES;
    }
    start = end + 1;
  }
  if (found_errno == ENOENT) {
    throw SpawnError(SpawnError::Kind::kNotFound, ENOENT, std::strerror(ENOENT));
  }
  throw SpawnError(SpawnError::Kind::kOther, found_errno, std::strerror(found_errno));
}

struct Spawned {
  pid_t pid = -1;
  Fd pidfd;          // readable once the child has ended; invalid when the system has none
  Descendants tree;  // for a child leading a group of its own: its group and mark
  std::unique_ptr<ChildGroup> group;  // its registration, from before it started
  Fd stdin_write;
  Fd stdout_read;
  Fd stderr_read;
};

// Frees the posix_spawn objects on every path out.
struct SpawnObjects {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnObjects() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnObjects() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

enum class OutputMode { kPipe, kNull, kInherit };
enum class Session { kSame, kNew };

// The descriptors a child gets as its standard streams: one of ours, the null device (kNullFd) or
// this process's own (kInheritFd).
constexpr int kNullFd = -1;
constexpr int kInheritFd = -2;
struct ChildStreams {
  int stdin_fd = kNullFd;
  int stdout_fd = kNullFd;
  int stderr_fd = kNullFd;
};

// Starts the child with posix_spawn, in this process's group or, with Session::kNew, in a session
// of its own (a child that leads a group of its own is started by fork_group_leader); returns 0 or
// the error number.
int posix_spawn_child(pid_t* pid, const std::string& program, const ChildStreams& streams,
                      const char* cwd, Session session, char* const* argv, char* const* envp) {
  SpawnObjects objects;
  auto stream = [&](int fd, int target, int null_flags) {
    if (fd == kNullFd) {
      posix_spawn_file_actions_addopen(&objects.actions, target, "/dev/null", null_flags, 0);
    } else if (fd != kInheritFd) {
      posix_spawn_file_actions_adddup2(&objects.actions, fd, target);
    }
  };
  stream(streams.stdin_fd, 0, O_RDONLY);
  stream(streams.stdout_fd, 1, O_WRONLY);
  stream(streams.stderr_fd, 2, O_WRONLY);
  if (cwd != nullptr) posix_spawn_file_actions_addchdir_np(&objects.actions, cwd);

  // The child starts with no blocked signals and default handling of every signal, whatever this
  // process ignores or blocks (SIGPIPE in particular).
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  posix_spawnattr_setsigmask(&objects.attr, &none);
  posix_spawnattr_setsigdefault(&objects.attr, &all);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (session == Session::kNew) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&objects.attr, flags);
  return ::posix_spawn(pid, program.c_str(), &objects.actions, &objects.attr, argv, envp);
}

// Starts the child with fork and exec as the leader of a process group of its own that gets
// SIGTERM when the thread that started it ends, this process killed outright included
// (PR_SET_PDEATHSIG, which posix_spawn cannot set), and that moves itself into the control group
// whose cgroup.procs `cgroup_procs` is open on, when it is (a failure leaves it where it is).
// Between fork and exec the child makes only async-signal-safe calls; everything it needs is
// prepared before. Returns 0 or the error number, which the child reports through a close-on-exec
// pipe when exec fails.
int fork_group_leader(pid_t* pid, const std::string& program, const ChildStreams& streams,
                      const char* cwd, int cgroup_procs, char* const* argv, char* const* envp) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return errno;
  const pid_t parent = ::getpid();
  sigset_t none;
  sigemptyset(&none);
  const pid_t child = ::fork();
  if (child == 0) {
    auto fail = [&](int err) {
      while (::write(report[1], &err, sizeof err) < 0 && errno == EINTR) {
      }
      ::_exit(127);
    };
    for (int sig = 1; sig < NSIG; ++sig) {
      if (sig != SIGKILL && sig != SIGSTOP) ::signal(sig, SIG_DFL);
    }
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (::setpgid(0, 0) != 0) fail(errno);
    if (cgroup_procs >= 0) {
      while (::write(cgroup_procs, "0", 1) < 0 && errno == EINTR) {
      }
    }
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) fail(errno);
    // The parent may have died before the death signal was armed.
    if (::getppid() != parent) ::_exit(128 + SIGTERM);
    auto stream = [&](int fd, int target, int null_flags) {
      if (fd == kInheritFd) return;
      int source = fd == kNullFd ? ::open("/dev/null", null_flags) : fd;
      if (source < 0) fail(errno);
      if (source == target) {
        ::fcntl(target, F_SETFD, 0);
      } else if (::dup2(source, target) < 0) {
        fail(errno);
      }
    };
    stream(streams.stdin_fd, 0, O_RDONLY);
    stream(streams.stdout_fd, 1, O_WRONLY);
    stream(streams.stderr_fd, 2, O_WRONLY);
    if (cwd != nullptr && ::chdir(cwd) != 0) fail(errno);
    ::execve(program.c_str(), argv, envp);
    fail(errno);
  }
  const int fork_error = child < 0 ? errno : 0;
  ::close(report[1]);
  int err = fork_error;
  if (child > 0) {
    ssize_t n;
    while ((n = ::read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {
    }
    if (n == static_cast<ssize_t>(sizeof err)) {
      int status;
      while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
    } else {
      err = 0;
      *pid = child;
    }
  }
  ::close(report[0]);
  return err;
}

Spawned spawn(const ProcessCommand& command, OutputMode outputs, Session session) {
  const std::string program = resolve_program(command);
  if (const auto& dir = command.working_dir()) {
    // Checked here as well so that a missing directory is not mistaken for a missing program:
    // the spawn reports both as ENOENT.
    struct stat st;
    int err = ::stat(dir->c_str(), &st) != 0 ? errno : (S_ISDIR(st.st_mode) ? 0 : ENOTDIR);
    if (err != 0) {
      throw SpawnError(SpawnError::Kind::kWorkingDir, err, std::strerror(err));
    }
  }

  std::vector<std::string> argv_text;
  argv_text.push_back(command.program());
  argv_text.insert(argv_text.end(), command.arguments().begin(), command.arguments().end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  // A child leading a group of its own is the root of a tree that is ended with it: marked, so
  // that what it starts can be found however it leaves the group, and adopted when orphaned.
  const bool tree = command.group() == ProcessGroup::kNew;
  const std::string mark = tree ? new_descendant_mark() : std::string();
  if (tree) adopt_orphans();
  const std::string cgroup = tree ? make_tree_cgroup(mark) : std::string();
  Fd cgroup_procs;
  if (!cgroup.empty()) {
    cgroup_procs = Fd(::open((cgroup + "/cgroup.procs").c_str(), O_WRONLY | O_CLOEXEC));
  }
  std::vector<std::string> env_text = child_environment(command, mark);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  Spawned result;
  Pipe in, out, err;
  ChildStreams streams;
  switch (command.stdin_source()) {
    case StdinSource::kNull:
      break;
    case StdinSource::kInherit:
      streams.stdin_fd = kInheritFd;
      break;
    case StdinSource::kData:
      if (outputs != OutputMode::kNull) {
        in = make_pipe();
        streams.stdin_fd = in.read.get();
      }
      break;
  }
  if (outputs == OutputMode::kPipe) {
    out = make_pipe();
    err = make_pipe();
    streams.stdout_fd = out.write.get();
    streams.stderr_fd = err.write.get();
  } else if (outputs == OutputMode::kInherit) {
    streams.stdout_fd = streams.stderr_fd = kInheritFd;
  }

  const char* cwd = command.working_dir() ? command.working_dir()->c_str() : nullptr;
  // Registered, and so recorded, before the child runs: a run killed at any moment from now on
  // leaves the next one the mark by which to find all that the child starts.
  if (tree) result.group = std::make_unique<ChildGroup>(Descendants{0, mark, 0, {}, cgroup});
  int rc;
  {
    StartingChild starting;
    rc = session == Session::kSame && tree
             ? fork_group_leader(&result.pid, program, streams, cwd, cgroup_procs.get(),
                                 argv.data(), envp.data())
             : posix_spawn_child(&result.pid, program, streams, cwd, session, argv.data(),
                                 envp.data());
    if (rc == 0) starting.started(result.pid);
  }
  if (rc != 0) {
    if (!cgroup.empty()) ::rmdir(cgroup.c_str());
    SpawnError::Kind kind = SpawnError::Kind::kOther;
    if (rc == ENOENT) {
      struct stat st;
      kind = cwd != nullptr && ::stat(cwd, &st) != 0 ? SpawnError::Kind::kWorkingDir
                                                     : SpawnError::Kind::kNotFound;
    }
    throw SpawnError(kind, rc, std::strerror(rc));
  }
  result.pidfd = Fd(static_cast<int>(::syscall(SYS_pidfd_open, result.pid, 0)));
  if (tree) {
    // The child has not been reaped, so its start time is its own.
    auto st = proc_stat(result.pid);
    result.tree = Descendants{result.pid, mark, st ? st->start : 0, {}, cgroup};
    result.group->started(result.tree);
  }
  result.stdin_write = std::move(in.write);
  result.stdout_read = std::move(out.read);
  result.stderr_read = std::move(err.read);
  return result;
}

ExitStatus wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw os_error(errno);
  }
  child_reaped(pid);
  ExitStatus out;
  if (WIFEXITED(status)) out.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) out.signal = WTERMSIG(status);
  return out;
}

// Reads what is available into `sink`; false once the stream has ended or failed.
bool read_some(int fd, std::string& sink) {
  char buf[kChunk];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      sink.append(buf, static_cast<size_t>(n));
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    return false;
  }
}

// Writes all of `data` to a blocking pipe; stops quietly when the reader has gone.
void write_to_end(Fd fd, std::string_view data) {
  SigpipeGuard guard;
  while (!data.empty()) {
    ssize_t n = ::write(fd.get(), data.data(), std::min(data.size(), kChunk * 8));
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
}

// How long a child's tree gets to end after SIGTERM, and how long its outputs are still read once
// the child and its tree have ended (a process outside the tree may hold them open).
constexpr std::chrono::milliseconds kTreeGrace{1000};
constexpr std::chrono::milliseconds kDrainGrace{1000};
// How often the processes of a running child's tree are looked up for the record of child groups
// (interrupt.h), so that a run killed outright leaves them to be found by the next.
constexpr std::chrono::milliseconds kTreeLookup{250};

// Feeds the child's standard input with `input` and reads both outputs, handing what arrives to
// `on_stdout` and `on_stderr` on the calling thread; one poll loop serves all three pipes, so
// neither output can fill up while the other, or the input, is being waited on. Returns once both
// outputs ended, the pipes closed, and a child leading a group of its own ended too. While it runs,
// a child leading a group of its own is registered with the interrupt handling; once it has ended,
// every process left of its tree is ended (end_descendants) and its outputs are read only for a
// short grace more, so that nothing it started can hold the caller.
void pump(Spawned& child, std::string_view input,
          const std::function<void(std::string_view)>& on_stdout,
          const std::function<void(std::string_view)>& on_stderr) {
  // Registered for the time the child runs.
  const std::unique_ptr<ChildGroup> group = std::move(child.group);
  if (child.stdin_write.valid()) {
    if (input.empty()) {
      child.stdin_write.reset();
    } else {
      ::fcntl(child.stdin_write.get(), F_SETFL, O_NONBLOCK);
    }
  }
  SigpipeGuard guard;
  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> drain_until;
  Clock::time_point next_lookup = Clock::now();
  std::string sink;
  // A child's tree is watched until the child ends, also once its outputs closed: what it
  // started may have let them go and run on.
  const bool watch_tree = child.tree.group > 0 && child.pidfd.valid();
  while (child.stdout_read.valid() || child.stderr_read.valid() || child.stdin_write.valid() ||
         (watch_tree && !drain_until)) {
    pollfd fds[4];
    nfds_t n = 0;
    int out_i = -1, err_i = -1, in_i = -1, end_i = -1;
    if (child.stdout_read.valid()) {
      out_i = static_cast<int>(n);
      fds[n++] = {child.stdout_read.get(), POLLIN, 0};
    }
    if (child.stderr_read.valid()) {
      err_i = static_cast<int>(n);
      fds[n++] = {child.stderr_read.get(), POLLIN, 0};
    }
    if (child.stdin_write.valid()) {
      in_i = static_cast<int>(n);
      fds[n++] = {child.stdin_write.get(), POLLOUT, 0};
    }
    if (!drain_until && child.tree.group > 0 && child.pidfd.valid()) {
      end_i = static_cast<int>(n);
      fds[n++] = {child.pidfd.get(), POLLIN, 0};
    }
    int timeout = -1;
    if (end_i >= 0 && group->recorded()) {
      if (Clock::now() >= next_lookup) {
        group->record_members(find_escaped_descendants(child.tree));
        next_lookup = Clock::now() + kTreeLookup;
      }
      timeout = static_cast<int>(kTreeLookup.count());
    }
    if (drain_until) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(*drain_until - Clock::now());
      if (left.count() <= 0) break;
      timeout = static_cast<int>(left.count());
    }
    const int ready = ::poll(fds, n, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (out_i >= 0 && fds[out_i].revents != 0) {
      sink.clear();
      if (!read_some(child.stdout_read.get(), sink)) child.stdout_read.reset();
      if (!sink.empty()) on_stdout(sink);
    }
    if (err_i >= 0 && fds[err_i].revents != 0) {
      sink.clear();
      if (!read_some(child.stderr_read.get(), sink)) child.stderr_read.reset();
      if (!sink.empty()) on_stderr(sink);
    }
    if (in_i >= 0 && fds[in_i].revents != 0) {
      ssize_t w =
          ::write(child.stdin_write.get(), input.data(), std::min(input.size(), kChunk * 8));
      if (w > 0) input.remove_prefix(static_cast<size_t>(w));
      if ((w < 0 && errno != EINTR && errno != EAGAIN) || input.empty()) {
        child.stdin_write.reset();
      }
    }
    if (end_i >= 0 && fds[end_i].revents != 0) {
      // The child has ended (it is reaped later): its tree goes with it, and what is still in
      // the pipes is read for a moment; a process outside the tree may hold them forever.
      child.stdin_write.reset();
      end_descendants(child.tree, kTreeGrace);
      release_tree_cgroup(child.tree);
      drain_until = Clock::now() + kDrainGrace;
    }
  }
  // Close whatever is left before waiting, so the child cannot block on us.
  child.stdin_write.reset();
  child.stdout_read.reset();
  child.stderr_read.reset();
}

}  // namespace

void withhold_from_children(std::vector<std::string> names) {
  withheld_variables() = std::move(names);
}

CapturedOutput run_capture(const ProcessCommand& command) {
  Spawned child = spawn(command, OutputMode::kPipe, Session::kSame);
  CapturedOutput result;
  pump(
      child, command.stdin_bytes(), [&](std::string_view bytes) { result.stdout_data += bytes; },
      [&](std::string_view bytes) { result.stderr_data += bytes; });
  result.status = wait_for(child.pid);
  release_tree_cgroup(child.tree);
  return result;
}

StreamedOutput run_streaming(const ProcessCommand& command,
                             const std::function<LineAction(std::string_view line)>& on_line) {
  Spawned child = spawn(command, OutputMode::kPipe, Session::kSame);
  std::exception_ptr failure;
  bool delivering = true;
  std::string buffer;
  // `ended` tells a line that ended with "\n" (one "\r" before it belongs to the line end) from
  // the last, unterminated one.
  auto deliver = [&](std::string_view line, bool ended) {
    if (ended && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    try {
      if (on_line(line) == LineAction::kStop) delivering = false;
    } catch (...) {
      failure = std::current_exception();
      delivering = false;
    }
  };
  std::string stdout_data;
  pump(
      child, command.stdin_bytes(), [&](std::string_view bytes) { stdout_data += bytes; },
      [&](std::string_view bytes) {
        if (!delivering) return;  // drained to the end all the same
        buffer.append(bytes);
        size_t start = 0;
        for (size_t nl; delivering && (nl = buffer.find('\n', start)) != std::string::npos;
             start = nl + 1) {
          deliver(std::string_view(buffer).substr(start, nl - start), true);
        }
        buffer.erase(0, start);
        if (!delivering) buffer.clear();
      });
  if (delivering && !buffer.empty()) deliver(buffer, false);
  StreamedOutput result{wait_for(child.pid), std::move(stdout_data)};
  release_tree_cgroup(child.tree);
  if (failure) std::rethrow_exception(failure);
  return result;
}

ExitStatus run_inherit(const ProcessCommand& command) {
  Spawned child = spawn(command, OutputMode::kInherit, Session::kSame);
  if (child.stdin_write.valid()) write_to_end(std::move(child.stdin_write), command.stdin_bytes());
  return wait_for(child.pid);
}

void spawn_detached(const ProcessCommand& command) {
  Spawned child = spawn(command, OutputMode::kNull, Session::kNew);
  detached_session(child.pid);
  // Reaped in the background so it leaves no zombie; the thread ends with the child. The child
  // runs either way, so a thread that cannot be made is no reason to report a failure.
  try {
    std::thread([pid = child.pid] {
      int status;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      child_reaped(pid);
    }).detach();
  } catch (const std::system_error&) {
  }
}

}  // namespace vorb::base
