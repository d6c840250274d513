#version 330 core
uniform mat4 worldViewProj;
uniform vec4 viewportSize;  // width, height, 1 / width, 1 / height
uniform float line_width;   // pixels

in vec4 vertex;

out float vHalfWidth;
out vec2 vPixelToClip;

void main()
{
    gl_Position = worldViewProj * vertex;
    vHalfWidth = 0.5 * line_width;
    vPixelToClip = 2.0 * viewportSize.zw;
}
