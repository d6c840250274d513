// The program's fonts, screen text, 3D captions and wide lines drawn by
// OpenGL 3+ with the materials of the resource archive. The pictures are
// also written out as image files, into each test's own temporary folder.
#include <gtest/gtest.h>

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreSubEntity.h>
#include <OgreHardwareBufferManager.h>
#include <OgreHardwarePixelBuffer.h>
#include <OgreImage.h>
#include <OgreGpuProgramManager.h>
#include <OgreMaterialManager.h>
#include <OgreRenderQueue.h>
#include <OgreRenderQueueSortingGrouping.h>
#include <OgrePass.h>
#include <OgreRenderTexture.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneNode.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreViewport.h>

#include <dlfcn.h>

#include <filesystem>
#include <fstream>

#include "Engine/Fonts/FontTestData.h"
#include "Engine/Fonts/LineRenderable.h"
#include "Engine/Fonts/StaticText3D.h"
#include "Engine/Fonts/TextureFont.h"
#include "Engine/Fonts/TextureText.h"
#include "Engine/util/MaterialUtils.h"
#include "support/OgreFixtures.h"

namespace {

// The render target is 800 x 480. g_ScreenSize, Project and the line check use this size, so every
// expected pixel position in the tests assumes it.
constexpr unsigned kWidth = 800;
constexpr unsigned kHeight = 480;
// The background's green value is 0.1. Lit, the hidden-caption check and the faint-caption range
// all measure green relative to this value, so changing it shifts every brightness threshold.
const Ogre::ColourValue kBackground(0.05f, 0.1f, 0.2f, 1);

// A rectangle of pixels, right and bottom exclusive.
struct Rect {
  // Callers pass regions as exclusive boxes, and Project returns exclusive boxes. LitBounds
  // returns the last lit column and row themselves, so its right and bottom are inclusive.
  int left, top, right, bottom;
};

// Holds a CPU copy of a render texture's RGBA bytes, read once at construction, for pixel queries
// and for saving as an image.
class Picture {
 public:
  // m_Bytes is declared before m_Box, so it is sized first and m_Box points at live storage. The
  // buffer has 4 bytes per pixel, so 800 x 480 gives 1,536,000 bytes.
  explicit Picture(Ogre::RenderTexture* target)
      : m_Bytes(size_t(target->getWidth()) * target->getHeight() * 4),
        m_Box(target->getWidth(), target->getHeight(), 1, Ogre::PF_BYTE_RGBA, m_Bytes.data()) {
    // Reads the last rendered frame, so callers construct a Picture only after target->update().
    // The same box serves as the source region and the destination.
    target->copyContentsToMemory(m_Box, m_Box);
  }
  // Colours come back as floats in 0..1, read from depth slice 0 of the box.
  Ogre::ColourValue At(int x, int y) const { return m_Box.getColourAt(x, y, 0); }
  // Pixels of the text colours (all of them bright in green), not of the
  // background or the red lines.
  bool Lit(int x, int y, float margin = 0.3f) const { return At(x, y).g > kBackground.g + margin; }
  // Bounding box of the lit pixels inside a region (empty: left > right).
  Rect LitBounds(const Rect& r, float margin = 0.3f) const {
    // Starts inverted, with left at r.right and right at r.left - 1, so a region with no lit pixel
    // keeps left > right. For example, {600, 400, 800, 480} with nothing lit returns {800, 480,
    // 599, 399}.
    Rect out{r.right, r.bottom, r.left - 1, r.top - 1};
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x)
        if (Lit(x, y, margin)) {
          out.left = std::min(out.left, x);
          out.top = std::min(out.top, y);
          // Each lit pixel widens the box.
          out.right = std::max(out.right, x);
          out.bottom = std::max(out.bottom, y);
        }
    return out;
  }
  float MaxBrightness(const Rect& r) const {
    // Only green is compared, because every text colour is bright in green. An empty region yields
    // 0.
    float best = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) best = std::max(best, At(x, y).g);
    return best;
  }
  void Save(const std::string& path) const {
    Ogre::Image image;
    // The Ogre signature takes a non-const pointer, hence the const_cast. The width, height and
    // format match those the bytes were read with.
    image.loadDynamicImage(const_cast<Ogre::uchar*>(m_Bytes.data()), m_Box.getWidth(),
                           m_Box.getHeight(), Ogre::PF_BYTE_RGBA);
    // The image format is chosen from the path's extension. Writing the .png files relies on the
    // image codec plugin loaded in SetUp.
    image.save(path);
  }

 private:
  std::vector<Ogre::uchar> m_Bytes;
  Ogre::PixelBox m_Box;
};

class TextAndLinesGLTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without a display no OpenGL context can be made, and an assertion failure in SetUp stops the
    // test before its body. The 64 x 64 size belongs to the fixture's own window; tests draw into
    // the 800 x 480 texture from MakeTarget.
    ASSERT_TRUE(qmtest::HasDisplay()) << qmtest::kNoDisplay;
    ogre = std::make_unique<qmtest::OgreGL>(64, 64);
    // Loads the image codec plugin that Picture::Save uses to write the .png files.
    ogre->root()->loadPlugin(std::string(QM_OGRE_PLUGIN_DIR) + "/Codec_STBI");
    sceneManager = ogre->sceneManager();
    // g_ScreenSize holds the width, the height and their reciprocals. Text layout takes its screen
    // size from this global, not from the render target: the screen-text constants test sets it to
    // 1280 x 720 and expects exactly those values in the font material's constants.
    g_ScreenSize = Ogre::Vector4(kWidth, kHeight, 1.0f / kWidth, 1.0f / kHeight);
  }
  void TearDown() override {
    // Objects declared in a test body, such as fonts, captions and lines, are destroyed when the
    // body returns. That happens before this reset, so they still find the engine alive.
    ogre.reset();
  }

  // The program's resource archive as the location of the group "General".
  static void UseArchive() {
    // Adds the zip archive to the group "General". initialiseAllResourceGroups then makes its
    // materials, such as "Lines" and "Font", available. This must run before CloneMaterial,
    // getByName or LoadFromResource look anything up.
    Ogre::ResourceGroupManager::getSingleton().addResourceLocation(
        std::string(QM_BIN_DIR) + "/Resources.dat", "Zip", "General");
    Ogre::ResourceGroupManager::getSingleton().initialiseAllResourceGroups();
  }

  Ogre::RenderTexture* MakeTarget(Ogre::Camera** cameraOut) {
    // The camera and target names are fixed, so MakeTarget can be called only once per engine. The
    // camera sits at z = 600, 600 units from the plane z = 0 where the tests place their paths and
    // lines.
    Ogre::Camera* camera = sceneManager->createCamera("TestCamera");
    Ogre::SceneNode* node = sceneManager->getRootSceneNode()->createChildSceneNode();
    node->attachObject(camera);
    node->setPosition(0, 0, 600);
    camera->setNearClipDistance(1);
    camera->setFarClipDistance(10000);
    // The aspect ratio matches the target, so Project's mapping from device coordinates to pixels
    // agrees with what is drawn.
    camera->setAspectRatio(float(kWidth) / kHeight);
    Ogre::RenderTexture* target = ogre->renderTexture("TestTarget", kWidth, kHeight);
    Ogre::Viewport* viewport = target->addViewport(camera);
    viewport->setBackgroundColour(kBackground);
    // With overlays off, only scene content ends up in the picture.
    viewport->setOverlaysEnabled(false);
    *cameraOut = camera;
    return target;
  }

  // The screen rectangle of a world-space box.
  static Rect Project(Ogre::Camera* camera, const Ogre::AxisAlignedBox& box) {
    // Starts inverted, like LitBounds, and grows with each of the eight corners. The result is
    // clamped to the target.
    Rect r{int(kWidth), int(kHeight), 0, 0};
    // Ogre's Matrix4 * Vector3 divides by w, so each corner comes out in normalised device
    // coordinates of -1..1.
    const Ogre::Matrix4 m = camera->getProjectionMatrix() * camera->getViewMatrix();
    for (const Ogre::Vector3& corner : box.getAllCorners()) {
      const Ogre::Vector3 ndc = m * corner;
      const int x = int((ndc.x * 0.5f + 0.5f) * kWidth);
      // x is scaled from -1..1 to 0..800, and y is flipped because device y points up while pixel
      // rows go down. For example, device (0, 0) lands on pixel (400, 240).
      const int y = int((0.5f - ndc.y * 0.5f) * kHeight);
      r.left = std::max(0, std::min(r.left, x));
      r.top = std::max(0, std::min(r.top, y));
      // The + 1 makes right and bottom exclusive, so a box that projects to one point still covers
      // a single pixel.
      r.right = std::min(int(kWidth), std::max(r.right, x + 1));
      r.bottom = std::min(int(kHeight), std::max(r.bottom, y + 1));
    }
    return r;
  }

  std::unique_ptr<qmtest::OgreGL> ogre;
  Ogre::SceneManager* sceneManager = nullptr;
};

// The current OpenGL line width.
float GlLineWidth() {
  using GetFloat = void (*)(unsigned, float*);
  // glGetFloatv is looked up at run time in the already loaded OpenGL library. If the symbol is
  // not found, the width stays 0.
  auto getFloat = reinterpret_cast<GetFloat>(dlsym(RTLD_DEFAULT, "glGetFloatv"));
  float width[2] = {0, 0};
  if (getFloat) getFloat(0x0B21 /* GL_LINE_WIDTH */, width);
  return width[0];
}

float FloatConstant(const Ogre::GpuProgramParametersSharedPtr& params, const std::string& name) {
  // Returns the first float of a named constant, which is x for a vector. Callers index the same
  // pointer to read the other components.
  return *params->getFloatPointer(params->getConstantDefinition(name).physicalIndex);
}

