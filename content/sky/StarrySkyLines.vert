#version 330 core
// A line segment of the sky as a quad: both ends carry the segment's
// direction (normal), negated on the quad's second side. The ends are
// projected, and each vertex is moved half the line width (pixels) across
// the segment's direction on the screen, to the side its normal gives.
uniform mat4 worldViewProj;
uniform vec4 viewportSize;
uniform float line_width;
uniform vec4 color;
uniform float alpha;

in vec4 vertex;
in vec3 normal;

out vec4 vColour;

void main()
{
    vec4 p = worldViewProj * vec4(vertex.xyz, 1.0);
    vec4 q = worldViewProj * vec4(vertex.xyz + normal * 100000.0, 1.0);
    float pw = abs(p.w) > 1e-6 ? p.w : 1e-6;
    float qw = abs(q.w) > 1e-6 ? q.w : 1e-6;
    vec2 along = (q.xy / qw - p.xy / pw) * viewportSize.xy;
    vec2 across = length(along) > 0.0 ? normalize(vec2(-along.y, along.x)) : vec2(0.0);
    p.xy += across * line_width / viewportSize.xy * p.w;
    gl_Position = p;
    gl_Position.z = 0.0;
    vColour = vec4(color.rgb, color.a * alpha);
}
