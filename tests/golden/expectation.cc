/*
 * Turns the text of an expectation into the runs a test replays. read_expectation splits off each
 * line's first word; a run line opens an entry that later status, out, err and file lines fill, so
 * those must follow a run, while put lines may stand anywhere. Quoted texts pass through unquote,
 * and a malformed line ends the reading with an exception.
 */
#include "tests/golden/expectation.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace golden {

std::string unquote(const std::string& quoted) {
  // The size check comes first since a lone quote would pass as both front and back.
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"')
    throw std::runtime_error("not a quoted text: " + quoted);
  std::string text;
  for (size_t i = 1; i + 1 < quoted.size(); ++i) {
    if (quoted[i] != '\\') {
      text += quoted[i];
      continue;
    }
    // Steps onto the escaped character, which must lie before the closing quote: in "a\" the
    // backslash is at 2, i becomes 3, and 3 + 1 >= 4 throws.
    if (++i + 1 >= quoted.size()) throw std::runtime_error("a lone backslash: " + quoted);
    switch (quoted[i]) {
      case 'n': text += '\n'; break;
      case 'r': text += '\r'; break;
      case 't': text += '\t'; break;
      case '\\': text += '\\'; break;
      case '"': text += '"'; break;
      case 'x':
        // With i on the x, the digits are at i + 1 and i + 2 and the closing quote at i + 3 or
        // later.
        if (i + 3 >= quoted.size()) throw std::runtime_error("a cut \\x escape: " + quoted);
        text += static_cast<char>(std::stoi(quoted.substr(i + 1, 2), nullptr, 16));
        i += 2;
        break;
      default: throw std::runtime_error("an unknown escape: " + quoted);
    }
  }
  return text;
}

Expectation read_expectation(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error(path.string() + ": cannot read");
  Expectation expected;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const std::string where = path.filename().string() + ":" + std::to_string(number) + ": ";
    if (line.empty() || line[0] == '#') continue;
    const size_t space = line.find(' ');
    const std::string word = line.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    std::istringstream fields(rest);
    std::string name, source;
    if (word == "run") {
      expected.runs.emplace_back();
      expected.runs.back().arguments = rest;
      continue;
    }
    if (word == "put") {
      if (!(fields >> name >> source)) throw std::runtime_error(where + "put NAME SOURCE");
      expected.puts.emplace_back(name, source);
      continue;
    }
    if (expected.runs.empty()) throw std::runtime_error(where + word + " before any run");
    ExpectedRun& run = expected.runs.back();
    try {
      if (word == "status") {
        run.status = std::stoi(rest);
      } else if (word == "out") {
        run.out += unquote(rest);
      } else if (word == "err") {
        run.err += unquote(rest);
      } else if (word == "file") {
        // No position here: the catch below puts it in front.
        if (!(fields >> name >> source)) throw std::runtime_error("file NAME SOURCE");
        run.files.push_back({name, source});
      } else {
        throw std::runtime_error("unknown line");
      }
    } catch (const std::exception& error) {
      throw std::runtime_error(where + error.what());
    }
  }
  return expected;
}

}  // namespace golden
