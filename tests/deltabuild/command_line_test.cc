#include "deltabuild/command_line.h"

#include <gtest/gtest.h>

namespace {

using deltabuild::BuildOptions;
using deltabuild::CommandLineOutcome;

CommandLineOutcome parse(std::vector<std::string> words, BuildOptions* options, std::string* error) {
  words.insert(words.begin(), "deltabuild");
  std::vector<const char*> argv;
  for (const auto& w : words) argv.push_back(w.c_str());
  return deltabuild::parse_command_line(static_cast<int>(argv.size()), argv.data(), options, error);
}

TEST(CommandLine, UsageErrors) {
  const struct {
    std::vector<std::string> words;
    const char* message_part;
  } cases[] = {
      {{"a", "b"}, "-o PATCH"},
      {{"-o", "p", "a"}, "'a' has no NEW"},
      {{"-o", "p"}, "nothing to patch"},
      {{"-o"}, "needs a value"},
      {{"-o", "p", "--bogus", "a", "b"}, "unknown option --bogus"},
      {{"-o", "p", "--as", "x", "a", "b", "c", "d"}, "--as names a single pair"},
      {{"-o", "p", "--block-size", "0", "a", "b"}, "--block-size"},
      {{"-o", "p", "--block-size", "257", "a", "b"}, "--block-size"},
      {{"-o", "p", "--block-size=12x", "a", "b"}, "--block-size"},
      {{"-o", "p", "-p", "x", "--password-file", "f", "a", "b"}, "password once"},
      {{"-o", "p", "--comment", std::string(2048, 'c'), "a", "b"}, "at most 2047"},
      {{"-o", "p", "--producer", std::string(256, 'p'), "a", "b"}, "at most 255"},
      {{"-o", "p", "--verbose=yes", "a", "b"}, "takes no value"},
  };
  for (const auto& c : cases) {
    BuildOptions options;
    std::string error;
    EXPECT_EQ(parse(c.words, &options, &error), CommandLineOutcome::kUsageError) << c.message_part;
    EXPECT_NE(error.find(c.message_part), std::string::npos) << error;
  }
}

TEST(CommandLine, ValuesAndPairs) {
  BuildOptions options;
  std::string error;
  ASSERT_EQ(parse({"-v", "--output=p.run", "--block-size", "12", "--comment", "", "--from", "m", "o1", "n1", "--",
                   "-o2", "n2"},
                  &options, &error),
            CommandLineOutcome::kBuild)
      << error;
  EXPECT_EQ(options.output, "p.run");
  EXPECT_EQ(options.block_size, 12u);
  EXPECT_EQ(options.verbosity, 2);
  EXPECT_EQ(options.manifests, std::vector<std::string>{"m"});
  EXPECT_EQ(options.sources, (std::vector<std::string>{"o1", "n1", "-o2", "n2"}));
  BuildOptions help;
  EXPECT_EQ(parse({"--help"}, &help, &error), CommandLineOutcome::kHelp);
  EXPECT_EQ(parse({"--version"}, &help, &error), CommandLineOutcome::kVersion);
}

}  // namespace
