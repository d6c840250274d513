#version 330 core
// The sky's light with the Rayleigh and Mie phases for the angle between
// the Sun and the eye, exposed into [0, 1); its opacity is "alpha" times
// the ring's fade.
#include "Scattering.glsl"

uniform float alpha;

in vec3 vRayleigh;
in vec3 vMie;
in vec3 vToEye;
in vec3 vSun;
in vec3 vPhase;
in float vFade;

out vec4 fragColour;

void main()
{
    float opacity = alpha * vFade;
    if (!(opacity > 0.0))
        discard;
    float c = dot(normalize(vSun), normalize(vToEye));
    vec3 light = vRayleigh * RayleighPhase(c) + vMie * MiePhase(c, vPhase.x, vPhase.y, vPhase.z);
    fragColour = vec4(1.0 - exp(-2.0 * light), opacity);
}
