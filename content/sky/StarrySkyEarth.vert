#version 330 core
// A star of the globe view: its quad as built, its colour with the alpha of
// its magnitude. The brightness wavers with two waves of the star's own
// phases; twinkleAmbient is the share that never wavers.
uniform mat4 worldViewProj;
uniform float time1;
uniform float time2;
uniform float twinkleAmbient;
uniform float alpha;

in vec4 vertex;
in vec4 colour;
in vec2 uv0;
in vec2 uv1;

out vec2 vUv0;
out vec4 vColour;

void main()
{
    gl_Position = worldViewProj * vertex;
    gl_Position.z = 0.0;
    float wave = 0.5 + 0.25 * sin(4.0 * time1 + 2.0 * uv1.x) + 0.25 * sin(5.0 * time2 + 2.0 * uv1.y);
    float twinkle = twinkleAmbient + (1.0 - twinkleAmbient) * wave;
    vColour = vec4(colour.rgb, colour.a * twinkle * alpha);
    vUv0 = uv0;
}
