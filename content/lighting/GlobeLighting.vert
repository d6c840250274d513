#version 330 core
// The globe's lit surfaces, in world space (the globe's centre at the
// origin): the relief pulled down by the height reduction, the scene fog
// thinned on the night side, and with SCATTERING the light that the
// atmosphere scatters toward the eye in front of the surface and the share
// of sunlight that reaches the surface through it. NIGHT_MAP passes the
// point in the globe's own frame on, where the night lights are looked up.
// WATER: the ocean's moving bump maps: three scrolling texture coordinates,
// a tangent frame along the parallels and meridians, and the direction to
// the highlight point; with SCATTERING also the atmosphere's colour on the
// horizon sector behind the point (the fog sectors of the scattering
// service). WATER_FOG: the fog colour comes from v4FogColor, which the
// scene writes in the day/night mode.
#include "Scattering.glsl"
// SWAY: the vertex moves in the wind (tree crowns).
#ifdef SWAY
#include "TreeSway.glsl"
uniform float time;
#endif

uniform mat4 world;
uniform mat4 viewProj;
uniform vec4 lightPosition;   // world space; w = 0 for the Sun's directional light
uniform vec4 cameraPosition;  // world space
uniform vec4 fogParams;       // density, start, end, 1 / (end - start)

uniform vec4 heightParameters;  // R, height factor
uniform float fTerminatorOffset;
uniform float fTerminatorClarity;
uniform float fNightFogReduceFactor;
uniform float fNightFogReduceLimit;

#ifdef WATER
uniform float bumpTile;
uniform vec4 bumpDispl1;  // texture units per second of each map
uniform vec4 bumpDispl2;
uniform vec4 bumpDispl3;
uniform float time;
uniform vec3 sun_position;  // world space: the point the highlights mirror
#ifdef WATER_FOG
uniform vec4 v4FogColor;
out vec4 vFogColour;
#endif
#ifdef SCATTERING
uniform vec4 fogScatteringColors[100];
uniform vec3 v3StartVector;
uniform int nFogSectors;
#endif
#endif

#ifdef SCATTERING
uniform float gtemp;
uniform float two_g;
uniform float g2_add1;
uniform vec3 v3InvWavelengthK4PI;    // per channel: Kr 4pi / wavelength^4 + Km 4pi
uniform vec3 v3InvWavelengthKrESun;  // per channel: Kr ESun / wavelength^4
uniform float KmESun;
uniform vec4 v4RadiusValues;  // 1 / outer, outer^2, inner, inner^2
uniform vec3 v3ScaleM;        // scale, Mie scale depth, scale / Mie scale depth
uniform vec3 v3ScaleR;        // Rayleigh scale depth, scale / Rayleigh scale depth, fit exponent
uniform float fStartDepthR;   // exp(-1 / Rayleigh scale depth)
uniform float fStartDepthM;   // exp(-1 / Mie scale depth)
uniform float fStartFadingHeight;
#endif

in vec4 vertex;
in vec3 normal;
in vec2 uv0;
#ifdef BUMP
in vec3 tangent;
in vec3 binormal;
#endif

out vec3 vWorldPos;
out vec3 vNormal;
out vec2 vUv0;
out float vFog;  // share of the fog colour
#if defined(BUMP) || defined(WATER)
out vec3 vTangent;
out vec3 vBinormal;
#endif
#ifdef WATER
out vec4 vBumpUv12;
out vec2 vBumpUv3;
out vec3 vHighlight;
#ifdef SCATTERING
out vec4 vFogScatter;  // colour, and 1 when the sectors are known
#endif
#endif
#ifdef SCATTERING
out vec3 vInscatter;  // light scattered toward the eye
out vec3 vAttenuate;  // share of sunlight reaching the surface
#endif
#ifdef NIGHT_MAP
out vec3 vGlobePos;
#endif

const int kSamples = 5;

vec3 SunDirection()
{
    vec3 l = lightPosition.xyz - vWorldPos * lightPosition.w;
    float len = length(l);
    return len > 0.0 ? l / len : vec3(0.0, 1.0, 0.0);
}

