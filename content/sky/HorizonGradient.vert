#version 330 core
// The band above the horizon, drawn as directions from the camera.
uniform mat4 world;
uniform mat4 view;
uniform mat4 projection;

in vec4 vertex;
in vec2 uv0;

out vec2 vUv0;

void main()
{
    gl_Position = projection * vec4(mat3(view) * (mat3(world) * vertex.xyz), 1.0);
    gl_Position.z = 0.0;
    vUv0 = uv0;
}
