// Every line the engine logs while a test listens: add it to a log as a
// listener, and remove it before it goes.
#pragma once

#include <OgreLog.h>

#include <algorithm>
#include <string>
#include <vector>

class LogCapture : public Ogre::LogListener {
 public:
  void messageLogged(const Ogre::String& message, Ogre::LogMessageLevel, bool, const Ogre::String&,
                     bool&) override {
    lines.push_back(message);
  }
  // Lines equal to `text`.
  int Count(const std::string& text) const { return static_cast<int>(std::count(lines.begin(), lines.end(), text)); }
  // Lines that hold `part`.
  int CountContaining(const std::string& part) const {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.find(part) != std::string::npos;
    }));
  }
  bool Contains(const std::string& part) const { return CountContaining(part) > 0; }
  std::vector<std::string> lines;
};
