#version 330 core
// The band's colour at the horizon (v = 0), fading out upward (v = 1).
uniform vec4 color;
uniform float alpha;

in vec2 vUv0;

out vec4 fragColour;

void main()
{
    float fade = 1.0 - clamp(vUv0.y, 0.0, 1.0);
    fragColour = vec4(color.rgb, color.a * alpha * fade * fade);
}
