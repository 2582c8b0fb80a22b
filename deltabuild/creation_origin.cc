#include "deltabuild/creation_origin.h"

#include <bitset>

namespace deltabuild {

namespace fs = std::filesystem;

CreationOrigin choose_creation_origin(const TreeListing& old_listing, fs::perms mode) {
  const TreeListing::value_type* exact = nullptr;
  const TreeListing::value_type* narrower = nullptr;
  const TreeListing::value_type* any = nullptr;
  // The listing is in name order: a later file replaces a choice only when
  // it is strictly better.
  auto keep_smaller = [](const TreeListing::value_type*& choice, const TreeListing::value_type& file) {
    if (!choice || file.second.size < choice->second.size) choice = &file;
  };
  // Of the narrower modes, the one closest to the mode asked for.
  auto keep_closer = [](const TreeListing::value_type*& choice, const TreeListing::value_type& file) {
    const auto bits = [](fs::perms p) { return std::bitset<16>(static_cast<unsigned>(p)).count(); };
    if (!choice || bits(file.second.mode) > bits(choice->second.mode) ||
        (bits(file.second.mode) == bits(choice->second.mode) && file.second.size < choice->second.size))
      choice = &file;
  };
  for (const auto& file : old_listing) {
    if (file.second.type != fs::file_type::regular) continue;
    if (file.second.mode == mode) keep_smaller(exact, file);
    if ((file.second.mode & ~mode) == fs::perms::none) keep_closer(narrower, file);
    keep_smaller(any, file);
  }
  if (exact) return {exact, true};
  return {narrower ? narrower : any, false};
}

}  // namespace deltabuild
