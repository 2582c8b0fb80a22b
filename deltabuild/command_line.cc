#include "deltabuild/command_line.h"

#include <cstring>

#include "zop/archive_format.h"

namespace deltabuild {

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
         "\n"
         "Options:\n"
         "  -o, --output PATCH      the patch to write (replaced if it exists)\n"
         "      --as NAME           record NAME as the file to patch (one file pair only)\n"
         "      --from MANIFEST     one module per line: OLD-SOURCE, NEW-SOURCE, OLD-NAME\n"
         "                          and NEW-NAME separated by tabs; empty lines and lines\n"
         "                          starting with # are skipped\n"
         "      --stub FILE         the patch program to copy (default: the deltarun\n"
         "                          beside deltabuild)\n"
         "      --password-file FILE  protect every module with the password on the\n"
         "                          file's first line\n"
         "  -p, --password TEXT     the same with the password given here; less safe:\n"
         "                          other users can see it in the process list\n"
         "      --producer TEXT     who made the patch, shown when it is installed\n"
         "      --comment TEXT      text shown before each module is installed\n"
         "      --block-size N|auto bytes per block, 1 to 256 (default: auto, chosen\n"
         "                          per module)\n"
         "  -v, --verbose           one line per module: names, sizes, block kinds\n"
         "  -q, --quiet             no progress and no notes\n"
         "  -h, --help              show this text and exit\n"
         "      --version           show the version and exit\n"
         "\n"
         "Exit status: 0 when the patch was written, 1 when it could not be built,\n"
         "2 when the command line is wrong.\n";
}

std::string version_text() { return "deltabuild 1.0 (patch format 1.50)\n"; }

namespace {

bool parse_block_size(const std::string& text, uint32_t* size) {
  if (text == "auto") {
    *size = 0;
    return true;
  }
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  const unsigned long value = std::stoul(text);
  if (value < 1 || value > 256) return false;
  *size = static_cast<uint32_t>(value);
  return true;
}

}  // namespace

CommandLineOutcome parse_command_line(int argc, const char* const* argv, BuildOptions* options,
                                      std::string* error) {
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (options_end || arg.empty() || arg[0] != '-' || arg == "-") {
      options->sources.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_end = true;
      continue;
    }
    // --name=value gives the value in the same word.
    std::optional<std::string> inline_value;
    if (arg.compare(0, 2, "--") == 0) {
      const size_t equals = arg.find('=');
      if (equals != std::string::npos) {
        inline_value = arg.substr(equals + 1);
        arg = arg.substr(0, equals);
      }
    }
    auto value = [&](std::string* into) {
      if (inline_value) {
        *into = *inline_value;
        return true;
      }
      if (i + 1 >= argc) {
        *error = "option " + arg + " needs a value";
        return false;
      }
      *into = argv[++i];
      return true;
    };
    auto no_value = [&]() {
      if (!inline_value) return true;
      *error = "option " + arg + " takes no value";
      return false;
    };
    std::string text;
    if (arg == "-h" || arg == "--help") {
      if (!no_value()) return CommandLineOutcome::kUsageError;
      return CommandLineOutcome::kHelp;
    } else if (arg == "--version") {
      if (!no_value()) return CommandLineOutcome::kUsageError;
      return CommandLineOutcome::kVersion;
    } else if (arg == "-v" || arg == "--verbose") {
      if (!no_value()) return CommandLineOutcome::kUsageError;
      options->verbosity = 2;
    } else if (arg == "-q" || arg == "--quiet") {
      if (!no_value()) return CommandLineOutcome::kUsageError;
      options->verbosity = 0;
    } else if (arg == "-o" || arg == "--output") {
      if (!value(&options->output)) return CommandLineOutcome::kUsageError;
    } else if (arg == "--as") {
      if (!value(&text)) return CommandLineOutcome::kUsageError;
      options->as_name = text;
    } else if (arg == "--from") {
      if (!value(&text)) return CommandLineOutcome::kUsageError;
      options->manifests.push_back(text);
    } else if (arg == "--stub") {
      if (!value(&text)) return CommandLineOutcome::kUsageError;
      options->stub = text;
    } else if (arg == "--password-file") {
      if (!value(&text)) return CommandLineOutcome::kUsageError;
      options->password_file = text;
    } else if (arg == "-p" || arg == "--password") {
      if (!value(&text)) return CommandLineOutcome::kUsageError;
      options->password = text;
    } else if (arg == "--producer") {
      if (!value(&options->producer)) return CommandLineOutcome::kUsageError;
    } else if (arg == "--comment") {
      if (!value(&options->comment)) return CommandLineOutcome::kUsageError;
    } else if (arg == "--block-size") {
      if (!value(&text)) return CommandLineOutcome::kUsageError;
      if (!parse_block_size(text, &options->block_size)) {
        *error = "--block-size must be a number from 1 to 256 or auto, not '" + text + "'";
        return CommandLineOutcome::kUsageError;
      }
    } else {
      *error = "unknown option " + arg;
      return CommandLineOutcome::kUsageError;
    }
  }

  if (options->output.empty()) {
    *error = "no patch to write: give -o PATCH";
  } else if (options->sources.size() % 2 != 0) {
    *error = "'" + options->sources.back() + "' has no NEW to go with it: give OLD NEW pairs";
  } else if (options->sources.empty() && options->manifests.empty()) {
    *error = "nothing to patch: give OLD NEW or --from MANIFEST";
  } else if (options->as_name && (options->sources.size() != 2 || !options->manifests.empty())) {
    *error = "--as names a single pair of files, and goes with no other pair or manifest";
  } else if (options->password && options->password_file) {
    *error = "give the password once: -p or --password-file";
  } else if (options->producer.size() > zop::kNameCapacity - 1) {
    *error = "the producer text is " + std::to_string(options->producer.size()) +
             " bytes long; a patch holds at most 255";
  } else if (options->comment.size() > zop::kCommentCapacity - 1) {
    *error = "the comment is " + std::to_string(options->comment.size()) +
             " bytes long; a patch holds at most 2047";
  } else {
    return CommandLineOutcome::kBuild;
  }
  return CommandLineOutcome::kUsageError;
}

}  // namespace deltabuild
