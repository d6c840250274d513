#version 330 core
uniform vec4 color;

out vec4 fragColour;

void main()
{
    fragColour = color;
}
