import { describe, expect, it } from 'vitest';
import { isSoftwareRenderer, webglFromWindow } from './webglSupport';

describe('the choice of the WebGL renderer', () => {
  it.each([
    ['a browser, where the renderer name decides', undefined, null],
    ['the window on a software GL renderer', { hardwareGl: false }, false],
    ['the window on real hardware', { hardwareGl: true }, true],
    ['the window saying something else than true', { hardwareGl: 'yes' }, false],
    ['the window saying nothing about it', {}, false],
  ])('%s', (_name, info, expected) => {
    expect(webglFromWindow(info)).toBe(expected);
  });

  it.each([
    ['llvmpipe (LLVM 15.0.6, 256 bits)', true],
    ['Google SwiftShader', true],
    ['', true],
    ['Mesa Intel(R) UHD Graphics 620', false],
  ])('counts %j as software: %s', (renderer, software) => {
    expect(isSoftwareRenderer(renderer)).toBe(software);
  });
});
