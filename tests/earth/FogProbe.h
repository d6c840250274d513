// A vertex program for tests that reads every constant of the objects' fog:
// the scattering light's colours, sector count and start vector, and the
// plain fog colour. A material that draws with it shows what the scene's
// fog update wrote into it.
#pragma once

#include <OgreHighLevelGpuProgram.h>
#include <OgreHighLevelGpuProgramManager.h>

#include <string>

// Creates and compiles the program under the name; true when it compiled.
inline bool MakeObjectsFogProbe(const std::string& name) {
  Ogre::HighLevelGpuProgramPtr program = Ogre::HighLevelGpuProgramManager::getSingleton().createProgram(
      name, "General", "glsl", Ogre::GPT_VERTEX_PROGRAM);
  program->setSource(
      "#version 330 core\n"
      "in vec4 vertex;\n"
      "uniform vec3 v3StartVector;\n"
      "uniform vec4 fogScatteringColors[4];\n"
      "uniform int nFogSectors;\n"
      "uniform vec4 v4FogColor;\n"
      "out vec4 colour;\n"
      "void main() {\n"
      "  colour = fogScatteringColors[nFogSectors % 4] + vec4(v3StartVector, 0.0) + v4FogColor;\n"
      "  gl_Position = vertex;\n"
      "}\n");
  program->load();
  return !program->hasCompileError();
}
