/*
 * Builds the concrete grid parts on top of CEarthGridPart: meridians, parallels, the date line,
 * the polar circles (with the tropics derived from them) and the terminator. Most constructors set
 * the part's name, entity-name expression and prime group. ListenParameters registers tuning keys,
 * mostly per-language caption positions, and calls the base's own. BuildCaptions lays each label
 * along a spline path over the height-mapped surface and records caption IDs; GetCaptionPositions
 * and CreatePickObjects read those IDs, so they find none before BuildCaptions runs. The date line
 * and terminator also answer ray tests against their lines, and the terminator turns its node
 * toward the sun light on each update.
 */
#include "earth/overlays/EarthGridParts.h"

#include <OgreLight.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>

#include <algorithm>
#include <cmath>

#include "Engine/Astro/AstroClock.h"
#include "Engine/util/EngineUtils.h"
#include "Engine/util/Log.h"
#include "Engine/util/MaterialUtils.h"
#include "Engine/util/SplinePath.h"
#include "ObjectsDB/ObjectsDB.h"
#include "earth/overlays/LineStripWriter.h"
#include "shared/Format.h"

namespace {

// cos of a latitude in degrees, kept away from 0 so that a tuned latitude at
// a pole does not divide by zero.
float SafeCos(float latitudeDegrees) {
  const float c = std::cos(Ogre::Math::DegreesToRadians(latitudeDegrees));
  const float floor = 0.0174524f;  // cos 89 degrees
  // A latitude that is NaN or infinite gives a non-finite cosine; 1 is returned so that the
  // caller's division leaves the step unchanged.
  if (!std::isfinite(c)) return 1.0f;
  // The sign is kept and the magnitude is clamped. At 90 degrees the cosine is about 0, so
  // 0.0174524 is returned and a step of w degrees becomes about 57.3 w.
  return std::fabs(c) < floor ? (c < 0 ? -floor : floor) : c;
}

// Returns the point that LatLongToSpherePoint writes into a fresh vector. The argument order is
// latitude, radius, longitude, as that function takes them.
Ogre::Vector3 S(float latitude, float radius, float longitude) {
  Ogre::Vector3 p;
  return LatLongToSpherePoint(p, latitude, radius, longitude);
}

// Longitude and latitude of a direction in degrees, the longitude in [0, 360).
void DirectionAngles(const Ogre::Vector3& p, float& longitude, float& latitude) {
  Ogre::Vector3 axis = Ogre::Vector3::UNIT_Z, reference = Ogre::Vector3::UNIT_Y;
  float lon = 0, lat = 0;
  // Gets the angles of p about the Z axis, measured from the Y reference, in radians.
  GetRotationAngles(p, axis, reference, lon, lat);
  // Wraps a negative longitude into [0, 2π): for example, -π/2 becomes 3π/2, which is 270 degrees.
  if (lon < 0) lon += Ogre::Math::TWO_PI;
  longitude = Ogre::Math::RadiansToDegrees(lon);
  latitude = Ogre::Math::RadiansToDegrees(lat);
}

std::wstring Widen(const char* text) {
  std::wstring out;
  // Each byte becomes one wide character. It goes through unsigned char so that bytes above 127
  // map to 128..255 and not to negative values; multi-byte sequences are not combined.
  for (const char* c = text; *c; ++c) out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*c)));
  return out;
}

// Where the ray meets the globe ahead of its origin; the globe behind the
// origin is never hit.
std::pair<bool, float> HitGlobe(const Ogre::Ray& ray, float radius) {
  return IntersectSphereAhead(ray, Ogre::Sphere(Ogre::Vector3::ZERO, radius));
}

}  // namespace

std::wstring GridObjectLabel(const std::string& sceneObjectName) {
  // With an objects database, the label comes from it. Without one, the scene-object name itself
  // is widened byte by byte.
  if (CObjectsDB* db = CObjectsDB::getSingletonPtr()) return db->GetSceneObjectLabel(sceneObjectName);
  return Widen(sceneObjectName.c_str());
}

int GridObjectID(const std::string& sceneObjectName) {
  CObjectsDB* db = CObjectsDB::getSingletonPtr();
  // Without a database, or when no ids are found, the id is 0.
  if (!db) return 0;
  const std::unordered_set<int> ids = db->GetSceneObjectIDs(sceneObjectName);
  // The set has no order: the smallest id stands for the object.
  return ids.empty() ? 0 : *std::min_element(ids.begin(), ids.end());
}

// ---- meridians ----------------------------------------------------------------------------

CEarthGridMeridians::CEarthGridMeridians(Ogre::SceneManager* sceneManager, CStaticText3D* sharedText,
                                         CEarthGridHeightMap* heightMap)
    : CEarthGridPart(sceneManager, sharedText, heightMap) {
  m_Name = "Meridians";
  // An entity named "m_Prime_12" matches the whole expression and joins the group "Prime" through
  // the first capture; "m_Lines" joins "Lines".
  m_Regex = "m_([^_]+)(_[0-9]+)?";
  m_PrimeGroupName = "Prime";
  m_Open = true;
}

