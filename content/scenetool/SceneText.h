// Scenes described in simple text, one statement a line ('#' starts a
// comment). Statements apply to the item declared last:
//
//   image <name> <file>                 embedded image (file relative to the text)
//   material <name>                     then, for it:
//     diffuse|ambient|specular|emissive <r> <g> <b> [<a>]
//     two-sided
//     alpha-reject <n>
//     map <kind> [set <n>] [flags <n>] [size <w> <h>] [<texture>...]
//   object <name> [<parent>]            parent "Scene Root" when left out
//   light <name> point|spot|directional [<parent>]
//     diffuse|specular <r> <g> <b>
//     attenuation <range> <constant> <linear> <quadratic>
//   camera <name> [<parent>]
//     projection <fov degrees> <aspect> <near> <far>
//   frame <ms> [position <x> <y> <z>] [rotation <axis x> <y> <z> <degrees>] [scale <x> <y> <z>]
//                                       a transform frame of the object, light or camera
//   mesh-frame <ms>                     a new mesh frame of the object
//   part [<material>]                   a new mesh part of the mesh frame
//     vertex <x> <y> <z> [normal <x> <y> <z>] [colour <0xAABBGGRR>] [uv <u> <v>]...
//     triangle <a> <b> <c>              clockwise seen from the front
//     sphere <radius> <segments> <rings>  a globe-mapped UV sphere
//     bone <name> <index>
//
// An object, light or camera without a frame gets the identity at time 0.
#pragma once

#include <string>

#include "Engine/Scene/ScenePack.pb.h"

namespace scenetool {

// Parses the text into `scene`; images are read relative to `baseDir`. On
// failure, `error` names the line and what is wrong.
bool ParseSceneText(const std::string& text, const std::string& baseDir, ScenePack::Scene& scene,
                    std::string& error);

}  // namespace scenetool
