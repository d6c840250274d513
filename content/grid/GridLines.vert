#version 330 core
// Thick lines of the geographic grid. Each point of a line arrives as four
// vertices at the same place; the normal holds the direction of the segment
// that arrives at the point, the tangent the one that leaves it, both
// negated for the vertices of one side. The first two vertices of a point
// (uv0.x = 0) belong to the arriving segment, the last two to the leaving
// one; each is pushed "line_width" / 2 pixels across its segment on screen.
uniform mat4 worldViewProj;
uniform vec4 viewportSize;       // width, height, 1 / width, 1 / height
uniform vec4 cameraPosition;     // object space
uniform float line_width;        // pixels
uniform vec4 alpha_params;       // min alpha, alpha, 1 / (1 - min alpha), power
uniform vec4 v4ShadeColor;       // rgb, strength
uniform float tc_scale;          // dash length; 0 for solid lines
uniform float depthLift;         // toward the camera, scene units

in vec4 vertex;
in vec3 normal;
in vec3 tangent;
in vec2 uv0;
in vec4 colour;
in vec2 uv1;

out vec4 vColour;
out float vDash;

vec2 ScreenDirection(vec4 from, vec3 position, vec3 direction)
{
    vec4 to = worldViewProj * vec4(position + direction, 1.0);
    vec2 a = from.xy / max(abs(from.w), 1e-6);
    vec2 b = to.xy / max(abs(to.w), 1e-6);
    vec2 d = (b - a) * viewportSize.xy;
    float len = length(d);
    return len > 1e-6 ? d / len : vec2(1.0, 0.0);
}

void main()
{
    vec3 position = vertex.xyz;
    // Lifted toward the camera, so that the relief around the line does not
    // cover it; the far side of the globe still does.
    vec3 toCamera = cameraPosition.xyz - position;
    float distanceToCamera = length(toCamera);
    vec3 lifted = position + (distanceToCamera > 0.0 ? toCamera / distanceToCamera * depthLift : vec3(0.0));
    vec4 clip = worldViewProj * vec4(lifted, 1.0);

    vec3 direction = uv0.x < 0.5 ? normal : tangent;
    vec2 along = ScreenDirection(clip, lifted, direction);
    vec2 across = vec2(-along.y, along.x);
    clip.xy += across * line_width * viewportSize.zw * clip.w;
    gl_Position = clip;

    // Lines facing away from the camera fade out.
    vec3 up = normalize(position);
    vec3 eye = normalize(cameraPosition.xyz);
    float x = clamp((dot(up, eye) - alpha_params.x) * alpha_params.z, 0.0, 1.0);
    float alpha = pow(x, alpha_params.w) * alpha_params.y;

    vec3 rgb = mix(colour.rgb, v4ShadeColor.rgb, v4ShadeColor.a);
    vColour = vec4(rgb, colour.a * alpha);
    vDash = tc_scale > 0.0 ? uv1.x / (tc_scale * 200.0) : -1.0;
}