void CEarthGridMeridians::ListenParameters(TuningControl* tuning, const std::string& prefix) {
  SetTuningControl(tuning);
  const std::string p = prefix + m_Name + ".";
  const std::string l = p + CaptionLanguageSegment();
  GetLanguageParameter(*this, p, "CaptionLatitudeN", 30.0f);
  GetLanguageParameter(*this, p, "CaptionLatitudeS", 30.0f);
  // Links the language-specific keys that GetLanguageParameter has just made sure exist. A change
  // to either key stores both latitudes.
  AddParameterLink(l + "CaptionLatitudeN", l + "CaptionLatitudeS", [this](float n, float s) {
    m_CaptionLatitudeN = n;
    m_CaptionLatitudeS = s;
  });
  // Each displacement component is read with 0 as its default before the three are linked
  // together.
  for (const char* c : {"PrimeCaptionDisplacement.x", "PrimeCaptionDisplacement.y", "PrimeCaptionDisplacement.z"})
    GetParameter(p + c, 0.0f);
  AddParameterLink(p + "PrimeCaptionDisplacement.x", p + "PrimeCaptionDisplacement.y",
                   p + "PrimeCaptionDisplacement.z",
                   [this](float x, float y, float z) { m_PrimeCaptionDisplacement = Ogre::Vector3(x, y, z); });
  // The base registers its own keys after the meridian keys.
  CEarthGridPart::ListenParameters(tuning, prefix);
  // NumbersSize defaults to the current m_TextSize, but the link writes m_NumbersSize. Until that
  // key is read, m_NumbersSize stays at its initial 0, and BuildCaptions then skips every numbered
  // caption.
  GetParameter(p + "NumbersSize", m_TextSize);
  AddParameterLink(p + "NumbersSize", [this](float size) { m_NumbersSize = size; });
  // The map's operator[] creates the "Prime" group if the scene gave none, so the flag is always
  // recorded.
  m_Groups[m_PrimeGroupName].prime = true;
}

void CEarthGridMeridians::BuildCaptions() {
  // Cleared so that a rebuild does not keep IDs of earlier captions in the pick and position
  // lists.
  m_NameIDs.clear();
  // Room for 24 numbered meridians at three latitudes each.
  m_Captions.reserve(72);
  const float r = m_EarthRadius;
  if (m_pSharedText) {
    for (int i = 0; i < 24; ++i) {
      // Every 15 degrees from -180: i = 0 gives -180, i = 12 gives 0 and i = 13 gives 15.
      const float lon = Ogre::Math::RadiansToDegrees(Ogre::Math::TWO_PI / 24.0f * static_cast<float>(i) - Ogre::Math::PI);
      const float absLon = std::fabs(lon);
      std::wstring text;
      // Within a degree of 0 or 180 no E or W letter is written; for example, lon -180 is written
      // as "180°".
      if (absLon < 1.0f || std::fabs(absLon - 180.0f) < 1.0f)
        text = FormatWString(L"%.0f\u00b0", absLon);
      else
        text = FormatWString(L"%.0f\u00b0 ", absLon) + (lon > 0 ? L"E" : L"W");
      const float w = m_pSharedText->GetTextWidth(text, true) * m_NumbersSize;
      // A zero or NaN width, as when m_NumbersSize is 0, skips this meridian's captions.
      if (!(w > 0.0f)) continue;
      for (float phi : {-60.0f, 0.0f, 60.0f}) {
        // Degrees of longitude are widened by 1/cos so that the arc on the parallel keeps the
        // text's length. At 60 degrees the cosine is 0.5, so the step is 2 w.
        const float step = w / SafeCos(phi);
        CSplinePath path;
        for (int k = 0; k <= 4; ++k) {
          const float x = lon + static_cast<float>(k) * step;
          // Five points run eastward from the meridian, each at the height-map radius, so the text
          // lies on the terrain.
          path.AddPoint(S(phi, SurfaceRadius(phi, x), x));
        }
        // The anchor uses the plain globe radius, not the surface radius.
        AddCaption(m_pSharedText, path, S(phi, r, lon), m_TextDisplacement, text, m_TextColor, false, 0.0f);
      }
    }
  }

  const std::wstring text = GridObjectLabel("HG_Prime Meridian");
  const float w = m_pText->GetTextWidth(text, true);
  // With no label or a zero width, no name captions are made. m_NameIDs stays empty, so no pick
  // objects follow.
  if (text.empty() || !(w > 0.0f)) return;  // nothing to write
  // Adds one letter-spacing gap between each pair of the text's letters to the text width.
  const float t = static_cast<float>(text.size() - 1) * m_LetterSpacing + w;
  float scale = 0.0f;
  bool first = true;
  for (float phi : {m_CaptionLatitudeN, m_CaptionLatitudeS}) {
    const float a = m_TextSize * t / SafeCos(phi);
    // The path spans start to start + 4a in nine half-a steps, so it is centred on the caption
    // latitude phi.
    const float start = phi - 2.0f * a;
    const float radius = SurfaceRadius(phi, 0.0f);
    if (first) {
      // The scale is taken once, from the first (north) caption, and is reused for the second.
      scale = GetParallelArcLength(start, m_TextSize * w / SafeCos(start), radius) / w;
      first = false;
    }
    CSplinePath path;
    for (int k = 0; k <= 8; ++k) {
      const float lat = start + static_cast<float>(k) * a / 2.0f;
      path.AddPoint(S(lat, SurfaceRadius(lat, 0.0f), 0.0f));
    }
    // Only the name captions are recorded in m_NameIDs; the numbered captions are kept only in
    // m_Captions.
    m_NameIDs.push_back(AddCaption(m_pText, path, S(start, radius, 0.0f), m_PrimeCaptionDisplacement, text,
                                   m_SpecialTextColor, true, scale));
  }
}

