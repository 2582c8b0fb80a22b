// platform/patch/screen.h on the terminal that standard error is, driven with
// ANSI/VT sequences.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/decimal.h"
#include "platform/patch/screen.h"

namespace platform {

namespace {

constexpr int kAnswerTimeoutMs = 1000;

int tty = -1;
bool can_ask = false;  // the answer to a cursor query can be read from tty
ScreenSize size{80, 25};
char pending[4096];
size_t pending_size = 0;

void write_all(const char* bytes, size_t n) {
  while (n > 0) {
    const ssize_t done = write(tty, bytes, n);
    if (done < 0) {
      if (errno == EINTR) continue;
      return;  // the screen is gone; text is lost, the program goes on
    }
    bytes += done;
    n -= static_cast<size_t>(done);
  }
}

void put(const char* bytes, size_t n) {
  if (pending_size + n > sizeof pending) screen_flush();
  if (n > sizeof pending) {
    write_all(bytes, n);
    return;
  }
  memcpy(pending + pending_size, bytes, n);
  pending_size += n;
}

void put_number(int value) {
  char digits[kMaxDecimalDigits];
  put(digits, static_cast<size_t>(write_decimal(static_cast<uint32_t>(value), digits) - digits));
}

// While the terminal is asked where its cursor is, its echo is off. A
// signal that ends the program in that time (Ctrl-C, Ctrl-\, a kill) first
// puts the terminal's mode back, then takes the course it would have taken.
constexpr int kEndingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};
struct sigaction usual_actions[4];  // of each of kEndingSignals
termios mode_to_restore;
volatile sig_atomic_t mode_restored = 0;

// Where a signal's usual action is kept: SIGHUP, SIGINT and SIGQUIT are 1
// to 3, SIGTERM is 15.
struct sigaction* usual_action(int signal_number) {
  return &usual_actions[signal_number == SIGTERM ? 3 : signal_number - 1];
}

void restore_mode_then_resend(int signal_number) {
  const int saved_errno = errno;
  tcsetattr(tty, TCSANOW, &mode_to_restore);
  mode_restored = 1;
  sigaction(signal_number, usual_action(signal_number), nullptr);
  // Held until this handler returns, then handled as it would have been.
  kill(getpid(), signal_number);
  errno = saved_errno;
}

// Takes the ending signals over, keeping their usual actions, or gives those
// back. One the program ignores is taken over too: it then only ends the wait.
void take_over_ending_signals(bool take) {
  static struct sigaction restoring;  // no flags, no signal held but its own
  restoring.sa_handler = restore_mode_then_resend;
  for (int i = 0; i < 4; ++i)
    sigaction(kEndingSignals[i], take ? &restoring : &usual_actions[i], take ? &usual_actions[i] : nullptr);
}

// Reads "ESC [ row ; column R" from the terminal, passing over anything the
// user typed ahead of it.
bool read_cursor_report(int* row, int* column) {
  int state = 0, a = 0, b = 0;
  for (;;) {
    pollfd ready{tty, POLLIN, 0};
    if (poll(&ready, 1, kAnswerTimeoutMs) <= 0) return false;
    char c;
    if (read(tty, &c, 1) != 1) return false;
    if (c == '\x1b') {
      state = 1, a = 0, b = 0;
    } else if (state == 1) {
      state = c == '[' ? 2 : 0;
    } else if (state == 2 && c >= '0' && c <= '9') {
      a = a * 10 + (c - '0');
    } else if (state == 2 && c == ';') {
      state = 3;
    } else if (state == 3 && c >= '0' && c <= '9') {
      b = b * 10 + (c - '0');
    } else if (state == 3 && c == 'R') {
      *row = a - 1;
      *column = b - 1;
      return a >= 1 && b >= 1;
    } else {
      state = 0;
    }
  }
}

}  // namespace

bool screen_open() {
  // A user who sends standard error elsewhere asks for the text there, even
  // with a terminal at hand.
  if (!isatty(STDERR_FILENO)) return false;
  // Opened afresh for reading too, since the cursor report comes back on
  // it and standard error may be open for writing only. Without /proc the
  // text still goes out on standard error; a query is then sent only where
  // its answer can be read, or the answer would reach the shell as typing.
  tty = open("/proc/self/fd/2", O_RDWR | O_NOCTTY | O_CLOEXEC);
  can_ask = tty >= 0 || (fcntl(STDERR_FILENO, F_GETFL) & O_ACCMODE) == O_RDWR;
  if (tty < 0) tty = STDERR_FILENO;
  winsize ws;
  if (ioctl(tty, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    size.columns = ws.ws_col;
    size.rows = ws.ws_row;
  }
  return true;
}

ScreenSize screen_size() { return size; }

bool screen_cursor(int* row, int* column) {
  // A program in the background would be stopped by changing the terminal's
  // modes; it keeps its own count instead.
  if (!can_ask || tcgetpgrp(tty) != getpgrp()) return false;
  screen_flush();
  if (tcgetattr(tty, &mode_to_restore) != 0) return false;
  termios raw = mode_to_restore;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  mode_restored = 0;
  take_over_ending_signals(true);
  bool answered = false;
  if (tcsetattr(tty, TCSANOW, &raw) == 0) {
    write_all("\x1b[6n", 4);
    // A signal that did not end the program ends the wait: the mode is
    // back already, and is put back once more in case it came before raw.
    answered = !mode_restored && read_cursor_report(row, column);
    tcsetattr(tty, TCSANOW, &mode_to_restore);
  }
  take_over_ending_signals(false);
  return answered;
}

void screen_set_cursor(int row, int column) {
  put("\x1b[", 2);
  put_number(row + 1);
  put(";", 1);
  put_number(column + 1);
  put("H", 1);
}

void screen_write(const char* bytes, size_t n, int) { put(bytes, n); }

void screen_scroll_up() {
  // A line feed on the bottom row scrolls every terminal; the writer sets the
  // cursor again afterwards.
  put("\x1b[", 2);
  put_number(size.rows);
  put(";1H\n", 4);
}

void screen_beep() { put("\a", 1); }

void screen_flush() {
  write_all(pending, pending_size);
  pending_size = 0;
}

}  // namespace platform
