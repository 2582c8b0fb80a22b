// Work spread over threads of our own. What is computed never depends on the
// number of threads: work is cut into pieces fixed by the input alone, and
// the pieces' results are put together in their order.
#pragma once

#include <cstddef>
#include <functional>

namespace deltabuild {

// The number of threads the builder may use; 0 (the default) means one per
// core. Set once, before a build starts.
void set_thread_count(unsigned threads);
unsigned thread_count();

// Runs piece(i) for every i in [0, count), on up to thread_count() threads
// at once (the calling one among them), and returns when all are done. A
// piece that throws stops the pieces not yet started; the first exception
// is thrown again here. Called from inside a piece, it runs its pieces on
// the calling thread alone.
void parallel_for(size_t count, const std::function<void(size_t)>& piece);

// Runs `beside` on a thread of its own while `main` runs on the calling
// thread, which can still spread its work with parallel_for (the two then
// share the cores for a while); with one thread allowed, or from inside a
// piece, one after the other. The first exception is thrown again here.
void run_beside(const std::function<void()>& beside, const std::function<void()>& main);

}  // namespace deltabuild
