#version 330 core
// Animals and coral reefs: the texture lit by the Sun and the ambient light,
// plus the material's self-illumination, mixed into the fog colour.
uniform sampler2D diffuseMap;
uniform vec4 lightPosition;  // world space; w = 0 for a directional light
uniform vec4 ambient;
uniform vec4 lightColour;
uniform vec4 surfaceDiffuse;
uniform vec4 emissive;
uniform vec4 fogColour;

in vec3 vWorldPos;
in vec3 vNormal;
in vec2 vUv0;
in float vFog;

out vec4 fragColour;

void main()
{
    vec4 texel = texture(diffuseMap, vUv0);
    vec3 l = lightPosition.xyz - vWorldPos * lightPosition.w;
    vec3 sun = dot(l, l) > 0.0 ? normalize(l) : vec3(0.0, 0.0, 1.0);
    float lambert = max(dot(normalize(vNormal), sun), 0.0);
    vec3 light = ambient.rgb + lightColour.rgb * surfaceDiffuse.rgb * lambert;
    vec3 colour = texel.rgb * light + emissive.rgb;
    fragColour = vec4(mix(colour, fogColour.rgb, vFog), texel.a * surfaceDiffuse.a);
}
