#version 120
// The rim is drawn with premultiplied-alpha blending (one, one minus source alpha), so its
// colour is scaled by its opacity: a translucent model gets an equally translucent rim.
uniform vec3 OutLineColor;
uniform vec4 u_color;
void main() {
    gl_FragColor = vec4(OutLineColor * u_color.a, u_color.a);
}
