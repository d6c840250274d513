#version 330 core
// The Moon's phase: the Sun's light on the surface raised to "power", plus
// "ambient" on the dark side.
uniform sampler2D diffuseMap;
uniform vec4 lightDirection;
uniform vec3 ambient;
uniform float power;

in vec2 vUv;
in vec3 vNormal;
in float vRim;
out vec4 fragColour;

void main()
{
    float light = max(dot(normalize(vNormal), -normalize(lightDirection.xyz)), 0.0);
    light = pow(light, max(power, 0.01));
    vec3 c = texture(diffuseMap, vUv).rgb * (0.85 + 0.15 * vRim);
    fragColour = vec4(c * light + ambient, 1.0);
}
