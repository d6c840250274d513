#version 330 core
uniform vec4 vertexColor;

out vec4 fragColour;

void main()
{
    fragColour = vertexColor;
}