// A line list of the given points (x, y, z each) for a line renderable.
void SetLines(CLineRenderable& line, const std::vector<float>& points) {
  Ogre::RenderOperation op;
  // A line list draws each pair of points as one segment, so 12 floats make two lines.
  op.operationType = Ogre::RenderOperation::OT_LINE_LIST;
  op.useIndexes = false;
  op.vertexData = new Ogre::VertexData();
  op.vertexData->vertexDeclaration->addElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
  op.vertexData->vertexCount = points.size() / 3;
  // 12 bytes per vertex is three floats, matching VET_FLOAT3.
  Ogre::HardwareVertexBufferSharedPtr buffer = Ogre::HardwareBufferManager::getSingleton().createVertexBuffer(
      12, points.size() / 3, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
  // The true flag discards the buffer's previous contents before writing.
  buffer->writeData(0, points.size() * sizeof(float), points.data(), true);
  op.vertexData->vertexBufferBinding->setBinding(0, buffer);
  line.setRenderOperation(op);
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& data) {
  // Opened in binary mode, so the bytes reach the file unchanged.
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// A straight path along x at height y in the plane z = 0.
CSplinePath Path(float y) {
  CSplinePath path;
  // Makes 13 points, from x = -330 to x = 390 in steps of 60.
  for (int i = 0; i <= 12; ++i) path.AddPoint(Ogre::Vector3(-330.0f + 60.0f * i, y, 0));
  return path;
}

}  // namespace

TEST_F(TextAndLinesGLTest, ScreenTextCaptionsAndWideLines) {
  // Must come first: the font, the materials and the outline texture are all looked up in the
  // archive.
  UseArchive();
  Ogre::Camera* camera = nullptr;
  Ogre::RenderTexture* target = MakeTarget(&camera);

  TextureFont font;
  ASSERT_TRUE(font.LoadFromResource("UTF16Font.fnt", "Outline.tga"));
  ASSERT_TRUE(font.m_Texture);
  // This log line shows the glyph atlas came from inside the .fnt file, not from a separate image.
  EXPECT_TRUE(ogre->log().contains("TextureFont::Load: Loading internal texture."));
  // The glyph atlas keeps its one channel on the graphics side too.
  EXPECT_EQ(Ogre::PixelUtil::getComponentCount(font.m_Texture->getFormat()), 1u);

  // Screen text: Latin, accented and Cyrillic letters and the degree sign.
  TextureText screen;
  // Holds a raw pointer. font is declared earlier, so it is destroyed later and outlives the text.
  screen.m_pFont = &font;
  screen.m_pSceneManager = sceneManager;
  const float size = 0.6f;
  screen.AddText(20, 20, L"Latin: ÀÉÎÕÜ çñß Quick fox", Ogre::ColourValue::White, size, false, 0, 0);
  screen.AddText(20, 70, L"Кириллица: Съешь ещё булок", Ogre::ColourValue(1, 1, 0.3f, 1), size, false, 0, 0);
  screen.AddText(20, 120, L"Temperature 23°C, 45° N", Ogre::ColourValue(0.6f, 1, 0.6f, 1), size, false, 0, 0);
  // The anchor (1, 1) is expected to place the text's right and bottom edges at (780, 460).
  screen.AddAnchoredText(780, 460, 1, 1, L"Quillmere", Ogre::ColourValue::White, 0.5f);
  // Builds the geometry from every item added so far; the frame shows only those items.
  screen.Update();

  // 3D captions in the scene, one per path, with their own alphas.
  CStaticText3D captions(sceneManager, &font, nullptr, "", "StaticText3D");
  // The paths lie at y = -60, -130 and -200, so the three captions do not overlap on screen.
  const TextID bright = captions.AddText(Path(-60), Ogre::Vector3::ZERO, Ogre::Vector3::UNIT_Z,
                                         L"Equator 0°", Ogre::ColourValue::White, false, 0.05f, 0.95f, 0.35f);
  const TextID faint = captions.AddText(Path(-130), Ogre::Vector3::ZERO, Ogre::Vector3::UNIT_Z,
                                        L"Тропик Рака", Ogre::ColourValue::White, false, 0.05f, 0.95f, 0.35f);
  const TextID hidden = captions.AddText(Path(-200), Ogre::Vector3::ZERO, Ogre::Vector3::UNIT_Z,
                                         L"Hidden", Ogre::ColourValue::White, false, 0.05f, 0.45f, 0.35f);
  // The calls must run in this order: AddText, Build, SetTextAlpha per TextID, and Update to apply
  // the alphas.
  captions.Build();
  captions.SetTextAlpha(1.0f, bright);
  captions.SetTextAlpha(0.45f, faint);
  captions.SetTextAlpha(0.0f, hidden);
  captions.Update();

  // Wide lines: a horizontal and a slanted one, 4 x 2 pixels wide.
  CLineRenderable lines("TestLines");
  // Draws one segment at y = 100 and a slanted one from (-300, 40) to (300, 160).
  SetLines(lines, {-300, 100, 0, 300, 100, 0, -300, 40, 0, 300, 160, 0});
  // Works on a clone, so setting "color" leaves the shared "Lines" material unchanged.
  ASSERT_TRUE(CloneMaterial("Lines", "TestLinesMaterial", "General"));
  lines.setMaterial("TestLinesMaterial");
  lines.getMaterial()->getTechnique(0)->getPass(0)->getFragmentProgramParameters()->setNamedConstant(
      "color", Ogre::ColourValue(1, 0.35f, 0.2f, 1));
  lines.m_Width = 4;
  lines.m_WidthScale = 2;
  // Width 4 times scale 2 gives the 8 pixels checked below. Without this call the material
  // constant keeps its old value, as the next test shows.
  lines.UpdateLineWidth();
  lines.setRenderQueueGroupAndPriority(60, 7);
  sceneManager->getRootSceneNode()->attachObject(&lines);

  // Renders one frame into the texture.
  target->update();
  const Picture picture(target);
  TempDir pictures;
  picture.Save(pictures / "text_and_lines.png");
  // Detached before the body ends, so the root node holds no pointer to the destroyed lines when
  // the scene manager is torn down.
  sceneManager->getRootSceneNode()->detachObject(&lines);

  // Screen text starts where its items were placed.
  const Rect latin = picture.LitBounds({0, 0, int(kWidth), 60});
  EXPECT_GE(latin.left, 20);
  EXPECT_LE(latin.left, 28);
  EXPECT_GE(latin.top, 14);
  EXPECT_LE(latin.top, 30);
  EXPECT_GT(latin.right, 300);
  // Each band of rows surrounds a single line of text, so every line is measured alone.
  const Rect cyrillic = picture.LitBounds({0, 64, int(kWidth), 110});
  EXPECT_GE(cyrillic.left, 20);
  EXPECT_LE(cyrillic.left, 28);
  EXPECT_GT(cyrillic.right, 300);
  const Rect degrees = picture.LitBounds({0, 114, int(kWidth), 160});
  EXPECT_GT(degrees.right, 250);
  // The anchored text ends at its anchor (780, 460): right-aligned, on the
  // line above it.
  const Rect corner = picture.LitBounds({600, 400, int(kWidth), int(kHeight)});
  EXPECT_LE(corner.right, 780);
  EXPECT_GE(corner.right, 770);
  EXPECT_LE(corner.bottom, 460);
  EXPECT_GE(corner.bottom, 440);
  // The width at scale 0.5 gives the expected left edge, 780 - width, within 6 pixels.
  const float textWidth = screen.GetTextWidth(0.5f, L"Quillmere");
  EXPECT_NEAR(corner.left, 780 - textWidth, 6);

  // Captions fade item by item.
  const Rect brightRect = Project(camera, captions.GetTextCorners(bright));
  const Rect faintRect = Project(camera, captions.GetTextCorners(faint));
  const Rect hiddenRect = Project(camera, captions.GetTextCorners(hidden));
  EXPECT_GT(brightRect.right - brightRect.left, 200);
  EXPECT_GT(picture.MaxBrightness(brightRect), 0.85f);
  const float faintMax = picture.MaxBrightness(faintRect);
  // If the faint caption is blended as alpha over the background, its green is about 0.45 x 1 +
  // 0.55 x 0.1 ≈ 0.5, inside the range 0.3 to 0.7.
  EXPECT_GT(faintMax, 0.3f);
  EXPECT_LT(faintMax, 0.7f);
  // A caption with alpha 0 leaves the background green, 0.1, within 0.05.
  EXPECT_LT(picture.MaxBrightness(hiddenRect), kBackground.g + 0.05f);

  // The horizontal line at y = 100 is 8 pixels wide on the screen.
  const Ogre::Matrix4 m = camera->getProjectionMatrix() * camera->getViewMatrix();
  // At x = -200 the slanted line passes y = 60, 40 units below the horizontal one, so the 41-row
  // scan around the horizontal line is meant to measure only that line.
  const Ogre::Vector3 ndc = m * Ogre::Vector3(-200, 100, 0);
  const int column = int((ndc.x * 0.5f + 0.5f) * kWidth);
  const int row = int((0.5f - ndc.y * 0.5f) * kHeight);
  int thickness = 0;
  for (int y = row - 20; y <= row + 20; ++y) {
    const Ogre::ColourValue c = picture.At(column, y);
    // The line colour (1, 0.35, 0.2) passes this test. The text, bright in green, and the dark
    // background do not.
    if (c.r > 0.8f && c.g < 0.5f) ++thickness;
  }
  EXPECT_GE(thickness, 7);
  // Allows one pixel either way around 8 for rasterisation.
  EXPECT_LE(thickness, 9);
}


TEST_F(TextAndLinesGLTest, LineWidthReachesOpenGLAndTheMaterial) {
  UseArchive();
  Ogre::Camera* camera = nullptr;
  Ogre::RenderTexture* target = MakeTarget(&camera);
  CLineRenderable line("WidthLine");
  SetLines(line, {-100, 0, 0, 100, 0, 0});
  ASSERT_TRUE(CloneMaterial("Lines", "WidthLineMaterial", "General"));
  line.setMaterial("WidthLineMaterial");
  sceneManager->getRootSceneNode()->attachObject(&line);

  target->update();
  // A new line has width 1 and scale 1.
  EXPECT_FLOAT_EQ(GlLineWidth(), 1);  // a new line: 1 x 1

  line.m_Width = 2;
  line.m_WidthScale = 1.5f;
  // At render time the OpenGL width follows m_Width x m_WidthScale, 2 x 1.5 = 3, without
  // UpdateLineWidth.
  target->update();
  EXPECT_FLOAT_EQ(GlLineWidth(), 3);
  const auto params = line.getMaterial()->getTechnique(0)->getPass(0)->getVertexProgramParameters();
  // The shader constant still holds the earlier width until UpdateLineWidth is called.
  EXPECT_FLOAT_EQ(FloatConstant(params, "line_width"), 1);  // only UpdateLineWidth writes it
  line.UpdateLineWidth();
  EXPECT_FLOAT_EQ(FloatConstant(params, "line_width"), 3);
  sceneManager->getRootSceneNode()->detachObject(&line);
}

TEST_F(TextAndLinesGLTest, MaterialSwitchKeepsTheSharedConstants) {
  UseArchive();
  // Material B: its own vertex program with "line_width" and a constant of
  // its own.
  ogre->makeProgram("SwitchVP", Ogre::GPT_VERTEX_PROGRAM, R"(#version 330 core
uniform mat4 worldViewProj;
uniform float line_width;
uniform float dash_length;
in vec4 vertex;
out float vSize;
void main() { gl_Position = worldViewProj * vertex; vSize = line_width + dash_length; })");
  ogre->makeProgram("SwitchFP", Ogre::GPT_FRAGMENT_PROGRAM, R"(#version 330 core
in float vSize;
out vec4 fragColour;
void main() { fragColour = vec4(vSize); })");
  Ogre::MaterialPtr b = Ogre::MaterialManager::getSingleton().create("SwitchB", "General");
  Ogre::Pass* pass = b->getTechnique(0)->getPass(0);
  pass->setVertexProgram("SwitchVP");
  pass->setFragmentProgram("SwitchFP");
  pass->getVertexProgramParameters()->setNamedAutoConstant("worldViewProj",
                                                           Ogre::GpuProgramParameters::ACT_WORLDVIEWPROJ_MATRIX);
  // Starts at 1, so a 3 after the switch can only come from the line.
  pass->getVertexProgramParameters()->setNamedConstant("line_width", 1.0f);
  pass->getVertexProgramParameters()->setNamedConstant("dash_length", 5.0f);
  b->load();

  CLineRenderable line("SwitchLine");
  ASSERT_TRUE(CloneMaterial("Lines", "SwitchA", "General"));
  line.setMaterial("SwitchA");
  line.m_Width = 3;
  // Writes width 3 into material A before the switch. The scale is still 1, as the previous test
  // shows for a new line.
  line.UpdateLineWidth();
  // After the switch the test expects line_width to carry over as 3 while B's own dash_length
  // keeps 5.
  line.setMaterial("SwitchB");
  const auto params = line.getMaterial()->getTechnique(0)->getPass(0)->getVertexProgramParameters();
  EXPECT_EQ(line.getMaterial()->getName(), "SwitchB");
  EXPECT_FLOAT_EQ(FloatConstant(params, "line_width"), 3);
  EXPECT_FLOAT_EQ(FloatConstant(params, "dash_length"), 5);
  // Drops this local reference; the material stays registered with the manager.
  b.reset();
}

TEST_F(TextAndLinesGLTest, LinesAreQueuedWithTheirPriorityOr100) {
  UseArchive();
  ASSERT_TRUE(CloneMaterial("Lines", "QueuedLines", "General"));
  // Loaded here so the material has a usable technique when the lines are queued.
  Ogre::MaterialManager::getSingleton().getByName("QueuedLines")->load();
  // Collects the priority keys in one queue group. getQueueGroup creates the group if it is
  // missing.
  auto priorities = [](Ogre::RenderQueue& queue, uint8_t group) {
    std::vector<unsigned short> out;
    auto it = queue.getQueueGroup(group)->getIterator();
    for (; it.hasMoreElements(); it.moveNext()) out.push_back(it.peekNextKey());
    return out;
  };
  // A standalone queue, filled directly without rendering.
  Ogre::RenderQueue queue;
  CLineRenderable plain("QueuedLine");
  plain.setMaterial("QueuedLines");
  // Only the group is set, and the test expects priority 100.
  plain.setRenderQueueGroup(51);
  plain._updateRenderQueue(&queue);
  EXPECT_EQ(priorities(queue, 51), std::vector<unsigned short>{100});
  CLineRenderable prioritised("QueuedLine");
  prioritised.setMaterial("QueuedLines");
  // An explicit priority of 7 is expected to be used as given.
  prioritised.setRenderQueueGroupAndPriority(52, 7);
  prioritised._updateRenderQueue(&queue);
  EXPECT_EQ(priorities(queue, 52), std::vector<unsigned short>{7});
}

TEST_F(TextAndLinesGLTest, FontTexturesExternalOrEmbedded) {
  TempDir dir;
  FontFile::Contents external = FontContents({GlyphRec('A', 0, 0, 1, 1, 9)});
  // These three bytes are no image. The font is expected to use the external texture instead, so
  // decoding them would throw.
  external.texture = {1, 2, 3};  // not an image: reading it would throw
  WriteFile(dir / "Ext.fnt", FontFile::Write(external));
  // The image beside the font shares its base name; the test expects the font to load "Ext.tga".
  WriteFile(dir / "Ext.tga", TinyTga());
  FontFile::Contents embedded = FontContents({GlyphRec('A', 0, 0, 1, 1, 9)});
  embedded.texture = TinyTga();
  WriteFile(dir / "One.fnt", FontFile::Write(embedded));
  WriteFile(dir / "Two.fnt", FontFile::Write(embedded));
  // The folder is registered only after every file is written.
  ogre->addFolder(dir.path());

  auto& textures = Ogre::TextureManager::getSingleton();
  // A default other than the font's own setting shows whether the font restores it after loading.
  textures.setDefaultNumMipmaps(3);
  {
    TextureFont font;
    ASSERT_TRUE(font.LoadFromResource("Ext.fnt", ""));
    EXPECT_TRUE(ogre->log().contains("TextureFont::Load: External texture used."));
    EXPECT_EQ(font.m_TextureName, "Ext.tga");
    ASSERT_TRUE(font.m_Texture);
    EXPECT_EQ(font.m_Texture->getName(), "Ext.tga");
    EXPECT_GT(font.m_Texture->getNumMipmaps(), 0u);  // loaded with every mipmap level
    EXPECT_EQ(textures.getDefaultNumMipmaps(), 3u);  // and the default restored
  }
  // When the font is destroyed at the end of the block, its texture is gone from the manager.
  EXPECT_FALSE(textures.resourceExists("Ext.tga"));  // the font removed it

  TextureFont one, two;
  ASSERT_TRUE(one.LoadFromResource("One.fnt", ""));
  ASSERT_TRUE(two.LoadFromResource("Two.fnt", ""));
  EXPECT_EQ(ogre->log().count("TextureFont::Load: Loading internal texture."), 2u);
  // rfind with start position 0 is a prefix test.
  ASSERT_EQ(one.m_TextureName.rfind("font_texture", 0), 0u);
  ASSERT_EQ(two.m_TextureName.rfind("font_texture", 0), 0u);
  // substr(12) skips the 12 characters of "font_texture" and leaves the counter. Each embedded
  // load takes the next number, so the two textures get distinct names.
  EXPECT_EQ(std::stoi(two.m_TextureName.substr(12)), std::stoi(one.m_TextureName.substr(12)) + 1);
  ASSERT_TRUE(one.m_Texture);
  EXPECT_EQ(one.m_Texture->getWidth(), 2u);
  // Embedded textures are created in the group "General".
  EXPECT_EQ(one.m_Texture->getGroup(), "General");

  // A damaged embedded image is the image decoder's error.
  FontFile::Contents damaged = FontContents({GlyphRec('A', 0, 0, 1, 1, 9)});
  // Four bytes that the decoder is expected to reject.
  damaged.texture = {0, 0, 2, 0};
  const std::vector<uint8_t> data = FontFile::Write(damaged);
  TextureFont broken;
  // Loading from memory reports the decoder's failure as an Ogre::Exception, not as a false
  // result.
  EXPECT_THROW(broken.Load(data.data(), static_cast<int>(data.size())), Ogre::Exception);
  // The fonts are unloaded explicitly before the engine is torn down.
  one.Unload();
  two.Unload();
}

TEST_F(TextAndLinesGLTest, ScreenTextSendsTheScreenSizeToEveryPass) {
  // A "Font" material whose programs use both screen-text constants.
  ogre->makeProgram("ProbeFontVP", Ogre::GPT_VERTEX_PROGRAM, R"(#version 330 core
uniform vec4 original_viewport_size;
uniform vec4 anchor_position;
in vec4 vertex;
void main() { gl_Position = vec4(vertex.xy * original_viewport_size.zw + anchor_position.xy, 0.0, 1.0); })");
  ogre->makeProgram("ProbeFontFP", Ogre::GPT_FRAGMENT_PROGRAM, R"(#version 330 core
out vec4 fragColour;
void main() { fragColour = vec4(1.0); })");
  // No archive is added in this test, so this material takes the place of the archive's "Font"
  // material.
  Ogre::MaterialPtr probe = Ogre::MaterialManager::getSingleton().create("Font", "General");
  Ogre::Technique* technique = probe->getTechnique(0);
  // Naming the pass "Main" and giving it a texture unit lets the test check that the font's
  // texture replaces "Probe.tga".
  technique->getPass(0)->setName("Main");
  technique->getPass(0)->createTextureUnitState("Probe.tga");
  for (Ogre::Pass* pass : technique->getPasses()) {
    pass->setVertexProgram("ProbeFontVP");
    pass->setFragmentProgram("ProbeFontFP");
  }
  // Only the local reference is dropped; the manager keeps the material.
  probe.reset();

  TextureFont font;
  FontFile::Contents contents = FontContents({GlyphRec('A', 0, 0, 1, 1, 9)});
  contents.texture = TinyTga();
  const std::vector<uint8_t> data = FontFile::Write(contents);
  ASSERT_TRUE(font.Load(data.data(), static_cast<int>(data.size())));
  // Set after the font is loaded and before the text is built. The constants below must show 1280
  // and 1/720.
  g_ScreenSize = Ogre::Vector4(1280, 720, 1.0f / 1280, 1.0f / 720);
  {
    TextureText text;
    text.m_pFont = &font;
    text.AddText(10, 10, L"A", Ogre::ColourValue::White, 1, false, 0, 0);
    text.Update();
    const auto params = text.m_pEntity->getSubEntity(0)->getMaterial()->getTechnique(0)->getPass(0)
                            ->getVertexProgramParameters();
    EXPECT_FLOAT_EQ(FloatConstant(params, "original_viewport_size"), 1280);
    // Index 3, the w component, holds the reciprocal of the height.
    EXPECT_FLOAT_EQ(params->getFloatPointer(params->getConstantDefinition("original_viewport_size").physicalIndex)[3],
                    1.0f / 720);
    EXPECT_FLOAT_EQ(FloatConstant(params, "anchor_position"), 0.5f);
    EXPECT_EQ(text.m_pEntity->getSubEntity(0)->getMaterial()->getTechnique(0)->getPass("Main")
                  ->getTextureUnitState(0)->getTextureName(),
              font.m_TextureName);
  }
  font.Unload();
}

TEST_F(TextAndLinesGLTest, EveryTextAndLineMaterialCompilesAndDraws) {
  UseArchive();
  // The archive must provide all five text and line materials.
  for (const char* name : {"Font", "StaticText3D", "StaticText3DFog", "StaticText3DNoLighting", "Lines"}) {
    Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().getByName(name);
    ASSERT_TRUE(material) << name;
    material->load();
    // A non-null best technique means the hardware supports at least one technique.
    ASSERT_NE(material->getBestTechnique(), nullptr) << name;
    for (Ogre::Pass* pass : material->getTechnique(0)->getPasses()) {
      ASSERT_TRUE(pass->hasVertexProgram()) << name;
      ASSERT_TRUE(pass->hasFragmentProgram()) << name;
      EXPECT_FALSE(pass->getVertexProgram()->hasCompileError()) << name;
      EXPECT_FALSE(pass->getFragmentProgram()->hasCompileError()) << name;
    }
  }

  // One caption with each variant, one above the other; the outlines of all
  // captions lie under all glyphs.
  Ogre::Camera* camera = nullptr;
  Ogre::RenderTexture* target = MakeTarget(&camera);
  TextureFont font;
  ASSERT_TRUE(font.LoadFromResource("UTF16Font.fnt", "Outline.tga"));
  std::vector<std::unique_ptr<CStaticText3D>> texts;
  std::vector<TextID> ids;
  const char* variants[] = {"StaticText3D", "StaticText3DNoLighting", "StaticText3DFog"};
  for (int i = 0; i < 3; ++i) {
    texts.push_back(std::make_unique<CStaticText3D>(sceneManager, &font, nullptr, "", variants[i]));
    // The paths lie at y = 150, 30 and -90, one caption above the other.
    ids.push_back(texts.back()->AddText(Path(150.0f - 120 * i), Ogre::Vector3::ZERO, Ogre::Vector3::UNIT_Z,
                                        L"Variant", Ogre::ColourValue::White, false, 0.1f, 0.9f, 0.5f));
    texts.back()->Build();
    texts.back()->SetShadowColor(Ogre::ColourValue(0, 0, 0, 0.8f));
    texts.back()->SetTextAlpha(1, ids.back());
    texts.back()->Update();
  }
  target->update();
  const Picture picture(target);
  TempDir pictures;
  picture.Save(pictures / "caption_variants.png");
  for (int i = 0; i < 3; ++i) {
    // Each variant must draw its caption bright inside its own projected box.
    EXPECT_GT(picture.MaxBrightness(Project(camera, texts[i]->GetTextCorners(ids[i]))), 0.8f) << variants[i];
  }
  for (const std::string& line : ogre->log().lines()) {
    // Lines that start with these prefixes list extension names, not messages, so they are skipped
    // before the search.
    const bool extensions = line.rfind("GL_EXTENSIONS", 0) == 0 || line.rfind("GLX_EXTENSIONS", 0) == 0;
    // "rror" and "ailed" match both "Error"/"error" and "Failed"/"failed".
    const bool problem = line.find("rror") != std::string::npos || line.find("ailed") != std::string::npos;
    if (extensions) continue;
    if (problem) ADD_FAILURE() << line;
  }
  // Releases the captions before the target, camera and font go away.
  texts.clear();
}

TEST_F(TextAndLinesGLTest, CaptionConstantsReachEveryPass) {
  UseArchive();
  TextureFont font;
  ASSERT_TRUE(font.LoadFromResource("captions.fnt", "Outline.tga"));
  CStaticText3D captions(sceneManager, &font, nullptr, "", "StaticText3D");
  // Both items share one path; only their alphas and last parameters differ.
  const TextID first = captions.AddText(Path(0), Ogre::Vector3::ZERO, Ogre::Vector3::UNIT_Z, L"North",
                                        Ogre::ColourValue::White, false, 0, 0.5f, 0.3f);
  const TextID second = captions.AddText(Path(0), Ogre::Vector3::ZERO, Ogre::Vector3::UNIT_Z, L"South",
                                         Ogre::ColourValue::White, false, 0.5f, 1, 0.3f);
  captions.Build();
  // Set between Build and Update; the test expects Update to copy it into every colour pass as
  // v4ShadeColor.
  captions.m_ShadeColour = Ogre::ColourValue(0.2f, 0.3f, 0.4f, 0.5f);
  // The alphas are set in reverse order. The test expects slots by TextID, four floats apart:
  // items[0] belongs to the first item and items[4] to the second.
  captions.SetTextAlpha(0.25f, second);
  captions.SetTextAlpha(0.75f, first);
  captions.Update();
  // Called after Update; the test expects the Shadow pass's shadowColor to take the value at once.
  captions.SetShadowColor(Ogre::ColourValue(0.1f, 0.1f, 0.1f, 0.6f));

  Ogre::Technique* technique = captions.m_Entities[0]->getSubEntity(0)->getTechnique();
  // There are three passes, "Depth", "Shadow" and "Main", and each carries text_parameters.
  ASSERT_EQ(technique->getNumPasses(), 3u);
  for (Ogre::Pass* pass : technique->getPasses()) {
    const auto vp = pass->getVertexProgramParameters();
    const float* items = vp->getFloatPointer(vp->getConstantDefinition("text_parameters").physicalIndex);
    EXPECT_FLOAT_EQ(items[0], 0.75f) << pass->getName();
    EXPECT_FLOAT_EQ(items[4], 0.25f) << pass->getName();
    // The depth mark draws no colour: it has no shade.
    if (pass->getName() == "Depth") continue;
    const float* shade = vp->getFloatPointer(vp->getConstantDefinition("v4ShadeColor").physicalIndex);
    EXPECT_FLOAT_EQ(shade[2], 0.4f) << pass->getName();
    EXPECT_FLOAT_EQ(shade[3], 0.5f) << pass->getName();
  }
  const auto fp = technique->getPass("Shadow")->getFragmentProgramParameters();
  EXPECT_FLOAT_EQ(FloatConstant(fp, "shadowColor"), 0.1f);
  EXPECT_FLOAT_EQ(fp->getFloatPointer(fp->getConstantDefinition("shadowColor").physicalIndex)[3], 0.6f);
  // The font texture is in the glyph pass, the outline in the shadow pass.
  EXPECT_EQ(technique->getPass("Main")->getTextureUnitState(0)->getTextureName(), font.m_TextureName);
  // The outline texture given to LoadFromResource ends up in the shadow pass.
  EXPECT_EQ(technique->getPass("Shadow")->getTextureUnitState(0)->getTextureName(), "Outline.tga");
}

// The pass that marks the depth buffer with the letters has the shape of
// their outline, in the caption's own font, and it alone of the batch's
// passes writes depth: the outline and the glyphs do not.
TEST_F(TextAndLinesGLTest, TheDepthMarkTakesTheOutlineOfTheCaptionsFont) {
  UseArchive();
  TextureFont font;
  // An italic font with its own outline texture, so the depth pass must pick this font's outline
  // and no other.
  ASSERT_TRUE(font.LoadFromResource("UTF16Font_italic.fnt", "Outline_italic.tga"));
  for (const char* material : {"StaticText3D", "StaticText3DNoLighting", "StaticText3DFog"}) {
    CStaticText3D captions(sceneManager, &font, nullptr, "", material);
    captions.AddText(Path(0), Ogre::Vector3::ZERO, Ogre::Vector3::UNIT_Z, L"Sea", Ogre::ColourValue::White, false, 0,
                     0.5f, 0.3f);
    captions.Build();
    Ogre::Technique* technique = captions.m_Entities[0]->getSubEntity(0)->getTechnique();
    Ogre::Pass* depth = technique->getPass("Depth");
    ASSERT_NE(depth, nullptr) << material;
    EXPECT_EQ(depth->getTextureUnitState(0)->getTextureName(), "Outline_italic.tga") << material;
    // Only the depth pass writes depth; the two colour passes are checked next.
    EXPECT_TRUE(depth->getDepthWriteEnabled()) << material;
    for (const char* glyphs : {"Shadow", "Main"}) EXPECT_FALSE(technique->getPass(glyphs)->getDepthWriteEnabled()) << material;
  }
}
