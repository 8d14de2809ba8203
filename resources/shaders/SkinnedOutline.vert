#version 120
// Selection rim of a skinned mesh: the skin's bones move position and normal first.
attribute vec4 a_position;
attribute vec3 a_normal;
attribute vec4 a_blendWeight;
attribute vec4 a_blendIndex;
const int SKINNING_JOINT_COUNT = 60;
uniform vec4 u_matrixPalette[SKINNING_JOINT_COUNT * 3];
uniform mat4 u_MVPMatrix;
uniform vec2 u_viewportSize;
uniform float OutlineWidth;

vec4 skinRow(int row) {
    vec4 r = vec4(0.0);
    for (int k = 0; k < 4; ++k) {
        int index = int(a_blendIndex[k]) * 3 + row;
        r += u_matrixPalette[index] * a_blendWeight[k];
    }
    return r;
}

void main() {
    vec4 r0 = skinRow(0);
    vec4 r1 = skinRow(1);
    vec4 r2 = skinRow(2);
    vec4 p = vec4(dot(a_position, r0), dot(a_position, r1), dot(a_position, r2), a_position.w);
    vec4 nn = vec4(a_normal, 0.0);
    vec3 normal = vec3(dot(nn, r0), dot(nn, r1), dot(nn, r2));
    vec4 clip = u_MVPMatrix * p;
    // The normal's direction on screen, in pixels; the rim is OutlineWidth x the view's
    // height wide, whatever the distance and the aspect ratio.
    vec4 clipNormal = u_MVPMatrix * vec4(normal, 0.0);
    vec2 screenDir = (clipNormal.xy - clip.xy * clipNormal.w / clip.w) * u_viewportSize;
    float len = length(screenDir);
    if (len > 0.0 && clip.w > 0.0 && u_viewportSize.x > 0.0 && u_viewportSize.y > 0.0) {
        vec2 offsetPixels = screenDir / len * OutlineWidth * u_viewportSize.y;
        clip.xy += offsetPixels * 2.0 / u_viewportSize * clip.w;
    }
    gl_Position = clip;
}
