// A temporary folder removed with everything in it when the test ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qm-test-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place and creates the folder. If it fails, m_Path stays
    // empty.
    char* made = mkdtemp(pattern.data());
    if (made) m_Path = made;
  }
  ~TempDir() {
    std::error_code ec;
    // Errors go to ec, so the destructor never throws; an empty path is skipped.
    if (!m_Path.empty()) std::filesystem::remove_all(m_Path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return m_Path; }
  // Joins with "/". With an empty m_Path this gives "/name".
  std::string operator/(const std::string& name) const { return m_Path + "/" + name; }

 private:
  std::string m_Path;
};
