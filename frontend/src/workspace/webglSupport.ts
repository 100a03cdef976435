// Whether the GPU renderer of xterm.js is worth loading: only when WebGL 2 runs on real hardware.
// Software rasterisers (SwiftShader, llvmpipe) draw slower than the DOM renderer.
const SOFTWARE_GL = /swiftshader|llvmpipe|softpipe|software|lavapipe|microsoft basic render/i;

let cached: boolean | null = null;

export function isSoftwareRenderer(renderer: string): boolean {
  return renderer === '' || SOFTWARE_GL.test(renderer);
}

export function hardwareWebglAvailable(): boolean {
  if (cached !== null) return cached;
  cached = false;
  try {
    const canvas = document.createElement('canvas');
    const gl = canvas.getContext('webgl2');
    if (gl) {
      const info = gl.getExtension('WEBGL_debug_renderer_info');
      const renderer = info ? String(gl.getParameter(info.UNMASKED_RENDERER_WEBGL) ?? '') : '';
      cached = !isSoftwareRenderer(renderer);
      gl.getExtension('WEBGL_lose_context')?.loseContext();
    }
  } catch {
    cached = false;
  }
  return cached;
}
