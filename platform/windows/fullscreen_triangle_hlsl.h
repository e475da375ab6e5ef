// The vertex stage of a full-screen pass in HLSL: one triangle covering the
// viewport, made from the vertex index alone (three vertices drawn with no
// buffers), with texture coordinates 0 to 1 across the viewport, row 0 at
// the top. A macro of string literals, so that it joins a shader's source as
// one literal.
#pragma once

#define KORVEL_HLSL_FULLSCREEN_TRIANGLE                                                                                \
    "struct VsOut\n"                                                                                                   \
    "{\n"                                                                                                              \
    "    float4 pos : SV_Position;\n"                                                                                  \
    "    float2 uv : TEXCOORD0;\n"                                                                                     \
    "};\n"                                                                                                             \
    "\n"                                                                                                               \
    "VsOut VS(uint id : SV_VertexID)\n"                                                                                \
    "{\n"                                                                                                              \
    "    VsOut o;\n"                                                                                                   \
    "    float2 p = float2((id << 1) & 2, id & 2);\n"                                                                  \
    "    o.uv = p;\n"                                                                                                  \
    "    o.pos = float4(2.0 * p.x - 1.0, 1.0 - 2.0 * p.y, 0.0, 1.0);\n"                                                \
    "    return o;\n"                                                                                                  \
    "}\n"
