// The facecam's keying pass over the zoomed, mirrored and panned picture.
// mode 0 draws the picture as it is; mode 1 keys out the colour keyColor by
// its distance in the Cb/Cr plane (full-range BT.601, no offset) and pulls
// what is left of the key colour towards grey; mode 2 takes the person mask
// of the segmenter, looked up at the frame point that the box point shows.
// Input and output are premultiplied.
#version 440

layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;

layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    vec4 keyColor;
    vec4 maskRect;   // visible part of the frame: left, top, right, bottom
    vec2 pan;
    float tolerance;
    float softness;
    float mode;      // 0 none, 1 chroma key, 2 person mask
    float mirror;    // 1 mirrored
    float zoom;
    float aiThreshold;
};

layout(binding = 1) uniform sampler2D source;
layout(binding = 2) uniform sampler2D mask;

vec2 chroma(vec3 c)
{
    return vec2(-0.168736 * c.r - 0.331264 * c.g + 0.5 * c.b,
                0.5 * c.r - 0.418688 * c.g - 0.081312 * c.b);
}

void main()
{
    vec2 uv = qt_TexCoord0;
    vec4 p = texture(source, uv);
    vec3 c = p.rgb / max(p.a, 0.0001);
    float a = 1.0;
    if (mode > 1.5) {
        // Undo pan, zoom and mirror: the point's place in the visible part
        // of the frame, then in the whole frame.
        vec2 s = uv + pan * (zoom - 1.0) * 0.5;
        s = (s - 0.5) / max(zoom, 0.001) + 0.5;
        if (mirror > 0.5)
            s.x = 1.0 - s.x;
        vec2 m = maskRect.xy + s * (maskRect.zw - maskRect.xy);
        float v = texture(mask, clamp(m, 0.0, 1.0)).r;
        a = smoothstep(aiThreshold - softness, aiThreshold + softness, v);
    } else if (mode > 0.5) {
        float d = distance(chroma(c), chroma(keyColor.rgb));
        a = smoothstep(tolerance, tolerance + max(softness, 0.001), d);
        float spill = 1.0 - a;
        float luma = dot(c, vec3(0.299, 0.587, 0.114));
        c = c + (vec3(luma) - c) * spill * 0.5;
    }
    fragColor = vec4(c * a, a) * p.a * qt_Opacity;
}