// The object id is ignored: only the prime-meridian name captions are returned.
std::vector<Ogre::Vector3> CEarthGridMeridians::GetCaptionPositions(int) { return CaptionCentres(m_NameIDs, m_pText); }

void CEarthGridMeridians::CreatePickObjects(CObjectPicker* picker) {
  if (!picker) return;
  const int id = GridObjectID("HG_Prime Meridian");
  for (const TextID& name : m_NameIDs) {
    // One text pick object per name caption, all sharing the same scene-object id.
    auto object = std::make_shared<CEarthGridTextObject>(m_pText, name, "HG_Prime Meridian", id);
    m_PickObjects.push_back(object);
    picker->AddObject(object);
  }
}

// ---- parallels ----------------------------------------------------------------------------

CEarthGridParallels::CEarthGridParallels(Ogre::SceneManager* sceneManager, CStaticText3D* sharedText,
                                         CEarthGridHeightMap* heightMap)
    : CEarthGridPart(sceneManager, sharedText, heightMap) {
  m_Name = "Parallels";
  // "p_Lines_n30" joins the group "Lines", and "p_Equator" joins "Equator".
  m_Regex = "p_([^_]+)(_[sn][0-9]+)?";
  m_PrimeGroupName = "Equator";
  m_Open = false;
  // Starts as zeros; the tuning links in ListenParameters overwrite each entry.
  m_CaptionLongitudes.assign(m_CaptionCount, 0.0f);
}

void CEarthGridParallels::ListenParameters(TuningControl* tuning, const std::string& prefix) {
  SetTuningControl(tuning);
  const std::string p = prefix + m_Name + ".";
  const std::string l = p + CaptionLanguageSegment();
  for (uint32_t i = 0; i < m_CaptionCount; ++i) {
    const std::string key = FormatString("CaptionLongitude%u", i);
    // The defaults are spread evenly: a count of 4 gives 0, 90, 180 and 270.
    GetLanguageParameter(*this, p, key, static_cast<float>(i) * 360.0f / static_cast<float>(m_CaptionCount));
    // The index is captured by value so that each link writes its own entry.
    AddParameterLink(l + key, [this, i](float lon) { m_CaptionLongitudes[i] = lon; });
  }
  CEarthGridPart::ListenParameters(tuning, prefix);
  GetParameter(p + "NumbersSize", m_TextSize);
  AddParameterLink(p + "NumbersSize", [this](float size) { m_NumbersSize = size; });
  m_Groups[m_PrimeGroupName].prime = true;
}

