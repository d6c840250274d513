#version 330 core
// The line colour; dashed lines take the alpha of the dash pattern.
uniform sampler2D dashTexture;

in vec4 vColour;
in float vDash;

out vec4 fragColour;

void main()
{
    float dash = vDash >= 0.0 ? texture(dashTexture, vec2(vDash, 0.5)).a : 1.0;
    fragColour = vec4(vColour.rgb, vColour.a * dash);
}
