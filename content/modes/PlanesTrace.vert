#version 330 core
// Contrails: world-space ribbons whose vertex colour carries the alpha of
// their age; they fade toward the globe's rim like the planes
// (alpha_params: min, max, scale, power).
uniform mat4 worldViewProj;
uniform vec3 cameraPosition;
uniform vec4 alpha_params;

in vec4 vertex;
in vec4 colour;
in vec2 uv0;

out vec2 vUv0;
out float vAlpha;

void main()
{
    gl_Position = worldViewProj * vertex;
    vUv0 = uv0;
    float rim = 1.0 - abs(dot(normalize(vertex.xyz), normalize(cameraPosition - vertex.xyz)));
    float t = pow(clamp(rim * alpha_params.z, 0.0, 1.0), max(alpha_params.w, 0.01));
    vAlpha = colour.a * clamp(mix(alpha_params.y, alpha_params.x, t), 0.0, 1.0);
}
