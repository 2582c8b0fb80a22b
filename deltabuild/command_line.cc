/*
 * Turns the words of a command line into BuildOptions, and holds the help and version texts.
 * parse_command_line walks the words once: operands go to sources, and an option is looked up in
 * kOptionTable, given its value, and handed to its row's action, which writes one field. An
 * action's outcome other than kBuild ends the walk there. When the words run out, check_options
 * judges what they say together, so the order of options and operands does not matter to it. The
 * disk is not touched here.
 */
#include "deltabuild/command_line.h"

#include "zop/archive_format.h"

namespace deltabuild {

// The limits on block size and modules are spliced in from the zop constants, so the help follows
// the archive format. The options are written out by hand, though: a new row in kOptionTable needs
// its lines here too.
std::string usage_text() {
  return "Usage: deltabuild [OPTIONS] -o PATCH OLD NEW [OLD NEW]...\n"
         "       deltabuild [OPTIONS] -o PATCH --from MANIFEST\n"
         "Makes a self-applying patch: a copy of the deltarun program that turns each\n"
         "OLD file into its NEW version when it is run in the folder of the files.\n"
         "\n"
         "Each OLD NEW pair of files makes one module named after NEW's file name.\n"
         "A pair of folders makes one module for every file that differs between the\n"
         "two trees, named by its path in the tree; files only in the NEW tree are\n"
         "created, files only in the OLD tree cannot be removed and are reported.\n"
         "Names, the producer text and the comment may hold any byte but NUL.\n"
         "\n"
         "A patch carries the contents of regular files only. Symbolic links are\n"
         "never followed, in a tree or as a file given here: a link, a named pipe,\n"
         "a device or a socket that differs between the trees is reported as not\n"
         "carried, and what a link points to is never read. A file of a tree is\n"
         "opened one folder at a time from the tree and must be the one listed: a\n"
         "tree that changes during the build, or a file cut short while it is read,\n"
         "stops it with an error naming the file. A patch records no\n"
         "mode: a changed file keeps its mode, a created file gets the mode of the\n"
         "OLD-tree file it is checked against, which is one with the same mode\n"
         "where the OLD tree has one (else a warning names the mode it will get);\n"
         "a changed mode is reported as not carried.\n"
         "\n"
         "Options:\n"
         "  -o, --output PATCH      the patch to write (replaced if it exists); never\n"
         "                          inside a tree it is built from, nor a file of a\n"
         "                          pair it is built from\n"
         "      --as NAME           record NAME as the file to patch (one file pair only)\n"
         "      --from MANIFEST     one module per line: OLD-SOURCE, NEW-SOURCE, OLD-NAME\n"
         "                          and NEW-NAME separated by tabs; empty lines and lines\n"
         "                          starting with # are skipped\n"
         "      --target linux|windows  the system the patch runs on: the patch program\n"
         "                          copied is deltarun or deltarun.exe beside deltabuild\n"
         "                          (default: the system deltabuild runs on); a patch\n"
         "                          for Windows is named with .exe, added when PATCH\n"
         "                          lacks it\n"
         "      --stub FILE         the patch program to copy (default: the deltarun\n"
         "                          beside deltabuild for the target)\n"
         "      --password-file FILE  protect every module with the password on the\n"
         "                          file's first line\n"
         "  -p, --password TEXT     the same with the password given here; less safe:\n"
         "                          other users can see it in the process list\n"
         "      --producer TEXT     who made the patch, shown when it is installed\n"
         "      --comment TEXT      text shown when the patch is installed\n"
         "      --block-size N|auto bytes per block, 1 to " + std::to_string(zop::kMaxBlockSize) +
         " (default: auto, chosen\n"
         "                          per module)\n"
         "      --split             where one patch cannot hold every module (more than\n"
         "                          " + std::to_string(zop::kMaxModules) + ", or 4 GiB), write PATCH, PATCH.2, ...,\n"
         "                          to be run in that order\n"
         "  -j, --jobs N            threads to build with (default: one per core); the\n"
         "                          patch is the same for any number\n"
         "  -v, --verbose           one line per module: names, sizes, block kinds\n"
         "  -q, --quiet             no progress, no notes and no summary; what the\n"
         "                          patch does not carry is still reported\n"
         "  -h, --help              show this text and exit\n"
         "      --version           show the version and exit\n"
         "\n"
         "Exit status: 0 when the patch was written, 1 when it could not be built,\n"
         "2 when the command line is wrong.\n";
}

// The std::string in front makes each + join text.
std::string version_text() {
  return std::string("deltabuild 1.0 (patch format ") + zop::kFormatVersion + ")\n";
}

namespace {

using Outcome = CommandLineOutcome;

// What reading one option leads to: kBuild to read on, kUsageError (with
// `error` set) when its value is refused, kHelp or kVersion to stop at once,
// so that the first of those on the line wins.
using OptionAction = Outcome (*)(const std::string& value, BuildOptions* options, std::string* error);

// One option as the parser knows it. When takes_value is false, the action is still called, with
// an empty value that it ignores. A row is all the parser needs to accept a new option.
struct OptionRow {
  const char* long_name;  // typed after "--"
  char letter;            // typed after "-"; 0 when there is no short form
  bool takes_value;       // from the next word, or after "=" in the long form
  OptionAction action;
};

// Gives *size a value only when it returns true. The word auto becomes 0, which BuildOptions takes
// as chosen per module; a typed 0 is refused below, so the two cannot be confused.
bool parse_block_size(const std::string& text, uint32_t* size) {
  if (text == "auto") {
    *size = 0;
    return true;
  }
  // No more digits than the largest size has, so the number cannot overflow.
  const size_t max_digits = std::to_string(zop::kMaxBlockSize).size();
  // These tests must come before std::stoul, which throws on a text without digits and would
  // itself accept leading spaces or a sign.
  if (text.empty() || text.size() > max_digits || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const unsigned long value = std::stoul(text);
  // The digit count alone still lets through 0 and numbers just as long as the largest size but
  // greater than it.
  if (value < 1 || value > zop::kMaxBlockSize) return false;
  *size = static_cast<uint32_t>(value);
  return true;
}

// The actions of the table's rows.
template <Outcome outcome>
Outcome stop_with(const std::string&, BuildOptions*, std::string*) {
  // Returning this ends the parsing at once: later words are not read and check_options does not
  // run, so --help works without -o. A wrong option earlier on the line has already stopped it.
  return outcome;
}

// The field is a pointer to a member given as a template argument, so each row of the table gets a
// plain function of the same type without a hand-written action per option.
template <auto field>
Outcome set_flag(const std::string&, BuildOptions* options, std::string*) {
  options->*field = true;
  return Outcome::kBuild;
}

template <int verbosity>
Outcome set_verbosity(const std::string&, BuildOptions* options, std::string*) {
  // -v and -q write the same field, so whichever comes last on the line decides.
  options->verbosity = verbosity;
  return Outcome::kBuild;
}

// Into a text or an optional text; a repeated option's last value wins.
template <auto field>
Outcome store(const std::string& value, BuildOptions* options, std::string*) {
  // For an optional field, even an empty value counts as given: --as= sets as_name to an empty
  // text, and check_options then treats the option as present.
  options->*field = value;
  return Outcome::kBuild;
}

// Unlike store, this keeps every value, in the order typed, so --from may be repeated.
template <auto field>
Outcome append(const std::string& value, BuildOptions* options, std::string*) {
  (options->*field).push_back(value);
  return Outcome::kBuild;
}

// The message is made here, not in parse_block_size, which only says yes or no.
Outcome store_block_size(const std::string& value, BuildOptions* options, std::string* error) {
  if (parse_block_size(value, &options->block_size)) return Outcome::kBuild;
  *error = "--block-size must be a number from 1 to " + std::to_string(zop::kMaxBlockSize) + " or auto, not '" +
           value + "'";
  return Outcome::kUsageError;
}

// The spelling must match exactly. As an empty value is refused too, an empty target can only mean
// that the option was not given.
Outcome store_target(const std::string& value, BuildOptions* options, std::string* error) {
  if (value == "linux" || value == "windows") {
    options->target = value;
    return Outcome::kBuild;
  }
  *error = "--target must be linux or windows, not '" + value + "'";
  return Outcome::kUsageError;
}

// Threads: 1 to kMaxJobs.
constexpr unsigned kMaxJobs = 1024;

// The same guard as for block sizes: at most four digits reach std::stoul. So 0008 is taken as 8,
// 00008 is refused for its length, and 0 and 9999 are refused by the range. The 0 that stands for
// one thread per core comes only from leaving the option out.
Outcome store_jobs(const std::string& value, BuildOptions* options, std::string* error) {
  const size_t max_digits = std::to_string(kMaxJobs).size();
  if (!value.empty() && value.size() <= max_digits && value.find_first_not_of("0123456789") == std::string::npos) {
    const unsigned long jobs = std::stoul(value);
    if (jobs >= 1 && jobs <= kMaxJobs) {
      options->jobs = static_cast<unsigned>(jobs);
      return Outcome::kBuild;
    }
  }
  *error = "--jobs must be a number from 1 to " + std::to_string(kMaxJobs) + ", not '" + value + "'";
  return Outcome::kUsageError;
}

// Long names stand without their dashes, as find_option skips those. Names and letters are each
// used once, so the order of the rows has no effect.
const OptionRow kOptionTable[] = {
    {"help",          'h', false, stop_with<Outcome::kHelp>},
    {"version",       0,   false, stop_with<Outcome::kVersion>},
    {"verbose",       'v', false, set_verbosity<2>},
    {"quiet",         'q', false, set_verbosity<0>},
    {"output",        'o', true,  store<&BuildOptions::output>},
    {"as",            0,   true,  store<&BuildOptions::as_name>},
    {"from",          0,   true,  append<&BuildOptions::manifests>},
    {"stub",          0,   true,  store<&BuildOptions::stub>},
    {"target",        0,   true,  store_target},
    {"password-file", 0,   true,  store<&BuildOptions::password_file>},
    {"password",      'p', true,  store<&BuildOptions::password>},
    {"producer",      0,   true,  store<&BuildOptions::producer>},
    {"comment",       0,   true,  store<&BuildOptions::comment>},
    {"block-size",    0,   true,  store_block_size},
    {"split",         0,   false, set_flag<&BuildOptions::split>},
    {"jobs",          'j', true,  store_jobs},
};

// The row for an option word as typed ("--output", "-o"), or null.
const OptionRow* find_option(const std::string& name) {
  for (const OptionRow& row : kOptionTable) {
    // A long name must match whole, so --out does not find --output. A short one must be exactly
    // two characters, so neither joined letters such as -vq nor a joined value such as -j4 is
    // found.
    if (name.compare(0, 2, "--") == 0 ? name.compare(2, std::string::npos, row.long_name) == 0
                                      : name.size() == 2 && row.letter != 0 && name[1] == row.letter)
      return &row;
  }
  return nullptr;
}

// The checks that take the whole line: what the options say together.
Outcome check_options(const BuildOptions& options, std::string* error) {
  // The first check that fails gives the message, so only one problem is told at a time. An empty
  // output counts as none given. Sources are only counted: with A B C the count is odd and the
  // message names C, the last one, though the missing file may belong to an earlier pair.
  if (options.output.empty()) {
    *error = "no patch to write: give -o PATCH";
  } else if (options.sources.size() % 2 != 0) {
    *error = "'" + options.sources.back() + "' has no NEW to go with it: give OLD NEW pairs";
  } else if (options.sources.empty() && options.manifests.empty()) {
    *error = "nothing to patch: give OLD NEW or --from MANIFEST";
  } else if (options.as_name && (options.sources.size() != 2 || !options.manifests.empty())) {
    *error = "--as names a single pair of files, and goes with no other pair or manifest";
  } else if (options.password && options.password_file) {
    *error = "give the password once: -p or --password-file";
  } else if (options.producer.size() > zop::kMaxTextLength) {
    *error = "the producer text is " + std::to_string(options.producer.size()) + " bytes long; a patch holds at most " +
             std::to_string(zop::kMaxTextLength);
  } else if (options.comment.size() > zop::kMaxCommentLength) {
    *error = "the comment is " + std::to_string(options.comment.size()) + " bytes long; a patch holds at most " +
             std::to_string(zop::kMaxCommentLength);
  } else {
    return Outcome::kBuild;
  }
  return Outcome::kUsageError;
}

}  // namespace

CommandLineOutcome parse_command_line(int argc, const char* const* argv, BuildOptions* options,
                                      std::string* error) {
  // Set by the first -- and never cleared: each later word is an operand, even one that starts
  // with a dash or is another --.
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    // A copy, because the value part is cut off below.
    std::string name = argv[i];
    // Operands may stand anywhere; a lone "-" is one.
    if (options_end || name.empty() || name[0] != '-' || name == "-") {
      options->sources.push_back(name);
      continue;
    }
    if (name == "--") {
      options_end = true;
      continue;
    }
    // --name=value gives the value in the same word.
    std::optional<std::string> inline_value;
    // The first equals sign splits the word, so --comment=a=b gives the comment a=b. Short options
    // are not split: -o=x stays whole and is reported as unknown.
    const size_t equals = name.find('=');
    if (name.compare(0, 2, "--") == 0 && equals != std::string::npos) {
      inline_value = name.substr(equals + 1);
      // With the value cut off, the name can match a row, and the error messages below show the
      // name alone, not a value such as a password.
      name.erase(equals);
    }
    const OptionRow* row = find_option(name);
    if (!row) {
      *error = "unknown option " + name;
      return Outcome::kUsageError;
    }
    std::string value;
    if (row->takes_value) {
      // A value in the same word is used even when empty; the next word is then left to be read as
      // an option or operand.
      if (inline_value) {
        value = *inline_value;
      } else if (i + 1 < argc) {
        // Moving i on keeps the value from being read again as a word of its own. It is taken as
        // it stands, even when it starts with a dash: -o -v names the patch -v.
        value = argv[++i];
      } else {
        *error = "option " + name + " needs a value";
        return Outcome::kUsageError;
      }
    } else if (inline_value) {
      *error = "option " + name + " takes no value";
      return Outcome::kUsageError;
    }
    // Fields are written as the words are read, so after a refusal options still holds what
    // earlier words stored.
    const Outcome outcome = row->action(value, options, error);
    if (outcome != Outcome::kBuild) return outcome;
  }
  // Reached only when no word was refused and neither help nor version was asked for.
  return check_options(*options, error);
}

}  // namespace deltabuild
