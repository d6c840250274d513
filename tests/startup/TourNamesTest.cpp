// The names in the viewer's own tour: the program brought up on a monitor
// of 1920 x 1080 in English and in Russian, at a fixed astro time and seed,
// its tour started over several places of the globe and run on a frame clock
// of fixed steps. In every frame looked at, no two names shown at full alpha
// lie on each other, and no shown name is drawn smaller than the smallest
// size that the tuning lets a place's name have.
#include "startup/ViewerUiFixture.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreHardwareVertexBuffer.h>
#include <OgreSubMesh.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Fonts/StaticText3D.h"
#include "app/FrameClock.h"
#include "earth/AutoviewCamera.h"
#include "earth/Earth.h"
#include "earth/overlays/PathCaptions.h"
#include "platform/Random.h"

namespace {

// 2024-03-20 12:00 UTC, as the benchmark's fixed view.
constexpr int64_t kAstroTime = 133554096000000000;
constexpr unsigned kSeed = 1;
// A name at or above this alpha counts as shown at full alpha.
constexpr float kFullAlpha = 0.9f;
// Two names overlap when their boxes share more than this many pixels in
// both directions.
constexpr float kOverlapPixels = 1.0f;

// The path captions of each group are named like the places of this object
// group, whose smallest size they must not undercut.
int GroupOfPathCaptions(const std::string& name) { return name == "Archipelagos" ? 3 : 8; }

struct ShownName {
  std::string what;
  std::vector<Ogre::Vector4> boxes;  // left, top, width, height in pixels
  float alpha = 0;
  float height = 0;   // of one line of its letters, in pixels
  float minimum = 0;  // the tuning's smallest size for it
};

bool Overlap(const Ogre::Vector4& a, const Ogre::Vector4& b) {
  const float x = std::min(a.x + a.z, b.x + b.z) - std::max(a.x, b.x);
  const float y = std::min(a.y + a.w, b.y + b.w) - std::max(a.y, b.y);
  return x > kOverlapPixels && y > kOverlapPixels;
}

// Where two names overlap: a box of each, or nothing.
std::string Overlap(const ShownName& a, const ShownName& b) {
  for (const Ogre::Vector4& p : a.boxes) {
    for (const Ogre::Vector4& q : b.boxes) {
      if (!Overlap(p, q)) continue;
      std::ostringstream where;
      where << "(" << p.x << ", " << p.y << ", " << p.z << " x " << p.w << ") and (" << q.x << ", " << q.y << ", "
            << q.z << " x " << q.w << ")";
      return where.str();
    }
  }
  return std::string();
}

std::string Utf8(const std::wstring& text) { return plat::WideToUtf8String(text); }

class TourNames : public ViewerUi, public ::testing::WithParamInterface<const char*> {
 protected:
  // The tour over a place, heading east, with the sway's clock at t: the
  // benchmark's fixed view when t is 0 and the place is (30, 30).
  void StartTourOver(float latitude, float longitude, float t) {
    CEarth& earth = m_App->GetEarth();
    CEarthAutoviewCamera* tour = earth.m_pTourCamera;
    ASSERT_NE(tour, nullptr);
    ASSERT_EQ(earth.GetActiveCameraType(), CEarth::kTourCamera);
    tour->m_Clock.Restart(t);
    tour->m_DirectionTimer.Restart(-1000.0f);
    plat::srand(kSeed);
    Ogre::Vector3 place;
    LatLongToSpherePoint(place, latitude, 1.0f, longitude);
    const Ogre::Vector3 east = Ogre::Vector3::UNIT_Z.crossProduct(place).normalisedCopy();
    Ogre::Quaternion heading;
    heading.FromAxes(east, place, east.crossProduct(place));
    tour->SetPose(earth.m_pCamera, place, heading);
  }

  // One frame of the viewer, half a second of the frame clock later.
  void Frame() {
    m_Milliseconds += 500;
    m_App->UpdateScene();
  }

