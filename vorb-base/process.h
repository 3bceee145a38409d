#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorb-base/error.h"

namespace vorb::base {

// What the child reads on standard input.
enum class StdinSource { kNull, kInherit, kData };

// Where the child's environment starts from before the changes of ProcessCommand::env().
enum class EnvBase { kInherit, kEmpty };

// Whether the child stays in this process's group or leads a group of its own. A child with a
// group of its own does not get the terminal's Ctrl-C directly; while run_capture or run_streaming
// waits for it, the group is registered with the interrupt handling (interrupt.h), which stops the
// whole group when this process is interrupted. Such a child also gets SIGTERM when the thread that
// started it ends, this process killed with SIGKILL included, so it never outlives the program:
// start it from a thread that lives as long as the child should.
// A child with a group of its own is also the root of a tree that ends with it (descendants.h):
// it and all it starts carry a mark of their own in their environment, this process adopts their
// orphans, and once run_capture or run_streaming sees the child end, every process left of its
// tree (in its group or carrying its mark, whatever group or session it moved to) gets SIGTERM and,
// a second later, SIGKILL; the outputs are then read for at most a second more, so that a process
// that keeps them open cannot hold the caller.
enum class ProcessGroup { kSame, kNew };

// A child process to start: a program and its arguments (never run through a shell), an optional
// working directory, the environment and standard input. Built with the chained setters.
class ProcessCommand {
 public:
  // `program` is a path (anything holding "/") or a name looked up in the child's PATH. It is
  // also the child's argv[0].
  explicit ProcessCommand(std::string program) : program_(std::move(program)) {}

  ProcessCommand& arg(std::string value) {
    args_.push_back(std::move(value));
    return *this;
  }
  ProcessCommand& args(const std::vector<std::string>& values) {
    args_.insert(args_.end(), values.begin(), values.end());
    return *this;
  }
  ProcessCommand& current_dir(std::filesystem::path dir) {
    cwd_ = std::move(dir);
    return *this;
  }
  // Sets a variable for the child; later changes to the same name win.
  ProcessCommand& env(std::string name, std::string value) {
    env_changes_.emplace_back(std::move(name), std::move(value));
    return *this;
  }
  // Removes a variable from the child's environment.
  ProcessCommand& env_remove(std::string name) {
    env_changes_.emplace_back(std::move(name), std::nullopt);
    return *this;
  }
  // Starts the child's environment empty instead of from this process's, so that it holds exactly
  // the variables given with env().
  ProcessCommand& env_clear() {
    env_base_ = EnvBase::kEmpty;
    env_changes_.clear();
    return *this;
  }
  ProcessCommand& process_group(ProcessGroup group) {
    group_ = group;
    return *this;
  }
  ProcessCommand& stdin_null() {
    stdin_ = StdinSource::kNull;
    stdin_data_.clear();
    return *this;
  }
  ProcessCommand& stdin_inherit() {
    stdin_ = StdinSource::kInherit;
    stdin_data_.clear();
    return *this;
  }
  // The child reads `data` and then the end of input. A child that exits or closes its input
  // before reading all of it is not an error.
  ProcessCommand& stdin_data(std::string data) {
    stdin_ = StdinSource::kData;
    stdin_data_ = std::move(data);
    return *this;
  }

  const std::string& program() const { return program_; }
  const std::vector<std::string>& arguments() const { return args_; }
  const std::optional<std::filesystem::path>& working_dir() const { return cwd_; }
  EnvBase env_base() const { return env_base_; }
  const std::vector<std::pair<std::string, std::optional<std::string>>>& env_changes() const {
    return env_changes_;
  }
  ProcessGroup group() const { return group_; }
  StdinSource stdin_source() const { return stdin_; }
  const std::string& stdin_bytes() const { return stdin_data_; }

 private:
  std::string program_;
  std::vector<std::string> args_;
  std::optional<std::filesystem::path> cwd_;
  EnvBase env_base_ = EnvBase::kInherit;
  std::vector<std::pair<std::string, std::optional<std::string>>> env_changes_;
  ProcessGroup group_ = ProcessGroup::kSame;
  StdinSource stdin_ = StdinSource::kNull;
  std::string stdin_data_;
};

// A child that could not be started. The message is the system's text ("No such file or
// directory", "Permission denied"); callers add their own context such as "running quarto".
class SpawnError : public ChainedError {
 public:
  enum class Kind {
    kNotFound,    // the program does not exist (ENOENT), or no PATH directory holds it
    kWorkingDir,  // the working directory cannot be entered
    kOther,       // any other failure to start (permissions, bad format, resources)
  };
  SpawnError(Kind kind, int error_number, std::string message)
      : ChainedError(std::move(message)), kind_(kind), error_number_(error_number) {}

  Kind kind() const { return kind_; }
  bool is_not_found() const { return kind_ == Kind::kNotFound; }
  int error_number() const { return error_number_; }

 private:
  Kind kind_;
  int error_number_;
};

// How a child ended: with an exit code or killed by a signal.
struct ExitStatus {
  std::optional<int> code;
  std::optional<int> signal;

  bool success() const { return code == 0; }
};

struct CapturedOutput {
  ExitStatus status;
  std::string stdout_data;
  std::string stderr_data;
};

// Names of variables that no child started by this runner inherits from this process, whatever
// its command says of the inherited environment: the secrets a program reads from its own
// environment. A variable the command sets itself with env() is still passed. Call it at start-up,
// before another thread runs; later calls replace the list.
void withhold_from_children(std::vector<std::string> names);

// Starts the child with standard output and standard error piped, feeds its standard input, reads
// both outputs to their end concurrently (a child that fills one pipe while the other is read
// never blocks), and waits for it. Throws SpawnError when it cannot start, ChainedError with the
// system's text when waiting fails.
CapturedOutput run_capture(const ProcessCommand& command);

// What the line callback of run_streaming wants next.
enum class LineAction { kContinue, kStop };

struct StreamedOutput {
  ExitStatus status;
  std::string stdout_data;
};

// Starts the child with both outputs piped. Each line of standard error is handed to `on_line` on
// the calling thread as it arrives, before the next is read: without its "\n" and one "\r" right
// before it; the last line may lack the "\n". Standard output is collected meanwhile by the same
// loop.
// Once `on_line` returns kStop (or throws), no more lines are handed over but the pipe is still
// read to its end and discarded, so the child never blocks on a full pipe or dies of a closed
// one. Waits for the child, then returns its status and standard output; an exception thrown by
// `on_line` is rethrown after that. Errors as run_capture.
StreamedOutput run_streaming(const ProcessCommand& command,
                             const std::function<LineAction(std::string_view line)>& on_line);

// Starts the child with standard output and standard error shared with this process, writes the
// standard input data (when the command has any) and closes it, then waits for the child. Throws
// SpawnError when it cannot start, ChainedError with the system's text when waiting fails.
ExitStatus run_inherit(const ProcessCommand& command);

// Starts the child in a session of its own with standard output and standard error sent to the
// null device and standard input as the command says (data counts as the null device), and does
// not wait for it; a background thread reaps it when it ends. Throws SpawnError when it cannot
// start.
void spawn_detached(const ProcessCommand& command);

}  // namespace vorb::base
