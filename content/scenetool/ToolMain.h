// The main() of the content tools that take a command word: `tool <command>
// <arguments...>`. A command that fails prints its reason after the tool's
// name and ends the tool with 1; no command or an unknown one prints the
// usage.
#pragma once

#include <cstdio>
#include <exception>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace scenetool {

using ToolCommand = std::function<int(const std::vector<std::string>&)>;

inline int RunTool(const char* tool, int argc, char** argv, const std::function<int()>& usage,
                   const std::map<std::string, ToolCommand>& commands) {
  if (argc < 2) return usage();
  const auto command = commands.find(argv[1]);
  if (command == commands.end()) return usage();
  try {
    return command->second(std::vector<std::string>(argv + 2, argv + argc));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", tool, e.what());
    return 1;
  }
}

// The "--name value" pairs of a command's arguments from `from` on.
inline std::map<std::string, std::string> Options(const std::vector<std::string>& args, size_t from) {
  std::map<std::string, std::string> options;
  for (size_t i = from; i + 1 < args.size(); i += 2) {
    if (args[i].rfind("--", 0) != 0) throw std::runtime_error("unexpected argument " + args[i]);
    options[args[i].substr(2)] = args[i + 1];
  }
  return options;
}

// The value of an option the command cannot do without.
inline std::string Required(const std::map<std::string, std::string>& options, const std::string& name) {
  const auto found = options.find(name);
  if (found == options.end()) throw std::runtime_error("missing --" + name);
  return found->second;
}

}  // namespace scenetool