void CEarthGridParallels::BuildCaptions() {
  m_NameIDs.clear();
  // Ten numbered parallels at four longitudes make 40 captions, plus room for the equator names.
  m_Captions.reserve(44);
  const float r = m_EarthRadius;
  for (int k = 0; k <= 10; ++k) {
    // k runs 0..10, giving -75 to 75 in steps of 15; only k = 5 gives 0, the equator, which takes
    // the name branch below.
    const float phi = -75.0f + 15.0f * static_cast<float>(k);
    if (std::fabs(phi) >= 1.0f) {
      if (!m_pSharedText) continue;
      // For example, -75 is written as "75°S".
      const std::wstring text = FormatWString(L"%.0f\u00b0", std::fabs(phi)) + (phi > 0 ? L"N" : L"S");
      const float length = m_NumbersSize * m_pSharedText->GetTextWidth(text, true);
      if (!(length > 0.0f)) continue;
      for (float lon0 : {0.0f, 90.0f, 180.0f, 270.0f}) {
        const float step = length / SafeCos(phi);
        CSplinePath path;
        for (int j = 0; j <= 4; ++j) {
          const float x = lon0 + static_cast<float>(j) * step;
          path.AddPoint(S(phi, SurfaceRadius(phi, x), x));
        }
        AddCaption(m_pSharedText, path, S(phi, r, lon0), m_TextDisplacement, text, m_TextColor, false, 0.0f);
      }
      continue;
    }
    const std::wstring text = GridObjectLabel("HG_Equator");
    const float w = m_pText->GetTextWidth(text, true);
    if (text.empty() || !(w > 0.0f)) continue;
    // At least 1, so that n - 1 cannot go negative.
    const float n = static_cast<float>(std::max<size_t>(text.size(), 1));
    const float length = (n - 1.0f) * m_LetterSpacing * m_TextSize + w * m_TextSize;
    for (float lon : m_CaptionLongitudes) {
      const float step = length / SafeCos(phi);
      const float scale = GetParallelArcLength(phi, step, r) / w;
      // Starting two steps west makes the five-point path end two steps east, so it is centred on
      // the tuned longitude.
      const float start = lon - 2.0f * step;
      CSplinePath path;
      for (int j = 0; j <= 4; ++j) {
        const float x = start + static_cast<float>(j) * step;
        path.AddPoint(S(phi, SurfaceRadius(phi, x), x));
      }
      m_NameIDs.push_back(
          AddCaption(m_pText, path, S(phi, r, start), m_TextDisplacement, text, m_SpecialTextColor, true, scale));
    }
  }
}

std::vector<Ogre::Vector3> CEarthGridParallels::GetCaptionPositions(int) { return CaptionCentres(m_NameIDs, m_pText); }

void CEarthGridParallels::CreatePickObjects(CObjectPicker* picker) {
  if (!picker) return;
  const int id = GridObjectID("HG_Equator");
  for (const TextID& name : m_NameIDs) {
    auto object = std::make_shared<CEarthGridTextObject>(m_pText, name, "HG_Equator", id);
    m_PickObjects.push_back(object);
    picker->AddObject(object);
  }
}

// ---- date line ----------------------------------------------------------------------------

CInternationalDateLine::CInternationalDateLine(Ogre::SceneManager* sceneManager, CStaticText3D* sharedText,
                                               CEarthGridHeightMap* heightMap)
    : CEarthGridPart(sceneManager, sharedText, heightMap) {
  m_Name = "IDL";
  // No capture group, so the matching entity's line goes to the group "Lines", which is also the
  // prime group.
  m_Regex = "IDL";
  m_PrimeGroupName = "Lines";
  m_Open = true;
}

void CInternationalDateLine::ListenParameters(TuningControl* tuning, const std::string& prefix) {
  SetTuningControl(tuning);
  const std::string p = prefix + m_Name + ".";
  const std::string l = p + CaptionLanguageSegment();
  GetLanguageParameter(*this, p, "CaptionLatitudeN", 30.0f);
  // Unlike the meridians, the south default here is -30.
  GetLanguageParameter(*this, p, "CaptionLatitudeS", -30.0f);
  CEarthGridPart::ListenParameters(tuning, prefix);
  AddParameterLink(l + "CaptionLatitudeN", l + "CaptionLatitudeS", [this](float n, float s) {
    m_CaptionLatitudeN = n;
    m_CaptionLatitudeS = s;
  });
}

void CInternationalDateLine::BuildCaptions() {
  // Needs at least one polyline; the first group's first polyline is taken as the date line.
  if (m_Groups.empty() || m_Groups.begin()->second.polylines.empty()) return;
  const std::vector<Ogre::Vector3>& line = m_Groups.begin()->second.polylines.front();
  const std::wstring text = GridObjectLabel("HG_IDL");
  const float w = m_pText->GetTextWidth(text, true);
  if (text.empty() || !(w > 0.0f)) return;
  // The angular length in degrees, used here directly as a latitude step.
  const float a = (static_cast<float>(text.size() - 1) * m_LetterSpacing + w) * m_TextSize;

  auto addName = [&](float start, float lon, float latitude, float scale) {
    const float r = SurfaceRadius(latitude, lon);
    CSplinePath path;
    // The path keeps one radius and one longitude and runs north through 4a from start, so it is
    // centred on the caption latitude.
    for (int k = 0; k <= 4; ++k) path.AddPoint(S(start + static_cast<float>(k) * a, r, lon));
    AddCaption(m_pText, path, S(start, m_EarthRadius, lon), m_TextDisplacement, text, m_TextColor, true, scale);
    return r;
  };

  const float northStart = m_CaptionLatitudeN - 2.0f * a;
  float northLon = 0.0f;
  // The first point of the line whose latitude is below the path's start gives the longitude. If
  // there is no such point, the longitude stays 0.
  for (const Ogre::Vector3& point : line) {
    float lon, lat;
    DirectionAngles(point, lon, lat);
    if (lat < northStart) {
      northLon = lon;
      break;
    }
  }
  const float northR = SurfaceRadius(m_CaptionLatitudeN, northLon);
  // The scale is computed from the north caption and shared with the south caption.
  const float scale = GetParallelArcLength(northStart, w * m_TextSize, northR) / w;
  addName(northStart, northLon, m_CaptionLatitudeN, scale);

  const float southStart = m_CaptionLatitudeS - 2.0f * a;
  float southLon = northLon;
  // Walks from the line's end for the first point above the south path's start. If none is found,
  // the north longitude is reused.
  for (auto it = line.rbegin(); it != line.rend(); ++it) {
    float lon, lat;
    DirectionAngles(*it, lon, lat);
    if (lat > southStart) {
      southLon = lon;
      break;
    }
  }
  addName(southStart, southLon, m_CaptionLatitudeS, scale);
}

