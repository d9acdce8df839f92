// The stage visualiser on the graphics card: one full-view quad whose fragment shader draws the
// chosen preset (tunnel, grid or halo) from time, beat phase, loudness and crossfader. Used by
// StageVisualizer on the page's script thread, in the main window's preview and the stage page.
import { FullViewQuad } from "../common/fullViewQuad";

const FRAGMENT_SHADER = `#version 300 es
precision highp float;
in vec2 v_uv;
out vec4 outColor;
uniform float u_time;
uniform float u_beatPhase;
uniform float u_energy;
uniform float u_crossfader;
uniform int u_preset;
const vec3 NIGHT = vec3(0.03, 0.03, 0.09);
const vec3 CYAN = vec3(0.0, 0.90, 1.0);
const vec3 PINK = vec3(1.0, 0.16, 0.52);
void main() {
  vec2 p = (v_uv - 0.5) * 2.0;
  p.x *= 1.777;
  float r = length(p);
  float a = atan(p.y, p.x);
  float t = u_time;
  // A flash on every beat that dies away within it, brighter when the music is loud.
  float pulse = exp(-4.0 * u_beatPhase) * (0.4 + 0.9 * u_energy);
  vec3 base = mix(CYAN, PINK, u_crossfader * 0.5 + 0.5);
  float pattern;
  if (u_preset == 0) {
    float rings = sin(14.0 * r - 3.5 * t - 2.5 * pulse);
    float spokes = cos(8.0 * a + 0.8 * t);
    pattern = smoothstep(0.1, 0.95, 0.6 * rings + 0.4 * spokes + 0.5 * pulse);
  } else if (u_preset == 1) {
    float g = abs(sin(6.0 * p.x + t)) * abs(cos(6.0 * p.y - 1.3 * t));
    pattern = pow(g, 0.6) * (0.6 + pulse);
  } else {
    float halo = exp(-12.0 * abs(r - (0.55 + 0.25 * pulse)));
    float wave = 0.5 + 0.5 * sin(12.0 * a + 4.0 * t);
    pattern = halo * (0.6 + 0.6 * wave);
  }
  outColor = vec4(mix(NIGHT, base, clamp(pattern, 0.0, 1.0)), 1.0);
}
`;

export interface StageFrame {
  width: number;
  height: number;
  timeSec: number;
  beatPhase: number;
  energy: number;
  crossfader: number;
  preset: number;
}

export class StageShaderRenderer {
  private readonly gl: WebGL2RenderingContext;
  private readonly quad: FullViewQuad;
  private readonly uniforms: Record<"time" | "beatPhase" | "energy" | "crossfader" | "preset", WebGLUniformLocation | null>;

  /** Throws "WebGL2 unavailable" or a shader compile failure; the caller leaves the canvas empty. */
  constructor(canvas: HTMLCanvasElement | OffscreenCanvas) {
    const gl = canvas.getContext("webgl2", { alpha: false, antialias: true }) as WebGL2RenderingContext | null;
    if (!gl) throw new Error("WebGL2 unavailable");
    this.gl = gl;
    this.quad = new FullViewQuad(gl, FRAGMENT_SHADER);
    const q = this.quad;
    this.uniforms = {
      time: q.uniform("u_time"),
      beatPhase: q.uniform("u_beatPhase"),
      energy: q.uniform("u_energy"),
      crossfader: q.uniform("u_crossfader"),
      preset: q.uniform("u_preset"),
    };
  }

  render(frame: StageFrame): void {
    const gl = this.gl;
    const u = this.uniforms;
    this.quad.begin(frame.width, frame.height);
    gl.uniform1f(u.time, frame.timeSec);
    gl.uniform1f(u.beatPhase, frame.beatPhase);
    gl.uniform1f(u.energy, frame.energy);
    gl.uniform1f(u.crossfader, frame.crossfader);
    gl.uniform1i(u.preset, Math.trunc(frame.preset));
    this.quad.draw();
  }

  dispose(): void {
    this.quad.dispose();
  }
}
