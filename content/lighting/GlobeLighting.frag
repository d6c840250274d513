#version 330 core
// The globe's surfaces lit by the Sun: the day side in sunlight, the night
// side in the night ambient colour, a soft terminator between them whose
// width is 1 / clarity (in the cosine of the Sun's height), shifted by the
// offset. Sunlight is exposed per channel (1 - exp(-colour * day)), so the
// twilight near the terminator shines redder; the relief (or the bump map)
// shades around that. The limb of the day side takes on
// a haze beyond the contortion angle. With SCATTERING the atmosphere's own
// light and attenuation from the vertex program are added.
// ALPHA_MAP: opacity from the red channel of a separate map; BUMP: a
// tangent-space normal map whose alpha is the land mask of the continents'
// surfaces: their cells reach past the coast, and what lies outside the
// land is left to the ocean beneath. The masked texels are black, so the
// filtered normal is divided by the filtered mask (the land's own normals
// up to the coast, which runs where the mask crosses one half).
// WATER: the ocean: the normal from three scrolling bump maps, tilted by
// bumpStrength, mirrors the highlight point (specularLevel, specularPower)
// on the day side; the diffuse light is scaled by diffuseLevel and the
// ambient colour is added. The waves and the highlight keep to the sea:
// landMask (laid like the diffuse texture over the whole world) holds the
// share of land in its first channel. WATER_PLAIN: the plain lighting mode, full day
// everywhere.
// Night lights: LIGHT_MAP adds a lights texture laid like the diffuse
// texture, NIGHT_MAP the lights map of the whole globe (plate carrée, found
// from the point's direction in the globe's own frame: +Z north, longitude
// 0 on -Y, east toward +X). The lights shine on the night side only: their
// share is 0 down to the Sun height nightBorderlineAngleStart (the sine of
// the Sun's elevation; 0 is the terminator) and rises over
// nightBorderlineAngleWidth into the night, raised to nightBorderlinePower.
// They are not lit by the Sun, so they are added after the lighting.
uniform sampler2D diffuseMap;
// ALPHA_TEST: a fragment whose alpha does not pass the rejection is dropped.
#ifdef ALPHA_TEST
uniform float alphaReject;  // the pass's rejection value / 255
#endif
#ifdef ALPHA_MAP
uniform sampler2D alphaMap;
#endif
#ifdef BUMP
uniform sampler2D bumpMap;
#endif
#ifdef WATER
uniform sampler2D bump1;
uniform sampler2D bump2;
uniform sampler2D bump3;
uniform sampler2D landMask;
uniform float diffuseLevel;
uniform float specularLevel;
uniform float specularPower;
uniform float bumpStrength;
uniform vec4 ambient;
#endif
#ifdef LIGHT_MAP
uniform sampler2D lightMap;
#endif
#ifdef NIGHT_MAP
uniform sampler2D nightMap;
#endif
#if defined(LIGHT_MAP) || defined(NIGHT_MAP)
#define NIGHT_LIGHTS 1
uniform float nightBorderlineAngleStart;
uniform float nightBorderlineAngleWidth;
uniform float nightBorderlinePower;
#endif

uniform vec3 v3LightCol;
uniform vec4 v4AmbientColor;          // night: colour, alpha its strength
uniform vec4 v4DayAmbientColor;
uniform vec4 v4FogNightAmbientColor;  // the fog's colour at night
uniform vec3 v3AngleContortionColor;  // sin a, cos a, 1 - cos a
uniform float fTerminatorOffset;
uniform float fTerminatorClarity;

uniform vec4 lightPosition;   // world space
uniform vec4 cameraPosition;  // world space
uniform vec4 fogColour;
uniform vec4 surfaceDiffuse;

in vec3 vWorldPos;
in vec3 vNormal;
in vec2 vUv0;
in float vFog;
#if defined(BUMP) || defined(WATER)
in vec3 vTangent;
in vec3 vBinormal;
#endif
#ifdef WATER
in vec4 vBumpUv12;
in vec2 vBumpUv3;
in vec3 vHighlight;
#ifdef WATER_FOG
in vec4 vFogColour;
#endif
#ifdef SCATTERING
in vec4 vFogScatter;
#endif
#endif
#ifdef SCATTERING
in vec3 vInscatter;
in vec3 vAttenuate;
#endif
#ifdef NIGHT_MAP
in vec3 vGlobePos;
#endif

out vec4 fragColour;

const vec3 kHaze = vec3(0.42, 0.62, 1.0);

#ifdef NIGHT_LIGHTS
// Share of the lights at a Sun height (sine of its elevation). A zero width
// is a sharp border; a power of 0 gives the full lights past the border.
float NightLightShare(float sunHeight)
{
    float depth = nightBorderlineAngleStart - sunHeight;
    float share = nightBorderlineAngleWidth > 0.0 ? clamp(depth / nightBorderlineAngleWidth, 0.0, 1.0)
                                                  : (depth > 0.0 ? 1.0 : 0.0);
    return share > 0.0 ? pow(share, max(nightBorderlinePower, 0.0)) : 0.0;
}
#endif

#ifdef NIGHT_MAP
const float kPi = 3.14159265;

