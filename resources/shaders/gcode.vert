#version 130
// The G-code preview's boxes: flat faces, one normal per face taken from the triangle's
// last vertex. Positions are in the node's space; normals are turned into world space.
in vec4 a_position;
in vec4 a_color;
in vec3 a_normal;
uniform mat4 u_MVPMatrix;
uniform mat4 u_MMatrix;
uniform mat3 u_NormalMatrix;
flat out vec3 v_normal;
flat out vec4 v_color;
out vec3 v_worldPos;
void main() {
    gl_Position = u_MVPMatrix * a_position;
    v_worldPos = (u_MMatrix * a_position).xyz;
    v_normal = u_NormalMatrix * a_normal;
    v_color = a_color;
}
