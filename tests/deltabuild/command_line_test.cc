/*
 * Feeds command lines to deltabuild's parser as plain word lists and checks the outcome, the
 * options filled in and the error text. The tests go through parse(), which supplies the program
 * name and the argv array, so a row holds just the words a user would type. Refused lines are
 * checked by a fragment of their message. Accepted ones are checked field by field, or as one
 * string made by describe(), which leaves out fields still at their defaults. The last test pins
 * the version text and one line of the usage text.
 */
#include "deltabuild/command_line.h"

#include <gtest/gtest.h>

namespace {

using deltabuild::BuildOptions;
using deltabuild::CommandLineOutcome;

CommandLineOutcome parse(std::vector<std::string> words, BuildOptions* options, std::string* error) {
  // Argument zero is the program name, so {"-o"} reaches the parser as two words. The insertion
  // has to come before the pointers are gathered, since it moves the strings and would leave
  // earlier c_str() results dangling.
  words.insert(words.begin(), "deltabuild");
  std::vector<const char*> argv;
  for (const auto& w : words) argv.push_back(w.c_str());
  // No null pointer follows the last word, so the count is what marks the end. The pointers belong
  // to `words` and die when this function returns.
  return deltabuild::parse_command_line(static_cast<int>(argv.size()), argv.data(), options, error);
}

TEST(CommandLine, UsageErrors) {
  const struct {
    std::vector<std::string> words;
    // A fragment to be found anywhere in the error, so the rest of the wording may change without
    // touching the row.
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
      // A value missing as the last word, in either form.
      {{"-o", "p", "a", "b", "-o"}, "option -o needs a value"},
      {{"-o", "p", "a", "b", "--output"}, "option --output needs a value"},
      {{"-o", "p", "--from"}, "option --from needs a value"},
      // An empty value after "=" is still a value.
      {{"-o", "p", "a", "b", "--quiet="}, "option --quiet takes no value"},
      {{"-o", "p", "a", "b", "--help=x"}, "option --help takes no value"},
      {{"--output=", "a", "b"}, "no patch to write"},
      // Names are matched whole: no run-together letters, no "=" after a
      // letter, no shortened long names, no other letter case.
      {{"-o", "p", "-ox", "a", "b"}, "unknown option -ox"},
      {{"-o=p", "a", "b"}, "unknown option -o=p"},
      {{"--out", "p", "a", "b"}, "unknown option --out"},
      {{"-o", "p", "-V", "a", "b"}, "unknown option -V"},
      {{"-o", "p", "--bogus=1", "a", "b"}, "unknown option --bogus"},
      // A fault before --help is reported; a number too long for any integer too.
      {{"--bogus", "--help"}, "unknown option --bogus"},
      {{"-o", "p", "--block-size", "99999999999999999999", "a", "b"},
       "--block-size must be a number from 1 to 256 or auto, not '99999999999999999999'"},
      {{"-o", "p", "--block-size", "0256", "a", "b"}, "--block-size"},
      {{"-o", "p", "-j", "0", "a", "b"}, "--jobs must be a number from 1 to 1024, not '0'"},
      {{"-o", "p", "--jobs=1025", "a", "b"}, "--jobs"},
      {{"-o", "p", "--jobs", "two", "a", "b"}, "--jobs"},
      {{"-o", "p", "--jobs", "99999999999999999999", "a", "b"}, "--jobs"},
  };
  for (const auto& c : cases) {
    // Fresh for each row: a password or output left from the row before could change which fault
    // is met first.
    BuildOptions options;
    std::string error;
    // The fragment labels the failure, as the rows have no names.
    EXPECT_EQ(parse(c.words, &options, &error), CommandLineOutcome::kUsageError) << c.message_part;
    EXPECT_NE(error.find(c.message_part), std::string::npos) << error;
  }
}

TEST(CommandLine, ValuesAndPairs) {
  BuildOptions options;
  std::string error;
  // The empty word after --comment must be taken as its value; if it were skipped, --from would
  // become the comment and "m" an operand. The assertion stops the test on failure, because the
  // checks below read what a successful parse filled in.
  ASSERT_EQ(parse({"-v", "--output=p.run", "--block-size", "12", "--comment", "", "--from", "m", "o1", "n1", "--",
                   "-o2", "n2"},
                  &options, &error),
            CommandLineOutcome::kBuild)
      << error;
  EXPECT_EQ(options.output, "p.run");
  EXPECT_EQ(options.block_size, 12u);
  // One -v lifts the default of 1 to 2.
  EXPECT_EQ(options.verbosity, 2);
  EXPECT_EQ(options.manifests, std::vector<std::string>{"m"});
  // Operands from both sides of "--" join one list in order, and "-o2" after it is no option. The
  // extra parentheses keep the macro from splitting the braced list at its commas.
  EXPECT_EQ(options.sources, (std::vector<std::string>{"o1", "n1", "-o2", "n2"}));
  BuildOptions help;
  EXPECT_EQ(parse({"--help"}, &help, &error), CommandLineOutcome::kHelp);
  EXPECT_EQ(parse({"--version"}, &help, &error), CommandLineOutcome::kVersion);
}

// Every field that differs from its default, so a row shows all that a
// command line set.
std::string describe(const BuildOptions& o) {
  // The output is written even when empty. The fields follow in this fixed order, not the order
  // typed, so expected strings must keep to it: "-j 1024 -o p a b" gives "output=p source=a
  // source=b jobs=1024".
  std::string text = "output=" + o.output;
  for (const std::string& source : o.sources) text += " source=" + source;
  for (const std::string& manifest : o.manifests) text += " from=" + manifest;
  // This field and the next three show whenever they are set, even to an empty text.
  if (o.as_name) text += " as=" + *o.as_name;
  if (o.stub) text += " stub=" + *o.stub;
  if (o.password_file) text += " password-file=" + *o.password_file;
  if (o.password) text += " password=" + *o.password;
  // Producer and comment have no separate unset state here: "--comment=" leaves no trace in the
  // result.
  if (!o.producer.empty()) text += " producer=" + o.producer;
  if (!o.comment.empty()) text += " comment=" + o.comment;
  // Zero stands for auto, so "--block-size=7 --block-size=auto" ends with no block-size shown.
  if (o.block_size != 0) text += " block-size=" + std::to_string(o.block_size);
  if (o.jobs != 0) text += " jobs=" + std::to_string(o.jobs);
  // The options set a level rather than step it: "-v -q" gives 0, where steps up and down would
  // return to 1 and show nothing.
  if (o.verbosity != 1) text += " verbosity=" + std::to_string(o.verbosity);
  return text;
}

TEST(CommandLine, WhatEachLineSets) {
  // Exactly at the limits; UsageErrors has the same options refused with one character more, 256
  // and 2048.
  const std::string longest_producer(255, 'p'), longest_comment(2047, 'c');
  const struct {
    std::vector<std::string> words;
    CommandLineOutcome outcome;
    std::string options;  // describe() of the result, for kBuild
  } cases[] = {
      {{"--output=p.run", "a", "b"}, CommandLineOutcome::kBuild, "output=p.run source=a source=b"},
      // A value is the next word, whatever it looks like.
      {{"-o", "-x", "a", "b"}, CommandLineOutcome::kBuild, "output=-x source=a source=b"},
      {{"-o", "--", "a", "b"}, CommandLineOutcome::kBuild, "output=-- source=a source=b"},
      // The value runs from the first "=" to the end of the word.
      {{"-o", "p", "--producer=a=b", "--comment=", "a", "b"}, CommandLineOutcome::kBuild,
       "output=p source=a source=b producer=a=b"},
      // Operands stand anywhere; "-" is one, and so is every word after "--".
      {{"a", "-o", "p", "-", "b", "c"}, CommandLineOutcome::kBuild, "output=p source=a source=- source=b source=c"},
      {{"-o", "p", "--", "--help", "-o"}, CommandLineOutcome::kBuild, "output=p source=--help source=-o"},
      // The last of a repeated option wins; manifests add up.
      {{"-o", "p", "-o", "q", "-v", "-q", "a", "b"}, CommandLineOutcome::kBuild,
       "output=q source=a source=b verbosity=0"},
      {{"-o", "p", "--from", "m1", "--from=m2"}, CommandLineOutcome::kBuild, "output=p from=m1 from=m2"},
      {{"-o", "p", "--as", "n", "--stub", "s", "-p", "w", "--verbose", "a", "b"}, CommandLineOutcome::kBuild,
       "output=p source=a source=b as=n stub=s password=w verbosity=2"},
      {{"--password-file=f", "--block-size=7", "--block-size=auto", "-o", "p", "a", "b"}, CommandLineOutcome::kBuild,
       "output=p source=a source=b password-file=f"},
      {{"-o", "p", "--block-size", "256", "--quiet", "a", "b"}, CommandLineOutcome::kBuild,
       "output=p source=a source=b block-size=256 verbosity=0"},
      {{"-o", "p", "--block-size=1", "a", "b"}, CommandLineOutcome::kBuild, "output=p source=a source=b block-size=1"},
      {{"-o", "p", "-j", "2", "--jobs=1", "a", "b"}, CommandLineOutcome::kBuild, "output=p source=a source=b jobs=1"},
      {{"-j", "1024", "-o", "p", "a", "b"}, CommandLineOutcome::kBuild, "output=p source=a source=b jobs=1024"},
      // The longest texts a patch holds.
      {{"-o", "p", "--producer", longest_producer, "--comment", longest_comment, "a", "b"},
       CommandLineOutcome::kBuild,
       "output=p source=a source=b producer=" + longest_producer + " comment=" + longest_comment},
      // The first of help and version wins, and stops the reading.
      {{"--version", "--help"}, CommandLineOutcome::kVersion, ""},
      {{"-h", "--version"}, CommandLineOutcome::kHelp, ""},
      {{"--help", "--bogus", "-o"}, CommandLineOutcome::kHelp, ""},
      {{"-o", "p", "--version"}, CommandLineOutcome::kVersion, ""},
  };
  for (const auto& c : cases) {
    BuildOptions options;
    std::string error;
    const CommandLineOutcome outcome = parse(c.words, &options, &error);
    EXPECT_EQ(outcome, c.outcome) << c.options << "\n" << error;
    // Help and version rows skip this comparison, since words read before the stop may already
    // have set fields, as "-o p" does ahead of --version.
    if (outcome == CommandLineOutcome::kBuild) {
      // Comparing the whole text also catches a field that was set without being asked for.
      EXPECT_EQ(describe(options), c.options);
    }
  }
}

// The limits that the texts name are the format's.
TEST(CommandLine, TextsNameTheFormat) {
  // Compared whole, closing newline included, so a new version number has to be entered here too.
  EXPECT_EQ(deltabuild::version_text(), "deltabuild 1.0 (patch format 1.50)\n");
  // The fragment runs to the line's end, which pins the range, the default and the place where the
  // text wraps.
  EXPECT_NE(deltabuild::usage_text().find("--block-size N|auto bytes per block, 1 to 256 (default: auto, chosen\n"),
            std::string::npos);
}

}  // namespace
