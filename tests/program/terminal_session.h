// A real terminal for screen tests: a detached tmux session of 80 x 25 that
// runs one command, and the screen as it stands when the command has ended.
#pragma once

#include <string>
#include <vector>

#include "tests/support/program_runner.h"

namespace test_support {

class TerminalSession {
 public:
  explicit TerminalSession(const ScratchDir& dir);
  ~TerminalSession();

  // Runs `command` in the folder in a fresh 80 x 25 terminal and waits for
  // its end; returns its exit status.
  int run(const std::string& command);
  // The 25 rows of the screen, trailing blanks removed.
  std::vector<std::string> screen();
  // Cursor row and column.
  std::pair<int, int> cursor();

 private:
  std::string tmux(const std::string& arguments);
  void stop_server();
  const ScratchDir& dir_;
  std::string socket_;  // of the running server, if any
  int runs_ = 0;
};

}  // namespace test_support
