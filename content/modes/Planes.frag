#version 330 core
// Airplane bodies: the livery lit by the Sun, fogged, faded by the zoom
// (baseAlpha) and by the plane's own visibility (bodyAlpha).
uniform sampler2D diffuseMap;
uniform vec4 ambient;
uniform vec4 lightColour;
uniform vec4 fogColour;
uniform float baseAlpha;
uniform float bodyAlpha;

in vec3 vNormal;
in vec3 vLightDir;
in vec2 vUv0;
in float vFog;
in float vRimAlpha;

out vec4 fragColour;

void main()
{
    vec4 texel = texture(diffuseMap, vUv0);
    float lambert = max(dot(normalize(vNormal), normalize(vLightDir)), 0.0);
    vec3 colour = texel.rgb * (ambient.rgb * 0.5 + lightColour.rgb * lambert * 0.7 + 0.15);
    colour = mix(colour, fogColour.rgb, vFog);
    fragColour = vec4(colour, baseAlpha * bodyAlpha * vRimAlpha);
}
