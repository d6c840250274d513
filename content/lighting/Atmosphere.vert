#version 330 core
// The atmosphere's glow ring: a flat ring in its node's XZ plane, which the
// scene turns across the line of sight through the globe's centre. The
// globe's outline, seen from a camera at angular radius a, cuts that plane
// at R / cos a, so the ring is widened by 1 / cos a to hug the outline; its
// thickness beyond the radius R = heightParameters.x follows the height
// factor heightParameters.y (R = 0: the ring as modelled). With DAY_NIGHT
// the share of the ring's direction that faces the Sun goes to the
// fragment program.
uniform mat4 world;
uniform mat4 viewProj;
uniform vec3 v3AngleContortion;  // sin a, cos a, 1 - cos a
uniform vec4 heightParameters;
#ifdef DAY_NIGHT
uniform vec4 lightPosition;  // world space; w = 0 for the Sun's directional light
out float vSunFacing;
#endif

in vec4 vertex;
in vec2 uv0;

out vec2 vUv0;

void main()
{
    vec3 p = vertex.xyz;
    float r = length(p.xz);
    float R = heightParameters.x;
    if (R > 0.0 && r > 0.0)
        p.xz *= (R + (r - R) * heightParameters.y) / r;
    p.xz /= max(v3AngleContortion.y, 0.05);
    vec4 wp = world * vec4(p, 1.0);
    gl_Position = viewProj * wp;
    vUv0 = uv0;
#ifdef DAY_NIGHT
    vec3 outward = wp.xyz - world[3].xyz;
    vec3 l = lightPosition.xyz - wp.xyz * lightPosition.w;
    vSunFacing = (dot(outward, outward) > 0.0 && dot(l, l) > 0.0) ? dot(normalize(outward), normalize(l)) : 1.0;
#endif
}
