#version 130
// Fixed lights of the G-code preview: ambient, one directional, one point and one spot
// light. Faces seen from behind (through the open box ends) are lit as their front.
uniform vec3 u_AmbientLightSourceColor;
uniform vec3 u_DirLightSourceColor;
uniform vec3 u_DirLightSourceDirection;
uniform vec3 u_PointLightSourceColor;
uniform vec3 u_PointLightSourcePosition;
uniform float u_PointLightSourceRangeInverse;
uniform vec3 u_SpotLightSourcePosition;
uniform vec3 u_SpotLightSourceColor;
uniform vec3 u_SpotLightSourceDirection;
uniform float u_SpotLightSourceRangeInverse;
uniform float u_SpotLightSourceInnerAngleCos;
uniform float u_SpotLightSourceOuterAngleCos;
flat in vec3 v_normal;
flat in vec4 v_color;
in vec3 v_worldPos;
void main() {
    vec3 n = normalize(v_normal);
    if (!gl_FrontFacing) n = -n;
    vec3 light = u_AmbientLightSourceColor;
    light += u_DirLightSourceColor * max(dot(n, -normalize(u_DirLightSourceDirection)), 0.0);

    vec3 toPoint = u_PointLightSourcePosition - v_worldPos;
    float pointAtt = clamp(1.0 - length(toPoint) * u_PointLightSourceRangeInverse, 0.0, 1.0);
    light += u_PointLightSourceColor * max(dot(n, normalize(toPoint)), 0.0) * pointAtt;

    vec3 toSpot = u_SpotLightSourcePosition - v_worldPos;
    vec3 l = normalize(toSpot);
    float spotAtt = clamp(1.0 - length(toSpot) * u_SpotLightSourceRangeInverse, 0.0, 1.0);
    float cone = smoothstep(u_SpotLightSourceOuterAngleCos, u_SpotLightSourceInnerAngleCos,
                            dot(-l, normalize(u_SpotLightSourceDirection)));
    light += u_SpotLightSourceColor * max(dot(n, l), 0.0) * spotAtt * cone;

    gl_FragColor = vec4(v_color.rgb * min(light, vec3(1.0)), v_color.a);
}
