// Linked from zop/, the console and the platform only, never deltarun/: the
// build fails when the installer needs anything from the program's entry.
#include "zop/module_patcher.h"

int main(int argc, char** argv) {
  zop::ModulePatcher patcher;
  if (argc < 2) return 0;
  char old_path[zop::kNameCapacity] = {};
  char new_path[zop::kNameCapacity] = {};
  return patcher.install(argv[1], old_path, new_path);
}
