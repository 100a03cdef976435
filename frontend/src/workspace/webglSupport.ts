// Whether the GPU renderer of xterm.js is worth loading: only when WebGL 2 runs on real hardware.
// Software rasterisers (SwiftShader, llvmpipe) draw slower than the DOM renderer.
const SOFTWARE_GL = /swiftshader|llvmpipe|softpipe|software|lavapipe|microsoft basic render/i;

let cached: boolean | null = null;

export function isSoftwareRenderer(renderer: string): boolean {
  return renderer === '' || SOFTWARE_GL.test(renderer);
}

// What the desktop window says of its GL renderer: WebKit gives pages a fixed renderer name, so only
// the window itself can tell hardware from a software rasteriser. Absent in a browser.
export interface WindowGlInfo {
  hardwareGl?: unknown;
}

// The window's word wins where there is one; elsewhere the browser's renderer name decides.
export function webglFromWindow(info: WindowGlInfo | undefined): boolean | null {
  if (info === undefined || info === null || typeof info !== 'object') return null;
  return info.hardwareGl === true;
}

export function hardwareWebglAvailable(): boolean {
  if (cached !== null) return cached;
  const fromWindow = webglFromWindow((window as unknown as { __BRISQUEL_WINDOW__?: WindowGlInfo }).__BRISQUEL_WINDOW__);
  if (fromWindow !== null) return (cached = fromWindow);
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
