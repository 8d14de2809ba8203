#version 120
// Modes: 0 normal: the band colour (or u_color where no band colour is set), lit.
//        2 selected: the band colour tinted towards u_color by a third; faces seen from
//          behind (open or cut bodies) in u_color2, the complement of u_color.
// Opacity is u_color's alpha in every mode.
const int MAX_DIR = 4;
const int MAX_POINT = 4;
const int MAX_SPOT = 4;

uniform vec4 u_color;
uniform vec4 u_color2;
uniform int u_mode;
uniform int u_layerCount;
uniform float u_layerHeights[10];
uniform vec4 u_layerColors[10];

uniform int u_lit;
// The light colours come scaled so that all of them together are at most white (the
// screens' lights sum to nearly twice white; summed as they are, every face of a body in
// a strong colour would saturate to the same flat colour).
uniform vec3 u_ambientColor;
uniform int u_dirCount;
uniform vec3 u_dirDirection[MAX_DIR];
uniform vec3 u_dirColor[MAX_DIR];
uniform int u_pointCount;
uniform vec3 u_pointPosition[MAX_POINT];
uniform vec3 u_pointColor[MAX_POINT];
uniform float u_pointRangeInverse[MAX_POINT];
uniform int u_spotCount;
uniform vec3 u_spotPosition[MAX_SPOT];
uniform vec3 u_spotDirection[MAX_SPOT];
uniform vec3 u_spotColor[MAX_SPOT];
uniform float u_spotRangeInverse[MAX_SPOT];
uniform float u_spotInnerCos[MAX_SPOT];
uniform float u_spotOuterCos[MAX_SPOT];

varying vec3 v_normal;
varying vec3 v_worldPos;
varying float v_heightFrac;

vec4 bandColor() {
    vec4 c = u_layerColors[9];
    for (int i = 9; i >= 0; --i) {
        if (i < u_layerCount && v_heightFrac <= u_layerHeights[i] + 1e-5) c = u_layerColors[i];
    }
    if (u_layerCount == 0 || c.a <= 0.0) c = u_color;
    return c;
}

vec3 lighting(vec3 n) {
    vec3 sum = u_ambientColor;
    for (int i = 0; i < MAX_DIR; ++i) {
        if (i < u_dirCount) sum += u_dirColor[i] * max(dot(n, -u_dirDirection[i]), 0.0);
    }
    for (int i = 0; i < MAX_POINT; ++i) {
        if (i < u_pointCount) {
            vec3 d = u_pointPosition[i] - v_worldPos;
            float att = clamp(1.0 - length(d) * u_pointRangeInverse[i], 0.0, 1.0);
            sum += u_pointColor[i] * max(dot(n, normalize(d)), 0.0) * att;
        }
    }
    for (int i = 0; i < MAX_SPOT; ++i) {
        if (i < u_spotCount) {
            vec3 d = u_spotPosition[i] - v_worldPos;
            vec3 l = normalize(d);
            float att = clamp(1.0 - length(d) * u_spotRangeInverse[i], 0.0, 1.0);
            float cone = smoothstep(u_spotOuterCos[i], u_spotInnerCos[i], dot(-l, u_spotDirection[i]));
            sum += u_spotColor[i] * max(dot(n, l), 0.0) * att * cone;
        }
    }
    return sum;
}

void main() {
    vec3 n = normalize(v_normal);
    vec4 base = bandColor();
    if (u_mode == 2) {
        if (!gl_FrontFacing) {
            base = u_color2;
            n = -n;
        } else {
            base = mix(base, u_color, 1.0 / 3.0);
        }
    }
    vec3 rgb = base.rgb;
    if (u_lit != 0) rgb *= lighting(gl_FrontFacing ? n : -n);
    gl_FragColor = vec4(clamp(rgb, 0.0, 1.0), u_color.a);
}
