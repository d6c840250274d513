#version 330 core
// The sky seen from space on the ring that the scene spreads across the
// line of sight through the globe's centre: for each point the ray from the
// camera through it is followed through the atmosphere shell (up to the
// ground when it meets the globe), and the sunlight scattered toward the
// eye along it is summed, Rayleigh and Mie apart; the phases are applied
// per fragment. World space, the globe's centre at the origin.
#include "Scattering.glsl"

uniform mat4 world;
uniform mat4 viewProj;
uniform vec4 cameraPosition;  // world space
uniform vec4 lightPosition;   // world space; w = 0 for the Sun's directional light
uniform vec3 v3AngleContortion;  // sin a, cos a, 1 - cos a of the globe seen from the camera
uniform vec4 heightParameters;   // the globe's radius, height factor

uniform float gtemp;
uniform float two_g;
uniform float g2_add1;
uniform vec3 v3InvWavelengthK4PI;
uniform vec3 v3InvWavelengthKrESun;
uniform float KmESun;
uniform vec4 v4RadiusValues;  // 1 / outer, outer^2, inner, inner^2
uniform vec3 v3ScaleM;        // scale, Mie scale depth, scale / Mie scale depth
uniform vec3 v3ScaleR;        // Rayleigh scale depth, scale / Rayleigh scale depth, fit exponent
uniform float fStartDepthR;
uniform float fStartDepthM;
uniform float fStartFadingHeight;
uniform float fNightFogReduceFactor;
uniform float fNightFogReduceLimit;

in vec4 vertex;

out vec3 vRayleigh;
out vec3 vMie;
out vec3 vToEye;
out vec3 vSun;
out vec3 vPhase;  // gtemp, two_g, g2_add1
out float vFade;

const int kSamples = 5;

void main()
{
    vec4 wp = world * vertex;
    gl_Position = viewProj * wp;

    vec3 cam = cameraPosition.xyz;
    vec3 l = lightPosition.xyz - wp.xyz * lightPosition.w;
    vec3 sun = dot(l, l) > 0.0 ? normalize(l) : vec3(0.0, 1.0, 0.0);
    vToEye = cam - wp.xyz;
    vSun = sun;
    vPhase = vec3(gtemp, two_g, g2_add1);
    vRayleigh = vec3(0.0);
    vMie = vec3(0.0);
    vFade = 0.0;

    float outer2 = v4RadiusValues.y;
    float inner = v4RadiusValues.z;
    float scale = v3ScaleM.x;
    float toPoint = length(wp.xyz - cam);
    if (!(outer2 > 0.0 && scale > 0.0 && v3ScaleR.x > 0.0 && v3ScaleM.y > 0.0 && toPoint > 0.0))
        return;
    vec3 ray = (wp.xyz - cam) / toPoint;
    vec2 hits = SphereHits(cam, ray, outer2);
    if (hits.y <= max(hits.x, 0.0))
        return;
    float near = max(hits.x, 0.0);
    float far = hits.y;
    float ground = heightParameters.x > 0.0 ? heightParameters.x : inner;
    vec2 groundHits = SphereHits(cam, ray, ground * ground);
    if (groundHits.y >= groundHits.x && groundHits.x > near)
        far = groundHits.x;

    vec3 start = cam + ray * near;
    float startAngle = dot(ray, start) / length(start);
    float startOffsetR = fStartDepthR * ScaleFit(startAngle, v3ScaleR.z) * v3ScaleR.x;
    float startOffsetM = fStartDepthM * ScaleFit(startAngle, 0.75) * v3ScaleM.y;

    float sampleLength = (far - near) / float(kSamples);
    float scaledLength = sampleLength * scale;
    vec3 point = start + ray * (0.5 * sampleLength);
    vec3 sumR = vec3(0.0);
    vec3 sumM = vec3(0.0);
    for (int i = 0; i < kSamples; ++i) {
        float h = length(point);
        float depthR = exp(v3ScaleR.y * (inner - h));
        float depthM = exp(v3ScaleM.z * (inner - h));
        float lightAngle = dot(sun, point) / h;
        float cameraAngle = dot(ray, point) / h;
        float scatterR = startOffsetR + depthR * (ScaleFit(lightAngle, v3ScaleR.z) - ScaleFit(cameraAngle, v3ScaleR.z)) * v3ScaleR.x;
        float scatterM = startOffsetM + depthM * (ScaleFit(lightAngle, 0.75) - ScaleFit(cameraAngle, 0.75)) * v3ScaleM.y;
        sumR += exp(-scatterR * v3InvWavelengthK4PI) * (depthR * scaledLength);
        sumM += exp(-scatterM * v3InvWavelengthK4PI) * (depthM * scaledLength);
        point += ray * sampleLength;
    }
    vRayleigh = sumR * v3InvWavelengthKrESun;
    vMie = sumM * KmESun;

    // Where the ray passes closest to the centre: the ring fades out toward
    // the top of the shell, and dims on the night side.
    vec3 closest = cam + ray * max(-dot(cam, ray), 0.0);
    float lowest = length(closest);
    float shell = (lowest - inner) * scale;
    float day = lowest > 0.0 ? clamp(0.5 + 0.5 * dot(sun, closest / lowest), 0.0, 1.0) : 1.0;
    float nightKeep = clamp(max(1.0 - fNightFogReduceFactor * (1.0 - day), fNightFogReduceLimit), 0.0, 1.0);
    // A camera inside the globe's sphere (cos a = 0) sees no ring.
    float outside = clamp(v3AngleContortion.y * 10.0, 0.0, 1.0);
    vFade = (1.0 - smoothstep(min(fStartFadingHeight, 0.999), 1.0, shell)) * nightKeep * outside;
}
