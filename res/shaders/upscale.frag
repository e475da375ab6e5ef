// Sharp resampling of a layer: Catmull-Rom interpolation in nine bilinear
// taps, then contrast-adaptive sharpening from the four neighbours. At a
// fraction of zero the interpolation is the source texel itself, and with
// sharpness 0 the sharpening is off, so an equal-size pass changes nothing.
#version 440

layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;

layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    vec2 srcSize;   // the size of `source` in texels
    float sharpness; // 0 to 1
};

layout(binding = 1) uniform sampler2D source;

vec3 catmullRom(vec2 uv)
{
    vec2 p = uv * srcSize;
    vec2 t = floor(p - 0.5) + 0.5; // centre of the texel at or before p
    vec2 f = p - t;
    vec2 f2 = f * f;
    vec2 f3 = f2 * f;
    vec2 w0 = -0.5 * f + f2 - 0.5 * f3;
    vec2 w1 = 1.0 - 2.5 * f2 + 1.5 * f3;
    vec2 w2 = 0.5 * f + 2.0 * f2 - 1.5 * f3;
    vec2 w3 = -0.5 * f2 + 0.5 * f3;
    // The two middle taps merged into one linear sample.
    vec2 w12 = w1 + w2;
    vec2 p0 = (t - 1.0) / srcSize;
    vec2 p12 = (t + w2 / w12) / srcSize;
    vec2 p3 = (t + 2.0) / srcSize;

    vec3 c = texture(source, vec2(p0.x, p0.y)).rgb * (w0.x * w0.y)
           + texture(source, vec2(p12.x, p0.y)).rgb * (w12.x * w0.y)
           + texture(source, vec2(p3.x, p0.y)).rgb * (w3.x * w0.y)
           + texture(source, vec2(p0.x, p12.y)).rgb * (w0.x * w12.y)
           + texture(source, vec2(p12.x, p12.y)).rgb * (w12.x * w12.y)
           + texture(source, vec2(p3.x, p12.y)).rgb * (w3.x * w12.y)
           + texture(source, vec2(p0.x, p3.y)).rgb * (w0.x * w3.y)
           + texture(source, vec2(p12.x, p3.y)).rgb * (w12.x * w3.y)
           + texture(source, vec2(p3.x, p3.y)).rgb * (w3.x * w3.y);
    return clamp(c, 0.0, 1.0);
}

void main()
{
    vec2 uv = qt_TexCoord0;
    vec3 c = catmullRom(uv);

    vec2 texel = 1.0 / srcSize;
    vec3 n = texture(source, uv - vec2(0.0, texel.y)).rgb;
    vec3 s = texture(source, uv + vec2(0.0, texel.y)).rgb;
    vec3 e = texture(source, uv + vec2(texel.x, 0.0)).rgb;
    vec3 w = texture(source, uv - vec2(texel.x, 0.0)).rgb;
    vec3 lo = min(c, min(min(n, s), min(e, w)));
    vec3 hi = max(c, max(max(n, s), max(e, w)));
    // Less sharpening where the neighbourhood has little contrast or lies
    // near black or white.
    vec3 amount = sqrt(clamp(min(lo, 1.0 - hi) / max(hi, vec3(0.0001)), 0.0, 1.0));
    vec3 weight = sharpness >= 0.001 ? -amount / (10.0 - 5.0 * sharpness) : vec3(0.0);
    vec3 result = clamp((c + (n + s + e + w) * weight) / (1.0 + 4.0 * weight), 0.0, 1.0);

    fragColor = vec4(result, 1.0) * qt_Opacity;
}
