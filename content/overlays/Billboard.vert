#version 330 core
// Camera-facing sprites (the place points, the location mark): the corner
// in world space, the billboard's colour, tinted by shadeColor.
uniform mat4 worldViewProj;
uniform vec4 shadeColor;

in vec4 vertex;
in vec4 colour;
in vec2 uv0;

out vec4 vColour;
out vec2 vTexCoord;

void main()
{
    gl_Position = worldViewProj * vertex;
    vColour = vec4(colour.rgb * shadeColor.rgb, colour.a);
    vTexCoord = uv0;
}
