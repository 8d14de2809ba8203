#version 120
// Selection rim: the mesh is pushed outwards along its normals in clip space by a fixed
// fraction of the view's height, so the rim is as wide on screen near and far.
attribute vec4 a_position;
attribute vec3 a_normal;
uniform mat4 u_MVPMatrix;
uniform vec2 u_viewportSize;
uniform float OutlineWidth;
void main() {
    vec4 clip = u_MVPMatrix * a_position;
    // The normal's direction on screen, in pixels; the rim is OutlineWidth x the view's
    // height wide, whatever the distance and the aspect ratio.
    vec4 clipNormal = u_MVPMatrix * vec4(a_normal, 0.0);
    vec2 screenDir = (clipNormal.xy - clip.xy * clipNormal.w / clip.w) * u_viewportSize;
    float len = length(screenDir);
    if (len > 0.0 && clip.w > 0.0 && u_viewportSize.x > 0.0 && u_viewportSize.y > 0.0) {
        vec2 offsetPixels = screenDir / len * OutlineWidth * u_viewportSize.y;
        clip.xy += offsetPixels * 2.0 / u_viewportSize * clip.w;
    }
    gl_Position = clip;
}
