#version 330 core
// Ship wakes: the foam scrolls along the wake by texture_scroll_v.
uniform mat4 worldViewProj;
uniform float texture_scroll_v;

in vec4 vertex;
in vec2 uv0;

out vec2 vUv0;

void main()
{
    gl_Position = worldViewProj * vertex;
    vUv0 = vec2(uv0.x, uv0.y + texture_scroll_v);
}
