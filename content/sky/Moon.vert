#version 330 core
// The Moon: its near side faces the globe (local +Y); the map's longitude 0
// lies on local -Y, so it is sampled half a turn on. The normal goes to the
// world to meet the Sun's light; moonPos (the Moon's place on the sky)
// gives the direction from the globe, for the rim's darkening.
uniform mat4 worldViewProj;
uniform mat4 world;
uniform vec3 moonPos;

in vec4 vertex;
in vec3 normal;
in vec2 uv0;

out vec2 vUv;
out vec3 vNormal;
out float vRim;

void main()
{
    gl_Position = worldViewProj * vertex;
    gl_Position.z = 0.0;
    vUv = vec2(uv0.x + 0.5, uv0.y);
    vNormal = normalize(mat3(world) * normal);
    vec3 toGlobe = length(moonPos) > 0.0 ? -normalize(moonPos) : vec3(0.0, 0.0, 1.0);
    vRim = max(dot(vNormal, toGlobe), 0.0);
}
