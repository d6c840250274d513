// The system report names the operating system from its os-release file and
// the kernel, in the report's usual order.
#include <gtest/gtest.h>

#include "app/D3DApplication.h"
#include "app/OgreLogListener.h"
#include "platform/Text.h"
#include "support/TempDir.h"

#include <fstream>
#include <string>

#include <sys/utsname.h>

namespace {

// What follows the distribution's name: the kernel and the word size.
std::string KernelPart() {
  // If uname fails the suffix is empty and expectations reduce to the name alone.
  utsname u{};
  if (uname(&u) != 0) return "";
  std::string out = std::string(" (kernel ") + u.release + ")";
  std::string machine = u.machine;
  // Any other machine name gets no word-size suffix.
  if (machine == "x86_64") out += ", 64-bit";
  if (machine == "i386" || machine == "i486" || machine == "i586" || machine == "i686")
    out += ", 32-bit";
  return out;
}

std::string Describe(const std::string& path, bool* known = nullptr) {
  wchar_t name[256];
  // Pre-filled with '#', so a missing terminator would show up in the compared string instead of
  // passing by chance.
  wmemset(name, L'#', 256);
  bool k = DescribeOperatingSystem(path, name);
  if (known) *known = k;
  return plat::WideToUtf8String(name);
}

TEST(SystemReport, TheSystemIsNamedFromItsOsReleaseFile) {
  struct Case {
    const char* text;
    const char* name;
  } cases[] = {
      {"NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
       "Debian GNU/Linux 12 (bookworm)"},
      // Without PRETTY_NAME (or with an empty one): NAME and VERSION_ID.
      {"NAME=Fedora\nVERSION_ID=40\n", "Fedora 40"},
      {"PRETTY_NAME=\"\"\nNAME='Arch Linux'\n", "Arch Linux"},
      // Comments, blank lines, single quotes and escapes in double quotes.
      {"# a comment\n\nPRETTY_NAME='My \"Own\" OS'\n", "My \"Own\" OS"},
      {"PRETTY_NAME=\"A \\\"quoted\\\" \\$name \\\\ here\"\n", "A \"quoted\" $name \\ here"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::ofstream(dir / "os-release", std::ios::trunc) << c.text;
    bool known = false;
    // The expected text is the name followed by the same kernel part the report computes.
    EXPECT_EQ(c.name + KernelPart(), Describe(dir / "os-release", &known));
    EXPECT_TRUE(known);
  }
}

TEST(SystemReport, WithoutANameTheSystemIsUnknownButTheKernelIsStillNamed) {
  TempDir dir;
  std::ofstream(dir / "empty") << "ID=something\nVERSION_ID=3\n";
  // A missing file and a file with neither PRETTY_NAME nor NAME both count as unknown.
  for (const std::string& path : {dir / "missing", dir / "empty"}) {
    SCOPED_TRACE(path);
    bool known = true;
    EXPECT_EQ("Unknown Linux distribution" + KernelPart(), Describe(path, &known));
    EXPECT_FALSE(known);
  }
}

TEST(SystemReport, ALongNameStopsAtTheEndOfItsBuffer) {
  TempDir dir;
  std::ofstream(dir / "os-release") << "PRETTY_NAME=\"" << std::string(300, 'x') << "\"\n";
  // 300 characters are cut to 255, leaving room for the terminator in the 256-wide buffer; the
  // kernel part no longer fits, so none is expected.
  EXPECT_EQ(std::string(255, 'x'), Describe(dir / "os-release"));
}

TEST(SystemReport, TheSystemLineComesBetweenTheProcessorAndTheUserRights) {
  TempDir dir;
  OpenViewerLog(dir / "report.log");
  {
    // In its own scope so the app is destroyed before the log is read.
    CD3DApplication app;
    app.LogSystemInfo();
  }
  const std::string log = g_pOgreLogListener->GetLogText();
  g_pOgreLogListener.reset();
  wchar_t name[256];
  // Computed the same way as the report, so the check holds on whatever system runs the test.
  DescribeOperatingSystem("/etc/os-release", name);
  const std::string system = ": " + plat::WideToUtf8String(name) + "\n";
  size_t date = log.find(": Local date/time: ");
  size_t cpu = log.find(": CPU: ");
  size_t os = log.find(system);
  size_t admin = log.find(": User has administrative rights: ");
  ASSERT_NE(std::string::npos, os) << log;
  EXPECT_LT(date, cpu);
  EXPECT_LT(cpu, os);
  // Date, then CPU, then the system line, then user rights.
  EXPECT_LT(os, admin);
  EXPECT_NE(std::string::npos, admin);
  EXPECT_EQ(std::string::npos, log.find("Windows")) << log;
}

}  // namespace
