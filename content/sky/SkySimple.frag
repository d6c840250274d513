#version 330 core
// Test points write no colour; only their depth test counts.
out vec4 fragColour;

void main()
{
    fragColour = vec4(0.0);
}
