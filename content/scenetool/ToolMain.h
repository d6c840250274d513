// The main() of the content tools that take a command word: `tool <command>
// <arguments...>`. A command that fails prints its reason after the tool's
// name and ends the tool with 1; no command or an unknown one prints the
// usage.
#pragma once

#include <cstdio>
#include <exception>
#include <functional>
#include <map>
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

}  // namespace scenetool