vec3 GlobeLights()
{
    vec3 p = vGlobePos * inversesqrt(max(dot(vGlobePos, vGlobePos), 1e-12));
    float longitude = atan(p.x, -p.y);
    float latitude = asin(clamp(p.z, -1.0, 1.0));
    vec2 uv = vec2(0.5 + longitude / (2.0 * kPi), 0.5 - latitude / kPi);
    // The longitude jumps by a turn at the antimeridian; the footprint of
    // the pixel does not, or the seam would be drawn from the smallest mip.
    vec2 dx = dFdx(uv);
    vec2 dy = dFdy(uv);
    dx.x -= floor(dx.x + 0.5);
    dy.x -= floor(dy.x + 0.5);
    return textureGrad(nightMap, uv, dx, dy).rgb;
}
#endif

void main()
{
#ifdef BUMP
    vec4 bumpTexel = texture(bumpMap, vUv0);
    if (bumpTexel.a < 0.5) discard;
#endif
    vec4 texel = texture(diffuseMap, vUv0);
#ifdef ALPHA_MAP
    float alpha = texture(alphaMap, vUv0).r;
#else
    float alpha = texel.a;
#endif
#ifdef ALPHA_TEST
    if (alpha <= alphaReject) discard;
#endif

    vec3 l = lightPosition.xyz - vWorldPos * lightPosition.w;
    vec3 sun = dot(l, l) > 0.0 ? normalize(l) : vec3(0.0, 1.0, 0.0);
    vec3 up = normalize(vWorldPos);
    vec3 n = normalize(vNormal);
#ifdef BUMP
    // The tangent frame as the mesh gives it (a missing axis counts as 0).
    vec3 b = bumpTexel.xyz / bumpTexel.a * 2.0 - 1.0;
    vec3 t = vTangent * inversesqrt(max(dot(vTangent, vTangent), 1e-12));
    vec3 s = vBinormal * inversesqrt(max(dot(vBinormal, vBinormal), 1e-12));
    vec3 bent = t * b.x + s * b.y + n * b.z;
    n = dot(bent, bent) > 1e-8 ? normalize(bent) : n;
#endif
#ifdef WATER
    vec3 waves = texture(bump1, vBumpUv12.xy).xyz + texture(bump2, vBumpUv12.zw).xyz +
                 texture(bump3, vBumpUv3).xyz - 1.5;
    waves.xy *= bumpStrength;
    vec3 smoothNormal = n;
    vec3 waveNormal = vTangent * waves.x + vBinormal * waves.y + n * max(waves.z, 0.05);
    waveNormal = dot(waveNormal, waveNormal) > 1e-8 ? normalize(waveNormal) : n;
    float sea = 1.0 - texture(landMask, vUv0).r;
    // The waves shade the sea only lightly; they show in the highlights.
    n = normalize(mix(smoothNormal, waveNormal, 0.3 * sea));
#endif

    vec3 night = v4AmbientColor.rgb * v4AmbientColor.a;
    float height = dot(sun, up);
#ifdef WATER_PLAIN
    float day = 1.0;
#else
    float day = clamp(height * fTerminatorClarity + fTerminatorOffset, 0.0, 1.0);
#endif
    // The relief brightens toward the Sun and darkens away from it around
    // the smooth sphere's own shading.
    float relief = clamp(1.0 + dot(n, sun) - height, 0.0, 2.0);
    vec3 sunlight = v4DayAmbientColor.rgb * (1.0 - exp(-v3LightCol * day)) * relief;
    vec3 albedo = texel.rgb * surfaceDiffuse.rgb;

    // Seen at a slant beyond the contortion angle, the lit limb hazes over:
    // toward a pale sky blue, or with scattering toward the light that the
    // atmosphere scatters there.
    float cosView = max(dot(up, normalize(cameraPosition.xyz - vWorldPos)), 0.0);
    float haze = clamp(1.0 - cosView / max(v3AngleContortionColor.y, 1e-3), 0.0, 1.0);
    haze *= haze * day;
#ifdef SCATTERING
    vec3 colour = albedo * (night * (1.0 - day) + sunlight * vAttenuate * day) + vInscatter;
    colour += vInscatter * haze;
#else
    vec3 colour = albedo * mix(night, sunlight, day);
    colour = mix(colour, kHaze * v4DayAmbientColor.rgb, haze * 0.6);
#endif

#ifdef WATER
    vec3 toEye = normalize(cameraPosition.xyz - vWorldPos);
    vec3 toPoint = dot(vHighlight, vHighlight) > 0.0 ? normalize(vHighlight) : toEye;
    vec3 halfway = normalize(toPoint + toEye);
    // Only where the smooth sea faces the point: the waves would light the
    // far side of the globe too.
    float facing = step(0.0, dot(smoothNormal, toPoint));
    float glint = specularLevel * pow(max(dot(waveNormal, halfway), 0.0), max(specularPower, 1.0)) * facing * sea;
    colour = colour * diffuseLevel + albedo * ambient.rgb + vec3(glint * day);
#endif

#ifdef NIGHT_LIGHTS
#ifdef NIGHT_MAP
    vec3 lights = GlobeLights();
#else
    vec3 lights = texture(lightMap, vUv0).rgb;
#endif
    colour += lights * NightLightShare(height);
#endif

#ifdef WATER_FOG
    vec3 fog = mix(v4FogNightAmbientColor.rgb, vFogColour.rgb, day);
#else
    vec3 fog = mix(v4FogNightAmbientColor.rgb, fogColour.rgb, day);
#endif
#if defined(WATER) && defined(SCATTERING)
    fog = mix(fog, vFogScatter.rgb, vFogScatter.a);
#endif
    fragColour = vec4(mix(colour, fog, vFog), alpha * surfaceDiffuse.a);
}
