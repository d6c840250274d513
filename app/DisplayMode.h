// Whether a stored display mode can be used: the monitor must offer it and
// the render system must be able to draw a surface of its size.
#pragma once

#include <string>
#include <utility>
#include <vector>

// The largest surface that OpenGL draws on this display (the smaller of the
// viewport and texture limits in each direction); false when no OpenGL
// context could be made to ask.
bool QueryGLSurfaceLimits(int& maxWidth, int& maxHeight);

// Why width x height cannot be used on a monitor that offers modes and a
// render system whose surfaces are at most maxWidth x maxHeight (0: not
// known, no limit applied); an empty text when it can.
std::string DisplayModeProblem(int width, int height, const std::vector<std::pair<int, int>>& modes,
                               int maxWidth, int maxHeight);
