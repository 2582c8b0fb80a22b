// A Windows program that runs for the seconds given, then ends: the program
// in use in the tests that patch one while it runs.
#include <chrono>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
  std::this_thread::sleep_for(std::chrono::seconds(argc > 1 ? std::atoi(argv[1]) : 10));
  return 0;
}
