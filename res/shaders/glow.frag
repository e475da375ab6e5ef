// The microphone card's glow in one pass over its blurred spectrum: the
// colour lifted towards white by `brightness` and its saturation raised by
// `saturation` (0 keeps it, 0.3 is 30 % more), on premultiplied colour.
#version 440

layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;

layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    float brightness;
    float saturation;
};

layout(binding = 1) uniform sampler2D source;

void main()
{
    vec4 p = texture(source, qt_TexCoord0);
    vec3 c = p.rgb / max(1.0 / 256.0, p.a);
    c = clamp(mix(c, vec3(1.0), brightness), 0.0, 1.0);
    float luma = dot(c, vec3(0.2125, 0.7154, 0.0721));
    c = clamp(mix(vec3(luma), c, 1.0 + saturation), 0.0, 1.0);
    fragColor = vec4(c * p.a, p.a) * qt_Opacity;
}
