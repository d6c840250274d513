#version 330 core
// A flat sprite on the sky (the Sun's disc or one of its rays): the texture's
// u is scaled and offset into its column of an atlas; the vertex moves into
// the depth range (the pass tests no depth).
uniform mat4 worldViewProj;
uniform float fTexOffsetX;
uniform float fTexScaleX;
// The fragment program's fade: a sprite faded out entirely adds nothing.
uniform float fAlpha;

in vec4 vertex;
in vec2 uv0;

out vec2 vUv;

void main()
{
    gl_Position = worldViewProj * vertex;
    gl_Position.z = 0.0;
    vUv = vec2(uv0.x * fTexScaleX + fTexOffsetX, uv0.y);
    // Faded out, all its corners go to one point outside the view, so that
    // it covers no pixel at all.
    if (!(fAlpha > 0.0))
        gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
}
