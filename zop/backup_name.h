// The name a file is kept under when it is replaced: the name cut at the
// first "." of its last part, then ".OLD", or the first of ".O0" to ".O99"
// under which nothing exists yet.
#pragma once

#include <cstddef>

namespace zop {

constexpr int kBackupCandidates = 101;  // ".OLD", then ".O0" to ".O99"

enum class BackupName {
  kFree,      // `name` holds a name under which nothing exists
  kAllTaken,  // all candidates exist; `name` holds the last, ending in ".O99"
  kTooLong,   // a candidate does not fit `capacity`; `name` is unchanged
};

// Forms the backup name in `name` itself, asking `exists` about candidates.
BackupName form_backup_name(char* name, size_t capacity, bool (*exists)(const void* context, const char* name),
                            const void* context);

}  // namespace zop
