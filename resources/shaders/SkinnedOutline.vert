#version 120
// Selection rim of a skinned mesh (see OutLine.vert): the skin's bones move the position.
attribute vec4 a_position;
attribute vec3 a_normal;
attribute vec4 a_blendWeight;
attribute vec4 a_blendIndex;
const int SKINNING_JOINT_COUNT = 60;
uniform vec4 u_matrixPalette[SKINNING_JOINT_COUNT * 3];
uniform mat4 u_MVPMatrix;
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
    vec4 p = vec4(dot(a_position, skinRow(0)), dot(a_position, skinRow(1)), dot(a_position, skinRow(2)),
                  a_position.w);
    gl_Position = u_MVPMatrix * p;
}