  Ogre::Vector2 Pixel(const Ogre::Vector3& p) const {
    const Ogre::Camera* camera = m_App->GetEarth().m_pCamera;
    const Ogre::Vector3 ndc = camera->getProjectionMatrix() * (camera->getViewMatrix() * p);
    return Ogre::Vector2((ndc.x * 0.5f + 0.5f) * m_Width, (0.5f - ndc.y * 0.5f) * m_Height);
  }
  // Whether the point lies in front of the camera, between its clip planes.
  bool InFront(const Ogre::Vector3& p) const {
    const Ogre::Camera* camera = m_App->GetEarth().m_pCamera;
    const float depth = -(camera->getViewMatrix() * p).z;
    const float farClip = camera->getFarClipDistance();
    return depth > camera->getNearClipDistance() && (farClip == 0 || depth < farClip);
  }

  // The names of the twelve place groups that the frame shows.
  void CollectPlaceNames(std::vector<ShownName>& out) {
    CEarth& earth = m_App->GetEarth();
    for (int g = 0; g < CEarth::kObjectGroupCount; ++g) {
      const CEarthObjectsGroup& group = earth.m_ObjectGroups[g];
      for (const EarthObject& o : group.m_Objects) {
        if (!o.captionShown) continue;
        const Ogre::Vector4 r = CEarthObjectsGroup::CaptionRect(o);
        out.push_back({GetObjectGroupName(g) + " " + Utf8(o.label), {r}, o.fade, r.w,
                       group.m_MinimalVisibleScale * group.m_SizeFactor});
      }
    }
  }

  // The names written along paths that the frame shows: every glyph on the
  // globe's side that faces the camera and inside the window counts; the
  // name's height is that of its letters' line on the screen (the glyphs
  // lie on the globe, so the view's slant shortens them).
  void CollectPathNames(std::vector<ShownName>& out) {
    CEarth& earth = m_App->GetEarth();
    const Ogre::Vector3 eye = earth.m_pCamera->getDerivedPosition();
    for (CEarth::PathCaptionGroup& group : earth.m_PathCaptionGroups) {
      CPathCaptions* captions = group.captions;
      if (!captions || !captions->m_Visible) continue;
      const CEarthObjectsGroup& places = earth.m_ObjectGroups[GroupOfPathCaptions(group.record.name)];
      const float minimum = places.m_MinimalVisibleScale * places.m_SizeFactor;
      for (auto& [key, caption] : captions->m_Captions) {
        CStaticText3D* text = caption.text;
        if (!text->m_bVisible) continue;
        // The alpha the frame gave it (the batch clears it once uploaded).
        const float alpha = caption.customProperty != 0 && !captions->m_ShowFlagged ? 0.0f : captions->FadeAlpha();
        if (!(alpha > 0.1f) || !text->m_Batches.at(caption.id.batch).visible.at(caption.id.slot)) continue;
        const CStaticText3D::TextItem& item = text->GetText(caption.id);
        const float em = text->m_TextScale * item.size * 122.0f;
        ShownName name{group.record.name + " " + Utf8(item.text), {}, alpha, 0, minimum};
        std::vector<float> heights;
        for (const Quad& q : Quads(text, caption.id)) {
          const Ogre::Vector3 centre = (q[0] + q[2]) * 0.5f;
          if (centre.dotProduct(eye - centre) <= 0) continue;  // beyond the horizon
          if (!std::all_of(q.begin(), q.end(), [this](const Ogre::Vector3& c) { return InFront(c); })) continue;
          Ogre::Vector2 lo(1e9f, 1e9f), hi(-1e9f, -1e9f);
          for (const Ogre::Vector3& c : q) {
            const Ogre::Vector2 s = Pixel(c);
            lo.makeFloor(s);
            hi.makeCeil(s);
          }
          if (hi.x < 0 || hi.y < 0 || lo.x > m_Width || lo.y > m_Height) continue;
          name.boxes.push_back(Ogre::Vector4(lo.x, lo.y, hi.x - lo.x, hi.y - lo.y));
          // The line's height: the glyph's up edge, scaled to the font's
          // size, across the glyph's baseline on the screen.
          const Ogre::Vector3 along = (q[1] - q[0]).normalisedCopy() * em;
          const Ogre::Vector3 up = (q[3] - q[0]).normalisedCopy() * em;
          const Ogre::Vector2 o = Pixel(centre), a = Pixel(centre + along) - o, u = Pixel(centre + up) - o;
          if (a.length() > 0) heights.push_back(std::fabs(a.crossProduct(u)) / a.length());
        }
        if (name.boxes.empty()) continue;
        std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
        name.height = heights[heights.size() / 2];
        out.push_back(name);
      }
    }
  }

