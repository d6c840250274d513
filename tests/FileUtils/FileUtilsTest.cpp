// Resource paths and whole resources read into memory.
#include <gtest/gtest.h>

#include <OgreException.h>
#include <OgreResourceGroupManager.h>

#include <fstream>
#include <string>

#include "FileUtils/FileUtils.h"
#include "support/OgreFixtures.h"

namespace {

// QM_SOURCE_DIR comes from the build; the directory holds packed.zip, which contains packed.txt.
const std::string kFixtures = std::string(QM_SOURCE_DIR) + "/tests/FileUtils/fixtures";

class ResourceFileTest : public qmtest::OgreHeadlessTest {
 protected:
  // The base SetUp must run first, because the engine's resource groups are used below; the zip is
  // initialised as group "Packed" and the temporary folder is added as "Loose".
  void SetUp() override {
    qmtest::OgreHeadlessTest::SetUp();
    m_Folder = ogre().tempDir() / "data";
    std::filesystem::create_directory(m_Folder);
    // The explicit length of 8 keeps the zero byte and the text after it, which a C-string would
    // cut off.
    Write("plain.bin", std::string("\x01\x02\x00\x03tail", 8));
    Write("empty.txt", "");
    auto& groups = Ogre::ResourceGroupManager::getSingleton();
    groups.addResourceLocation(kFixtures + "/packed.zip", "Zip", "Packed");
    groups.initialiseResourceGroup("Packed");
    ogre().addFolder(m_Folder, "Loose");
  }

  void Write(const std::string& name, const std::string& bytes) {
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the folder is registered.
    std::ofstream(m_Folder + "/" + name, std::ios::binary) << bytes;
  }

  std::string m_Folder;
};

// Only a resource in a folder gains a path; archive members, unknown names and absolute paths come
// back unchanged.
TEST_F(ResourceFileTest, ResolvesFolderResourcesToTheirPath) {
  EXPECT_EQ(ResolveResourcePath("plain.bin"), m_Folder + "/plain.bin");
  EXPECT_EQ(ResolveResourcePath("packed.txt"), "packed.txt");
  EXPECT_EQ(ResolveResourcePath("unknown.bin"), "unknown.bin");
  EXPECT_EQ(ResolveResourcePath("/already/absolute.db"), "/already/absolute.db");
}

TEST_F(ResourceFileTest, ReadsAWholeResourceFromAFolderOrAnArchive) {
  std::shared_ptr<TFile> plain = TFile::Create("plain.bin");
  ASSERT_EQ(plain->size, 8u);
  ASSERT_NE(plain->data, nullptr);
  // Built with the size, so the embedded zero byte is compared as well.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(plain->data), plain->size), std::string("\x01\x02\x00\x03tail", 8));

  std::shared_ptr<TFile> packed = TFile::Create("packed.txt");
  ASSERT_NE(packed->data, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(packed->data), packed->size), "bytes from inside an archive\n");
}

TEST_F(ResourceFileTest, AnEmptyResourceGivesAnEmptyFile) {
  std::shared_ptr<TFile> empty = TFile::Create("empty.txt");
  EXPECT_EQ(empty->size, 0u);
  // An empty resource gives a null pointer, not a zero-length buffer.
  EXPECT_EQ(empty->data, nullptr);
}

// Create does not throw on a missing resource; it logs exactly one line that names the method and
// the file.
TEST_F(ResourceFileTest, AMissingResourceGivesAnEmptyFileAndOneLogLine) {
  ogre().log().clear();
  std::shared_ptr<TFile> missing = TFile::Create("missing.bin");
  EXPECT_EQ(missing->size, 0u);
  EXPECT_EQ(missing->data, nullptr);
  ASSERT_EQ(ogre().log().lines().size(), 1u);
  const std::string& line = ogre().log().lines().front();
  EXPECT_NE(line.find("TFile::ReadFromResources"), std::string::npos) << line;
  EXPECT_NE(line.find("missing.bin"), std::string::npos) << line;
}

TEST_F(ResourceFileTest, ReadingAMissingResourceThrowsFileNotFound) {
  TFile file("plain.bin");
  EXPECT_THROW(file.ReadFromResources("missing.bin"), Ogre::FileNotFoundException);
  // The constructor already read plain.bin; the failed read throws and leaves those 8 bytes in
  // place.
  EXPECT_EQ(file.size, 8u);  // what was read before stays
}

// Without the engine fixture there is no ResourceGroupManager: names resolve to themselves, the
// constructor yields an empty file, and an explicit read throws with this description and source.
TEST(ResourceFileWithoutEngine, NothingIsFoundAndNothingFails) {
  EXPECT_EQ(ResolveResourcePath("plain.bin"), "plain.bin");
  TFile file("plain.bin");
  EXPECT_EQ(file.size, 0u);
  EXPECT_EQ(file.data, nullptr);
  try {
    file.ReadFromResources("plain.bin");
    FAIL() << "no exception";
  } catch (const Ogre::FileNotFoundException& e) {
    EXPECT_EQ(e.getDescription(), "Unable to find Ogre::ResourceGroupManager");
    EXPECT_EQ(e.getSource(), "TFile::ReadFromResources");
  }
}

}  // namespace
