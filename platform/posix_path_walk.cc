#include "platform/posix_path_walk.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

constexpr int kMostLinks = 40;  // the kernel's own bound for one lookup

// What is left of the path to walk: a link's target goes in front of it.
struct Remaining {
  char text[2 * PATH_MAX];
  size_t at = 0;  // where the next part starts

  bool set(const char* path) {
    const size_t length = strlen(path);
    if (length >= sizeof text) return false;
    memcpy(text, path, length + 1);
    at = 0;
    return true;
  }
  // Puts `target` in place of the part that ended at `end`.
  bool replace_part(const char* target, size_t target_length, size_t end) {
    const size_t tail = strlen(text + end);
    if (target_length + tail >= sizeof text) return false;
    memmove(text + target_length, text + end, tail + 1);
    memcpy(text, target, target_length);
    at = 0;
    return true;
  }
};

int open_start(const char* path, int from) {
  return path[0] == '/' ? open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)
                        : openat(from, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// The folder, open for reading (a folder opened only for walking cannot be
// flushed or read), in place of `walking`; or `walking` itself where the
// rules ask for no more.
int open_for_use(int walking, const WalkRules& rules) {
  if (rules.search_only) return walking;
  const int folder = openat(walking, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  close(walking);
  return folder;
}

// Whether every folder walked so far belongs to root or this user, so that
// nobody else could have put a link in it; looked at only where the rules
// ask.
struct FolderTrust {
  bool wanted;
  bool trusted = true;
  unsigned owner = 0;  // of the first folder that is not trusted

  // False where the folder cannot even be looked at.
  bool note(int folder) {
    if (!wanted || !trusted) return true;
    struct stat info;
    if (fstat(folder, &info) != 0) return false;
    if (!link_owner_trusted(info.st_uid)) {
      trusted = false;
      owner = info.st_uid;
    }
    return true;
  }
};

void note_planted(WalkedPath* walked, const char* link, unsigned planted_by, bool in_others_folder) {
  strcpy(walked->link, link);
  walked->planted_by = planted_by;
  walked->in_others_folder = in_others_folder;
}

// The target of the link `name` in `folder`, read from the link that was
// looked at, so that it cannot be another one by then.
// `gone` says that no link stands at the name any more: something was
// renamed there since it was found to be one.
Walked read_trusted_link(int folder, const char* name, const FolderTrust& folders, WalkedPath* walked,
                         char* target, size_t* length, bool* gone) {
  *gone = false;
  const int link = openat(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (link < 0) return Walked::kNotFound;
  struct stat info;
  Walked result = Walked::kNotFound;
  const bool looked = fstat(link, &info) == 0;
  *gone = looked && !S_ISLNK(info.st_mode);
  if (looked && S_ISLNK(info.st_mode)) {
    if (!link_owner_trusted(info.st_uid)) {
      note_planted(walked, name, info.st_uid, false);
      result = Walked::kPlantedLink;
    } else if (!folders.trusted) {
      note_planted(walked, name, folders.owner, true);
      result = Walked::kPlantedLink;
    } else {
      const ssize_t read = readlinkat(link, "", target, PATH_MAX);
      if (read > 0 && read < PATH_MAX) {
        *length = static_cast<size_t>(read);
        result = Walked::kOpened;
      }
    }
  }
  close(link);
  return result;
}

bool is_link(int folder, const char* name) {
  struct stat info;
  return fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

}  // namespace

bool link_owner_trusted(unsigned owner) { return owner == 0 || owner == geteuid(); }

Walked walk_path(const char* path, bool follow_last, WalkedPath* walked, int from, WalkRules rules) {
  walked->folder = -1;
  walked->name[0] = '\0';
  note_planted(walked, "", 0, false);
  Remaining rest;
  if (!rest.set(path)) return Walked::kNotFound;
  FolderTrust folders{rules.trusted_folders};
  int folder = open_start(path, from);
  if (folder < 0) return Walked::kNotFound;
  if (!folders.note(folder)) {
    close(folder);
    return Walked::kNotFound;
  }
  int links = 0;
  char part[NAME_MAX + 1];
  for (;;) {
    while (rest.text[rest.at] == '/') ++rest.at;
    if (!rest.text[rest.at]) break;  // no last part
    const size_t end = rest.at + strcspn(rest.text + rest.at, "/");
    if (end - rest.at > NAME_MAX) break;
    memcpy(part, rest.text + rest.at, end - rest.at);
    part[end - rest.at] = '\0';
    const bool last = rest.text[end] == '\0';
    if (last && (!follow_last || !is_link(folder, part))) {
      memcpy(walked->name, part, end - rest.at + 1);
      walked->folder = open_for_use(folder, rules);
      return walked->folder >= 0 ? Walked::kOpened : Walked::kNotFound;
    }
    if (!last) {
      const int next = openat(folder, part, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (next >= 0) {
        close(folder);
        folder = next;
        if (!folders.note(folder)) break;
        rest.at = end;
        continue;
      }
      // A link to a folder fails as "not a folder" or as a link.
      if (errno != ENOTDIR && errno != ELOOP) break;
    }
    char target[PATH_MAX];
    size_t length = 0;
    bool gone = false;
    const Walked link = read_trusted_link(folder, part, folders, walked, target, &length, &gone);
    // A folder renamed to where the link stood, a moment ago: the part is
    // taken again, as often as a link would be.
    if (gone && !last && ++links <= kMostLinks) continue;
    if (link != Walked::kOpened || ++links > kMostLinks) {
      close(folder);
      return link != Walked::kOpened ? link : Walked::kTooManyLinks;
    }
    // The target is walked from where the link stands, or from the root.
    if (target[0] == '/') {
      close(folder);
      folder = open_start("/", from);
      if (folder < 0) return Walked::kNotFound;
      if (!folders.note(folder)) break;
    }
    // What follows the link's own part goes on after its target.
    if (!rest.replace_part(target, length, end)) break;
  }
  if (!rest.text[rest.at]) {
    // A path that ends in "/" (or is empty): its folder, and no last part.
    walked->folder = open_for_use(folder, rules);
    return walked->folder >= 0 ? Walked::kOpened : Walked::kNotFound;
  }
  close(folder);
  return Walked::kNotFound;
}

}  // namespace platform
