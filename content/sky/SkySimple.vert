#version 330 core
// A test point of the Sun's occlusion queries.
uniform mat4 worldViewProj;

in vec4 vertex;

void main()
{
    gl_Position = worldViewProj * vertex;
}
