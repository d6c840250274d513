#version 330 core
// The background's mask: a sphere inside the globe, drawn into the stencil
// buffer only.
uniform mat4 worldViewProj;

in vec4 vertex;

void main()
{
    gl_Position = worldViewProj * vertex;
}
