#version 120
// Meshes coloured by height band. The band tops are fractions of the mesh's own height,
// so the vertex hands on its height as a fraction of [u_layerZMin, u_layerZMin + range].
attribute vec4 a_position;
attribute vec3 a_normal;
uniform mat4 u_MVPMatrix;
uniform mat4 u_MMatrix;
uniform mat3 u_NormalMatrix;
uniform float u_layerZMin;
uniform float u_layerZRange;
varying vec3 v_normal;
varying vec3 v_worldPos;
varying float v_heightFrac;
void main() {
    gl_Position = u_MVPMatrix * a_position;
    v_worldPos = (u_MMatrix * a_position).xyz;
    v_normal = u_NormalMatrix * a_normal;
    v_heightFrac = u_layerZRange > 0.0 ? (a_position.z - u_layerZMin) / u_layerZRange : 0.0;
}