void main()
{
    vec4 wp = world * vertex;
#ifdef SWAY
    wp.xyz += TreeSway(wp.xyz, time);
#endif
    vWorldPos = ReduceHeight(wp.xyz, heightParameters);
    gl_Position = viewProj * vec4(vWorldPos, 1.0);
    mat3 w3 = mat3(world);
    vNormal = normalize(w3 * normal);
#ifdef BUMP
    vTangent = w3 * tangent;
    vBinormal = w3 * binormal;
#endif
    vUv0 = uv0;
#ifdef NIGHT_MAP
    vGlobePos = vertex.xyz;
#endif
#ifdef WATER
    // East along the parallel (north is the globe's +Z), north along the
    // meridian; at the poles any axis across the normal.
    vec3 east = cross(w3 * vec3(0.0, 0.0, 1.0), vNormal);
    if (dot(east, east) < 1e-8)
        east = cross(w3 * vec3(0.0, 1.0, 0.0), vNormal);
    vTangent = normalize(east);
    vBinormal = cross(vNormal, vTangent);
    // Longitude spans twice the latitude's range: twice the tiles keep them
    // square at the equator. The three maps are laid at scales whose ratios
    // are irrational (1, sqrt(2/3), 2^(1/4)), so that their tiles never line
    // up again and the sum of the waves shows no repeating tile.
    vec2 uv = uv0 * vec2(2.0, 1.0) * bumpTile;
    vBumpUv12 = vec4(uv + bumpDispl1.xy * time, uv * 0.8165 + bumpDispl2.xy * time);
    vBumpUv3 = uv * 1.1892 + bumpDispl3.xy * time;
    vHighlight = sun_position - vWorldPos;
#ifdef WATER_FOG
    vFogColour = v4FogColor;
#endif
#endif

    vec3 sun = SunDirection();
    float height = length(vWorldPos);
    vec3 up = height > 0.0 ? vWorldPos / height : vec3(0.0, 0.0, 1.0);
    float day = clamp(dot(sun, up) * fTerminatorClarity + fTerminatorOffset, 0.0, 1.0);
    // What the night keeps of the fog and of the scattered light.
    float nightKeep = clamp(max(1.0 - fNightFogReduceFactor * (1.0 - day), fNightFogReduceLimit), 0.0, 1.0);

    float distance = length(cameraPosition.xyz - vWorldPos);
    vFog = 0.0;
    if (fogParams.w > 0.0 && fogParams.z > fogParams.y)
        vFog = clamp((distance - fogParams.y) * fogParams.w, 0.0, 1.0) * nightKeep;

#ifdef SCATTERING
    vInscatter = vec3(0.0);
    vAttenuate = vec3(1.0);
    float outer2 = v4RadiusValues.y;
    float inner = v4RadiusValues.z;
    float scale = v3ScaleM.x;
    if (outer2 > 0.0 && scale > 0.0 && v3ScaleR.x > 0.0 && v3ScaleM.y > 0.0 && distance > 0.0) {
        vec3 cam = cameraPosition.xyz;
        vec3 ray = (vWorldPos - cam) / distance;
        vec2 hits = SphereHits(cam, ray, outer2);
        float near = hits.y >= hits.x ? clamp(hits.x, 0.0, distance) : distance;
        float rayLength = distance - near;

        float cameraAngle = dot(-ray, up);
        float lightAngle = dot(sun, up);
        float cameraScaleR = ScaleFit(cameraAngle, v3ScaleR.z) * v3ScaleR.x;
        float lightScaleR = ScaleFit(lightAngle, v3ScaleR.z) * v3ScaleR.x;
        float cameraScaleM = ScaleFit(cameraAngle, 0.75) * v3ScaleM.y;
        float lightScaleM = ScaleFit(lightAngle, 0.75) * v3ScaleM.y;

        float sampleLength = rayLength / float(kSamples);
        float scaledLength = sampleLength * scale;
        vec3 point = cam + ray * (near + 0.5 * sampleLength);
        vec3 sumR = vec3(0.0);
        vec3 sumM = vec3(0.0);
        for (int i = 0; i < kSamples; ++i) {
            float h = length(point);
            float depthR = exp(v3ScaleR.y * (inner - h));
            float depthM = exp(v3ScaleM.z * (inner - h));
            float scatterR = depthR * (lightScaleR + cameraScaleR) - fStartDepthR * cameraScaleR;
            float scatterM = depthM * (lightScaleM + cameraScaleM) - fStartDepthM * cameraScaleM;
            sumR += exp(-scatterR * v3InvWavelengthK4PI) * (depthR * scaledLength);
            sumM += exp(-scatterM * v3InvWavelengthK4PI) * (depthM * scaledLength);
            point += ray * sampleLength;
        }
        float toEye = dot(sun, -ray);
        vec3 inscatter = sumR * v3InvWavelengthKrESun * RayleighPhase(toEye) +
                         sumM * KmESun * MiePhase(toEye, gtemp, two_g, g2_add1);
        // Surfaces high up in the shell fade out of the scattering.
        float shell = (height - inner) * scale;
        float fade = 1.0 - smoothstep(min(fStartFadingHeight, 0.999), 1.0, shell);
        vInscatter = max(inscatter, vec3(0.0)) * nightKeep * fade;

        float depthR = exp(v3ScaleR.y * (inner - height));
        float scatterR = depthR * (lightScaleR + cameraScaleR) - fStartDepthR * cameraScaleR;
        vAttenuate = mix(vec3(1.0), clamp(exp(-scatterR * v3InvWavelengthK4PI), 0.0, 1.0), fade);
    }
#ifdef WATER
    // The sectors run clockwise about the camera's direction from the start
    // vector, each 360 / n degrees wide.
    vFogScatter = vec4(0.0);
    int sectors = min(nFogSectors, 100);
    float camLength = length(cameraPosition.xyz);
    if (sectors > 0 && camLength > 0.0) {
        vec3 axis = cameraPosition.xyz / camLength;
        vec3 s0 = v3StartVector - axis * dot(v3StartVector, axis);
        vec3 p0 = vWorldPos - axis * dot(vWorldPos, axis);
        float turn = atan(dot(cross(s0, p0), axis), dot(s0, p0)) / 6.2831853;
        int i = clamp(int(fract(-turn) * float(sectors)), 0, sectors - 1);
        vFogScatter = vec4(fogScatteringColors[i].rgb, 1.0);
    }
#endif
#endif
}
