#version 330 core
// Grass patches: world-space blades (uv0: the blade texture, v = 1 at the
// root and 0 at the tip; uv1: the light map of the ground under them). The
// tips sway: four waves over the ground, each with its direction
// (waveDirx, waveDiry: cycles a unit along x and y), speed (waveSpeed) and
// the amplitudes waveDistort (east, north); lightDistort shifts the
// light-map lookup with the same waves. fadeParams = (start, end, scale, 0):
// the blades fade out between the distances start and end from the camera,
// the distance taken times scale (the zoom's).
uniform mat4 viewProj;
uniform vec4 cameraPosition;
uniform vec4 fogParams;  // density, start, end, 1 / (end - start)
uniform vec4 waveDistort;
uniform vec4 lightDistort;
uniform vec4 waveDirx;
uniform vec4 waveDiry;
uniform vec4 waveSpeed;
uniform float time;
uniform vec4 fadeParams;

in vec4 vertex;
in vec2 uv0;
in vec2 uv1;

out vec2 vUv0;
out vec2 vUv1;
out vec3 vWorldPos;
out float vFog;
out float vFade;

void main()
{
    vec3 p = vertex.xyz;
    vec3 up = normalize(p);
    vec3 east = cross(vec3(0.0, 0.0, 1.0), up);
    east = dot(east, east) > 1e-8 ? normalize(east) : vec3(1.0, 0.0, 0.0);
    vec3 north = cross(up, east);
    vec4 phase = waveDirx * p.x + waveDiry * p.y + waveSpeed * time * 6.2831853;
    vec4 s = sin(phase);
    float sway = 1.0 - clamp(uv0.y, 0.0, 1.0);
    vec2 offset = vec2(s.x + s.z, s.y + s.w) * 0.5 * waveDistort.xy * sway;
    p += east * offset.x + north * offset.y;
    vWorldPos = p;
    gl_Position = viewProj * vec4(p, 1.0);
    vUv0 = uv0;
    vUv1 = uv1 + lightDistort.xy * vec2(s.x, s.y);
    float distance = length(cameraPosition.xyz - p);
    float seen = distance * fadeParams.z;
    vFade = fadeParams.y > fadeParams.x ? clamp((fadeParams.y - seen) / (fadeParams.y - fadeParams.x), 0.0, 1.0)
                                        : (seen < fadeParams.y ? 1.0 : 0.0);
    vFog = (fogParams.w > 0.0 && fogParams.z > fogParams.y) ? clamp((distance - fogParams.y) * fogParams.w, 0.0, 1.0) : 0.0;
}
