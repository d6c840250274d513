#version 330 core
// Screen text: every corner of a glyph quad carries the item's anchor point
// (pixels, y downward) and its own offset from it; the screen is
// original_viewport_size pixels large.
uniform vec4 original_viewport_size;
// -1 while drawing into a texture that the render system keeps upside down.
uniform float targetFlipping;

in vec4 vertex;
in vec4 colour;
in vec2 uv0;
in vec2 uv1;

out vec2 vTexCoord;
out vec4 vColour;

void main()
{
    vec2 pixel = vertex.xy + uv1;
    gl_Position = vec4(pixel.x * original_viewport_size.z * 2.0 - 1.0,
                       (1.0 - pixel.y * original_viewport_size.w * 2.0) * targetFlipping, 0.0, 1.0);
    vTexCoord = uv0;
    vColour = colour;
}
