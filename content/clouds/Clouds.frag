#version 330 core
// The cloud shell: the map's cover (its one channel) as opacity (times
// alphaFactor, the fade with the zoom), white clouds tinted by tintColor and
// lit like the globe:
// sunlight on the day side, the night ambient colour on the night side, a
// terminator of width 1 / clarity shifted by the offset. With the defaults
// (offset 1, clarity 0) the whole shell is in daylight, as the plain
// lighting mode shows it; the lighting effect writes the real values into
// the lit copy.
// PARTICLES: the particle clouds: the atlas cell's alpha times the
// particle's fade (from the vertex program) times particleAlpha is the
// opacity, and the cell's shading darkens the tint.
uniform sampler2D diffuseMap;
#ifdef PARTICLES
uniform float particleAlpha;
in float vFade;
#endif
uniform float alphaFactor;
uniform vec4 tintColor;
uniform vec4 lightPosition;  // world space; w = 0 for the Sun
uniform vec3 v3LightCol;
uniform vec4 v4AmbientColor;          // night: colour, alpha its strength
uniform vec4 v4DayAmbientColor;
uniform vec4 v4FogNightAmbientColor;
uniform float fTerminatorOffset;
uniform float fTerminatorClarity;
uniform vec4 fogColour;

in vec3 vWorldPos;
in vec2 vUv0;
in float vFog;

out vec4 fragColour;

void main()
{
#ifdef PARTICLES
    vec4 texel = texture(diffuseMap, vUv0);
    float opacity = texel.a * vFade * particleAlpha;
    vec3 shade = texel.rgb;
#else
    float cover = texture(diffuseMap, vUv0).r;
    // Clear sky leaves the picture as it is: it is neither lit nor blended.
    float opacity = cover * alphaFactor;
    vec3 shade = vec3(1.0);
#endif
    if (!(opacity > 0.0))
        discard;
    vec3 l = lightPosition.xyz - vWorldPos * lightPosition.w;
    vec3 sun = dot(l, l) > 0.0 ? normalize(l) : vec3(0.0, 1.0, 0.0);
    vec3 up = normalize(vWorldPos);
    float day = clamp(dot(sun, up) * fTerminatorClarity + fTerminatorOffset, 0.0, 1.0);
    vec3 night = v4AmbientColor.rgb * v4AmbientColor.a;
    vec3 sunlight = v4DayAmbientColor.rgb * (1.0 - exp(-v3LightCol * day));
    vec3 colour = tintColor.rgb * shade * mix(night, sunlight, day);
    vec3 fog = mix(v4FogNightAmbientColor.rgb, fogColour.rgb, day);
    fragColour = vec4(mix(colour, fog, vFog), opacity);
}
