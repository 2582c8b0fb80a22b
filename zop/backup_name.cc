#include "zop/backup_name.h"

#include <cstring>

#include "platform/decimal.h"
#include "zop/path_parts.h"

namespace zop {

BackupName form_backup_name(char* name, size_t capacity, bool (*exists)(const void* context, const char* name),
                            const void* context) {
  // A dot in a folder part does not count: the backup stays in its folder.
  const char* dot = strchr(last_part(name), '.');
  const size_t stem = dot ? static_cast<size_t>(dot - name) : strlen(name);
  // The longest candidate is ".O99"/".OLD": four characters and the NUL.
  if (stem + 5 > capacity) return BackupName::kTooLong;
  memcpy(name + stem, ".OLD", 5);
  for (int n = 0; exists(context, name); ++n) {
    if (n == kBackupCandidates - 1) return BackupName::kAllTaken;
    *platform::write_decimal(static_cast<uint32_t>(n), name + stem + 2) = '\0';  // behind ".O"
  }
  return BackupName::kFree;
}

}  // namespace zop