  using Quad = std::array<Ogre::Vector3, 4>;
  // The glyph quads of one caption as its batch holds them.
  std::vector<Quad> Quads(CStaticText3D* text, const TextID& id) {
    struct Vertex {
      float position[4];
      uint32_t colour;
      float uv[2];
    };
    std::vector<Quad> quads;
    Ogre::Entity* entity = text->m_Entities.at(id.batch);
    if (!entity) return quads;
    Ogre::SubMesh* sub = entity->getMesh()->getSubMesh(0);
    const auto& buffer = sub->vertexData->vertexBufferBinding->getBuffer(0);
    std::vector<Vertex> v(sub->indexData->indexCount / 6 * 4);
    const void* p = buffer->lock(Ogre::HardwareBuffer::HBL_READ_ONLY);
    std::memcpy(v.data(), p, v.size() * sizeof(Vertex));
    buffer->unlock();
    for (size_t q = 0; q + 3 < v.size(); q += 4) {
      if (static_cast<int>(v[q].position[3]) != id.slot) continue;
      Quad quad;
      for (int c = 0; c < 4; ++c)
        quad[c] = Ogre::Vector3(v[q + c].position[0], v[q + c].position[1], v[q + c].position[2]);
      quads.push_back(quad);
    }
    return quads;
  }

  uint64_t m_Milliseconds = 0;
  float m_Width = 0, m_Height = 0;
};

TEST_P(TourNames, NoTwoNamesAtFullAlphaOverlapAndNoneIsTooSmall) {
  const std::string language = GetParam();
  WriteSetting(L"Language", L"3: " + plat::Utf8ToWideString(language));
  CAstroClock::Instance().SetTimeSource([] { return kAstroTime; });
  m_App->BringUp();
  ASSERT_TRUE(m_App->IsSceneLoaded());
  CEarth& earth = m_App->GetEarth();
  ASSERT_TRUE(earth.m_GeoNamesVisible);
  m_Width = static_cast<float>(earth.m_pWindow->getWidth());
  m_Height = static_cast<float>(earth.m_pWindow->getHeight());
  ASSERT_EQ(m_Height, 1080.0f);
  g_pFrameClock->Source = [this] { return m_Milliseconds; };
  g_pFrameClock->LastSeconds = g_pFrameClock->ReadSeconds();
  // Past the start-up's fade from black.
  for (int i = 0; i < 6; ++i) Frame();

  // The benchmark's view (Africa and Europe), the islands of South-East
  // Asia, the Caribbean, the Canadian Arctic, the Pacific's island groups
  // and Japan; each a while into the sway, so that the tour leans and turns
  // differently over each.
  const struct {
    float latitude, longitude, t;
  } places[] = {{30, 30, 0}, {-5, 120, 40}, {18, -70, 80}, {65, -90, 120}, {-15, -150, 160}, {40, 140, 200}};
  size_t names = 0;
  for (const auto& place : places) {
    StartTourOver(place.latitude, place.longitude, place.t);
    // The names' coverage settles within a second; the tour moves on.
    for (int frame = 0; frame < 6; ++frame) {
      Frame();
      if (frame < 2) continue;
      SCOPED_TRACE(language + ", tour over (" + std::to_string(place.latitude) + ", " +
                   std::to_string(place.longitude) + "), frame " + std::to_string(frame));
      std::vector<ShownName> shown;
      CollectPlaceNames(shown);
      CollectPathNames(shown);
      names += shown.size();
      for (const ShownName& n : shown) {
        EXPECT_GE(n.height, n.minimum) << n.what << " is drawn " << n.height << " pixels high at alpha " << n.alpha;
      }
      for (size_t i = 0; i < shown.size(); ++i) {
        if (shown[i].alpha < kFullAlpha) continue;
        for (size_t j = i + 1; j < shown.size(); ++j) {
          if (shown[j].alpha < kFullAlpha) continue;
          const std::string where = Overlap(shown[i], shown[j]);
          EXPECT_TRUE(where.empty()) << shown[i].what << " and " << shown[j].what << " overlap at " << where;
        }
      }
    }
  }
  // The tour shows names: the test looks at something.
  EXPECT_GT(names, 40u);
}

INSTANTIATE_TEST_SUITE_P(Languages, TourNames, ::testing::Values("en", "ru"));

}  // namespace

