#version 330 core
// The star sprite: its brightness is the star's coverage, applied once (as
// alpha; the passes weight the colour by it).
uniform sampler2D starMap;

in vec2 vUv0;
in vec4 vColour;

out vec4 fragColour;

void main()
{
    float spot = texture(starMap, vUv0).r;
    fragColour = vec4(vColour.rgb, vColour.a * spot);
}
