#version 330 core
// The lit half of the planet faces local -Y; the night side keeps a trace
// of light. Ring parts take the radial strip of ringMap at u (the ring's
// radius from inner to outer edge) and the strip's brightness as opacity.
uniform sampler2D diffuseMap;
uniform sampler2D ringMap;

in vec2 vUv;
in vec3 vNormal;
in float vRing;
out vec4 fragColour;

void main()
{
    if (vRing > 0.5) {
        vec3 ring = texture(ringMap, vec2(vUv.x, 0.5)).rgb;
        float a = max(ring.r, max(ring.g, ring.b));
        if (a < 0.02) discard;
        fragColour = vec4(ring, 1.0);
        return;
    }
    float light = max(dot(normalize(vNormal), vec3(0.0, -1.0, 0.0)), 0.0);
    vec3 c = texture(diffuseMap, vUv).rgb;
    fragColour = vec4(c * (0.04 + 0.96 * light), 1.0);
}
