#version 330 core
// One segment becomes a quad: both ends are moved apart across the segment's
// direction on the screen by half the line width.
layout(lines) in;
layout(triangle_strip, max_vertices = 4) out;

in float vHalfWidth[];
in vec2 vPixelToClip[];

void main()
{
    vec4 a = gl_in[0].gl_Position;
    vec4 b = gl_in[1].gl_Position;
    if (a.w <= 0.0 || b.w <= 0.0)
        return;  // a segment through the camera plane is left out
    vec2 toPixels = 1.0 / vPixelToClip[0];
    vec2 direction = (b.xy / b.w - a.xy / a.w) * toPixels;
    if (dot(direction, direction) < 1e-12)
        direction = vec2(1.0, 0.0);
    vec2 across = normalize(vec2(-direction.y, direction.x)) * vHalfWidth[0] * vPixelToClip[0];
    gl_Position = vec4(a.xy + across * a.w, a.zw);
    EmitVertex();
    gl_Position = vec4(a.xy - across * a.w, a.zw);
    EmitVertex();
    gl_Position = vec4(b.xy + across * b.w, b.zw);
    EmitVertex();
    gl_Position = vec4(b.xy - across * b.w, b.zw);
    EmitVertex();
    EndPrimitive();
}
