// HDR to SDR for a half-float layer: linear scRGB light (1.0 = 80 nits) is
// scaled so that the display's SDR white is 1.0, rolled off above 0.95 by a
// soft shoulder and encoded with the sRGB transfer function.
#version 440

layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;

layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    float sdrScale; // 80 / SDR white level in nits
};

layout(binding = 1) uniform sampler2D source;

vec3 toSrgb(vec3 c)
{
    vec3 lo = 12.92 * c;
    vec3 hi = 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055;
    return mix(hi, lo, vec3(lessThan(c, vec3(0.0031308))));
}

void main()
{
    vec3 c = max(texture(source, qt_TexCoord0).rgb * sdrScale, vec3(0.0));
    // Continuous at 0.95 with slope 1, approaching 1.0 for large values.
    vec3 o = max(c - 0.95, vec3(0.0));
    vec3 shoulder = 0.95 + 0.05 * o / (o + 0.05);
    c = mix(c, shoulder, vec3(greaterThanEqual(c, vec3(0.95))));
    c = clamp(c, 0.0, 1.0);
    fragColor = vec4(toSrgb(c), 1.0) * qt_Opacity;
}
