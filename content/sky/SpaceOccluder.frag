#version 330 core
// Nothing reaches the colour buffer: the pass writes the stencil only.
out vec4 fragColour;

void main()
{
    fragColour = vec4(0.0);
}