std::vector<Ogre::Vector3> CInternationalDateLine::GetCaptionPositions(int) {
  std::vector<Ogre::Vector3> out;
  for (const Caption& caption : m_Captions) {
    // Captions with a null box are left out, so the result may hold fewer entries than m_Captions.
    const Ogre::AxisAlignedBox box = caption.text->GetTextCorners(caption.id);
    if (!box.isNull()) out.push_back(box.getCenter());
  }
  return out;
}

void CInternationalDateLine::CreatePickObjects(CObjectPicker* picker) {
  if (!picker) return;
  const int id = GridObjectID("HG_IDL");
  for (const Caption& caption : m_Captions) {
    auto object = std::make_shared<CEarthGridTextObject>(m_pText, caption.id, "HG_IDL", id);
    m_PickObjects.push_back(object);
    picker->AddObject(object);
  }
  // The line pick object has an empty group; IntersectRay ignores the group anyway.
  auto line = std::make_shared<CEarthGridGeomObject>(id, this, "HG_IDL", "");
  m_PickObjects.push_back(line);
  picker->AddObject(line);
}

std::pair<bool, float> CInternationalDateLine::IntersectRay(const Ogre::Ray& ray, const std::string&) {
  const std::pair<bool, float> globe = HitGlobe(ray, m_EarthRadius);
  // A ray that misses the globe, or a part whose lines are all hidden, gives no hit.
  if (!globe.first || !(m_Visible || m_PrimeLinesVisible)) return {false, 0.0f};
  if (m_Groups.empty() || m_Groups.begin()->second.polylines.empty()) return {false, 0.0f};
  const std::vector<Ogre::Vector3>& line = m_Groups.begin()->second.polylines.front();
  const Ogre::Vector3 p = ray.getPoint(globe.second);
  // The tolerance is in world units and scales with zoom: at a zoom scale of 1 it is 100.
  const float threshold = m_ZoomScale * 100.0f;
  for (size_t k = 1; k < line.size(); ++k) {
    const Ogre::Vector3& a = line[k - 1];
    const Ogre::Vector3& b = line[k];
    const Ogre::Vector3 ab = b - a;
    // t is the projection of p onto ab, scaled by |ab|². Values at or below 0 mean the nearest
    // point is a, and values at or above |ab|² mean it is b.
    const float t = (p - a).dotProduct(ab);
    float d;
    if (t <= 0.0f)
      d = p.distance(a);
    else if (t >= ab.squaredLength())
      d = p.distance(b);
    else
      d = p.distance(a + ab * (t / ab.squaredLength()));
    // Returns the distance along the ray to the globe, not to the line itself.
    if (d < threshold) return {true, globe.second};
  }
  return {false, 0.0f};
}

// ---- polar circles and tropics ------------------------------------------------------------

CEarthGridPolarCircle::CEarthGridPolarCircle(Ogre::SceneManager* sceneManager, CStaticText3D* sharedText,
                                             CEarthGridHeightMap* heightMap, unsigned captionCount)
    : CEarthGridPart(sceneManager, sharedText, heightMap), m_CaptionCount(captionCount) {
  m_Name = "PolarCircles";
  // Everything after "pc_" becomes the group name.
  m_Regex = "pc_(.*)";
  m_Open = false;
  // Labels and ids are looked up once here. The tropic's constructor calls this again with its own
  // latitude and groups.
  SetCircles(66.5622f, "HG_Arctic Circle", "HG_Antarctic Circle");
}

void CEarthGridPolarCircle::SetCircles(float latitude, const std::string& northHitGroup,
                                       const std::string& southHitGroup) {
  m_Latitude = latitude;
  m_NorthHitGroup = northHitGroup;
  m_SouthHitGroup = southHitGroup;
  m_NorthLabel = GridObjectLabel(northHitGroup);
  m_SouthLabel = GridObjectLabel(southHitGroup);
  m_NorthID = GridObjectID(northHitGroup);
  m_SouthID = GridObjectID(southHitGroup);
}

