#version 330 core
// The currents' pick bands write no colour.
out vec4 fragColour;
void main()
{
    fragColour = vec4(0.0);
}
