#version 330 core
// The flare's colour added to the picture, faded by alpha (black adds
// nothing).
uniform sampler2D flareMap;
uniform float alpha;

in vec2 vUv;
out vec4 fragColour;

void main()
{
    fragColour = vec4(texture(flareMap, vUv).rgb, clamp(alpha, 0.0, 1.0));
}