void CEarthGridPolarCircle::ListenParameters(TuningControl* tuning, const std::string& prefix) {
  SetTuningControl(tuning);
  const std::string p = prefix + m_Name + ".";
  const std::string l = p + CaptionLanguageSegment();
  // Sized here, so before ListenParameters runs the lists are empty and BuildCaptions writes no
  // captions.
  m_NorthLongitudes.assign(m_CaptionCount, 0.0f);
  m_SouthLongitudes.assign(m_CaptionCount, 0.0f);
  for (unsigned i = 0; i < m_CaptionCount; ++i) {
    const float def = static_cast<float>(i) * 360.0f / static_cast<float>(m_CaptionCount);
    // For example, i = 0 gives "CaptionLongitude0N".
    const std::string north = FormatString("CaptionLongitude%iN", static_cast<int>(i));
    const std::string south = FormatString("CaptionLongitude%iS", static_cast<int>(i));
    GetLanguageParameter(*this, p, north, def);
    GetLanguageParameter(*this, p, south, def);
    AddParameterLink(l + north, [this, i](float lon) { m_NorthLongitudes[i] = lon; });
    AddParameterLink(l + south, [this, i](float lon) { m_SouthLongitudes[i] = lon; });
  }
  CEarthGridPart::ListenParameters(tuning, prefix);
  // Every group present at this point is prime, so the prime fade governs all of this part's
  // lines.
  for (auto& entry : m_Groups) entry.second.prime = true;
}

void CEarthGridPolarCircle::BuildCaptions() {
  const float phi = m_Latitude;
  // South first, then north; GetCaptionPositions and CreatePickObjects depend on this order.
  for (int s : {-1, 1}) {
    const std::wstring& text = s < 0 ? m_SouthLabel : m_NorthLabel;
    const std::vector<float>& longitudes = s < 0 ? m_SouthLongitudes : m_NorthLongitudes;
    const float w = m_pText->GetTextWidth(text, true);
    if (text.empty() || !(w > 0.0f)) continue;
    const float n = static_cast<float>(std::max<size_t>(text.size(), 1));
    const float a = m_TextSize * ((n - 1.0f) * m_LetterSpacing + w) / SafeCos(phi);
    const float lat = static_cast<float>(s) * phi;
    for (float lon : longitudes) {
      const float r = SurfaceRadius(lat, lon);
      // Each caption's scale uses the surface radius at its own longitude.
      const float scale = GetParallelArcLength(phi, m_TextSize * w / SafeCos(phi), r) / w;
      CSplinePath path;
      for (int k = 0; k <= 8; ++k) {
        // Nine points from lon - 2a to lon + 2a in half-a steps, each at the height-map radius.
        const float x = lon - 2.0f * a + static_cast<float>(k) * a / 2.0f;
        path.AddPoint(S(lat, SurfaceRadius(lat, x), x));
      }
      Ogre::Vector3 anchor = S(lat, r, lon);
      // The anchor becomes the point halfway along the path's length, which can differ from the
      // plain sphere point on uneven terrain.
      path.GetPointAt(path.GetLength() * 0.5f, anchor);
      AddCaption(m_pText, path, anchor, m_TextDisplacement, text, s > 0 ? m_TextColor : m_SpecialTextColor, true,
                 scale);
    }
  }
}

std::vector<Ogre::Vector3> CEarthGridPolarCircle::GetCaptionPositions(int objectId) {
  // Captions are stored south first, then north, caption count each; a
  // circle without a label has none.
  std::vector<TextID> south, north;
  // A south circle without a label made no captions, so none are counted as south.
  const size_t southCount = m_SouthLabel.empty() ? 0 : m_SouthLongitudes.size();
  // With four captions on each circle, indices 0–3 are south and 4–7 are north.
  for (size_t k = 0; k < m_Captions.size(); ++k) (k < southCount ? south : north).push_back(m_Captions[k].id);
  // Any id other than the south id gets the north captions.
  return CaptionCentres(objectId == m_SouthID ? south : north, m_pText);
}

void CEarthGridPolarCircle::CreatePickObjects(CObjectPicker* picker) {
  if (!picker) return;
  const size_t southCount = m_SouthLabel.empty() ? 0 : m_SouthLongitudes.size();
  for (size_t k = 0; k < m_Captions.size(); ++k) {
    const bool south = k < southCount;
    auto object = std::make_shared<CEarthGridTextObject>(m_pText, m_Captions[k].id,
                                                         south ? m_SouthHitGroup : m_NorthHitGroup,
                                                         south ? m_SouthID : m_NorthID);
    m_PickObjects.push_back(object);
    picker->AddObject(object);
  }
}

