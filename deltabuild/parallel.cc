/*
 * Threads claim piece numbers from a shared counter until none are left. The calling thread works
 * too, and joins its helpers before it returns or rethrows, so they can use its locals by
 * reference. A per-thread flag makes nested calls run serially instead of multiplying threads.
 */
#include "deltabuild/parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace deltabuild {

namespace {

std::atomic<unsigned> g_threads{0};
thread_local bool t_inside_piece = false;

}  // namespace

void set_thread_count(unsigned threads) { g_threads = threads; }

unsigned thread_count() {
  const unsigned set = g_threads;
  if (set != 0) return set;
  // hardware_concurrency() may return 0 when the number of cores is unknown.
  return std::max(1u, std::thread::hardware_concurrency());
}

void parallel_for(size_t count, const std::function<void(size_t)>& piece) {
  const size_t threads = std::min<size_t>(thread_count(), count);
  if (threads <= 1 || t_inside_piece) {
    for (size_t i = 0; i < count; ++i) piece(i);
    return;
  }
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr error;
  std::mutex error_lock;
  auto work = [&] {
    t_inside_piece = true;
    // failed is tested before a number is claimed; pieces already running elsewhere still finish.
    for (size_t i; !failed && (i = next++) < count;) {
      try {
        piece(i);
      } catch (...) {
        std::lock_guard<std::mutex> hold(error_lock);
        if (!error) error = std::current_exception();
        failed = true;
      }
    }
    // The calling thread outlives this call; left set, the flag would make its later calls serial.
    t_inside_piece = false;
  };
  std::vector<std::thread> helpers;
  helpers.reserve(threads - 1);
  for (size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
  work();
  for (std::thread& helper : helpers) helper.join();
  if (error) std::rethrow_exception(error);
}

void run_beside(const std::function<void()>& beside, const std::function<void()>& main) {
  if (thread_count() <= 1 || t_inside_piece) {
    beside();
    main();
    return;
  }
  std::exception_ptr beside_error;
  std::thread helper([&] {
    t_inside_piece = true;
    try {
      beside();
    } catch (...) {
      beside_error = std::current_exception();
    }
  });
  // Held until after the join: destroying a joinable thread ends the program. If both fail, main's
  // exception wins.
  std::exception_ptr main_error;
  try {
    main();
  } catch (...) {
    main_error = std::current_exception();
  }
  helper.join();
  if (main_error) std::rethrow_exception(main_error);
  if (beside_error) std::rethrow_exception(beside_error);
}

}  // namespace deltabuild
