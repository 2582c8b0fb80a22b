// The patch program turns echo off while it waits for the terminal to
// answer where its cursor is. Whatever ends it in that wait, the terminal is
// left in the mode it had. The terminal here is a pseudo-terminal that the
// test holds and that answers only the questions it is told to, as a
// terminal that does not understand the question would.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/program/patch_runner.h"
#include "tests/support/test_patch.h"

namespace {

using namespace test_support;
namespace fs = std::filesystem;

constexpr char kCursorQuestion[] = "\x1b[6n";

class QuietTerminal {
 public:
  QuietTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    slave_name_ = ptsname(master_);
    // Held open here too, so that the terminal outlives the program and its
    // mode can be read afterwards.
    slave_ = open(slave_name_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  }
  ~QuietTerminal() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  bool ready() const { return slave_ >= 0; }

  termios mode() const {
    termios now{};
    tcgetattr(slave_, &now);
    return now;
  }

  // Runs `arguments` in `folder` as the terminal's foreground job, with all
  // three standard streams on it.
  void start(const fs::path& folder, const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const std::string where = folder.string();
    pid_ = fork();
    if (pid_ != 0) return;
    // A new session whose controlling terminal this one becomes.
    setsid();
    const int terminal = open(slave_name_.c_str(), O_RDWR);
    if (terminal < 0) _exit(120);
    for (int fd = 0; fd < 3; ++fd) dup2(terminal, fd);
    const rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    if (chdir(where.c_str()) != 0) _exit(121);
    execv(argv[0], argv.data());
    _exit(122);
  }

  // Takes in the program's output, answering its first `answered` cursor
  // questions, until it asks once more; false when it ends first.
  bool wait_for_unanswered_question(int answered) {
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         std::chrono::steady_clock::now() < deadline;) {
      take_output();
      while (next_question_ < output_.size()) {
        const size_t at = output_.find(kCursorQuestion, next_question_);
        if (at == std::string::npos) break;
        next_question_ = at + 1;
        if (++questions_ > answered) return true;
        EXPECT_EQ(write(master_, "\x1b[1;1R", 6), 6);
      }
      if (waitpid(pid_, &status_, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
    }
    return false;
  }

  void type(const char* keys) { EXPECT_EQ(write(master_, keys, strlen(keys)), static_cast<ssize_t>(strlen(keys))); }
  void signal(int signal_number) { EXPECT_EQ(kill(pid_, signal_number), 0); }

  // Waits for the program's end, taking in its output; its wait status.
  int wait_for_end() {
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         pid_ > 0 && std::chrono::steady_clock::now() < deadline;) {
      take_output();
      if (waitpid(pid_, &status_, WNOHANG) == pid_) pid_ = -1;
    }
    return status_;
  }

  const std::string& output() const { return output_; }

 private:
  void take_output() {
    pollfd ready{master_, POLLIN, 0};
    if (poll(&ready, 1, 20) <= 0) return;
    char bytes[4096];
    const ssize_t n = read(master_, bytes, sizeof bytes);
    if (n > 0) output_.append(bytes, static_cast<size_t>(n));
  }

  int master_ = -1, slave_ = -1;
  std::string slave_name_;
  pid_t pid_ = -1;
  int status_ = -1;
  std::string output_;
  size_t next_question_ = 0;
  int questions_ = 0;
};

std::string wait_status_text(int status) {
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

TEST(TerminalMode, KeptWhateverEndsTheWaitForAnAnswer) {
  const struct {
    const char* arguments;
    int answered;      // questions the terminal answers before the one it leaves
    const char* keys;  // typed while the program waits, or
    int signal;        // sent to it
    std::string end;
  } cases[] = {
      {"-V", 0, "\x03", 0, "signal 2"},       // Ctrl-C
      {"-V", 0, "\x1c", 0, "signal 3"},       // Ctrl-\ .
      {"-V", 2, nullptr, SIGTERM, "signal 15"},
      {"-V", 0, nullptr, SIGHUP, "signal 1"},
      {"", 0, "\x03", 0, "signal 2"},         // an install, at the banner
      // at its module's heading, where a stop waits for the module's end
      {"", 5, "\x03", 0, "exit 130"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("'") + c.arguments + "' after " + std::to_string(c.answered) + " answers");
    ScratchDir dir;
    write_file(dir / "A.DLL", "a");
    write_patch(dir / "patch", {module_for("A.DLL", "B.DLL", to_bytes("a"), to_bytes("b"))}, stub_path());
    QuietTerminal terminal;
    ASSERT_TRUE(terminal.ready());
    const termios before = terminal.mode();
    std::vector<std::string> command = {(dir / "patch").string()};
    if (*c.arguments) command.push_back(c.arguments);
    terminal.start(dir.path(), command);
    ASSERT_TRUE(terminal.wait_for_unanswered_question(c.answered)) << terminal.output();
    if (c.keys) terminal.type(c.keys);
    if (c.signal) terminal.signal(c.signal);
    EXPECT_EQ(wait_status_text(terminal.wait_for_end()), c.end) << terminal.output();
    const termios after = terminal.mode();
    EXPECT_TRUE(after.c_lflag & ECHO);
    EXPECT_TRUE(after.c_lflag & ICANON);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
    EXPECT_EQ(after.c_cc[VTIME], before.c_cc[VTIME]);
  }
}

}  // namespace
