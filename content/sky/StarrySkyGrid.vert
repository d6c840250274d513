#version 330 core
// Thick lines of the celestial grid. Each point of a line arrives as four
// vertices at the same place; the normal holds the direction of the segment
// that arrives at the point, the tangent the one that leaves it, both
// negated for the vertices of one side. The first two vertices of a point
// (uv0.x = 0) belong to the arriving segment, the last two to the leaving
// one; each is pushed "line_width" / 2 pixels across its segment on screen.
// Only the directions count: the grid lies infinitely far around the camera.
uniform mat4 world;
uniform mat4 view;
uniform mat4 projection;
uniform vec4 viewportSize;   // width, height, 1 / width, 1 / height
uniform float line_width;    // pixels
uniform float alpha;
uniform float tc_scale;      // dashes per unit of uv1.x; 0 for solid lines

in vec4 vertex;
in vec3 normal;
in vec3 tangent;
in vec2 uv0;
in vec4 colour;
in vec2 uv1;

out vec4 vColour;
out float vDash;

vec4 Project(vec3 direction)
{
    vec4 clip = projection * vec4(mat3(view) * (mat3(world) * direction), 1.0);
    return clip;
}

void main()
{
    vec3 p = normalize(vertex.xyz);
    vec4 clip = Project(p);
    vec3 along3 = uv0.x < 0.5 ? normal : tangent;
    vec4 to = Project(p + along3 * 0.001);
    vec2 a = clip.xy / max(abs(clip.w), 1e-6);
    vec2 b = to.xy / max(abs(to.w), 1e-6);
    vec2 d = (b - a) * viewportSize.xy;
    float len = length(d);
    vec2 along = len > 1e-9 ? d / len : vec2(1.0, 0.0);
    vec2 across = vec2(-along.y, along.x);
    clip.xy += across * line_width * viewportSize.zw * clip.w;
    gl_Position = clip;
    gl_Position.z = 0.0;
    vColour = vec4(colour.rgb, colour.a * alpha);
    vDash = tc_scale > 0.0 ? uv1.x * tc_scale : -1.0;
}
