#version 330 core
// The currents' pick bands: placed, never seen.
uniform mat4 worldViewProj;
in vec4 vertex;
void main()
{
    gl_Position = worldViewProj * vertex;
}
