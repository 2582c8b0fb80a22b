/*
 * Feeds command lines to parse_options() and checks the action and the password it gives back. The
 * table covers both letter cases, repeated options and rejected forms, and a separate test covers
 * the length limit of the password. Both go through parse(), which builds an argv the way a
 * program would receive it.
 */
#include "deltarun/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using deltarun::Action;

struct Parsed {
  Action action;
  std::string password;
};

Parsed parse(std::vector<std::string> arguments) {
  // The program name takes index 0. It goes in before the pointers are collected, because growing
  // the vector afterwards could leave them dangling.
  arguments.insert(arguments.begin(), "deltarun");
  std::vector<const char*> argv;
  for (const std::string& a : arguments) argv.push_back(a.c_str());
  deltarun::Options options;
  const Action action = deltarun::parse_options(static_cast<int>(argv.size()), argv.data(), &options);
  return {action, options.password};
}

TEST(Options, Table) {
  const struct {
    std::vector<std::string> arguments;
    Action action;
    std::string password;
  } cases[] = {
      {{}, Action::kInstall, ""},
      {{"-?"}, Action::kHelp, ""},
      {{"-H"}, Action::kHelp, ""},
      {{"-h"}, Action::kHelp, ""},
      {{"-help"}, Action::kHelp, ""},
      {{"-V"}, Action::kList, ""},
      {{"-v"}, Action::kList, ""},
      {{"-L"}, Action::kList, ""},
      {{"-l"}, Action::kList, ""},
      {{"-Verbose"}, Action::kList, ""},  // letters behind the first do not matter
      {{"-Psecret"}, Action::kInstall, "secret"},
      {{"-psecret"}, Action::kInstall, "secret"},
      {{"-P"}, Action::kInstall, ""},
      {{"-Pfirst", "-Psecond"}, Action::kInstall, "second"},
      {{"-Pfirst", "-P"}, Action::kInstall, ""},
      {{"-V", "-Pkey"}, Action::kList, "key"},
      {{"-"}, Action::kReject, ""},
      {{"V"}, Action::kReject, ""},
      {{"-x"}, Action::kReject, ""},
      {{"/V"}, Action::kReject, ""},
      {{""}, Action::kReject, ""},
      {{"-V", "-x"}, Action::kReject, ""},  // no listing then
      {{"-?", "-x"}, Action::kHelp, ""},    // later arguments are not looked at
      {{"-x", "-?"}, Action::kReject, ""},
  };
  for (const auto& c : cases) {
    std::string shown;
    // Brackets keep an empty argument visible in a failure message: one empty argument shows as
    // [], no arguments as nothing.
    for (const std::string& a : c.arguments) shown += "[" + a + "]";
    const Parsed p = parse(c.arguments);
    EXPECT_EQ(p.action, c.action) << shown;
    // For kHelp and kReject the password is not compared, so the empty strings in those rows
    // promise nothing about it.
    if (c.action == Action::kInstall || c.action == Action::kList) {
      EXPECT_EQ(p.password, c.password) << shown;
    }
  }
}

TEST(Options, ALongPasswordIsCutTo127Characters) {
  EXPECT_EQ(parse({"-P" + std::string(200, 'k')}).password, std::string(127, 'k'));
}

}  // namespace
