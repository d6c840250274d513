#version 330 core
// The sprite's colour added to the picture, faded by fAlpha.
uniform sampler2D diffuseMap;
uniform float fAlpha;

in vec2 vUv;
out vec4 fragColour;

void main()
{
    vec3 c = texture(diffuseMap, vUv).rgb;
    fragColour = vec4(c, clamp(fAlpha, 0.0, 1.0));
}
