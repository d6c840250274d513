#version 330 core
// The background: only the entity's rotation and scale and the camera's
// rotation count, so the picture lies infinitely far around any camera.
uniform mat4 world;
uniform mat4 view;
uniform mat4 projection;

in vec4 vertex;
in vec2 uv0;

out vec2 vUv0;

void main()
{
    vec3 direction = mat3(view) * (mat3(world) * vertex.xyz);
    gl_Position = projection * vec4(direction, 1.0);
    gl_Position.z = 0.0;
    vUv0 = uv0;
}