CEarthGridTropic::CEarthGridTropic(Ogre::SceneManager* sceneManager, CStaticText3D* sharedText,
                                   CEarthGridHeightMap* heightMap)
    : CEarthGridPolarCircle(sceneManager, sharedText, heightMap, 4) {
  m_Name = "Tropics";
  m_Regex = "t_(.*)";
  m_Dashed = true;
  SetCircles(23.4378f, "HG_Tropic of Cancer", "HG_Tropic of Capricorn");
}

void CEarthGridTropic::ListenParameters(TuningControl* tuning, const std::string& prefix) {
  CEarthGridPolarCircle::ListenParameters(tuning, prefix);
  const std::string p = prefix + m_Name + ".";
  // The dash length defaults to 5; each change is applied to the materials at once.
  GetParameter(p + "DashLength", 5.0f);
  AddParameterLink(p + "DashLength", [this](float length) {
    m_DashLength = length;
    ApplyDashes();
  });
}

void CEarthGridTropic::CreateRenderables() {
  CEarthGridPart::CreateRenderables();
  // Applied after the base creates the renderables, so that their materials exist.
  ApplyDashes();
}

void CEarthGridTropic::ApplyDashes() {
  for (auto& entry : m_Groups) {
    LineGroup& group = entry.second;
    for (const Ogre::MaterialPtr& material : GroupMaterials(group)) {
      if (!material || material->getNumTechniques() == 0) continue;
      Ogre::Technique* technique = material->getTechnique(0);
      if (technique->getNumPasses() == 0) continue;
      // Only the first pass of the first technique gets the pattern.
      ApplyDashPattern(technique->getPass(0), m_DashLength);
      // Recorded by name so that Update can spot materials that have not yet been given dashes.
      m_DashedMaterials.insert(material->getName());
    }
  }
}

void CEarthGridTropic::Update(Ogre::Camera* camera) {
  // The lighting modes give the lines materials of their own: those get the
  // dashes the first time they are drawn.
  for (auto& entry : m_Groups) {
    const CLineStripRenderable* line = entry.second.renderable;
    if (line && line->getMaterial() && !m_DashedMaterials.count(line->getMaterial()->getName())) {
      ApplyDashes();
      // One ApplyDashes call covers every group, so the search stops.
      break;
    }
  }
  CEarthGridPolarCircle::Update(camera);
}

// ---- terminator ---------------------------------------------------------------------------

CTerminatorLine::CTerminatorLine(Ogre::SceneManager* sceneManager, CStaticText3D* sharedText,
                                 CEarthGridHeightMap* heightMap)
    : CEarthGridPart(sceneManager, sharedText, heightMap) {
  m_Name = "Terminator";
  // There is no entity expression; CollectGroups below builds the single "Line" group itself.
  m_PrimeGroupName = "Line";
  m_Open = false;
  // Replaces the base's text with one that uses the shared text's font under this part's node, or
  // a null font when there is no shared text.
  delete m_pText;
  m_pText = new CStaticText3D(sceneManager, sharedText ? sharedText->m_pFont : nullptr, m_pNode, "", "StaticText3D");
}

void CTerminatorLine::CollectGroups(Ogre::SceneManager*) {
  LineGroup& group = m_Groups["Line"];
  group.pointCount = 121;
  group.polylines.resize(1);
  std::vector<Ogre::Vector3>& circle = group.polylines.front();
  circle.clear();
  // 120 points, 3 degrees apart, turned about the node's Z axis starting at -Y. The circle lies in
  // the node's XY plane, at right angles to the direction FollowSun gives the node's Z.
  for (int k = 0; k < 120; ++k) {
    const Ogre::Quaternion turn(Ogre::Radian(Ogre::Math::TWO_PI / 120.0f * static_cast<float>(k)),
                                Ogre::Vector3::UNIT_Z);
    circle.push_back(turn * Ogre::Vector3(0.0f, -m_EarthRadius, 0.0f));
  }
}

void CTerminatorLine::ListenParameters(TuningControl* tuning, const std::string& prefix) {
  CEarthGridPart::ListenParameters(tuning, prefix);
  // The circle follows the globe radius.
  AddParameterLink("EarthRadius", [this](float) {
    CollectGroups(nullptr);
    // The line is refilled only once its renderable exists.
    if (!m_Groups.empty() && m_Groups.begin()->second.renderable) FillRenderables();
  });
  // The link keeps a reference to the member shade, which lives as long as the part.
  auto link = [&](const std::string& name, Shade& target) {
    AddParameterLink(name + "Color.r", name + "Color.g", name + "Color.b", name + "Strength",
                     [&target](float r, float g, float b, float s) {
                       target.r = r;
                       target.g = g;
                       target.b = b;
                       target.strength = s;
                     });
  };
  link("Atmosphere.Lighting.GridTerminatorTextShade", m_TerminatorCaptionShade);
  link("Atmosphere.Lighting.GridTerminatorShade", m_TerminatorLineShade);
}

