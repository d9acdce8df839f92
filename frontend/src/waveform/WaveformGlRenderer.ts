// Draws a deck's detail waveform on the graphics card: the bins live in one RGBA texture, 4096
// texels wide, and each frame is one full-view quad whose fragment shader finds its bin. Used by
// WaveformLane on the page's script thread, one renderer per lane.
import { FullViewQuad } from "../common/fullViewQuad";
import { TEXTURE_WIDTH, buildWaveformTexels, textureRows, type WaveformBins } from "./waveformMath";

const FRAGMENT_SHADER = `#version 300 es
precision highp float;
in vec2 v_uv;
out vec4 outColor;
uniform sampler2D u_waveTex;
uniform float u_playheadBin;
uniform float u_binsPerViewport;
uniform float u_totalBins;
uniform float u_playheadAnchorX;
uniform vec2 u_loopRangeBins;
uniform vec3 u_stemGains;
uniform float u_texHeight;
const vec3 BACKGROUND = vec3(0.039, 0.039, 0.086);
void main() {
  float bin = u_playheadBin + (v_uv.x - u_playheadAnchorX) * u_binsPerViewport;
  if (bin < 0.0 || bin >= u_totalBins || u_totalBins <= 1.0) {
    outColor = vec4(BACKGROUND, 1.0);
    return;
  }
  float column = mod(bin, 4096.0);
  float row = floor(bin / 4096.0);
  // Texel centres: a fractional bin blends its neighbours through the linear filter.
  vec2 uv = (vec2(column, row) + 0.5) / vec2(4096.0, max(1.0, u_texHeight));
  vec4 texel = texture(u_waveTex, uv);
  vec3 gains = clamp(u_stemGains, 0.0, 1.6);
  vec3 bands = texel.rgb * gains;
  float peak = max(bands.r, max(bands.g, bands.b));
  float loudness = texel.a * max(gains.r, max(gains.g, gains.b));
  float d = abs(v_uv.y - 0.5) * 2.0;
  vec3 colour = BACKGROUND;
  if (d <= peak) {
    colour = vec3(bands.r + 0.14 * bands.g, 0.94 * bands.g + 0.32 * bands.b, bands.b + 0.22 * bands.g) / (peak + 0.001);
    colour *= d <= loudness ? 1.18 : 0.70;
  }
  if (v_uv.x < u_playheadAnchorX) colour *= 0.76;
  if (u_loopRangeBins.y > u_loopRangeBins.x && bin >= u_loopRangeBins.x && bin <= u_loopRangeBins.y) {
    colour = mix(colour, vec3(0.02, 0.71, 0.83), 0.24);
  }
  outColor = vec4(colour, 1.0);
}
`;

export interface WaveformFrame {
  width: number;
  height: number;
  playheadBin: number;
  binsPerViewport: number;
  anchorX: number;
  loopStartBin: number;
  loopEndBin: number;
  bandGains: ArrayLike<number>;
}

interface Uniforms {
  waveTex: WebGLUniformLocation | null;
  playheadBin: WebGLUniformLocation | null;
  binsPerViewport: WebGLUniformLocation | null;
  totalBins: WebGLUniformLocation | null;
  anchorX: WebGLUniformLocation | null;
  loopRange: WebGLUniformLocation | null;
  gains: WebGLUniformLocation | null;
  texHeight: WebGLUniformLocation | null;
}

export class WaveformGlRenderer {
  private readonly gl: WebGL2RenderingContext;
  private readonly quad: FullViewQuad;
  private readonly texture: WebGLTexture;
  private readonly uniforms: Uniforms;
  private texHeight = 0;
  private totalBins = 0;
  // Kept between uploads so loading the next track of similar length allocates nothing.
  private texels: Uint8Array | undefined;

  /** Throws "WebGL2 unavailable", a texture-size refusal or a shader compile failure; callers fall back to the overlay. */
  constructor(canvas: HTMLCanvasElement | OffscreenCanvas) {
    // The lane draws only when what it shows changes, so its last picture must stay readable
    // (screenshots, pixel reads) between draws: the drawing buffer is kept.
    const gl = canvas.getContext("webgl2", { alpha: false, antialias: false, powerPreference: "high-performance", preserveDrawingBuffer: true }) as WebGL2RenderingContext | null;
    if (!gl) throw new Error("WebGL2 unavailable");
    // A 4096-texel row is the layout's premise; a smaller limit would cut the track short.
    const maxSize = gl.getParameter(gl.MAX_TEXTURE_SIZE) as number;
    if (!(maxSize >= TEXTURE_WIDTH)) throw new Error(`WebGL2 texture size ${maxSize} below ${TEXTURE_WIDTH}`);
    this.gl = gl;
    this.quad = new FullViewQuad(gl, FRAGMENT_SHADER);
    const q = this.quad;

    this.texture = gl.createTexture()!;
    gl.bindTexture(gl.TEXTURE_2D, this.texture);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.LINEAR);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8, 1, 1, 0, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(4));

    this.uniforms = {
      waveTex: q.uniform("u_waveTex"),
      playheadBin: q.uniform("u_playheadBin"),
      binsPerViewport: q.uniform("u_binsPerViewport"),
      totalBins: q.uniform("u_totalBins"),
      anchorX: q.uniform("u_playheadAnchorX"),
      loopRange: q.uniform("u_loopRangeBins"),
      gains: q.uniform("u_stemGains"),
      texHeight: q.uniform("u_texHeight"),
    };
  }

  get binCount(): number {
    return this.totalBins;
  }

  uploadWaveform(waveform: Pick<WaveformBins, "detailBinCount" | "detailBytes"> | null): void {
    if (!waveform || waveform.detailBinCount <= 0) {
      this.totalBins = 0;
      return;
    }
    const gl = this.gl;
    const rows = textureRows(waveform.detailBinCount);
    this.texels = buildWaveformTexels(waveform, this.texels);
    gl.bindTexture(gl.TEXTURE_2D, this.texture);
    gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8, TEXTURE_WIDTH, rows, 0, gl.RGBA, gl.UNSIGNED_BYTE, this.texels);
    this.texHeight = rows;
    this.totalBins = waveform.detailBinCount;
  }

  render(frame: WaveformFrame): void {
    const gl = this.gl;
    const u = this.uniforms;
    this.quad.begin(frame.width, frame.height);
    gl.activeTexture(gl.TEXTURE0);
    gl.bindTexture(gl.TEXTURE_2D, this.texture);
    gl.uniform1i(u.waveTex, 0);
    gl.uniform1f(u.playheadBin, frame.playheadBin);
    gl.uniform1f(u.binsPerViewport, frame.binsPerViewport);
    gl.uniform1f(u.totalBins, this.totalBins);
    gl.uniform1f(u.anchorX, frame.anchorX);
    gl.uniform2f(u.loopRange, frame.loopStartBin, frame.loopEndBin);
    gl.uniform3f(u.gains, frame.bandGains[0] ?? 1, frame.bandGains[1] ?? 1, frame.bandGains[2] ?? 1);
    gl.uniform1f(u.texHeight, this.texHeight);
    this.quad.draw();
  }

  dispose(): void {
    const gl = this.gl;
    gl.deleteTexture(this.texture);
    this.quad.dispose();
    this.totalBins = 0;
  }
}
