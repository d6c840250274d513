#version 330 core
// The glow ring's colour and opacity from its texture, scaled by "alpha";
// with DAY_NIGHT it glows brightly on the Sun's side and faintly on the
// night side.
uniform sampler2D glowMap;
uniform float alpha;

in vec2 vUv0;
#ifdef DAY_NIGHT
in float vSunFacing;
#endif

out vec4 fragColour;

void main()
{
    vec4 glow = texture(glowMap, vUv0);
    float strength = alpha;
#ifdef DAY_NIGHT
    strength *= mix(0.15, 1.0, smoothstep(-0.35, 0.45, vSunFacing));
#endif
    fragColour = vec4(glow.rgb, glow.a * strength);
}
