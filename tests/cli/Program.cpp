#include "Program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

extern char** environ;

namespace lumacord::test {

RunningProgram::RunningProgram(const std::vector<std::string>& args, const std::vector<std::string>& environment,
                               const std::string& folder) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    if (text.rfind("LUMACORD_SIM_CAMERAS=", 0) == 0 || text.rfind("LUMACORD_SLEEP_SCALE=", 0) == 0) continue;
    env.push_back(text);
  }
  env.insert(env.end(), environment.begin(), environment.end());
  std::vector<std::string> argv = {LUMACORD_CLI_PROGRAM};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> argp, envp;
  for (std::string& arg : argv) argp.push_back(arg.data());
  argp.push_back(nullptr);
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);

  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
  m_pid = fork();
  if (m_pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    const int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, STDIN_FILENO);
    if (chdir(folder.c_str()) != 0) _exit(126);
    execve(argp[0], argp.data(), envp.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  m_outReader = std::thread([this, fd = out[0]] { Read(fd, &m_out); });
  m_errReader = std::thread([this, fd = err[0]] { Read(fd, &m_err); });
}

RunningProgram::~RunningProgram() { Finish(); }

void RunningProgram::Read(int fd, std::string* into) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      into->append(buffer, static_cast<size_t>(n));
    }
    m_changed.notify_all();
  }
  close(fd);
}

bool RunningProgram::WaitForOutput(const std::string& needle, int seconds) {
  std::unique_lock<std::mutex> guard(m_lock);
  return m_changed.wait_for(guard, std::chrono::seconds(seconds),
                            [&] { return m_out.find(needle) != std::string::npos; });
}

void RunningProgram::Signal(int signal) {
  if (m_pid > 0) kill(m_pid, signal);
}

ProgramResult RunningProgram::Finish(int seconds) {
  if (m_finished) return m_result;
  m_finished = true;
  if (m_pid <= 0) return m_result;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    const pid_t done = waitpid(m_pid, &status, WNOHANG);
    if (done == m_pid) break;
    if (done < 0 && errno != EINTR) break;
    if (std::chrono::steady_clock::now() > deadline) kill(m_pid, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  m_outReader.join();
  m_errReader.join();
  m_result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  m_result.out = m_out;
  m_result.err = m_err;
  return m_result;
}

ProgramResult RunProgram(const std::vector<std::string>& args, const std::vector<std::string>& environment,
                         const std::string& folder) {
  RunningProgram program(args, environment, folder);
  return program.Finish();
}

}  // namespace lumacord::test
