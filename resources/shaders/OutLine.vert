#version 120
// Selection rim. The effect draws the mesh's back faces as lines as wide as the rim on
// both sides of each edge (OutlineWidth x the view's height, in pixels, set with the line
// width); where such an edge lies on the silhouette, the outer half of its line is the
// rim, the same width everywhere on screen, and the depth test hides the rest behind the
// model. The normal is not needed for that.
attribute vec4 a_position;
attribute vec3 a_normal;
uniform mat4 u_MVPMatrix;
uniform float OutlineWidth;
void main() {
    gl_Position = u_MVPMatrix * a_position;
}