void CTerminatorLine::BuildCaptions() {
  const std::wstring text = GridObjectLabel("HG_Terminator");
  const float w = m_pText->GetTextWidth(text, true);
  if (text.empty() || !(w > 0.0f)) return;
  const float r = m_EarthRadius;
  // In degrees of longitude along the node's equator; there is no cosine widening at latitude 0.
  float a = m_TextSize * (static_cast<float>(text.size() - 1) * m_LetterSpacing + w);
  const float scale = GetParallelArcLength(0.0f, m_TextSize * w, r) / w;
  if (m_pSceneManager->hasLight("Sun")) {
    // A sun below the Z = 0 plane reverses the path's direction, so the text runs the other way.
    if (m_pSceneManager->getLight("Sun")->getDerivedDirection().z < 0.0f) a = -a;
  }
  for (float c : {45.0f, 135.0f, 225.0f, 315.0f}) {
    CSplinePath path;
    // The path lies on the plain globe radius, centred on c with a spread of 4a.
    for (int k = 0; k <= 4; ++k) path.AddPoint(S(0.0f, r, c - 2.0f * a + static_cast<float>(k) * a));
    Ogre::Vector3 anchor = S(0.0f, r, c);
    path.GetPointAt(path.GetLength() * 0.5f, anchor);
    AddCaption(m_pText, path, anchor, m_TextDisplacement, text, m_TextColor, true, scale);
  }
}

std::vector<Ogre::Vector3> CTerminatorLine::GetCaptionPositions(int) {
  std::vector<Ogre::Vector3> out;
  for (const Caption& caption : m_Captions) {
    const Ogre::AxisAlignedBox box = caption.text->GetTextCorners(caption.id);
    if (!box.isNull()) out.push_back(box.getCenter());
  }
  return out;
}

void CTerminatorLine::FollowSun() {
  if (!m_pSceneManager->hasLight("Sun")) return;
  Ogre::Vector3 d = m_pSceneManager->getLight("Sun")->getDerivedDirection();
  // A zero-length direction leaves the orientation as it is.
  if (d.isZeroLength()) return;
  d.normalise();
  // For a unit vector d, this is world Z with its part along d removed. For example, d = (1,0,0)
  // gives y = (0,0,1).
  Ogre::Vector3 y = d.crossProduct(Ogre::Vector3::UNIT_Z).crossProduct(d);
  // A light along the polar axis leaves no north in the plane of the
  // circle: the previous orientation stays.
  if (y.squaredLength() < 1e-10f) return;
  y.normalise();
  // Completes a right-handed basis; with the example above, x = (0,1,0).
  const Ogre::Vector3 x = y.crossProduct(d);
  // The node's Z points along the light direction, so the circle's plane is at right angles to the
  // light, and its Y points north.
  m_pNode->setOrientation(Ogre::Quaternion(x, y, d));
}

void CTerminatorLine::Update(Ogre::Camera* camera) {
  // The shades are copied before the base update so that the base applies this frame's values.
  m_LineShade = m_TerminatorLineShade;
  m_pText->m_ShadeColour = Ogre::ColourValue(m_TerminatorCaptionShade.r, m_TerminatorCaptionShade.g,
                                             m_TerminatorCaptionShade.b, m_TerminatorCaptionShade.strength);
  CEarthGridPart::Update(camera);
  // The node is turned after the base update.
  FollowSun();
}

void CTerminatorLine::CreatePickObjects(CObjectPicker* picker) {
  if (!picker) return;
  const int id = GridObjectID("HG_Terminator");
  for (const Caption& caption : m_Captions) {
    auto object = std::make_shared<CEarthGridTextObject>(m_pText, caption.id, "HG_Terminator", id);
    m_PickObjects.push_back(object);
    picker->AddObject(object);
  }
  // The line pick object uses the "Line" group.
  auto line = std::make_shared<CEarthGridGeomObject>(id, this, "HG_Terminator", "Line");
  m_PickObjects.push_back(line);
  picker->AddObject(line);
}

std::pair<bool, float> CTerminatorLine::IntersectRay(const Ogre::Ray& ray, const std::string&) {
  const std::pair<bool, float> globe = HitGlobe(ray, m_EarthRadius);
  if (!globe.first || !(m_Visible || m_PrimeLinesVisible)) return {false, 0.0f};
  // Turns the hit point back into the node frame, where the terminator circle lies at latitude 0.
  const Ogre::Vector3 p = m_pNode->getOrientation().Inverse() * ray.getPoint(globe.second);
  float lon, lat;
  DirectionAngles(p, lon, lat);
  // The latitude in that frame is the angle from the circle's plane. At a zoom scale of 1, the
  // tolerance is 0.0025 rad, about 0.14 degrees.
  if (std::fabs(Ogre::Math::DegreesToRadians(lat)) <= m_ZoomScale * 0.0025f) return {true, globe.second};
  return {false, 0.0f};
}
