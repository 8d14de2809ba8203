#version 120
uniform vec3 OutLineColor;
uniform vec4 u_color;
void main() {
    gl_FragColor = vec4(OutLineColor, u_color.a);
}
