// job_shell: what a shell with job control does with one job, for stop and
// continue tests. Run as the session leader of its terminal, it starts
// argv[1..] in a process group of its own in the foreground, and on descriptor 3
// reports "stopped" when the job stops (the terminal is the shell's again
// then). A line typed at the terminal is "fg": the job gets the terminal and
// SIGCONT. When the job ends it reports "exit N" and ends with N.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace {

void Report(const std::string& text) {
  const std::string line = text + "\n";
  [[maybe_unused]] ssize_t n = write(3, line.data(), line.size());
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 2) return 2;
  // A shell ignores the signals it would get for handing the terminal over.
  signal(SIGTTOU, SIG_IGN);
  signal(SIGTTIN, SIG_IGN);
  signal(SIGTSTP, SIG_IGN);
  const pid_t job = fork();
  if (job == 0) {
    setpgid(0, 0);
    tcsetpgrp(STDIN_FILENO, getpgrp());
    signal(SIGTTOU, SIG_DFL);
    signal(SIGTTIN, SIG_DFL);
    signal(SIGTSTP, SIG_DFL);
    execv(argv[1], argv + 1);
    _exit(127);
  }
  setpgid(job, job);
  tcsetpgrp(STDIN_FILENO, job);
  for (;;) {
    int status = 0;
    if (waitpid(job, &status, WUNTRACED) != job) return 3;
    if (WIFEXITED(status)) {
      tcsetpgrp(STDIN_FILENO, getpgrp());
      Report("exit " + std::to_string(WEXITSTATUS(status)));
      return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
      Report("signal " + std::to_string(WTERMSIG(status)));
      return 128 + WTERMSIG(status);
    }
    if (!WIFSTOPPED(status)) continue;
    tcsetpgrp(STDIN_FILENO, getpgrp());
    Report("stopped");
    char c = 0;
    while (read(STDIN_FILENO, &c, 1) == 1 && c != '\n') {
    }
    tcsetpgrp(STDIN_FILENO, job);
    kill(-job, SIGCONT);
  }
}
