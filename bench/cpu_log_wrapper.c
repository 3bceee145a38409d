/* Runs the program named by $VORB_REAL with this process's arguments and appends a line to
 * $VORB_CPU_LOG: the CPU time (user + system, in microseconds) the program used, then the CPU time
 * of this wrapper itself, so that a measurement can leave the wrapper out. Exits as the program
 * did. */
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

static long long micros(const struct rusage* u) {
  return (long long)(u->ru_utime.tv_sec + u->ru_stime.tv_sec) * 1000000 + u->ru_utime.tv_usec +
         u->ru_stime.tv_usec;
}

int main(int argc, char** argv) {
  (void)argc;
  const char* real = getenv("VORB_REAL");
  const char* log = getenv("VORB_CPU_LOG");
  if (real == NULL || log == NULL) {
    fputs("cpu_log_wrapper: VORB_REAL and VORB_CPU_LOG must be set\n", stderr);
    return 127;
  }
  argv[0] = (char*)real;
  pid_t pid;
  if (posix_spawn(&pid, real, NULL, NULL, argv, environ) != 0) {
    perror("cpu_log_wrapper: spawn");
    return 127;
  }
  int status = 0;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) < 0) {
    perror("cpu_log_wrapper: wait");
    return 127;
  }
  struct rusage self;
  getrusage(RUSAGE_SELF, &self);
  char line[64];
  int n = snprintf(line, sizeof line, "%lld %lld\n", micros(&usage), micros(&self));
  int fd = open(log, O_WRONLY | O_APPEND | O_CREAT, 0644);
  if (fd >= 0) {
    if (write(fd, line, (size_t)n) != n) perror("cpu_log_wrapper: log");
    close(fd);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
