#include "Engine/SceneLoader/TextureDataCheck.h"

#include <OgreCodec.h>
#include <OgreException.h>
#include <OgreImageCodec.h>
#include <OgreStringConverter.h>

#include <map>
#include <memory>
#include <string>

#include "Engine/SceneLoader/SceneLoader.h"
#include "Engine/util/Log.h"
#include "shared/Format.h"

namespace {

// Checks the data, then hands it to the decoder it stands in for.
class CheckedImageCodec : public Ogre::ImageCodec {
 public:
  explicit CheckedImageCodec(Ogre::Codec* inner) : m_pInner(inner), m_Type(inner->getType()) {}

  using Ogre::ImageCodec::decode;
  using Ogre::ImageCodec::encode;
  using Ogre::ImageCodec::encodeToFile;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  // ImageCodec's decode into an image comes here; so do direct callers.
  DecodeResult decode(const Ogre::DataStreamPtr& input) const override {
    Check(input);
    return m_pInner->decode(input);
  }
#pragma GCC diagnostic pop
  Ogre::DataStreamPtr encode(const Ogre::Any& input) const override { return m_pInner->encode(input); }
  void encodeToFile(const Ogre::Any& input, const Ogre::String& outFileName) const override {
    m_pInner->encodeToFile(input, outFileName);
  }
  Ogre::String getType() const override { return m_Type; }
  Ogre::String magicNumberToFileExt(const char* magicNumberPtr, size_t maxbytes) const override {
    return m_pInner->magicNumberToFileExt(magicNumberPtr, maxbytes);
  }

  Ogre::Codec* m_pInner;  // the engine's decoder (not owned)
  const std::string m_Type;

 private:
  void Check(const Ogre::DataStreamPtr& input) const {
    // The check reads the file from its start; data handed over from
    // elsewhere in a stream is left to the decoder.
    if (!input || input->tell() != 0) return;
    std::string codec = getType();
    Ogre::StringUtil::toUpperCase(codec);
    std::string reason;
    if (CheckTextureData(input, codec, 0, reason)) return;
    const std::string& name = input->getName();
    LogLine(FormatString("Texture %s is malformed: %s", name.c_str(), reason.c_str()));
    OGRE_EXCEPT(Ogre::Exception::ERR_INVALIDPARAMS, "Malformed texture data in " + name, "CheckedImageCodec::decode");
  }
};

// The wrappers by type. One whose decoder the engine has let go (a root
// deleted before the checks were removed) is no longer registered and is
// replaced by the next install.
std::map<std::string, std::unique_ptr<CheckedImageCodec>>& Installed() {
  static std::map<std::string, std::unique_ptr<CheckedImageCodec>> codecs;
  return codecs;
}

}  // namespace

void InstallTextureDataChecks() {
  for (const char* type : {"dds", "pvr"}) {
    if (!Ogre::Codec::isCodecRegistered(type)) continue;
    Ogre::Codec* inner = Ogre::Codec::getCodec(type);
    if (dynamic_cast<CheckedImageCodec*>(inner)) continue;
    auto checked = std::make_unique<CheckedImageCodec>(inner);
    Ogre::Codec::unregisterCodec(inner);
    Ogre::Codec::registerCodec(checked.get());
    Installed()[type] = std::move(checked);
  }
}

void RemoveTextureDataChecks() {
  for (const auto& [type, checked] : Installed()) {
    if (!Ogre::Codec::isCodecRegistered(type) || Ogre::Codec::getCodec(type) != checked.get()) continue;
    Ogre::Codec::unregisterCodec(checked.get());
    Ogre::Codec::registerCodec(checked->m_pInner);
  }
  Installed().clear();
}
