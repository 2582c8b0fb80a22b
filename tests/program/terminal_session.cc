#include "tests/program/terminal_session.h"

#include <chrono>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace test_support {

namespace fs = std::filesystem;

TerminalSession::TerminalSession(const ScratchDir& dir) : dir_(dir) {}

TerminalSession::~TerminalSession() { stop_server(); }

void TerminalSession::stop_server() {
  if (socket_.empty()) return;
  run_shell("tmux -S " + shell_quote(socket_) + " kill-server 2>/dev/null; rm -f " + shell_quote(socket_),
            dir_.path());
  socket_.clear();
}

std::string TerminalSession::tmux(const std::string& arguments) {
  const RunResult r = run_shell("tmux -S " + shell_quote(socket_) + " " + arguments, dir_.path());
  if (r.status != 0) throw std::runtime_error("tmux " + arguments + ": " + r.err);
  return r.out;
}

int TerminalSession::run(const std::string& command) {
  const fs::path status = dir_ / ".status";
  fs::remove(status);
  // Each run has a server of its own: a new session on the socket of a
  // server that is still going away can fail.
  stop_server();
  socket_ = (dir_.path().parent_path() / (dir_.path().filename().string() + ".tmux" + std::to_string(++runs_)))
                .string();
  // The session stays open after the command, so the screen can be read.
  const std::string script = command + "; echo $? >.status.tmp; mv .status.tmp .status; exec sleep 600";
  tmux("-f /dev/null new-session -d -x 80 -y 25 " + shell_quote(script));
  for (int waited = 0; !fs::exists(status); waited += 20) {
    if (waited > 30000) throw std::runtime_error("no end of: " + command);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // tmux may still be taking in the last of the program's output: wait until
  // the screen and the cursor stay the same for a while.
  std::string last = tmux("capture-pane -p") + tmux("display-message -p '#{cursor_y} #{cursor_x}'");
  for (int same = 0, polls = 0; same < 3 && polls < 200; ++polls) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    const std::string now = tmux("capture-pane -p") + tmux("display-message -p '#{cursor_y} #{cursor_x}'");
    same = now == last ? same + 1 : 0;
    last = now;
  }
  return std::stoi(read_file(status));
}

std::vector<std::string> TerminalSession::screen() {
  std::istringstream text(tmux("capture-pane -p"));
  std::vector<std::string> rows;
  for (std::string row; std::getline(text, row);) {
    row.erase(row.find_last_not_of(' ') + 1);
    rows.push_back(row);
  }
  rows.resize(25);
  return rows;
}

std::pair<int, int> TerminalSession::cursor() {
  std::istringstream text(tmux("display-message -p '#{cursor_y} #{cursor_x}'"));
  int row = -1, column = -1;
  text >> row >> column;
  return {row, column};
}

}  // namespace test_support
