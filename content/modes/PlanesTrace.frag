#version 330 core
// Contrails: the white trail texture times the vertex alpha and the zoom
// fade.
uniform sampler2D diffuseMap;
uniform float baseAlpha;

in vec2 vUv0;
in float vAlpha;

out vec4 fragColour;

void main()
{
    vec4 texel = texture(diffuseMap, vUv0);
    fragColour = vec4(texel.rgb, texel.a * vAlpha * baseAlpha);
}
